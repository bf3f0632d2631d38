// The pointer half of the input actor: buttons, moves and drags, the
// horizontal warp between stacked displays.
#include <fmt/format.h>

#include <algorithm>
#include <compare>

#include "actor/input/input.hpp"
#include "platform/input/event_system.hpp"
#include "sys/window_server.hpp"
#include "velmora/log.hpp"

namespace quarn_wm::actor::input {

namespace in = velmora::platform::input;
namespace log = velmora::log;
using reactor::MouseButton;

namespace {

constexpr double kWarpEdge = 3, kWarpInset = 6;

in::EventSystem& event_system() { return in::EventSystem::shared(); }

// Left and top inclusive, right and bottom exclusive.
bool inside(const Rect& r, Point p) { return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height; }

MouseButton reactor_button(Input::Button b) { return b == Input::Button::Left ? MouseButton::Left : MouseButton::Right; }

uint64_t modifier_flag(config::MouseModifier m) {
  switch (m) {
    case config::MouseModifier::Cmd: return in::flags::command;
    case config::MouseModifier::Alt: return in::flags::alternate;
    case config::MouseModifier::Shift: return in::flags::shift;
    case config::MouseModifier::Ctrl: return in::flags::control;
    case config::MouseModifier::Fn: return in::flags::secondaryFn;
  }
  return 0;
}

}  // namespace

std::vector<Rect> sort_warp_screens(std::vector<Rect> rects, config::HorizontalMouseWarp mode) {
  auto before = [](const Rect& a, const Rect& b) {
    auto top = std::strong_order(a.y, b.y);
    if (top != 0) return top < 0;
    return std::strong_order(a.x, b.x) < 0;
  };
  std::stable_sort(rects.begin(), rects.end(), before);
  if (mode == config::HorizontalMouseWarp::BottomToTop) std::reverse(rects.begin(), rects.end());
  return rects;
}

bool Input::drag_modifier_held(uint64_t flags) const { return (flags & modifier_flag(drag_drop_.modifier)) != 0; }

bool Input::in_unoccluded_indicator(Point p) const {
  auto list = peers_.stack_line_indicators->load();
  bool hit = false;
  for (const Rect& r : *list) hit |= inside(r, p);
  return hit && !sys::window_server::is_point_occluded_by_external_window(p);
}

std::optional<Point> Input::horizontal_warp(Event& event) {
  if (!horizontal_mouse_warp_ || !mouse_handling_) return std::nullopt;
  const int64_t dx = event.integerField(in::field::mouseDeltaX);
  if (dx == 0) return std::nullopt;
  const Point at = event.location();
  size_t i = 0;
  while (i < warp_chain_.size() && !inside(warp_chain_[i], at)) ++i;
  if (i == warp_chain_.size()) return std::nullopt;
  const Rect& here = warp_chain_[i];
  const Rect* target = nullptr;
  if (dx < 0) {
    if (i > 0 && at.x <= here.x + kWarpEdge) target = &warp_chain_[i - 1];
  } else if (at.x >= here.x + here.width - kWarpEdge && i + 1 < warp_chain_.size()) {
    target = &warp_chain_[i + 1];
  }
  if (!target) return std::nullopt;
  const double y = at.y - here.y + target->y;
  if (y < target->y || y >= target->y + target->height) return std::nullopt;
  const double inset = std::min(std::max(target->width * 0.5, 0.0), kWarpInset);
  const Point to{dx < 0 ? target->x + target->width - inset : target->x + inset, y};
  auto source = event_system().createSource(in::SourceState::combinedSession);
  if (source) source->localEventsSuppressionInterval = 0;
  if (int32_t err = event_system().warpCursor(to)) {
    log::warn(kLogTarget, "Horizontal mouse warp failed", {{"error", std::to_string(err)}});
    return std::nullopt;
  }
  event_system().associateMouseAndCursor(true);
  event.setLocation(to);
  return to;
}

std::optional<Event> Input::handle_mouse_down(Button button, Event event) {
  if (hide_count_ != 0) show_mouse();
  const Point at = event.location();
  if (mission_control_active_ && button == Button::Left) {
    peers_.mission_control_tx.send_and_forget(ui::mission_control::Input{{ui::mission_control::MissionControlInput::Click{at}}});
    return std::nullopt;
  }
  const auto action = button == Button::Left ? drag_drop_.action1 : drag_drop_.action2;
  if (drag_drop_.enabled && action != config::MouseAction::None && drag_modifier_held(event.flags())) {
    pending_drag_button_ = button;
    peers_.reactor_tx.send_and_forget(
        reactor::Event::ModifierMouseDown{reactor_button(button), at, reactor::ModifierAction::Move});
    return std::nullopt;
  }
  if (stack_line_enabled_ && in_unoccluded_indicator(at)) {
    peers_.stack_line_tx.send_and_forget(ui::stack_line::IndicatorClicked{at});
    return std::nullopt;
  }
  return event;
}

std::optional<Event> Input::handle_mouse_up(Button button, Event event) {
  bool swallow = mission_control_active_ && button == Button::Left;
  if (drag_drop_.enabled) peers_.reactor_tx.send_and_forget(reactor::Event::MouseUp{reactor_button(button)});
  if (pending_drag_button_ == button) {
    pending_drag_button_.reset();
    swallow = true;
  }
  if (swallow) return std::nullopt;
  return event;
}

std::optional<Event> Input::handle_mouse_moved(Event event) {
  horizontal_warp(event);
  const uint64_t now = event.timestamp();
  if (move_seen_ && now >= last_move_time_ && now - last_move_time_ < move_interval_) {
    if (mission_control_active_) return std::nullopt;
    return event;
  }
  move_seen_ = true;
  last_move_time_ = now;
  if (!mouse_handling_ && !mission_control_active_) return event;
  if (hide_count_ != 0) show_mouse();
  const Point at = event.location();
  last_pointer_ = at;
  if (mission_control_active_) {
    peers_.mission_control_tx.send_and_forget(ui::mission_control::Input{{ui::mission_control::MissionControlInput::Move{at}}});
    return std::nullopt;
  }
  const uint64_t flags = event.flags();
  if ((ffm_disable_key_.key || drag_drop_.enabled) && flags != last_flags_) {
    last_flags_ = flags;
    // Releases the tap missed.
    std::erase_if(pressed_, [&](KeyCode k) { return sys::hotkey::is_flag_key(k) && !(flags & flag_of_key(k)); });
    update_ffm_disable_held();
  }
  if (stack_line_enabled_) {
    const bool in = in_unoccluded_indicator(at);
    if (stack_line_hover_ == config::StackLineHoverMode::Hover && in) {
      peers_.stack_line_tx.send_and_forget(ui::stack_line::IndicatorHover{at, true});
      hover_state_ = true;
    } else if (hover_state_ != in) {
      peers_.stack_line_tx.send_and_forget(ui::stack_line::IndicatorHover{at, in});
      hover_state_ = in;
    }
  }
  if (focus_follows_mouse_ && ffm_active_ && !ffm_disable_held_ && !pending_drag_button_ &&
      !drag_modifier_held(last_flags_)) {
    if (peers_.mouse_focus.publish(at)) {
      if (!peers_.reactor_tx.send(reactor::Event::MouseFocusPending{peers_.mouse_focus}))
        peers_.mouse_focus.clear();
    }
  }
  return event;
}

std::optional<Event> Input::handle_dragged(Button button, Event event) {
  const Point at = horizontal_warp(event).value_or(event.location());
  auto publish = [&] {
    if (peers_.drag_motion.publish(at))
      peers_.reactor_tx.send_and_forget(reactor::Event::DragMotionPending{peers_.drag_motion});
  };
  if (pending_drag_button_ == button) {
    publish();
    return std::nullopt;
  }
  if (peers_.drag_tracking->load(std::memory_order_acquire)) publish();
  return event;
}

}  // namespace quarn_wm::actor::input
