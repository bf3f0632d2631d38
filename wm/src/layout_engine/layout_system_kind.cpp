#include "layout_engine/layout_system_kind.hpp"

#include <fmt/format.h>

#include "quarn_protocol/response.hpp"

namespace quarn_wm::layout {

namespace {

template <class S>
constexpr LayoutSystemType type_of() {
  using V = decltype(LayoutSystemKind::system);
  return []<std::size_t... I>(std::index_sequence<I...>) {
    std::size_t found = 0;
    ((std::is_same_v<S, std::variant_alternative_t<I, V>> ? (found = I, true) : false) || ...);
    return LayoutSystemType(found);
  }(std::make_index_sequence<std::variant_size_v<V>>{});
}

// Calls `call` on the held system when it offers the operation, else an
// error naming it. R is the result type of the operation.
template <class R, class Variant, class Call>
velmora::Result<R> forward(Variant& v, std::string_view op, Call&& call) {
  return std::visit(
      [&](auto& sys) -> velmora::Result<R> {
        using S = std::remove_cvref_t<decltype(sys)>;
        if constexpr (std::is_invocable_v<Call&, decltype(sys)>) {
          if constexpr (std::is_void_v<R>) {
            call(sys);
            return {};
          } else {
            return R(call(sys));
          }
        } else {
          return velmora::fail(unavailable_text(op, type_of<S>()));
        }
      },
      v);
}

}  // namespace

// A generic call of the operation, usable only where the system offers it.
#define LAYOUT_OP(op, ...) [&](auto& s) -> decltype(s.op(__VA_ARGS__)) { return s.op(__VA_ARGS__); }

std::string unavailable_text(std::string_view operation, LayoutSystemType type) {
  return fmt::format("{} is not available in the {} layout system", operation, name_of(type));
}

LayoutSystemType system_type_for(quarn_protocol::LayoutMode mode) {
  const std::string_view name = quarn_protocol::name_of(mode);
  for (std::size_t i = 0; i < kLayoutSystemNames.size(); ++i)
    if (kLayoutSystemNames[i] == name) return LayoutSystemType(i);
  return LayoutSystemType::traditional;
}

quarn_protocol::LayoutMode layout_mode_for(LayoutSystemType type) {
  using M = quarn_protocol::LayoutMode;
  for (M m : {M::traditional, M::bsp, M::stack, M::master_stack, M::scrolling, M::floating})
    if (quarn_protocol::name_of(m) == name_of(type)) return m;
  return M::traditional;
}

velmora::Result<FocusResult> LayoutSystemKind::move_focus(LayoutId l, Direction d) {
  return forward<FocusResult>(system, "move_focus", LAYOUT_OP(move_focus, l, d));
}
velmora::Result<std::optional<std::vector<std::size_t>>> LayoutSystemKind::window_slot(LayoutId l, WindowId w) const {
  return forward<std::optional<std::vector<std::size_t>>>(system, "window_slot", LAYOUT_OP(window_slot, l, w));
}
velmora::Result<LayoutId> LayoutSystemKind::clone_layout(LayoutId l) {
  return forward<LayoutId>(system, "clone_layout", LAYOUT_OP(clone_layout, l));
}
velmora::Result<bool> LayoutSystemKind::swap_windows(LayoutId l, WindowId a, WindowId b) {
  return forward<bool>(system, "swap_windows", LAYOUT_OP(swap_windows, l, a, b));
}
velmora::Result<LayoutId> LayoutSystemKind::create_layout() {
  return forward<LayoutId>(system, "create_layout", LAYOUT_OP(create_layout));
}
velmora::Status LayoutSystemKind::remove_window(WindowId w) {
  return forward<void>(system, "remove_window", LAYOUT_OP(remove_window, w));
}
velmora::Result<bool> LayoutSystemKind::select_window(LayoutId l, WindowId w) {
  return forward<bool>(system, "select_window", LAYOUT_OP(select_window, l, w));
}
velmora::Result<std::vector<WindowId>> LayoutSystemKind::stack_members(LayoutId l, WindowId w) const {
  return forward<std::vector<WindowId>>(system, "stack_members", LAYOUT_OP(stack_members, l, w));
}
velmora::Result<quarn_protocol::ContainerTreeNode> LayoutSystemKind::container_tree(LayoutId l) const {
  return forward<quarn_protocol::ContainerTreeNode>(system, "container_tree", LAYOUT_OP(container_tree, l));
}
velmora::Result<bool> LayoutSystemKind::move_selection(LayoutId l, Direction d) {
  return forward<bool>(system, "move_selection", LAYOUT_OP(move_selection, l, d));
}
velmora::Status LayoutSystemKind::replace_window(WindowId o, WindowId n) {
  return forward<void>(system, "replace_window", LAYOUT_OP(replace_window, o, n));
}
velmora::Result<bool> LayoutSystemKind::contains_window(LayoutId l, WindowId w) const {
  return forward<bool>(system, "contains_window", LAYOUT_OP(contains_window, l, w));
}
velmora::Result<std::optional<WindowId>> LayoutSystemKind::selected_window(LayoutId l) const {
  return forward<std::optional<WindowId>>(system, "selected_window", LAYOUT_OP(selected_window, l));
}
velmora::Result<NodeId> LayoutSystemKind::split_selection(LayoutId l, LayoutKind k) {
  return forward<NodeId>(system, "split_selection", LAYOUT_OP(split_selection, l, k));
}
velmora::Result<bool> LayoutSystemKind::ascend_selection(LayoutId l) {
  return forward<bool>(system, "ascend_selection", LAYOUT_OP(ascend_selection, l));
}
velmora::Result<WindowFrames> LayoutSystemKind::calculate_layout(LayoutId l, const FrameInputs& in) const {
  return forward<WindowFrames>(system, "calculate_layout", LAYOUT_OP(calculate_layout, l, in));
}
velmora::Result<std::vector<GroupContainerInfo>> LayoutSystemKind::compute_frames(LayoutId l,
                                                                                const FrameInputs& in) const {
  return forward<std::vector<GroupContainerInfo>>(system, "compute_frames", LAYOUT_OP(compute_frames, l, in));
}
velmora::Status LayoutSystemKind::unjoin_selection(LayoutId l) {
  return forward<void>(system, "unjoin_selection", LAYOUT_OP(unjoin_selection, l));
}
velmora::Result<bool> LayoutSystemKind::apply_target_drop(LayoutId l, WindowId dragged, WindowId target,
                                                          WindowDropAction action) {
  if (action.kind == WindowDropAction::Kind::move_step) {
    velmora::Result<bool> selected = select_window(l, dragged);
    if (!selected || !*selected) return selected;
    return move_selection(l, action.direction);
  }
  return forward<bool>(system, "apply_target_drop", LAYOUT_OP(apply_target_drop, l, dragged, target, action));
}
velmora::Result<bool> LayoutSystemKind::descend_selection(LayoutId l) {
  return forward<bool>(system, "descend_selection", LAYOUT_OP(descend_selection, l));
}
velmora::Status LayoutSystemKind::on_window_resized(LayoutId l, WindowId w, const CGRect& old_frame,
                                                   const CGRect& new_frame, const CGRect& screen,
                                                   const GapSettings& gaps) {
  return forward<void>(system, "on_window_resized",
                       LAYOUT_OP(on_window_resized, l, w, old_frame, new_frame, screen, gaps));
}
velmora::Status LayoutSystemKind::resize_selection_by(LayoutId l, ResizeOrientation o, double amount) {
  return forward<void>(system, "resize_selection_by", LAYOUT_OP(resize_selection_by, l, o, amount));
}
velmora::Result<std::optional<WindowId>> LayoutSystemKind::window_in_direction(LayoutId l, Direction d) const {
  return forward<std::optional<WindowId>>(system, "window_in_direction", LAYOUT_OP(window_in_direction, l, d));
}
velmora::Result<std::vector<WindowId>> LayoutSystemKind::all_windows_in_layout(LayoutId l) const {
  return forward<std::vector<WindowId>>(system, "all_windows_in_layout", LAYOUT_OP(all_windows_in_layout, l));
}
velmora::Result<std::vector<WindowId>> LayoutSystemKind::visible_windows_in_layout(LayoutId l) const {
  return forward<std::vector<WindowId>>(system, "visible_windows_in_layout",
                                        LAYOUT_OP(visible_windows_in_layout, l));
}
velmora::Status LayoutSystemKind::remove_windows_for_app(std::int32_t pid) {
  return forward<void>(system, "remove_windows_for_app", LAYOUT_OP(remove_windows_for_app, pid));
}
velmora::Result<bool> LayoutSystemKind::has_any_fullscreen_node(LayoutId l) const {
  return forward<bool>(system, "has_any_fullscreen_node", LAYOUT_OP(has_any_fullscreen_node, l));
}
velmora::Status LayoutSystemKind::toggle_tile_orientation(LayoutId l) {
  return forward<void>(system, "toggle_tile_orientation", LAYOUT_OP(toggle_tile_orientation, l));
}
velmora::Status LayoutSystemKind::add_window_after_selection(LayoutId l, WindowId w) {
  return forward<void>(system, "add_window_after_selection", LAYOUT_OP(add_window_after_selection, l, w));
}
velmora::Status LayoutSystemKind::consume_or_expel_selection(LayoutId l, Direction d) {
  return forward<void>(system, "consume_or_expel_selection", LAYOUT_OP(consume_or_expel_selection, l, d));
}
velmora::Result<std::vector<WindowId>> LayoutSystemKind::unstack_parent_of_selection(LayoutId l,
                                                                                    StackDefaultOrientation o) {
  return forward<std::vector<WindowId>>(system, "unstack_parent_of_selection",
                                        LAYOUT_OP(unstack_parent_of_selection, l, o));
}
velmora::Status LayoutSystemKind::join_selection_with_direction(LayoutId l, Direction d) {
  return forward<void>(system, "join_selection_with_direction", LAYOUT_OP(join_selection_with_direction, l, d));
}
velmora::Result<bool> LayoutSystemKind::parent_of_selection_is_stacked(LayoutId l) const {
  return forward<bool>(system, "parent_of_selection_is_stacked", LAYOUT_OP(parent_of_selection_is_stacked, l));
}
velmora::Result<std::vector<WindowId>> LayoutSystemKind::toggle_fullscreen_of_selection(LayoutId l) {
  return forward<std::vector<WindowId>>(system, "toggle_fullscreen_of_selection",
                                        LAYOUT_OP(toggle_fullscreen_of_selection, l));
}
velmora::Result<std::vector<WindowId>> LayoutSystemKind::visible_windows_under_selection(LayoutId l) const {
  return forward<std::vector<WindowId>>(system, "visible_windows_under_selection",
                                        LAYOUT_OP(visible_windows_under_selection, l));
}
velmora::Status LayoutSystemKind::remove_window_and_rebalance_parent(WindowId w) {
  auto rebalanced = forward<void>(system, "remove_window_and_rebalance_parent",
                                  LAYOUT_OP(remove_window_and_rebalance_parent, w));
  return rebalanced ? rebalanced : remove_window(w);
}
velmora::Result<std::vector<WindowId>> LayoutSystemKind::apply_stacking_to_parent_of_selection(
    LayoutId l, StackDefaultOrientation o) {
  return forward<std::vector<WindowId>>(system, "apply_stacking_to_parent_of_selection",
                                        LAYOUT_OP(apply_stacking_to_parent_of_selection, l, o));
}
velmora::Result<std::vector<WindowId>> LayoutSystemKind::toggle_fullscreen_within_gaps_of_selection(LayoutId l) {
  return forward<std::vector<WindowId>>(system, "toggle_fullscreen_within_gaps_of_selection",
                                        LAYOUT_OP(toggle_fullscreen_within_gaps_of_selection, l));
}
velmora::Result<std::string> LayoutSystemKind::draw_tree(LayoutId l) const {
  return forward<std::string>(system, "draw_tree", LAYOUT_OP(draw_tree, l));
}

#undef LAYOUT_OP

}  // namespace quarn_wm::layout
