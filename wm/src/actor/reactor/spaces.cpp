// Which space the user works in, on which space a window or rectangle lies,
// and which spaces the window manager manages. Look-ups answer none rather
// than fail; only the window-server resolution may ask the window server.
#include <cmath>
#include <cstdint>
#include <algorithm>
#include <map>

#include "actor/reactor/command_support.hpp"
#include "actor/reactor/reactor.hpp"
#include "sys/window_server.hpp"
#include "velmora/log.hpp"

namespace quarn_wm::actor::reactor {

namespace {

constexpr const char* kResolvedNativeSpace = "Resolved native space";
constexpr const char* kNotQueried = "not queried";

std::optional<SpaceId> live_space(WindowServerId wsid) {
  if (auto s = sys::window_server::window_space(wsid)) return SpaceId{*s};
  return std::nullopt;
}

}  // namespace

std::optional<SpaceId> space_for_rect(const std::vector<ScreenInfo>& screens, const CGRect& rect) {
  if (screens.empty()) return std::nullopt;
  const double cx = rect.x + rect.width * 0.5;
  const double cy = rect.y + rect.height * 0.5;
  for (const ScreenInfo& screen : screens) {
    if (!contains_inclusive(screen.frame, {cx, cy})) continue;
    if (screen.space) return screen.space;
    break;  // the screen holding the centre shows no space: fall back on overlap
  }
  std::optional<SpaceId> best;
  std::int64_t best_area = 0;
  for (const ScreenInfo& screen : screens) {
    if (!screen.space) continue;
    const CGRect& f = screen.frame;
    const double left = std::fmax(rect.x, f.x);
    const double right = std::fmin(rect.x + rect.width, f.x + f.width);
    const double top = std::fmax(rect.y, f.y);
    const double bottom = std::fmin(rect.y + rect.height, f.y + f.height);
    const double width = std::fmax(right - left, 0.0);
    const double height = std::fmax(bottom - top, 0.0);
    const std::int64_t area = static_cast<std::int64_t>(width * height);
    if (area < 1) continue;
    if (area >= best_area) {
      best_area = area;
      best = screen.space;
    }
  }
  return best;
}

bool frames_nearly_equal(const CGRect& a, const CGRect& b) {
  return std::abs(a.x - b.x) < 0.1 && std::abs(a.y - b.y) < 0.1 && std::abs(a.width - b.width) < 0.1 &&
         std::abs(a.height - b.height) < 0.1;
}

const WindowInfo* window_id_map_get(const std::map<WindowId, model::WindowRecord, model::WindowIdLess>& windows,
                                    WindowId window) {
  auto it = windows.find(window);
  if (it == windows.end() || !it->second.info) return nullptr;
  return &it->second.info->info;
}

std::optional<SpaceId> Reactor::current_active_space() const {
  const auto& s = space_state;
  if (s.command_space && !s.active_spaces.empty() && s.active_spaces.contains(*s.command_space))
    for (const ScreenInfo& screen : s.screens)
      if (screen.space == s.command_space) return s.command_space;
  for (const ScreenInfo& screen : s.screens)
    if (screen.space && s.active_spaces.contains(*screen.space)) return screen.space;
  return std::nullopt;
}

std::optional<SpaceId> Reactor::pending_window_server_space(WindowServerId wsid) const {
  auto ws = window_store.window_server_records.find(wsid);
  if (ws == window_store.window_server_records.end() || !ws->second.tracked_window) return std::nullopt;
  std::optional<model::TxRecord> tx = tx_store.get(wsid);
  if (!tx || !tx->target) return std::nullopt;
  auto record = window_store.windows.find(*ws->second.tracked_window);
  if (record == window_store.windows.end() || !record->second.workspace) return std::nullopt;
  const SpaceId assigned = record->second.workspace->space;
  std::optional<SpaceId> candidate = hidden_workspace_space(wsid);
  if (!candidate) candidate = space_for_rect(space_state.screens, *tx->target);
  return candidate == assigned ? std::optional<SpaceId>(assigned) : std::nullopt;
}

std::optional<SpaceId> Reactor::resolve_window_server_space(WindowServerId wsid,
                                                            std::optional<SpaceId> observed) const {
  // The write in flight and the recorded space are looked up only when the
  // answer (or the trace) needs them.
  std::optional<std::optional<SpaceId>> pending_once;
  auto pending = [&]() -> const std::optional<SpaceId>& {
    if (!pending_once) pending_once = pending_window_server_space(wsid);
    return *pending_once;
  };
  auto prior = [&]() -> std::optional<SpaceId> {
    if (auto ws = window_store.window_server_records.find(wsid); ws != window_store.window_server_records.end())
      return ws->second.space;
    return std::nullopt;
  };
  std::optional<std::optional<SpaceId>> live;
  std::optional<SpaceId> resolved;
  if (observed && (!pending() || pending() == observed)) {
    resolved = observed;
  } else {
    live = live_space(wsid);
    if (observed)
      resolved = *live == observed ? observed : pending();
    else if (*live)
      resolved = *live;
    else
      resolved = pending() ? pending() : prior();
  }
  if (velmora::log::enabled(velmora::log::Level::Trace, kLogTarget))
    velmora::log::trace(kLogTarget, kResolvedNativeSpace,
                        {{"wsid", std::to_string(wsid.value)},
                         {"observation", optional_space_text(observed)},
                         {"pending", optional_space_text(pending())},
                         {"prior", optional_space_text(prior())},
                         {"live", live ? optional_space_text(*live) : std::string(kNotQueried)},
                         {"resolved", optional_space_text(resolved)}});
  return resolved;
}

std::optional<SpaceId> Reactor::known_window_space(WindowId window) const {
  auto it = window_store.windows.find(window);
  if (it == window_store.windows.end()) return std::nullopt;
  const model::WindowRecord& record = it->second;
  if (record.info && record.info->info.sys_id)
    if (auto resolved = resolve_window_server_space(*record.info->info.sys_id, std::nullopt)) return resolved;
  if (record.workspace) return record.workspace->space;
  return std::nullopt;
}

std::optional<SpaceId> Reactor::window_space(WindowId window) const {
  if (auto known = known_window_space(window)) return known;
  auto it = window_store.windows.find(window);
  if (it == window_store.windows.end() || !it->second.info) return std::nullopt;
  const model::RecordedWindowInfo& info = *it->second.info;
  if (info.info.sys_id) {
    auto parked = window_store.native_fullscreen_record_for_window_server_id(*info.info.sys_id);
    if (parked && parked->in_native_fullscreen) return std::nullopt;
    if (auto resolved = resolve_window_server_space(*info.info.sys_id, std::nullopt)) return resolved;
  }
  if (auto hidden = hidden_workspace_space(info.info.sys_id)) return hidden;
  return space_for_rect(space_state.screens, info.frame);
}

std::optional<SpaceId> Reactor::hidden_workspace_space(std::optional<WindowServerId> wsid) const {
  if (!wsid) return std::nullopt;
  auto ws = window_store.window_server_records.find(*wsid);
  if (ws == window_store.window_server_records.end() || !ws->second.tracked_window) return std::nullopt;
  const WindowId window = *ws->second.tracked_window;
  auto record = window_store.windows.find(window);
  if (record == window_store.windows.end() || !record->second.workspace) return std::nullopt;
  const SpaceId space = record->second.workspace->space;
  if (!activated_spaces.contains(space)) return std::nullopt;
  return window_on_inactive_workspace(space, window) ? std::optional<SpaceId>(space) : std::nullopt;
}

bool Reactor::window_on_inactive_workspace(SpaceId space, WindowId window) const {
  const std::optional<model::VirtualWorkspaceId> active =
      layout_engine.virtual_workspace_manager.active_workspace(space);
  if (!active) return false;
  auto record = window_store.windows.find(window);
  if (record == window_store.windows.end() || !record->second.workspace) return false;
  const model::WindowWorkspaceInfo& assigned = *record->second.workspace;
  return assigned.space == space && assigned.workspace != *active;
}

std::optional<SpaceId> Reactor::main_window_space() const {
  const MainWindowTracker& t = main_window_tracker;
  if (!t.global_frontmost) return std::nullopt;
  if (t.window_server_focus && t.window_server_focus->pid == *t.global_frontmost)
    return window_space(*t.window_server_focus);
  auto it = t.apps.find(*t.global_frontmost);
  if (it != t.apps.end() && it->second.is_frontmost && it->second.main_window)
    return window_space(*it->second.main_window);
  return std::nullopt;
}

void Reactor::refresh_space(SpaceId space) {
  for (const ScreenInfo& screen : space_state.screens) {
    if (screen.space != space) continue;
    layout_engine.ensure_space_workspaces(space);
    apply_layout_event(layout::LayoutEvent{layout::LayoutEvent::SpaceExposed{space, screen.frame.width,
                                                                             screen.frame.height}});
    return;
  }
}

void Reactor::refresh_screen_spaces() {
  std::vector<SpaceId> shown;
  for (const ScreenInfo& screen : space_state.screens)
    if (screen.space && activated_spaces.contains(*screen.space)) shown.push_back(*screen.space);
  for (SpaceId space : shown) refresh_space(space);
}

void Reactor::refresh_active_spaces(const std::vector<std::optional<SpaceId>>& screen_spaces) {
  const std::vector<std::optional<SpaceId>> result = space_activation_policy.compute_active_spaces_on_screens(
      config.settings.default_disable, one_space_only, screen_spaces, space_state.screens);
  const std::set<SpaceId> previous = std::move(activated_spaces);
  activated_spaces.clear();
  for (const auto& space : result)
    if (space) activated_spaces.insert(*space);
  if (activated_spaces == previous) return;

  std::vector<SpaceId> added, removed;
  for (SpaceId s : activated_spaces)
    if (!previous.contains(s)) added.push_back(s);
  for (SpaceId s : previous)
    if (!activated_spaces.contains(s)) removed.push_back(s);
  for (SpaceId s : added) refresh_space(s);
  if (!added.empty() || !removed.empty()) {
    reconcile_workspace_assignments(authoritative_active_space_windows(), true);
    refresh_all_window_inventories();
  }
  if (added.empty()) return;

  std::map<Pid, std::vector<WindowId>> by_pid;
  for (const auto& [wsid, space] : space_state.active_window_spaces) {
    if (std::find(added.begin(), added.end(), space) == added.end()) continue;
    std::optional<WindowId> window = window_store.tracked_window_id(wsid);
    if (!window) continue;
    auto record = window_store.windows.find(*window);
    if (record == window_store.windows.end() || !record->second.info || record->second.info->info.is_minimized ||
        record->second.visibility == model::WindowVisibility::Minimized)
      continue;
    by_pid[window->pid].push_back(*window);
  }
  for (const auto& [pid, windows] : by_pid) {
    auto app = apps.find(pid);
    if (app == apps.end()) continue;
    assign_windows_to_workspaces(pid, windows, app->second.info, false);
  }
}

std::vector<std::pair<WindowServerId, std::optional<SpaceId>>> Reactor::authoritative_active_space_windows() const {
  std::map<WindowServerId, SpaceId> found;
  for (SpaceId space : activated_spaces) {
    const std::uint64_t one[] = {space.value};
    for (WindowServerId wsid : sys::window_server::space_window_list_for_connection(one, 0, false))
      found.emplace(wsid, space);  // a window listed twice keeps the space asked first
  }
  if (found.empty()) found = space_state.active_window_spaces;
  std::vector<std::pair<WindowServerId, std::optional<SpaceId>>> out;
  out.reserve(found.size());
  for (const auto& [wsid, space] : found) out.emplace_back(wsid, resolve_window_server_space(wsid, space));
  return out;  // the map walks ascending ids
}

}  // namespace quarn_wm::actor::reactor
