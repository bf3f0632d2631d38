// The trackpad branch of the input actor: which recogniser a gesture event
// goes to, and dock swipes.
#include "actor/input/input.hpp"
#include "platform/input/trackpad.hpp"

namespace quarn_wm::actor::input {

namespace in = velmora::platform::input;
namespace gf = velmora::platform::input::gesture_field;
using sys::gesture::ColumnSwipe;
using sys::gesture::WorkspaceSwipe;

bool Input::on_scrolling_space(Point p) const {
  quarn_protocol::LayoutMode mode = default_layout_mode_;
  for (const auto& [frame, space] : screen_spaces_) {
    // Edges included.
    if (p.x < frame.x || p.x > frame.x + frame.width || p.y < frame.y || p.y > frame.y + frame.height) continue;
    for (const auto& [s, m] : space_modes_)
      if (s == space) {
        mode = m;
        break;
      }
    break;
  }
  return mode == quarn_protocol::LayoutMode::scrolling;
}

std::optional<Event> Input::handle_gesture(uint32_t type, Event event) {
  const bool scrolling = on_scrolling_space(event.location());
  if (type == in::type::dockSwipe) {
    if (event.integerField(gf::hidType) != gf::kDockSwipeType || event.integerField(gf::swipeMotion) != gf::kHorizontalMotion)
      return event;
    if (scrolling) {
      if (column_swipe_ && column_swipe_->settings().consume && column_swipe_->active()) return std::nullopt;
    } else if (workspace_swipe_ && workspace_swipe_->swallowing()) {
      return std::nullopt;
    }
    return event;
  }
  bool swallow = false;
  if (scrolling && column_swipe_) {
    std::optional<sys::gesture::TouchFrame> frame;
    if (column_swipe_->phase() == ColumnSwipe::Phase::Cancelled) {
      if (auto n = sys::gesture::read_moving_count(event)) {
        frame.emplace();
        frame->count = *n;
      }
    } else {
      frame = sys::gesture::read_touch_frame(event);
    }
    swallow = frame ? column_swipe_->on_frame(*frame, outputs_) : column_swipe_->swallowing();
  } else if (!scrolling && workspace_swipe_) {
    const auto phase = workspace_swipe_->phase();
    const bool with_centre = phase == WorkspaceSwipe::Phase::Idle || phase == WorkspaceSwipe::Phase::Tracking;
    auto reading = sys::gesture::read_workspace(event, with_centre);
    swallow = reading ? workspace_swipe_->on_frame(reading->count, reading->centre, outputs_)
                      : workspace_swipe_->swallowing();
  }
  if (swallow) return std::nullopt;
  return event;
}

}  // namespace quarn_wm::actor::input
