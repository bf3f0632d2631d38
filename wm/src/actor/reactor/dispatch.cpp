// The one place where an event becomes state changes and follow-up work, in
// a fixed order: stale application-thread exits dropped, the event logged and
// recorded, lifecycle flags and the main-window tracker updated, then the
// handler of its variant.
#include <algorithm>
#include <utility>

#include "actor/reactor/command_support.hpp"
#include "actor/reactor/reactor.hpp"
#include "velmora/log.hpp"

namespace quarn_wm::actor::reactor {

namespace {

constexpr const char* kEventMessage = "Event";
constexpr const char* kDuplicateGlobalActivation = "Ignoring duplicate global application activation";
constexpr const char* kStaleInventory = "Discarding stale AX window inventory";
constexpr const char* kPreservingWindow = "Preserving logical window after AX element invalidation";
constexpr const char* kRecordWriteFailed = "Could not write to the record file; recording stops";

using velmora::log::Level;


// Pointer-rate events stay out of the debug log.
std::optional<Level> event_log_level(const Event& e) {
  if (e.is<Event::DragMotion>()) return std::nullopt;
  if (e.is<Event::MouseUp>() || e.is<Event::MouseMoved>() || e.is<Event::WindowFrameChanged>()) return Level::Trace;
  return Level::Debug;
}

}  // namespace

void Reactor::record_event(const Event& event) {
  if (!record || !replay::is_recordable(event)) return;
  velmora::Result<std::string> line = replay::record_line(event);
  if (!line) return;  // a variant or value without a record form: no line
  if (velmora::Status written = record->write_line(*line); !written) {
    velmora::log::error(kLogTarget, kRecordWriteFailed, {{"error", written.error()}});
    record.reset();
  }
}

HandlerResult Reactor::dispatch_event(Event&& event) {
  using E = Event;

  // 1. An exit of a thread the reactor no longer tracks leaves no trace.
  if (auto* exited = event.get<E::AppActorExited>()) {
    auto it = apps.find(exited->pid);
    if (it == apps.end() || !it->second.handle.same_thread(exited->handle)) return EventOutcome{};
    event = Event{E::ApplicationThreadTerminated{exited->pid}};
  }

  // 2. Logging, 3. recording, before any state is touched.
  if (std::optional<Level> level = event_log_level(event); level && velmora::log::enabled(*level, kLogTarget))
    velmora::log::emit(*level, kLogTarget, kEventMessage, {{"event", debug_text(event)}});
  record_event(event);

  // 4.1 User input.
  if (event.is<E::MouseUp>() || event.is<E::MouseMoved>() || event.is<E::Command>()) awaiting_user_input = false;

  // 4.2 Lifecycle events are handled completely here.
  if (event.is<E::SystemWillSleep>()) {
    sleep_quarantine = true;
    wake_release_pending = false;
    return EventOutcome{};
  }
  if (event.is<E::SystemWoke>()) {
    sleep_quarantine = wake_release_pending = awaiting_user_input = inventory_refresh_deferred = true;
    EventOutcome out;
    out.window_set_changed = true;
    return out;
  }
  if (event.is<E::SessionDidResignActive>()) {
    session_quarantine = true;
    session_release_pending = false;
    return EventOutcome{};
  }
  if (event.is<E::SessionDidBecomeActive>()) {
    session_quarantine = session_release_pending = inventory_refresh_deferred = awaiting_user_input = true;
    return EventOutcome{};
  }
  if (event.is<E::DisplayChurnBegin>()) {
    display_churn_quarantine = true;
    return EventOutcome{};
  }
  if (event.is<E::DisplayChurnEnd>()) {
    display_churn_quarantine = false;
    inventory_refresh_deferred = true;
    if (!sleep_quarantine && !session_quarantine) {
      inventory_refresh_deferred = false;
      refresh_all_window_inventories();
    }
    return EventOutcome{};
  }

  // 4.3 A second thread for a registered application is turned away.
  if (auto* launch = event.get<E::ApplicationLaunched>())
    if (register_app_thread(launch->pid, launch->handle) == Registration::AlreadyRegistered) return EventOutcome{};

  // 4.4 The tracker sees the event before any handler.
  const std::optional<WindowId> report = main_window_tracker.update(event);

  // 5. The variant's own handling, returned from one place so that the
  // record is built where the caller keeps it (the early returns above
  // would keep the compiler from doing that here, and the record moved).
  auto handled = [&]() -> HandlerResult {
    HandlerResult result = std::visit(
        [&](auto& e) -> HandlerResult {
          using T = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<T, E::SpaceStateChanged>) {
            return dispatch_space_state(std::move(e.state));
          } else if constexpr (std::is_same_v<T, E::ActiveDisplayChanged>) {
            space_state.menu_bar_space = e.menu_bar_space;
            space_state.command_space = e.command_space;
            return EventOutcome{};
          } else if constexpr (std::is_same_v<T, E::ApplicationLaunched>) {
            const Pid pid = e.pid;
            forget_window_inventory_state(pid);
            HandlerResult r = handle_application_launched(std::move(e));
            if (r && main_window_tracker.global_frontmost == pid)
              r->app_requests.emplace_back(pid, app::Request::ApplicationGloballyActivated{pid});
            return r;
          } else if constexpr (std::is_same_v<T, E::ApplicationTerminated>) {
            EventOutcome out;
            out.app_requests.emplace_back(e.pid, app::Request::Terminate{});
            return out;
          } else if constexpr (std::is_same_v<T, E::ApplicationThreadTerminated>) {
            forget_window_inventory_state(e.pid);
            clear_menu_state_for_pid(e.pid);
            return handle_application_thread_terminated(e.pid);
          } else if constexpr (std::is_same_v<T, E::ApplicationActivated>) {
            clear_stale_menu_state(e.pid);
            HandlerResult r = handle_application_activated(e.pid, e.quiet);
            if (!r || e.quiet != Quiet::No) return r;
            std::optional<WindowId> hint = window_store.has_pending_window_for_pid(e.pid)
                                               ? std::nullopt
                                               : main_window_tracker.app_main_window(e.pid);
            HandlerResult automatic = auto_switch_workspace_for_activation(e.pid, hint);
            if (!automatic) return automatic;
            r->merge(std::move(*automatic));
            return r;
          } else if constexpr (std::is_same_v<T, E::ApplicationDeactivated> ||
                               std::is_same_v<T, E::ApplicationGloballyDeactivated>) {
            clear_menu_state_for_pid(e.pid);
            return EventOutcome{};
          } else if constexpr (std::is_same_v<T, E::ApplicationGloballyActivated>) {
            if (main_window_tracker.last_global_activation_was_duplicate()) {
              velmora::log::trace(kLogTarget, kDuplicateGlobalActivation, {{"pid", pid_text(e.pid)}});
              return EventOutcome{};
            }
            clear_stale_menu_state(e.pid);
            if (!is_login_window_app(e.pid))
              if (auto app = apps.find(e.pid); app != apps.end())
                app->second.handle.send(app::Request::ApplicationGloballyActivated{e.pid});
            return EventOutcome{};
          } else if constexpr (std::is_same_v<T, E::ApplicationMainWindowChanged>) {
            return EventOutcome{};
          } else if constexpr (std::is_same_v<T, E::WindowServerFocusChanged>) {
            return window_server_focus_changed(e.window, e.space);
          } else if constexpr (std::is_same_v<T, E::WindowsDiscovered>) {
            if (!accept_window_inventory(e.pid, e.token, e.successful)) {
              velmora::log::debug(kLogTarget, kStaleInventory,
                                  {{"pid", pid_text(e.pid)},
                                   {"token", velmora::serde::to_debug_text(e.token)},
                                   {"successful", e.successful ? "true" : "false"}});
              return EventOutcome{};
            }
            std::optional<WindowId> missing;
            if (auto m = missing_raise_targets.find(e.pid); m != missing_raise_targets.end()) missing = m->second;
            const bool holds_missing =
                missing && std::any_of(e.new_windows.begin(), e.new_windows.end(),
                                       [&](const auto& w) { return w.first == *missing; });
            HandlerResult r = queue_window_discovery(e.pid, std::move(e.new_windows), std::move(e.known_visible));
            if (r && holds_missing) r->layout_passes = 1;
            return r;
          } else if constexpr (std::is_same_v<T, E::WindowInventoryRefreshRequested>) {
            request_window_inventory(e.pid);
            return EventOutcome{};
          } else if constexpr (std::is_same_v<T, E::RaiseTargetsMissing>) {
            if (e.windows.empty()) return EventOutcome{};
            const WindowId first = e.windows.front();
            missing_raise_targets.insert_or_assign(first.pid, first);
            request_window_inventory(first.pid);
            EventOutcome out;
            for (const WindowId& w : e.windows)
              out.raise_manager_events.emplace_back(raise_manager::RaiseCompleted{w, e.sequence_id});
            return out;
          } else if constexpr (std::is_same_v<T, E::WindowCreated>) {
            return handle_window_created(std::move(e));
          } else if constexpr (std::is_same_v<T, E::WindowDestroyed>) {
            if (any_quarantine()) return EventOutcome{};
            return handle_window_destroyed(e.window);
          } else if constexpr (std::is_same_v<T, E::WindowClosed>) {
            if (std::optional<WindowId> window = window_store.tracked_window_id(e.wsid))
              return handle_window_destroyed(*window);
            window_store.mark_window_hidden(e.wsid);
            return EventOutcome{};
          } else if constexpr (std::is_same_v<T, E::WindowServerHidden>) {
            if (std::optional<WindowId> window = window_store.tracked_window_id(e.wsid))
              request_window_inventory(window->pid);
            else
              window_store.mark_window_hidden(e.wsid);
            return EventOutcome{};
          } else if constexpr (std::is_same_v<T, E::WindowInvalidated>) {
            velmora::log::trace(kLogTarget, kPreservingWindow,
                                {{"wid", quarn_protocol::debug_text(e.window)}, {"source", name_of(e.source)}});
            EventOutcome out;
            out.window_set_changed = true;
            out.inventory_refresh_pids.push_back(e.window.pid);
            return out;
          } else if constexpr (std::is_same_v<T, E::WindowServerDestroyed>) {
            return handle_window_server_destroyed(e.wsid, e.space, e.kind);
          } else if constexpr (std::is_same_v<T, E::WindowServerAppeared>) {
            return handle_window_server_appeared(e.wsid, e.space, e.kind);
          } else if constexpr (std::is_same_v<T, E::SpaceCreated>) {
            return handle_space_created(e.space);
          } else if constexpr (std::is_same_v<T, E::SpaceDestroyed>) {
            return handle_space_destroyed(e.space);
          } else if constexpr (std::is_same_v<T, E::WindowMinimized>) {
            return handle_window_minimized(e.window);
          } else if constexpr (std::is_same_v<T, E::WindowDeminiaturized>) {
            std::optional<SpaceId> space;
            bool activated = false;
            if (window_store.contains_window(e.window)) {
              space = window_space(e.window);
              activated = space && is_space_activated(*space);
            }
            return handle_window_deminiaturized(e.window, space, activated);
          } else if constexpr (std::is_same_v<T, E::WindowFrameChanged>) {
            return handle_window_frame_changed(std::move(e));
          } else if constexpr (std::is_same_v<T, E::WindowTitleChanged>) {
            return handle_window_title_changed(e.window, std::move(e.title));
          } else if constexpr (std::is_same_v<T, E::MenuOpened>) {
            return handle_menu_opened(e.pid);
          } else if constexpr (std::is_same_v<T, E::MenuClosed>) {
            return handle_menu_closed(e.pid);
          } else if constexpr (std::is_same_v<T, E::MouseUp>) {
            return handle_mouse_up(e.button);
          } else if constexpr (std::is_same_v<T, E::MouseMoved>) {
            return handle_mouse_focus(e.wsid);
          } else if constexpr (std::is_same_v<T, E::DragMotion>) {
            return handle_drag_motion(e.motion);
          } else if constexpr (std::is_same_v<T, E::ModifierMouseDown>) {
            return handle_modifier_mouse_down(e);
          } else if constexpr (std::is_same_v<T, E::DragCancel>) {
            return cancel_window_drag();
          } else if constexpr (std::is_same_v<T, E::MissionControlNativeEntered>) {
            return handle_mission_control_entered();
          } else if constexpr (std::is_same_v<T, E::MissionControlNativeExited>) {
            return handle_mission_control_exited();
          } else if constexpr (std::is_same_v<T, E::RaiseCompleted>) {
            if (mouse_focus_pending && mouse_focus_pending->window == e.window_id) mouse_focus_pending.reset();
            EventOutcome out;
            out.raise_manager_events.emplace_back(raise_manager::RaiseCompleted{e.window_id, e.sequence_id});
            return out;
          } else if constexpr (std::is_same_v<T, E::RaiseTimeout>) {
            EventOutcome out;
            out.raise_manager_events.emplace_back(raise_manager::RaiseTimeout{e.sequence_id});
            return out;
          } else if constexpr (std::is_same_v<T, E::Command>) {
            return handle_command(std::move(e.command), e.display_uuid);
          } else if constexpr (std::is_same_v<T, E::RegisterWmSender>) {
            return register_wm_sender(std::move(e.sender));
          } else if constexpr (std::is_same_v<T, E::ConfigUpdated>) {
            return handle_config_updated(std::move(*e.config));
          } else {
            // Handled before the dispatcher (queries, IPC installation, binding
            // modes, the pointer and drag wake-ups) or above (lifecycle).
            return EventOutcome{};
          }
        },
        event.value);

    if (result && (event.is<E::ApplicationLaunched>() || event.is<E::ApplicationActivated>() ||
                   event.is<E::ApplicationMainWindowChanged>()))
      result->main_window_report = report;
    return result;
  };
  return handled();
}

