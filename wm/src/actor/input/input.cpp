// The input actor: construction, requests, keeping the tap in step with the
// settings, recovery and the task.
#include "actor/input/input.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>

#include "platform/input/event_system.hpp"
#include "sys/haptics.hpp"
#include "sys/low_power.hpp"
#include "sys/window_server.hpp"
#include "velmora/log.hpp"
#include "velmora/run_loop.hpp"

namespace quarn_wm::actor::input {

namespace in = velmora::platform::input;
namespace log = velmora::log;
using namespace std::chrono_literals;

namespace {

constexpr auto kRetryDelay = 1s;
constexpr uint64_t kMoveIntervalNs = 16'000'000, kLowPowerMoveIntervalNs = 32'000'000;

in::EventSystem& events() { return in::EventSystem::shared(); }

// Nanoseconds in Mach absolute-time units, rounded up, at least 1.
uint64_t to_ticks(uint64_t ns, velmora::Timebase tb) {
  const unsigned __int128 scaled = static_cast<unsigned __int128>(ns) * tb.denom;
  uint64_t ticks = static_cast<uint64_t>((scaled + tb.numer - 1) / tb.numer);
  return ticks ? ticks : 1;
}

}  // namespace

// The tap's user data: the actor, the recovery sender and the tap's generation.
struct Input::TapContext {
  Input* input;
  velmora::Sender<uint64_t> recovery;
  uint64_t generation;

