// The window server's own reports of its windows appearing on and leaving
// spaces. The native space membership the window server reports wins over
// what an event says; windows entering or leaving native fullscreen are
// parked and returned; a window the window server still has ordered in is
// only checked on, never removed.
#include <fmt/format.h>

#include "actor/reactor/command_support.hpp"
#include "actor/reactor/reactor.hpp"
#include "platform/desktop.hpp"
#include "sys/window_server.hpp"
#include "velmora/log.hpp"

namespace quarn_wm::actor::reactor {

namespace {

constexpr const char* kStrongerAppearance = "Resolved user-space appearance to stronger native membership";
constexpr const char* kKnownAppearance = "Received WindowServerAppeared for known window - ignoring";
constexpr const char* kNonNormal = "Ignoring non-normal window";
constexpr const char* kTiny = "Ignoring tiny window ({}x{}) - likely tooltip";
constexpr const char* kNewerDisappearance = "Resolved user-space disappearance to newer native membership";
constexpr const char* kPromoted = "Promoting WindowServer disappearance to immediate WindowDestroyed";
constexpr const char* kUnknownDisappearance = "Received WindowServerDestroyed for unknown window - ignoring";
constexpr double kLeastSide = 50;

using layout::LayoutEvent;

std::string number_text(double v) {
  if (v == static_cast<double>(static_cast<long long>(v))) return std::to_string(static_cast<long long>(v));
  return fmt::format("{}", v);
}

// The window server places the window on another space than the event
// says: its own membership is followed and the window's workspace with it.
EventOutcome follow_native_membership(Reactor& r, WindowServerId wsid, SpaceId reported, SpaceId resolved,
                                      std::optional<WindowId> tracked, const Reactor::WindowServerEventContext& context,
                                      const char* message) {
  EventOutcome out;
  r.window_store.set_window_server_space(wsid, resolved);
  if (context.active_space_set.contains(resolved))
    r.window_store.mark_window_visible(wsid);
  else
    r.window_store.mark_window_hidden(wsid);
  if (tracked) {
    out.workspace_assignments.emplace_back(*tracked, resolved, false);
    if (!context.mission_control_active) out.request_layout(1);
  }
  velmora::log::debug(kSpaceEventsTarget, message,
                      {{"wsid", wsid_text(wsid)},
                       {"reported_space", reported.debug_text()},
                       {"resolved_space", resolved.debug_text()}});
  return out;
}

}  // namespace

Reactor::WindowServerEventContext Reactor::window_server_event_context(WindowServerId wsid,
                                                                       std::optional<SpaceId> observed) const {
  WindowServerEventContext context;
  if (std::optional<WindowId> tracked = window_store.tracked_window_id(wsid)) {
    context.known_space = recorded_window_space(*tracked);
    context.user_space = window_space(*tracked);
  }
  if (!context.user_space)
    for (const ScreenInfo& screen : space_state.screens)
      if (screen.space) {
        context.user_space = screen.space;
        break;
      }
  context.resolved_space = resolve_window_server_space(wsid, observed);
  context.active_space_set = activated_spaces;
  context.mission_control_active = mission_control_active;
  return context;
}

HandlerResult Reactor::handle_window_server_appeared(WindowServerId wsid, SpaceId space, SpaceKind kind) {
  std::optional<WindowServerInfo> server_info = sys::window_server::get_window(wsid);
  WindowServerEventContext context = window_server_event_context(wsid, space);
  if (server_info) {
    context.app_known = apps.contains(server_info->pid);
    if (!context.app_known)
      if (auto app = velmora::platform::SimDesktop::shared().runningApplication(server_info->pid))
        context.app_info = AppInfo::from(*app);
  }
  context.server_info = std::move(server_info);
  return handle_window_server_appeared(wsid, space, kind, context);
}

HandlerResult Reactor::handle_window_server_destroyed(WindowServerId wsid, SpaceId space, SpaceKind kind) {
  WindowServerEventContext context = window_server_event_context(wsid, std::nullopt);
  context.ordered_in = sys::window_server::window_ordered_in(wsid);
  return handle_window_server_destroyed(wsid, space, kind, context);
}

void Reactor::note_native_fullscreen_window(SpaceId space, bool allow_note, Pid pid, std::optional<WindowId> window,
                                            WindowServerId wsid, std::optional<SpaceId> user_space) {
  if (!window) window = window_store.tracked_window_id(wsid);
  if (window) {
    window_store.suspend_window_to_native_fullscreen(*window, wsid, user_space, space, true);
    return;
  }
  if (!allow_note) return;
  model::WindowServerRecord& record = window_store.window_server_record_mut(wsid);
  std::optional<SpaceId> previous = user_space;
  if (!previous && record.pending_native_fullscreen) previous = record.pending_native_fullscreen->previous_space;
  record.pending_native_fullscreen = model::PendingNativeFullscreen{previous, space, pid, true};
}

HandlerResult Reactor::handle_window_server_appeared(WindowServerId wsid, SpaceId space, SpaceKind kind,
                                                     const WindowServerEventContext& context) {
  EventOutcome out;
  const bool mission_control = context.mission_control_active;
  const std::optional<WindowId> tracked = window_store.tracked_window_id(wsid);

  // 1. The native membership first.
  if (kind == SpaceKind::User && context.resolved_space) {
    const SpaceId resolved = *context.resolved_space;
    if (resolved == space) {
      window_store.set_window_server_space(wsid, space);
      window_store.mark_window_visible(wsid);
      out.tx_target_clears.emplace_back(wsid, space);
    } else {
      return follow_native_membership(*this, wsid, space, resolved, tracked, context, kStrongerAppearance);
    }
  }

  // 2. A window-server window seen before.
  auto record = window_store.window_server_records.find(wsid);
  if (record != window_store.window_server_records.end() && (record->second.info || record->second.appeared)) {
    if (!mission_control) {
      const bool had_info = record->second.info.has_value();
      if (kind == SpaceKind::Fullscreen) {
        std::optional<Pid> pid;
        if (tracked)
          pid = tracked->pid;
        else if (had_info)
          pid = record->second.info->pid;
        else if (context.server_info)
          pid = context.server_info->pid;
        if (pid) note_native_fullscreen_window(space, had_info, *pid, tracked, wsid, context.user_space);
        if (!tracked && had_info && pid) out.inventory_refresh_pids.push_back(*pid);
        if (tracked && context.known_space && context.user_space && *context.known_space == *context.user_space) {
          out.layout_events.push_back(LayoutEvent{LayoutEvent::WindowRemovedPreserveFloating{*tracked}});
          if (context.active_space_set.contains(*context.user_space)) out.request_layout(1);
        }
      } else if (tracked) {
        out.topology_reassignments.push_back({space, wsid, *tracked});
        out.request_layout(1);
      } else if (record->second.pending_native_fullscreen) {
        out.inventory_refresh_pids.push_back(record->second.pending_native_fullscreen->pid);
      }
    }
    velmora::log::debug(kSpaceEventsTarget, kKnownAppearance, {{"wsid", wsid_text(wsid)}});
    return out;
  }

  // 3. A new window-server window.
  window_store.window_server_record_mut(wsid).appeared = true;
  if (!context.server_info) return out;
  const WindowServerInfo& info = *context.server_info;
  if (info.layer != 0) {
    clear_unclaimed_appearance(wsid);
    velmora::log::trace(kSpaceEventsTarget, kNonNormal,
                        {{"wsid", wsid_text(wsid)}, {"layer", std::to_string(info.layer)}});
    return out;
  }
  if (info.frame.width < kLeastSide || info.frame.height < kLeastSide) {
    clear_unclaimed_appearance(wsid);
    velmora::log::trace(kSpaceEventsTarget,
                        fmt::format(fmt::runtime(kTiny), number_text(info.frame.width), number_text(info.frame.height)),
                        {{"wsid", wsid_text(wsid)}});
    return out;
  }
  if (kind == SpaceKind::Fullscreen) {
    note_native_fullscreen_window(space, true, info.pid, std::nullopt, wsid, context.user_space);
    out.inventory_refresh_pids.push_back(info.pid);
    return out;
  }
  out.appeared_windows.push_back(info);
  if (context.app_known)
    out.inventory_refresh_pids.push_back(info.pid);
  else if (context.app_info)
    // A process-level report: whether an accessory application is managed
    // must not depend on whether its window or its launch was seen first, so
    // only the controller's own finished-launching callback speaks for the
    // window server.
    out.wm_events.emplace_back(
        wm_controller::AppLaunch{info.pid, *context.app_info, wm_controller::LaunchSource::Process});
  return out;
}

HandlerResult Reactor::handle_window_server_destroyed(WindowServerId wsid, SpaceId space, SpaceKind kind,
                                                      const WindowServerEventContext& context) {
  EventOutcome out;
  const bool mission_control = context.mission_control_active;
  const std::optional<WindowId> tracked = window_store.tracked_window_id(wsid);

  if (kind == SpaceKind::Fullscreen) {
    const std::optional<WindowServerInfo> cached = window_store.get_window_server_info(wsid);
    if (!tracked && !cached) return out;
    const Pid pid = tracked ? tracked->pid : cached->pid;
    note_native_fullscreen_window(space, cached.has_value(), pid, tracked, wsid, context.user_space);
    if (!tracked) return out;
    if (context.known_space && context.user_space && *context.known_space == *context.user_space) {
      out.layout_events.push_back(LayoutEvent{LayoutEvent::WindowRemovedPreserveFloating{*tracked}});
      if (context.active_space_set.contains(*context.user_space) && !mission_control) out.request_layout(1);
    }
    out.app_requests.emplace_back(tracked->pid, app::Request::WindowMaybeDestroyed{*tracked});
    return out;
  }

  if (context.resolved_space && *context.resolved_space != space)
    return follow_native_membership(*this, wsid, space, *context.resolved_space, tracked, context,
                                    kNewerDisappearance);

  if (!tracked) {
    // An id the store has no record of (its window removed already, say)
    // gets none: a disappearance is nothing to keep for a window it does
    // not know, and nothing would ever prune that record.
    if (window_store.window_server_records.contains(wsid)) {
      window_store.set_window_server_space(wsid, space);
      window_store.mark_window_hidden(wsid);
    }
    velmora::log::debug(kSpaceEventsTarget, kUnknownDisappearance, {{"wsid", wsid_text(wsid)}});
    return out;
  }
  // Only the window server's word that the window is still ordered in
  // keeps it; a query about a window it no longer knows fails.
  if (context.ordered_in == true) {
    window_store.set_window_server_space(wsid, space);
    window_store.mark_window_hidden(wsid);
    if (context.known_space == space) {
      out.layout_events.push_back(LayoutEvent{LayoutEvent::WindowRemovedPreserveFloating{*tracked}});
      if (!mission_control) out.request_layout(1);
    }
    out.app_requests.emplace_back(tracked->pid, app::Request::WindowMaybeDestroyed{*tracked});
    return out;
  }
  velmora::log::debug(kSpaceEventsTarget, kPromoted,
                      {{"wid", quarn_protocol::debug_text(*tracked)},
                       {"wsid", wsid_text(wsid)},
                       {"reported_space", space.debug_text()}});
  out.merge(remove_window_from_model(*tracked));
  return out;
}

}  // namespace quarn_wm::actor::reactor
