// Stale window cleanup: a known window leaves the model only when the
// snapshot no longer lists it and the window server, asked about its
// window-server id, shows it is no longer a live application window. The
// accessibility view misses windows that still exist (on hidden spaces,
// minimized, of slow applications), so neither source decides alone, and
// nothing is removed while a drag, Mission Control or a display change
// leaves the picture unsettled. The window server is asked only about
// candidates, and only when the store has no record of its own.
#include <cmath>

#include "actor/reactor/command_support.hpp"
#include "actor/reactor/reactor.hpp"
#include "sys/window_server.hpp"
#include "velmora/log.hpp"

namespace quarn_wm::actor::reactor {

namespace {

constexpr const char* kNoServerId = "Skipping stale cleanup for window without window server id";
constexpr const char* kCleanupInactiveSpace = "Skipping stale cleanup; window is on a known inactive space";
constexpr const char* kNoServerInfo = "Skipping stale cleanup for window without server info";
constexpr double kCleanupLeastSide = 2.0;

std::optional<WindowServerInfo> live_server_info(WindowServerId wsid) {
  const WindowServerId ids[] = {wsid};
  std::optional<sys::window_server::WindowIterator> it = sys::window_server::WindowIterator::create(ids);
  if (!it || it->count() != 1 || !it->advance()) return std::nullopt;
  return sys::window_server::window_info_from_iterator(*it);
}

}  // namespace

std::vector<std::pair<WindowId, WindowServerId>> Reactor::stale_window_candidates(
    Pid pid, const std::set<WindowId, model::WindowIdLess>& protected_ids, const StaleCleanupContext& context) const {
  std::vector<std::pair<WindowId, WindowServerId>> out;
  if (context.no_space_known || context.mission_control_showing || context.drag_in_progress) return out;
  auto by_pid = window_store.windows_by_pid.find(pid);
  if (by_pid == window_store.windows_by_pid.end()) return out;
  for (WindowId window : by_pid->second) {
    auto it = window_store.windows.find(window);
    if (it == window_store.windows.end() || !it->second.info || window.pid != pid) continue;
    if (protected_ids.contains(window)) continue;
    if (it->second.info->info.is_minimized) continue;
    const std::optional<WindowServerId> wsid = it->second.window_server_id;
    if (!wsid) {
      velmora::log::trace(kWindowDiscoveryTarget, kNoServerId, {{"wid", quarn_protocol::debug_text(window)}});
      continue;
    }
    if (context.inactive_space_windows.contains(window)) {
      velmora::log::trace(kWindowDiscoveryTarget, kCleanupInactiveSpace,
                          {{"wid", quarn_protocol::debug_text(window)}, {"ws_id", wsid_text(*wsid)}});
      continue;
    }
    out.emplace_back(window, *wsid);
  }
  return out;
}

bool Reactor::is_stale(const StaleWindowObservation* observation, WindowId window, WindowServerId wsid) {
  if (!observation) return false;
  if (observation->suitability == WindowSuitability::Unsuitable) return true;
  if (observation->ordered_in == false) return true;
  if (!observation->server_info) {
    velmora::log::trace(kWindowDiscoveryTarget, kNoServerInfo,
                        {{"wid", quarn_protocol::debug_text(window)}, {"ws_id", wsid_text(wsid)}});
    return false;
  }
  const WindowServerInfo& info = *observation->server_info;
  return std::fabs(info.frame.width) < kCleanupLeastSide || info.layer != 0 || std::fabs(info.frame.height) < kCleanupLeastSide;
}

EventOutcome Reactor::remove_stale_windows(Pid pid, const std::vector<std::pair<WindowId, WindowInfo>>& new_windows,
                                           const std::vector<WindowId>& known_visible,
                                           std::set<WindowId, model::WindowIdLess> inactive_space_windows) {
  EventOutcome cleanup;
  std::set<WindowId, model::WindowIdLess> protected_ids(known_visible.begin(), known_visible.end());
  for (const auto& [window, info] : new_windows)
    if (info.sys_id)
      if (std::optional<WindowId> bound = window_store.tracked_window_id(*info.sys_id)) protected_ids.insert(*bound);

  StaleCleanupContext context;
  context.inactive_space_windows = std::move(inactive_space_windows);
  context.no_space_known = no_screen_has_space;
  context.mission_control_showing = mission_control_active;
  context.drag_in_progress = drag_state.has_value();

  const auto candidates = stale_window_candidates(pid, protected_ids, context);
  if (candidates.empty()) return cleanup;
  for (const auto& [window, wsid] : candidates) {
    StaleWindowObservation seen;
    seen.server_info = window_store.get_window_server_info(wsid);
    if (!seen.server_info) seen.server_info = live_server_info(wsid);
    const std::optional<bool> suitable = sys::window_server::app_window_suitability(wsid);
    seen.suitability = !suitable ? WindowSuitability::QueryFailed
                       : *suitable ? WindowSuitability::Suitable
                                   : WindowSuitability::Unsuitable;
    seen.ordered_in = sys::window_server::window_ordered_in(wsid);
    context.observations.insert_or_assign(wsid, std::move(seen));
  }

  for (const auto& [window, wsid] : stale_window_candidates(pid, protected_ids, context)) {
    auto seen = context.observations.find(wsid);
    if (!is_stale(seen == context.observations.end() ? nullptr : &seen->second, window, wsid)) continue;
    // Removal cannot fail, so the snapshot is never abandoned half-way.
    cleanup.merge(remove_window_from_model(window));
  }
  return cleanup;
}

}  // namespace quarn_wm::actor::reactor
