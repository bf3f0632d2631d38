#include "platform/desktop_dialogs.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace velmora::platform {

namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Folders are chosen, files are of an allowed type (a save panel's name gets
// no extension added: the path is the one given).
Status check(const HeldDialogRequest& r, const std::string& path) {
  if (path.empty() || path[0] != '/') return fail(fmt::format("\"{}\" is not an absolute path", path));
  if (r.kind == HeldDialogKind::openFolder || r.allowedTypes.empty()) return {};
  std::string ext = std::filesystem::path(path).extension().string();
  if (!ext.empty()) ext = lower(ext.substr(1));
  for (const std::string& allowed : r.allowedTypes)
    if (allowed == "*" || lower(allowed) == ext) return {};
  std::string list;
  for (const std::string& allowed : r.allowedTypes) list += (list.empty() ? "" : ", ") + allowed;
  return fail(fmt::format("\"{}\" is not of the allowed types ({})", path, list));
}

}  // namespace

const char* heldDialogKindText(HeldDialogKind kind) {
  switch (kind) {
    case HeldDialogKind::openFolder: return "openFolder";
    case HeldDialogKind::save: return "save";
    case HeldDialogKind::openFile: break;
  }
  return "open";
}

HeldDialogs& HeldDialogs::shared() {
  static auto* dialogs = new HeldDialogs;  // left alive at exit: a thread may still wait in it
  return *dialogs;
}

std::optional<std::string> HeldDialogs::hold(HeldDialogRequest request) {
  const uint64_t id = show(std::move(request));
  while (true)
    if (auto answer = waitFor(id, std::chrono::hours(1))) return *answer;
}

uint64_t HeldDialogs::show(HeldDialogRequest request) {
  std::lock_guard lock(m_);
  const uint64_t id = next_++;
  open_[id] = Slot{std::move(request), false, std::nullopt};
  return id;
}

std::optional<std::optional<std::string>> HeldDialogs::waitFor(uint64_t id, std::chrono::milliseconds limit) {
  std::unique_lock lock(m_);
  auto it = open_.find(id);
  if (it == open_.end()) return std::optional<std::string>();  // not shown here: nothing was chosen
  if (!answered_.wait_for(lock, limit, [&] { return it->second.answered; })) return std::nullopt;
  std::optional<std::string> path = std::move(it->second.path);
  open_.erase(it);
  return path;
}

std::vector<HeldDialog> HeldDialogs::open() const {
  std::lock_guard lock(m_);
  std::vector<HeldDialog> out;
  for (const auto& [id, slot] : open_)
    if (!slot.answered) out.push_back({id, slot.request});
  return out;
}

Status HeldDialogs::answer(uint64_t id, std::optional<std::string> path) {
  {
    std::lock_guard lock(m_);
    auto it = open_.find(id);
    if (it == open_.end() || it->second.answered) return fail(fmt::format("no open dialog {}", id));
    if (path)
      if (auto ok = check(it->second.request, *path); !ok) return ok;
    it->second.answered = true;
    it->second.path = std::move(path);
  }
  answered_.notify_all();
  return {};
}

bool HeldDialogs::answerable() const {
  std::lock_guard lock(m_);
  return answerers_ > 0;
}

void HeldDialogs::addAnswerer() {
  std::lock_guard lock(m_);
  ++answerers_;
}

void HeldDialogs::removeAnswerer() {
  std::lock_guard lock(m_);
  --answerers_;
}

}  // namespace velmora::platform
