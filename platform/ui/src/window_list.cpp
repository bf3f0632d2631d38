#include "platform/ui/window_list.hpp"

#include <algorithm>
#include <mutex>

#include "platform/desktop.hpp"

namespace velmora::ui {

namespace {

struct Override {
  std::optional<WindowInfoValue> value;
};

std::mutex& overrideMutex() {
  static std::mutex m;
  return m;
}
std::map<uint32_t, std::map<std::string, Override>>& overrides() {
  static std::map<uint32_t, std::map<std::string, Override>> map;
  return map;
}

// The desktop's own windows (the desktop picture and its icons) lie at or
// below the desktop-icon level.
constexpr int64_t kDesktopIconLevel = static_cast<int64_t>(platform::kDesktopWindowLevel) + 20;

}  // namespace

std::optional<std::vector<WindowInfo>> copyWindowListInfo(uint32_t options, uint32_t relativeToWindow) {
  auto& desktop = platform::SimDesktop::shared();
  if (desktop.takeFailure("CGWindowListCopyWindowInfo")) return std::nullopt;
  const bool above = options & windowlist::optionOnScreenAboveWindow;
  const bool below = options & windowlist::optionOnScreenBelowWindow;
  const bool including = options & windowlist::optionIncludingWindow;
  // Above or below a window lists on-screen windows only; the window itself
  // only when asked to include it, which alone lists just that window.
  bool onScreenOnly = (options & windowlist::optionOnScreenOnly) || above || below;
  bool noDesktop = options & windowlist::excludeDesktopElements;
  std::map<int, std::string> names;
  for (const auto& a : desktop.apps())
    if (a.name) names[a.pid] = *a.name;
  // The applications' windows front to back, then the desktop's own windows
  // (one per display, behind everything, always on screen).
  struct Entry {
    uint32_t id;
    int pid, level;
    double alpha;
    platform::Rect frame;
    bool onScreen;
  };
  std::vector<Entry> entries;
  for (const auto& w : desktop.windows())
    entries.push_back({w.spec.id, w.spec.pid, w.spec.level, w.spec.alpha, w.spec.frame, w.onScreen});
  std::vector<std::string> uuids;
  for (const auto& d : desktop.displays()) uuids.push_back(d.uuid);
  if (auto ids = desktop.wsManagedDisplaysCopyRoleWindows(desktop.wsMainConnectionId(), uuids, 1)) {
    std::vector<uint32_t> list(ids->begin(), ids->end());
    if (auto ws = desktop.wsQueryWindows(desktop.wsMainConnectionId(), list, 0))
      for (const auto& w : *ws) entries.push_back({w.id, w.pid, w.level, w.alpha, w.bounds, true});
  }
  if (relativeToWindow && (above || below || including)) {
    auto at = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.id == relativeToWindow; });
    if (at == entries.end()) return std::vector<WindowInfo>{};
    std::vector<Entry> kept;
    if (above) kept.insert(kept.end(), entries.begin(), at);
    if (including) kept.push_back(*at);
    if (below) kept.insert(kept.end(), at + 1, entries.end());
    // The window itself keeps its row even off screen.
    if (including && !above && !below) onScreenOnly = false;
    entries = std::move(kept);
  }
  std::lock_guard lock(overrideMutex());
  std::vector<WindowInfo> rows;
  for (const auto& w : entries) {
    if (onScreenOnly && !w.onScreen) continue;
    if (noDesktop && w.level <= kDesktopIconLevel) continue;
    WindowInfo row;
    row[windowlist::kLayer] = static_cast<int64_t>(w.level);
    row[windowlist::kNumber] = static_cast<int64_t>(w.id);
    if (auto it = names.find(w.pid); it != names.end()) row[windowlist::kOwnerName] = it->second;
    row[windowlist::kOwnerPID] = static_cast<int64_t>(w.pid);
    row[windowlist::kBounds] =
        WindowBounds{{"X", w.frame.x}, {"Y", w.frame.y}, {"Width", w.frame.width}, {"Height", w.frame.height}};
    row[windowlist::kIsOnscreen] = w.onScreen;
    row[windowlist::kAlpha] = w.alpha;
    if (auto it = overrides().find(w.id); it != overrides().end())
      for (const auto& [key, o] : it->second) {
        if (o.value)
          row[key] = *o.value;
        else
          row.erase(key);
      }
    rows.push_back(std::move(row));
  }
  return rows;
}

void setWindowInfoOverride(uint32_t window, std::string key, std::optional<WindowInfoValue> value) {
  std::lock_guard lock(overrideMutex());
  overrides()[window][std::move(key)] = Override{std::move(value)};
}

void clearWindowInfoOverrides() {
  std::lock_guard lock(overrideMutex());
  overrides().clear();
}

std::optional<int64_t> windowInfoInteger(const WindowInfo& row, const std::string& key) {
  auto it = row.find(key);
  if (it == row.end()) return std::nullopt;
  if (auto* i = std::get_if<int64_t>(&it->second)) return *i;
  return std::nullopt;
}

std::optional<std::string> windowInfoText(const WindowInfo& row, const std::string& key) {
  auto it = row.find(key);
  if (it == row.end()) return std::nullopt;
  if (auto* s = std::get_if<std::string>(&it->second)) return *s;
  return std::nullopt;
}

}  // namespace velmora::ui
