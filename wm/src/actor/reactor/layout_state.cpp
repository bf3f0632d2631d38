// One workspace's layout for the outside world: its floating and tiled
// windows, focus and selection, and its container tree with a frame on
// every node, computed as the layout pass would place them.
#include <algorithm>
#include <cmath>

#include "actor/reactor/query_support.hpp"
#include "actor/reactor/reactor.hpp"

namespace quarn_wm::actor::reactor {

using quarn_protocol::ContainerTreeNode;

quarn_protocol::Rect usable_rect(const CGRect& screen, const OuterGaps& g) {
  GapSettings gaps;
  gaps.outer = g;
  return protocol_rect(layout::gapped_screen(screen, layout::FrameGaps::from(gaps)));
}

namespace {

// Children first: a window takes its computed frame, a container the
// bounding box of what its children took. Nodes that take none keep theirs.
std::optional<quarn_protocol::Rect> place_bottom_up(ContainerTreeNode& node, const LayoutFrames& frames) {
  if (node.node_type != quarn_protocol::NodeType::container) {
    if (!node.window_id) return std::nullopt;
    auto it = frames.find(*node.window_id);
    if (it == frames.end()) return std::nullopt;
    node.frame = protocol_rect(it->second);
    return node.frame;
  }
  std::optional<double> x0, y0, x1, y1;
  for (ContainerTreeNode& child : node.children) {
    auto r = place_bottom_up(child, frames);
    if (!r) continue;
    x0 = x0 ? std::min(*x0, r->origin.x) : r->origin.x;
    y0 = y0 ? std::min(*y0, r->origin.y) : r->origin.y;
    x1 = x1 ? std::max(*x1, r->origin.x + r->size.width) : r->origin.x + r->size.width;
    y1 = y1 ? std::max(*y1, r->origin.y + r->size.height) : r->origin.y + r->size.height;
  }
  if (!x0) return std::nullopt;
  node.frame = {{*x0, *y0}, {*x1 - *x0, *y1 - *y0}};
  return node.frame;
}

// A lone child container fills its parent.
void pass_frames_down(ContainerTreeNode& node) {
  if (node.children.size() == 1 && node.children.front().node_type == quarn_protocol::NodeType::container)
    node.children.front().frame = node.frame;
  for (ContainerTreeNode& child : node.children) pass_frames_down(child);
}

}  // namespace

void frame_container_tree(ContainerTreeNode& root, const LayoutFrames& frames, const quarn_protocol::Rect& usable) {
  place_bottom_up(root, frames);
  if (root.node_type == quarn_protocol::NodeType::container) root.frame = usable;
  pass_frames_down(root);
}

std::optional<quarn_protocol::LayoutStateData> Reactor::query_layout_state(std::optional<SpaceId> space,
                                                                           std::optional<std::uint64_t> index) const {
  const std::optional<SpaceId> s = resolve_query_space(space);
  if (!s) return std::nullopt;
  const ScreenInfo* screen = first_screen_showing(space_state.screens, *s);
  if (!screen) return std::nullopt;
  std::optional<WorkspaceTree> tree = workspace_container_tree(layout_engine, *s, index);
  if (!tree) return std::nullopt;

  const GapSettings gaps = config.settings.layout.gaps.effective_for_display(display_id(*screen));
  LayoutFrames frames;
  const model::VirtualWorkspace* record = layout_engine.virtual_workspace_manager.workspace(tree->workspace);
  if (auto layout = layout_engine.workspace_layouts.active(*s, tree->workspace); layout && record) {
    const auto& stack_line = config.settings.ui.stack_line;
    layout::FrameInputs in;
    in.screen = screen->frame;
    in.constraints = &layout_engine.window_constraints;
    in.gaps = gaps;
    in.stack_line_horiz_bottom = stack_line.horiz_placement == config::HorizontalPlacement::Bottom;
    in.stack_line_vert_right = stack_line.vert_placement == config::VerticalPlacement::Right;
    in.stack_offset = layout_engine.layout_settings.stack.stack_offset;
    in.stack_line_thickness = stack_line.enabled ? stack_line.thickness : 0.0;
    if (auto computed = record->layout_system.calculate_layout(*layout, in))
      for (const auto& [w, r] : *computed) frames[w] = r;
  }

  ContainerTreeNode& root = tree->container_tree;
  frame_container_tree(root, frames, usable_rect(screen->frame, gaps.outer));

  quarn_protocol::LayoutStateData state;
  state.space_id = {s->value};
  state.workspace_id = tree->index;
  state.is_active_workspace = tree->is_active;
  state.mode = std::string(quarn_protocol::name_of(tree->layout_mode));
  std::vector<WindowId> windows;
  if (record && record->space == *s) windows = window_store.workspace_windows(*s, tree->workspace);
  for (WindowId w : windows) (layout_engine.is_window_floating(w) ? state.floating_windows : state.tiled_windows).push_back(w);
  if (auto main = main_window_tracker.main_window(); main && std::find(windows.begin(), windows.end(), *main) != windows.end())
    state.focused_window = main;
  state.selected_window = tree->selected_window;
  state.container_tree = std::move(root);
  return state;
}

}  // namespace quarn_wm::actor::reactor