  static std::optional<Event> callback(uint32_t type, Event event, void* data) {
    return static_cast<TapContext*>(data)->input->handle_event(type, std::move(event));
  }
  static void release(void* data) { delete static_cast<TapContext*>(data); }
  static void reenabled(void* data) { static_cast<TapContext*>(data)->input->reconcile_after_tap_reenabled(); }
  static void recreate(void* data) {
    auto* c = static_cast<TapContext*>(data);
    c->recovery.send_and_forget(c->generation);
  }
};

std::unique_ptr<Input> Input::create(const config::Config& config, Peers peers, velmora::Clock& clock) {
  const velmora::Timebase tb = clock.timebase();
  if (tb.numer == 0 || tb.denom == 0) {
    log::error(kLogTarget, "Failed to read the Mach timebase",
               {{"numer", std::to_string(tb.numer)}, {"denom", std::to_string(tb.denom)}});
    std::fputs("fatal: Failed to read the Mach timebase\n", stderr);
    std::abort();
  }
  return std::unique_ptr<Input>(
      new Input(config, std::move(peers), to_ticks(kMoveIntervalNs, tb), to_ticks(kLowPowerMoveIntervalNs, tb)));
}

Input::Input(const config::Config& config, Peers peers, uint64_t move_interval_16, uint64_t move_interval_32)
    : peers_(std::move(peers)), interval_normal_(move_interval_16), interval_low_power_(move_interval_32) {
  auto [tx, rx] = velmora::channel<uint64_t>();
  recovery_tx_.emplace(std::move(tx));
  recovery_rx_.emplace(std::move(rx));
  outputs_.command = [this](quarn_protocol::Command c) {
    peers_.reactor_tx.send_and_forget(reactor::Event::Command{std::move(c)});
  };
  outputs_.haptic = [](uint8_t pattern) { return sys::haptics::perform_haptic(pattern); };
  load_gestures(config);
  apply_settings(config);
  low_power_ = sys::low_power::enabled();
  set_move_interval();
  update_ffm_disable_held();
  set_binding_modes(config.binding_mode_specs);
}

Input::~Input() { tap_.reset(); }

void Input::load_gestures(const config::Config& config) {
  const auto& g = config.settings.gestures;
  if (auto s = sys::gesture::WorkspaceSwipeSettings::from(g))
    workspace_swipe_.emplace(*s);
  else
    workspace_swipe_.reset();
  if (auto s = sys::gesture::ColumnSwipeSettings::from(config.settings.layout.scrolling.gestures, g.consume_dock_swipe))
    column_swipe_.emplace(*s);
  else
    column_swipe_.reset();
}

void Input::apply_settings(const config::Config& config) {
  const auto& s = config.settings;
  ffm_disable_key_ = reduce_disable_hotkey(s.focus_follows_mouse_disable_hotkey);
  mouse_hides_on_focus_ = s.mouse_hides_on_focus;
  focus_follows_mouse_ = s.focus_follows_mouse;
  stack_line_enabled_ = s.ui.stack_line.enabled;
  stack_line_hover_ = s.ui.stack_line.hover;
  default_layout_mode_ = s.layout.mode;
  drag_drop_ = s.drag_drop;
  if (horizontal_mouse_warp_ != s.horizontal_mouse_warp) {
    horizontal_mouse_warp_ = s.horizontal_mouse_warp;
    if (horizontal_mouse_warp_) warp_chain_ = sort_warp_screens(std::move(warp_chain_), *horizontal_mouse_warp_);
  }
}

void Input::set_move_interval() { move_interval_ = low_power_ ? interval_low_power_ : interval_normal_; }

void Input::reset_hover() {
  hover_state_.reset();
  move_seen_ = false;
}

void Input::cancel_pending_drag() {
  if (!pending_drag_button_) return;
  pending_drag_button_.reset();
  peers_.reactor_tx.send_and_forget(reactor::Event::DragCancel{});
}

void Input::hide_mouse() {
  if (int32_t err = events().hideCursor())
    log::warn(kLogTarget, fmt::format("Failed to hide mouse: {}", err));
  ++hide_count_;
}

void Input::show_mouse() {
  for (uint32_t i = 0; i < hide_count_; ++i)
    if (int32_t err = events().showCursor()) log::warn(kLogTarget, fmt::format("Failed to show mouse: {}", err));
  hide_count_ = 0;
}

// ---- requests ------------------------------------------------------------------

void Input::on_request(Request request) {
  std::visit(
      [&](auto& r) {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, Request::WarpMouse>) {
          auto source = events().createSource(in::SourceState::combinedSession);
          if (source) source->localEventsSuppressionInterval = 0;
          if (int32_t err = events().warpCursor(r.point))
            log::warn(kLogTarget, fmt::format("Failed to warp mouse: {}", err));
          else
            events().associateMouseAndCursor(true);
          if (mouse_hides_on_focus_ && hide_count_ == 0) {
            log::debug(kLogTarget, "Hiding mouse");
            hide_mouse();
          }
        } else if constexpr (std::is_same_v<T, Request::HideMouse>) {
          if (mouse_hides_on_focus_ && hide_count_ == 0) {
            log::debug(kLogTarget, "Hiding mouse after window focus changed");
            hide_mouse();
          }
        } else if constexpr (std::is_same_v<T, Request::RehideMouse>) {
          if (hide_count_ != 0) hide_mouse();
        } else if constexpr (std::is_same_v<T, Request::ScreenParametersChanged>) {
          screen_frames_.clear();
          screen_spaces_.clear();
          std::vector<Rect> bounds;
          auto& desk = velmora::platform::SimDesktop::shared();
          for (const auto& s : r.screens) {
            screen_frames_.push_back(s.frame);
            bounds.push_back(desk.cgDisplayBounds(s.id));
            if (s.space) screen_spaces_.emplace_back(s.frame, *s.space);
          }
          warp_chain_ = horizontal_mouse_warp_ ? sort_warp_screens(std::move(bounds), *horizontal_mouse_warp_)
                                               : sort_warp_screens(std::move(bounds), config::HorizontalMouseWarp::TopToBottom);
          converter_ = r.converter;
        } else if constexpr (std::is_same_v<T, Request::SetMouseHandling>) {
          cancel_pending_drag();
          mouse_handling_ = r.enabled;
          if (r.enabled) reset_hover();
          rebuild_event_tap_mask_if_needed();
        } else if constexpr (std::is_same_v<T, Request::SetFocusFollowsMouseActive>) {
          log::debug(kLogTarget,
                     fmt::format("focus_follows_mouse temporarily {}", r.active ? "enabled" : "disabled"));
          ffm_active_ = r.active;
          if (r.active) reset_hover();
          rebuild_event_tap_mask_if_needed();
        } else if constexpr (std::is_same_v<T, Request::EnableHotkeys>) {
          if (hotkeys_enabled_) return;
          hotkeys_enabled_ = true;
          rebuild_hotkey_maps();
          rebuild_event_tap_mask_if_needed();
        } else if constexpr (std::is_same_v<T, Request::SetBindingMode>) {
          switch_binding_mode(r.mode);
        } else if constexpr (std::is_same_v<T, Request::KeyboardLayoutChanged>) {
          if (!hotkeys_enabled_) return;
          rebuild_hotkey_maps();
          rebuild_event_tap_mask_if_needed();
        } else if constexpr (std::is_same_v<T, Request::ConfigUpdated>) {
          const auto& cfg = r.config;
          // 1. Bindings, only when they changed.
          if (cfg.binding_mode_specs != binding_modes_) set_binding_modes(cfg.binding_mode_specs);
          // 2. The recognisers start over with their new settings.
          load_gestures(cfg);
          // 3. A swallowed modifier press whose drag settings went away.
          if (pending_drag_button_ && (!cfg.settings.drag_drop.enabled || cfg.settings.drag_drop != drag_drop_))
            cancel_pending_drag();
          // 4. The settings the tap reads.
          const bool hid_before = mouse_hides_on_focus_;
          const bool stack_before = stack_line_enabled_;
          const auto hover_before = stack_line_hover_;
          const bool ffm_before = focus_follows_mouse_;
          const bool held_before = ffm_disable_held_;
          apply_settings(cfg);
          // 5. Hover starts over when what it depends on changed.
          update_ffm_disable_held();
          if ((held_before && !ffm_disable_held_) || stack_before != stack_line_enabled_ ||
              hover_before != stack_line_hover_ || ffm_before != focus_follows_mouse_)
            reset_hover();
          // 6. No more hiding: show what is hidden.
          if (hid_before && !mouse_hides_on_focus_ && hide_count_ != 0) {
            log::debug(kLogTarget, "Showing mouse after disabling mouse_hides_on_focus");
            show_mouse();
          }
          // 7.
          rebuild_event_tap_mask_if_needed();
        } else if constexpr (std::is_same_v<T, Request::SpaceLayoutModes>) {
          space_modes_ = std::move(r.modes);
          log::debug(kLogTarget, fmt::format("Updated layout modes for {} spaces", space_modes_.size()));
        } else if constexpr (std::is_same_v<T, Request::SetLowPowerMode>) {
          if (r.enabled == low_power_) return;
          log::debug(kLogTarget, fmt::format("low_power_mode changed in event tap: {}", r.enabled));
          low_power_ = r.enabled;
          hover_state_.reset();
          set_move_interval();
          move_seen_ = false;
        } else if constexpr (std::is_same_v<T, Request::SetMissionControlActive>) {
          mission_control_active_ = r.active;
          rebuild_event_tap_mask_if_needed();
        }
      },
      request.value);
}

