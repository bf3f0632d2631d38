#include "platform/workspace_open.hpp"

#include <utility>

namespace velmora::platform {
namespace {

std::string fileUrl(const std::string& path) {
  std::string url = "file://" + path;
  if (!url.ends_with('/')) url += '/';
  return url;
}

}  // namespace

WorkspaceOpener& WorkspaceOpener::shared() {
  static WorkspaceOpener opener;
  return opener;
}

void WorkspaceOpener::registerApplication(std::string bundleId, std::string path) {
  std::lock_guard lock(mu_);
  applications_[std::move(bundleId)] = std::move(path);
}

std::optional<std::string> WorkspaceOpener::urlForApplication(std::string_view bundleId) const {
  std::lock_guard lock(mu_);
  auto it = applications_.find(bundleId);
  if (it == applications_.end()) return std::nullopt;
  return fileUrl(it->second);
}

std::optional<std::string> WorkspaceOpener::openApplication(const std::string& url, bool activates) {
  std::lock_guard lock(mu_);
  if (failNext_) return std::exchange(failNext_, std::nullopt);
  bool known = false;
  for (const auto& [id, path] : applications_) known = known || fileUrl(path) == url;
  if (!known) return std::string("The application cannot be found.");
  opened_.push_back({"application", url, activates});
  return std::nullopt;
}

bool WorkspaceOpener::openUrl(const std::string& url) {
  std::lock_guard lock(mu_);
  if (failNext_) return failNext_.reset(), false;
  opened_.push_back({"url", url, true});
  return true;
}

bool WorkspaceOpener::openFile(const std::string& path) {
  std::lock_guard lock(mu_);
  if (failNext_) return failNext_.reset(), false;
  opened_.push_back({"file", path, true});
  return true;
}

void WorkspaceOpener::failNextOpen(std::string description) {
  std::lock_guard lock(mu_);
  failNext_ = std::move(description);
}

std::vector<OpenRequest> WorkspaceOpener::opened() const {
  std::lock_guard lock(mu_);
  return opened_;
}

void WorkspaceOpener::reset() {
  std::lock_guard lock(mu_);
  applications_.clear();
  opened_.clear();
  failNext_.reset();
}

}  // namespace velmora::platform
