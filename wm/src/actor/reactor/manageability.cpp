// Which windows take part in the layouts: root, standard windows on layer
// and level 0 that the window server shows on one space only, and the large
// dialogs of one Java-launched trading application that would otherwise
// fail the standard-window test. The judgement is cached in the window's
// record; an application rule's `manage` value overrides it.
#include <string>
#include <string_view>

#include "actor/reactor/reactor.hpp"
#include "sys/window_server.hpp"

namespace quarn_wm::actor::reactor {

namespace {

constexpr std::string_view kJavaLauncherPrefix = "com.install4j.";
constexpr std::string_view kZuluBundle = "com.azul.zulu.java";
constexpr double kLargeWidth = 1200;
constexpr double kLargeHeight = 900;
constexpr double kLargeMinWidth = 1000;

bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t len = 0;
    char32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4, cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > text.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    const char32_t least = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

// The large dialog windows of the trading application, told by where the
// application lives and the launcher that runs it.
bool quirk_admits(const WindowInfo& info) {
  if (!info.path || !valid_utf8(*info.path) || !Reactor::is_ibkr_desktop_app(*info.path)) return false;
  if (!info.bundle_id || !Reactor::is_java_launcher_bundle(*info.bundle_id)) return false;
  const double max_w = info.max_size ? info.max_size->width : info.frame.width;
  const double max_h = info.max_size ? info.max_size->height : info.frame.height;
  const double min_w = info.min_size ? info.min_size->width : info.frame.width;
  return info.frame.width >= kLargeWidth || info.frame.height >= kLargeHeight || max_w >= kLargeWidth ||
         max_h >= kLargeHeight || min_w >= kLargeMinWidth;
}

}  // namespace

bool Reactor::is_java_launcher_bundle(std::string_view bundle_id) {
  return bundle_id.starts_with(kJavaLauncherPrefix) || bundle_id == kZuluBundle;
}

bool Reactor::is_ibkr_desktop_app(std::string_view path) {
  std::string lowered(path);
  for (char& c : lowered)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lowered.find("ibkr%20desktop") != std::string::npos || lowered.find("ibkr desktop") != std::string::npos;
}

bool Reactor::manageable_by_heuristic(const WindowInfo& info) const {
  if (!info.is_root) return false;
  bool quirk = false;
  if (info.ax_role && *info.ax_role != "AXWindow") return false;
  if (info.ax_role && info.ax_subrole && *info.ax_subrole == "AXDialog") quirk = quirk_admits(info);
  if (!quirk && !info.is_standard) return false;
  if (!info.sys_id) return true;
  const bool sticky = sys::window_server::window_is_sticky(*info.sys_id);
  if (quirk || sticky) return !sticky;
  if (std::optional<WindowServerInfo> cached = window_store.get_window_server_info(*info.sys_id);
      cached && cached->layer != 0)
    return false;
  const std::optional<std::int32_t> level = sys::window_server::window_level(*info.sys_id);
  return !level || *level == 0;
}

std::optional<Reactor::ManageabilityChange> Reactor::refresh_window_manageability(WindowId window) {
  auto it = window_store.windows.find(window);
  if (it == window_store.windows.end() || !it->second.info) return std::nullopt;
  model::RecordedWindowInfo& recorded = *it->second.info;
  if (recorded.info.is_minimized) {
    recorded.manageable = false;
    return ManageabilityChange{false, false};
  }
  const bool before = recorded.manageable_override.value_or(recorded.manageable);
  recorded.manageable = manageable_by_heuristic(recorded.info);
  return ManageabilityChange{before, recorded.manageable_override.value_or(recorded.manageable)};
}

bool Reactor::effectively_manageable(WindowId window) const {
  auto it = window_store.windows.find(window);
  return it != window_store.windows.end() && it->second.info && effectively_manageable(*it->second.info);
}

bool Reactor::effectively_manageable(const model::RecordedWindowInfo& recorded) {
  return !recorded.info.is_minimized && recorded.manageable_override.value_or(recorded.manageable);
}

}  // namespace quarn_wm::actor::reactor