// ---- the tap -------------------------------------------------------------------

uint64_t Input::desired_event_mask() const {
  using in::maskBit;
  namespace t = in::type;
  uint64_t m = 0;
  bool bindings = false;
  for (const auto& map : hotkey_maps_) bindings |= !map.empty();
  const bool mc = mission_control_active_;
  const bool disable_key = ffm_disable_key_.key.has_value();
  const bool regular_disable_key = disable_key && !sys::hotkey::is_flag_key(*ffm_disable_key_.key);
  if (bindings || regular_disable_key || mc) m |= maskBit(t::keyDown);
  if (bindings || disable_key) m |= maskBit(t::flagsChanged);
  if (regular_disable_key) m |= maskBit(t::keyUp);
  const uint64_t buttons =
      maskBit(t::leftMouseDown) | maskBit(t::leftMouseUp) | maskBit(t::rightMouseDown) | maskBit(t::rightMouseUp);
  if (!mouse_handling_) {
    if (mc) m |= maskBit(t::mouseMoved) | maskBit(t::leftMouseDown) | maskBit(t::leftMouseUp);
  } else {
    if (stack_line_enabled_ || mouse_hides_on_focus_)
      m |= buttons | maskBit(t::mouseMoved);
    else if (horizontal_mouse_warp_ || (focus_follows_mouse_ && ffm_active_))
      m |= maskBit(t::leftMouseUp) | maskBit(t::rightMouseUp) | maskBit(t::mouseMoved);
    else
      m |= maskBit(t::leftMouseUp) | maskBit(t::rightMouseUp) | (mc ? maskBit(t::mouseMoved) : 0);
    if (mc) m |= maskBit(t::leftMouseDown) | maskBit(t::leftMouseUp);
    if (drag_drop_.enabled) {
      if (drag_drop_.action1 != config::MouseAction::None) m |= maskBit(t::leftMouseDown) | maskBit(t::leftMouseDragged);
      if (drag_drop_.action2 != config::MouseAction::None)
        m |= maskBit(t::rightMouseDown) | maskBit(t::rightMouseDragged);
    }
    if (horizontal_mouse_warp_) m |= maskBit(t::leftMouseDragged) | maskBit(t::rightMouseDragged);
  }
  if (workspace_swipe_ || column_swipe_) m |= maskBit(t::gesture) | maskBit(t::dockSwipe);
  return m;
}

void Input::rebuild_event_tap_mask_if_needed() {
  const uint64_t mask = desired_event_mask();
  if (mask == tap_mask_ && (mask == 0 || tap_)) return;
  tap_.reset();
  if (mask == 0) {
    tap_mask_ = 0;
    return;
  }
  auto* context = new TapContext{this, *recovery_tx_, tap_generation_ + 1};
  auto tap = sys::event_tap::EventTap::create(in::TapLocation::hid, in::TapOptions::defaultTap, mask,
                                              &TapContext::callback, context, &TapContext::release,
                                              &TapContext::reenabled, &TapContext::recreate);
  if (!tap) {
    delete context;
    log::warn(kLogTarget, "Failed to rebuild event tap with updated mask");
    return;
  }
  tap_generation_ += 1;
  tap_ = std::move(tap);
  tap_mask_ = mask;
}

