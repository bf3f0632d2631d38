#pragma once
// The vocabulary every layout system shares: layout handles, the results of
// the operations, drop actions and the stack groups of the stack line.
// LayoutSystemKind (layout_system_kind.hpp) forwards each operation to the
// system of a workspace.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "layout_engine/constraints.hpp"
#include "layout_engine/geometry.hpp"
#include "layout_engine/tree.hpp"
#include "quarn_protocol/arguments.hpp"
#include "quarn_protocol/identifiers.hpp"

namespace quarn_protocol {
struct ContainerTreeNode;
}

namespace quarn_wm::layout {

using quarn_protocol::Direction;
using quarn_protocol::LayoutKind;
using quarn_protocol::ResizeOrientation;
using quarn_protocol::WindowId;

// Windows ordered by process id, then index.
struct WindowIdLess {
  bool operator()(const WindowId& a, const WindowId& b) const {
    return a.pid != b.pid ? a.pid < b.pid : a.idx < b.idx;
  }
};

// A window's frame as a layout computes it.
using WindowFrame = std::pair<WindowId, CGRect>;
using WindowFrames = std::vector<WindowFrame>;

// Where move_focus lands, and what to raise so the windows that became
// visible come to the front (never hidden stack members).
struct FocusResult {
  std::optional<WindowId> focus;
  std::vector<WindowId> raise;
  bool operator==(const FocusResult&) const = default;
};

// What a window dropped onto another does.
struct WindowDropAction {
  enum class Kind : std::uint8_t { swap, stack, insert, move_step };
  Kind kind = Kind::swap;
  Direction direction = Direction::left;  // insert and move_step only
  bool operator==(const WindowDropAction&) const = default;

  static WindowDropAction swap() { return {Kind::swap, Direction::left}; }
  static WindowDropAction stack() { return {Kind::stack, Direction::left}; }
  static WindowDropAction insert(Direction d) { return {Kind::insert, d}; }
  static WindowDropAction move_step(Direction d) { return {Kind::move_step, d}; }
};

// One stacked container as the stack-line indicator sees it.
struct GroupContainerInfo {
  NodeId node;
  LayoutKind container_kind = LayoutKind::horizontal_stack;
  CGRect frame;  // including the band kept for the indicator
  std::size_t total_count = 0;
  std::size_t selected_index = 0;  // mirrored for vertical stacks
  std::vector<WindowId> windows;   // reversed for vertical stacks
  bool operator==(const GroupContainerInfo&) const = default;
};

// Caller-supplied labels of nodes for the descriptions ("master", "stack").
using NodeLabels = std::unordered_map<NodeId, std::string>;

// Everything a frame calculation takes besides the layout.
struct FrameInputs {
  CGRect screen;
  const ConstraintMap* constraints = nullptr;  // null: no constraints
  GapSettings gaps;
  bool stack_line_horiz_bottom = false;  // horizontal stacks carry the indicator at the bottom
  bool stack_line_vert_right = false;    // vertical stacks carry it at the right
  double stack_offset = 40.0;
  double stack_line_thickness = 0.0;     // 0 when the stack line is off

  // The window's constraints, or null when there is no table or no entry.
  const WindowLayoutConstraints* constraints_for(WindowId w) const {
    if (!constraints) return nullptr;
    auto it = constraints->find(w);
    return it == constraints->end() ? nullptr : &it->second;
  }
};

}  // namespace quarn_wm::layout
