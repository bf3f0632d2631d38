#include "platform/workspace_open.hpp"

#include <utility>

#include "platform/desktop_scenario.hpp"

namespace velmora::platform {
namespace {

constexpr std::string_view kFileScheme = "file://";

std::string fileUrl(const std::string& path) {
  std::string url = "file://" + path;
  if (!url.ends_with('/')) url += '/';
  return url;
}

}  // namespace

WorkspaceOpener& WorkspaceOpener::shared() {
  static WorkspaceOpener* opener = [] {
    auto* ws = new WorkspaceOpener();
    // The desktop has already refused a scenario file it cannot use.
    if (auto sc = scenarioFromEnvironment()) ws->learn(*sc);
    return ws;
  }();
  return *opener;
}

void WorkspaceOpener::learn(const Scenario& scenario) {
  registerApplication(std::string(kTerminalBundleId), std::string(kTerminalPath));
  for (const AppSpec& app : scenario.apps) {
    if (!app.bundleId || app.bundleId->empty()) continue;
    std::string path;
    if (app.bundleUrl && app.bundleUrl->starts_with(kFileScheme)) path = app.bundleUrl->substr(kFileScheme.size());
    while (path.size() > 1 && path.ends_with('/')) path.pop_back();
    if (path.empty()) path = "/Applications/" + app.name.value_or(*app.bundleId) + ".app";
    registerApplication(*app.bundleId, std::move(path));
  }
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