HandlerResult Reactor::dispatch_space_state(ForwardedSpaceState snapshot) {
  const bool topology_same = note_space_state_change(snapshot);
  const bool lifecycle = snapshot.releases_lifecycle_refresh_quarantine;
  const bool churn = snapshot.releases_display_churn_refresh_quarantine && display_churn_quarantine;
  bool deferred = false;
  if ((lifecycle && (wake_release_pending || churn || session_release_pending)) || (!lifecycle && churn)) {
    defer_pending_window_inventories();
    deferred = true;
  }
  HandlerResult result = handle_space_state_changed(std::move(snapshot), topology_same);
  screens_known = true;
  if (!result) return result;
  if (lifecycle) release_quarantine_after_snapshot();
  if (churn) {
    display_churn_quarantine = false;
    inventory_refresh_deferred = true;
    if (!sleep_quarantine && !session_quarantine) {
      inventory_refresh_deferred = false;
      refresh_all_window_inventories();
    }
  }
  // The deferred applications are asked again by the release path instead.
  if (deferred) result->inventory_refresh_all_requested = false;
  return result;
}

EventOutcome Reactor::window_server_focus_changed(WindowId window, SpaceId space) {
  focus_taken_on_open.reset();
  const bool known = window_store.contains_window(window);
  const bool activated = is_space_activated(space);
  if (known && activated)
    for (const ScreenInfo& screen : space_state.screens)
      if (screen.space == space) {
        space_state.command_space = space;
        break;
      }
  if (layout_engine.focused_window == window) {
    if (input_tx) input_tx->send_and_forget(input::Request::HideMouse{});
    return EventOutcome{};
  }
  if (!known) {
    request_window_inventory(window.pid);
    return EventOutcome{};
  }
  EventOutcome out;
  if (activated) out.layout_events.push_back(layout::LayoutEvent{layout::LayoutEvent::WindowFocused{space, window}});
  return out;
}

}  // namespace quarn_wm::actor::reactor
