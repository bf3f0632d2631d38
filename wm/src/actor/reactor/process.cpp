// Every event's way in: queries and binding modes are answered here, pointer
// moves over the focused window take a cheap path, space and window events
// that must not be acted on while the system is unsettled are dropped, and
// everything else is dispatched and its outcome carried out.
#include "actor/reactor/reactor.hpp"
#include "actor/spaces/forwarded_space_state.hpp"
#include "platform/desktop.hpp"
#include "sys/app.hpp"
#include "sys/window_server.hpp"
#include "velmora/log.hpp"

namespace quarn_wm::actor::reactor {

namespace {

constexpr const char* kQuarantinedLifecycle = "quarantined space lifecycle event";
constexpr const char* kQuarantinedChurn = "quarantined during display churn";
constexpr const char* kWorkflowFailed = "reactor workflow failed";
constexpr const char* kHandleEventSpan = "reactor::handle_event";

bool dropped_during_churn(const Event& e) {
  using E = Event;
  return e.is<E::WindowsDiscovered>() || e.is<E::WindowCreated>() || e.is<E::WindowDestroyed>() ||
         e.is<E::WindowInvalidated>() || e.is<E::WindowServerDestroyed>() || e.is<E::WindowServerAppeared>() ||
         e.is<E::SpaceCreated>() || e.is<E::SpaceDestroyed>() || e.is<E::WindowMinimized>() ||
         e.is<E::WindowDeminiaturized>() || e.is<E::WindowFrameChanged>() || e.is<E::WindowTitleChanged>();
}

// The window-server number a window-level event concerns, for the activity stamp.
std::optional<std::uint32_t> activity_window(const Event& e) {
  using E = Event;
  return std::visit(
      [](const auto& v) -> std::optional<std::uint32_t> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, E::WindowCreated> || std::is_same_v<T, E::WindowDestroyed> ||
                      std::is_same_v<T, E::WindowInvalidated> || std::is_same_v<T, E::WindowMinimized> ||
                      std::is_same_v<T, E::WindowDeminiaturized> || std::is_same_v<T, E::WindowFrameChanged>)
          return v.window.idx;
        else if constexpr (std::is_same_v<T, E::WindowClosed> || std::is_same_v<T, E::WindowServerHidden> ||
                           std::is_same_v<T, E::WindowServerDestroyed> || std::is_same_v<T, E::WindowServerAppeared>)
          return v.wsid.value;
        else
          return std::nullopt;
      },
      e.value);
}

}  // namespace

QuarantineState Reactor::space_lifecycle_quarantine() const {
  if (sleep_quarantine) return QuarantineState::Sleeping;
  if (session_quarantine) return QuarantineState::SessionInactive;
  if (display_churn_quarantine) return QuarantineState::DisplayChurn;
  return QuarantineState::Ready;
}

void Reactor::process_event(Event&& event) {
  using E = Event;
  if (auto* moved = event.get<E::MouseMoved>()) {
    awaiting_user_input = false;
    // Pointer moves over the focused window: two look-ups, nothing logged,
    // recorded or dispatched.
    auto ws = window_store.window_server_records.find(moved->wsid);
    if (ws != window_store.window_server_records.end() && ws->second.tracked_window) {
      const WindowId window = *ws->second.tracked_window;
      if (main_window_tracker.main_window() == window && layout_engine.focused_window == window) {
        if (std::optional<SpaceId> space = recorded_window_space(window); space && is_space_activated(*space))
          for (const ScreenInfo& screen : space_state.screens)
            if (screen.space == space) {
              space_state.command_space = space;
              break;
            }
        return;
      }
    }
  } else if (auto* query = event.get<E::Query>()) {
    answer_query(std::move(query->query));
    return;
  } else if (auto* mode = event.get<E::BindingModeChanged>()) {
    if (mode->mode == binding_mode) return;
    std::string previous = std::exchange(binding_mode, mode->mode);
    ipc_events_tx.send_and_forget(
        quarn_protocol::QuarnEvent::BindingModeChanged{std::move(previous), std::move(mode->mode)});
    return;
  }

  if ((event.is<E::SpaceCreated>() || event.is<E::SpaceDestroyed>()) && any_quarantine()) {
    velmora::log::trace(kLogTarget, kQuarantinedLifecycle,
                        {{"event", debug_text(event)}, {"state", name_of(space_lifecycle_quarantine())}});
    return;
  }
  if (spaces::display_churn_active() && dropped_during_churn(event)) {
    velmora::log::trace(kLogTarget, kQuarantinedChurn, {{"event", debug_text(event)}});
    return;
  }
  if (std::optional<std::uint32_t> wsid = activity_window(event))
    sys::window_server::note_windowserver_activity(*wsid);
  handle_event(std::move(event));
}

