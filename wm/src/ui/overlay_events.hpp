#pragma once
// The inbox messages of the menu-bar, stack-line and mission-control
// overlays, reduced to what their senders send so far: a copy of the
// configuration in force (the reactor), the input actor's clicks, hover and
// captured navigation input, the reactor's menu-bar picture, and the stack
// line's indicator rectangles that the input actor reads.
#include <atomic>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "actor/reactor/query.hpp"
#include "actor/spaces/forwarded_space_state.hpp"
#include "common/config.hpp"
#include "layout_engine/layout_system.hpp"
#include "sys/screen.hpp"
#include "ui/mission_control/view_state.hpp"
#include "platform/desktop_types.hpp"

namespace quarn_wm::ui {

using velmora::platform::Point;
using velmora::platform::Rect;

namespace menu_bar {
struct ConfigUpdated {
  config::Config config;
};
// One display and the workspaces of the space it shows.
struct DisplayWorkspaces {
  std::string display_uuid;  // empty when the display has none
  std::vector<actor::reactor::RuntimeWorkspaceData> workspaces;
  sys::screen::SpaceId space;
  bool is_active = false;  // the space is the selected one
  bool operator==(const DisplayWorkspaces&) const = default;
};
// The reactor's whole picture, displays left to right, then top to bottom.
struct StateUpdate {
  std::vector<DisplayWorkspaces> displays;
  bool active_space_managed = false;
  bool operator==(const StateUpdate&) const = default;
};
using Event = std::variant<ConfigUpdated, StateUpdate>;
}  // namespace menu_bar

namespace stack_line {
struct ConfigUpdated {
  config::Config config;
};
// A click on an indicator (the input actor swallowed it).
struct IndicatorClicked {
  Point point;
};
// The pointer over the stack line: `inside` when it lies in an indicator
// that no other process's window covers.
struct IndicatorHover {
  Point point;
  bool inside = false;
};
// The controller's copy of each forwarded space state.
struct SpaceStateUpdated {
  actor::spaces::ForwardedSpaceState state;
  sys::screen::CoordinateConverter converter;
};
// One stacked container of a space, as the stack line draws it.
struct GroupInfo {
  layout::GroupContainerInfo group;
  sys::screen::SpaceId space_id;
};
// The stacked containers of one space after a layout pass.
struct GroupsUpdated {
  std::vector<sys::screen::SpaceId> active_space_ids;
  sys::screen::SpaceId space_id;
  std::vector<GroupInfo> groups;
  bool active_workspace_for_space_has_fullscreen = false;
};
using Event = std::variant<ConfigUpdated, IndicatorClicked, IndicatorHover, SpaceStateUpdated, GroupsUpdated>;

// The indicator rectangles, replaced whole by the stack line and read on
// the input thread without a lock.
class IndicatorSnapshot {
 public:
  using List = std::vector<Rect>;
  std::shared_ptr<const List> load() const { return list_.load(std::memory_order_acquire); }
  void store(List rects) {
    list_.store(std::make_shared<const List>(std::move(rects)), std::memory_order_release);
  }

 private:
  std::atomic<std::shared_ptr<const List>> list_{std::make_shared<const List>()};
};
using SharedIndicators = std::shared_ptr<IndicatorSnapshot>;
}  // namespace stack_line

namespace mission_control {
// What the input actor captures while the overlay is shown: Return and
// keypad Enter activate, Tab cycles (forward unless Shift is held), Escape
// dismisses, the arrows move, a left press clicks and the pointer moves.
// Points are global, origin at the main display's top-left corner.
struct MissionControlInput {
  struct Dismiss {};
  struct Left {};
  struct Right {};
  struct Up {};
  struct Down {};
  struct Activate {};
  struct Cycle {
    bool forward = true;
  };
  struct Click {
    Point point;
  };
  struct Move {
    Point point;
  };
  std::variant<Dismiss, Left, Right, Up, Down, Activate, Cycle, Click, Move> value;
};
// The controller's commands: show every workspace, show the current one,
// hide the overlay, and re-read the current workspace after a switch.
struct ShowAll {};
struct ShowCurrent {};
struct Dismiss {};
struct RefreshCurrentWorkspace {};
// New window previews wait (posted from capture threads).
struct PreviewReady {};
// The action the user chose in the overlay, posted back by its handler.
struct Action {
  MissionControlAction action;
};
struct Input {
  MissionControlInput value;
};
using Event = std::variant<ShowAll, ShowCurrent, Dismiss, RefreshCurrentWorkspace, PreviewReady, Action, Input>;
// "ShowAll", "Input(Click(…))", ...
std::string debug_text(const Event& event);
}  // namespace mission_control

// The drop-preview overlay window; the overlays define it.
class DragPreview;

}  // namespace quarn_wm::ui