void Input::rebuild_invalidated_event_tap(uint64_t generation) {
  if (generation != tap_generation_) {
    log::debug(kLogTarget, "Ignoring invalidation from a replaced event tap",
               {{"generation", std::to_string(generation)}});
    return;
  }
  tap_.reset();
  reconcile_after_tap_reenabled();
  rebuild_event_tap_mask_if_needed();
}

void Input::reconcile_after_tap_reenabled() {
  if (workspace_swipe_) workspace_swipe_->reset();
  if (column_swipe_) column_swipe_->reset();
  cancel_pending_drag();
  const uint64_t flags = events().flagsState(in::SourceState::hidSystem);
  log::debug(kLogTarget, "Event tap was re-enabled; reconciling pressed keys", {{"flags", std::to_string(flags)}});
  pressed_.clear();
  last_flags_ = flags;
  update_ffm_disable_held();
}

bool Input::handle_recovery() {
  bool any = false;
  while (auto env = recovery_rx_->try_recv()) {
    any = true;
    rebuild_invalidated_event_tap(env->message);
  }
  return any;
}

std::optional<Event> Input::handle_event(uint32_t type, Event event) {
  namespace t = in::type;
  switch (type) {
    case t::leftMouseDown: return handle_mouse_down(Button::Left, std::move(event));
    case t::rightMouseDown: return handle_mouse_down(Button::Right, std::move(event));
    case t::leftMouseUp: return handle_mouse_up(Button::Left, std::move(event));
    case t::rightMouseUp: return handle_mouse_up(Button::Right, std::move(event));
    case t::mouseMoved: return handle_mouse_moved(std::move(event));
    case t::leftMouseDragged: return handle_dragged(Button::Left, std::move(event));
    case t::rightMouseDragged: return handle_dragged(Button::Right, std::move(event));
    case t::keyDown:
    case t::keyUp:
    case t::flagsChanged: return handle_key(type, std::move(event));
    case t::gesture:
    case t::dockSwipe: return handle_gesture(type, std::move(event));
    default: return event;
  }
}

// ---- the task ------------------------------------------------------------------

velmora::Task<void> Input::run(std::unique_ptr<Input> self, velmora::Receiver<Request> requests) {
  Input& a = *self;
  a.rebuild_event_tap_mask_if_needed();
  if (a.mouse_hides_on_focus_)
    if (int32_t err = sys::window_server::allow_hide_mouse())
      log::error(kLogTarget,
                 fmt::format("Could not enable mouse hiding: {}. mouse_hides_on_focus will have no effect.", err));
  auto& loop = velmora::RunLoop::current();
  const velmora::Waker waker = velmora::Executor::current().waker();
  requests.set_waker(waker);
  a.recovery_rx_->set_waker(waker);
  std::optional<velmora::RunLoop::TimerId> retry;
  bool retry_fired = false;
  bool closed = false;
  while (!closed) {
    // The retry timer is armed only while a tap is wanted but none exists.
    const bool want_retry = a.desired_event_mask() != 0 && !a.tap_;
    if (want_retry && !retry) {
      retry_fired = false;
      retry = loop.add_timer(kRetryDelay, velmora::Nanos(0), [&retry_fired, waker] {
        retry_fired = true;
        waker.wake();
      });
    } else if (!want_retry && retry) {
      loop.cancel_timer(*retry);
      retry.reset();
    }
    std::optional<velmora::Envelope<Request>> request;
    bool recovery = false;
    co_await velmora::wait_until([&] {
      auto p = requests.poll();
      if (p.status == velmora::Receiver<Request>::Status::Ready) {
        request = std::move(p.item);
        return true;
      }
      if (p.status == velmora::Receiver<Request>::Status::Closed) {
        closed = true;
        return true;
      }
      auto r = a.recovery_rx_->poll();
      if (r.status == velmora::Receiver<uint64_t>::Status::Ready) {
        a.rebuild_invalidated_event_tap(r.item->message);
        recovery = true;
        return true;
      }
      return retry_fired;
    });
    if (request) {
      auto entered = request->span.enter();
      a.on_request(std::move(request->message));
    } else if (!recovery && retry_fired && !closed) {
      retry.reset();
      retry_fired = false;
      a.rebuild_event_tap_mask_if_needed();
      if (a.tap_) a.reconcile_after_tap_reenabled();
    }
  }
  if (retry) loop.cancel_timer(*retry);
}

}  // namespace quarn_wm::actor::input