void Reactor::handle_event(Event&& event) {
  const bool is_drag_motion = event.is<Event::DragMotion>();
  const bool is_space_state = event.is<Event::SpaceStateChanged>();
  auto handle = [&] {
    const std::optional<WindowId> before = main_window_tracker.main_window();
    HandlerResult result = dispatch_event(std::move(event));
    if (!result) {
      velmora::log::warn(kLogTarget, kWorkflowFailed, {{"error", result.error().display_text()}});
      return;
    }
    EventOutcome& outcome = *result;
    const std::optional<WindowId> after = main_window_tracker.main_window();
    if (after && before != after) outcome.workspace_report_window = after;
    run_workflows(std::move(outcome));
    if (rule_focus_awaiting_server) focus_rule_window_once_shown();
    if (!desktop_known) note_desktop_picture();
    if (is_space_state && startup_signal) fire_startup_signal_when_shown();
  };
  // Drag motion comes at pointer rate and goes without a span.
  if (!is_drag_motion && velmora::log::enabled(velmora::log::Level::Info, kLogTarget)) {
    auto span = velmora::log::Span::make(velmora::log::Level::Info, kLogTarget, kHandleEventSpan,
                                         {{"event", debug_text(event)}});
    auto entered = span.enter();
    handle();
  } else {
    handle();
  }
  drag_active_flag->store(drag_state && drag_state->tracks_window_drag(), std::memory_order_release);
}

// The desktop's first picture is complete once the screens are known and
// every application the controller takes on at the start (a regular one
// that has finished launching) has been launched here, its windows with it.
void Reactor::note_desktop_picture() {
  if (!screens_known) return;
  for (const velmora::platform::RunningApp& app : velmora::platform::SimDesktop::shared().runningApplications())
    if (sys::app::taken_on_at_start(app) && !apps.contains(app.pid)) return;
  desktop_picture_done();
}

void Reactor::desktop_picture_done() {
  desktop_known = true;
  auto waiting = std::exchange(on_desktop_known, {});
  for (auto& answer : waiting) answer(*this);
}

// The start-up signal waits for a snapshot that shows the space to lay out first.
void Reactor::fire_startup_signal_when_shown() {
  std::optional<SpaceId> space = current_active_space();
  if (!space) space = space_state.command_space;
  if (!space) return;
  for (const ScreenInfo& screen : space_state.screens) {
    if (screen.space != space) continue;
    refresh_space(*space);
    std::move(*startup_signal).send(std::monostate{});
    startup_signal.reset();
    return;
  }
}

void Reactor::release_quarantine_after_snapshot() {
  if (wake_release_pending) {
    const bool session_too = session_release_pending;
    wake_release_pending = session_release_pending = false;
    sleep_quarantine = false;
    if (session_too)
      session_quarantine = false;
    else if (session_quarantine)
      return;
  } else if (session_release_pending) {
    wake_release_pending = session_release_pending = false;
    session_quarantine = false;
    if (sleep_quarantine) return;
  } else {
    return;
  }
  if (!display_churn_quarantine && inventory_refresh_deferred) {
    inventory_refresh_deferred = false;
    refresh_all_window_inventories();
  }
}

std::optional<SpaceId> Reactor::recorded_window_space(WindowId window) const {
  auto it = window_store.windows.find(window);
  if (it == window_store.windows.end() || !it->second.workspace) return std::nullopt;
  return it->second.workspace->space;
}

const ScreenInfo* Reactor::screen_at_point(Point point) const {
  for (const ScreenInfo& screen : space_state.screens) {
    const CGRect& f = screen.frame;
    if (f.x <= point.x && point.x <= f.x + f.width && f.y <= point.y && point.y <= f.y + f.height) return &screen;
  }
  return nullptr;
}

}  // namespace quarn_wm::actor::reactor
