#pragma once
// The commands that the layout engine carries out. Variants are in their
// declaration order, which is also the order of the names in error texts.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "quarn_protocol/arguments.hpp"
#include "quarn_protocol/identifiers.hpp"

namespace quarn_protocol {

struct LayoutCommand {
  struct NextWindow { bool operator==(const NextWindow&) const = default; };
  struct PrevWindow { bool operator==(const PrevWindow&) const = default; };
  struct MoveFocus { Direction direction{}; bool operator==(const MoveFocus&) const = default; };
  struct Ascend { bool operator==(const Ascend&) const = default; };
  struct Descend { bool operator==(const Descend&) const = default; };
  struct MoveNode { Direction direction{}; bool operator==(const MoveNode&) const = default; };
  struct JoinWindow { Direction direction{}; bool operator==(const JoinWindow&) const = default; };
  struct ConsumeOrExpelWindow {
    Direction direction{};
    bool operator==(const ConsumeOrExpelWindow&) const = default;
  };
  struct ToggleStack { bool operator==(const ToggleStack&) const = default; };
  struct ToggleOrientation { bool operator==(const ToggleOrientation&) const = default; };
  struct UnjoinWindows { bool operator==(const UnjoinWindows&) const = default; };
  struct ToggleFocusFloating { bool operator==(const ToggleFocusFloating&) const = default; };
  struct ToggleWindowFloating { bool operator==(const ToggleWindowFloating&) const = default; };
  struct ToggleWindowFloatingWithOptions {
    ToggleWindowFloatingOptions options;
    bool operator==(const ToggleWindowFloatingWithOptions&) const = default;
  };
  struct ToggleFullscreen { bool operator==(const ToggleFullscreen&) const = default; };
  struct ToggleFullscreenWithinGaps {
    bool operator==(const ToggleFullscreenWithinGaps&) const = default;
  };
  struct ResizeWindowGrow {
    ResizeOrientation orientation{};
    bool operator==(const ResizeWindowGrow&) const = default;
  };
  struct ResizeWindowShrink {
    ResizeOrientation orientation{};
    bool operator==(const ResizeWindowShrink&) const = default;
  };
  // A signed fraction of the current size: 0.05 grows by 5 %.
  struct ResizeWindowBy { double amount = 0; bool operator==(const ResizeWindowBy&) const = default; };
  struct ScrollStrip { double delta = 0; bool operator==(const ScrollStrip&) const = default; };
  struct SnapStrip { bool operator==(const SnapStrip&) const = default; };
  struct CenterSelection { bool operator==(const CenterSelection&) const = default; };
  // A given boolean overrides the skip-empty setting.
  struct NextWorkspace {
    std::optional<bool> skip_empty;
    bool operator==(const NextWorkspace&) const = default;
  };
  struct PrevWorkspace {
    std::optional<bool> skip_empty;
    bool operator==(const PrevWorkspace&) const = default;
  };
  struct SwitchToWorkspace {
    std::uint64_t index = 0;
    bool operator==(const SwitchToWorkspace&) const = default;
  };
  // Without window_id the focused window moves.
  struct MoveWindowToWorkspace {
    WorkspaceSelector workspace;
    bool follow = false;
    std::optional<std::uint32_t> window_id;
    bool operator==(const MoveWindowToWorkspace&) const = default;
  };
  // Without workspace the active workspace changes.
  struct SetWorkspaceLayout {
    std::optional<std::uint64_t> workspace;
    LayoutMode mode{};
    bool operator==(const SetWorkspaceLayout&) const = default;
  };
  struct CreateWorkspace { bool operator==(const CreateWorkspace&) const = default; };
  struct SwitchToLastWorkspace { bool operator==(const SwitchToLastWorkspace&) const = default; };
  struct SwapWindows {
    WindowId first;
    WindowId second;
    bool operator==(const SwapWindows&) const = default;
  };
  struct AdjustMasterRatio {
    double delta = 0;
    bool operator==(const AdjustMasterRatio&) const = default;
  };
  struct AdjustMasterCount {
    std::int32_t delta = 0;
    bool operator==(const AdjustMasterCount&) const = default;
  };
  struct PromoteToMaster { bool operator==(const PromoteToMaster&) const = default; };
  struct SwapMasterStack { bool operator==(const SwapMasterStack&) const = default; };

  using Value = std::variant<
      NextWindow, PrevWindow, MoveFocus, Ascend, Descend, MoveNode, JoinWindow,
      ConsumeOrExpelWindow, ToggleStack, ToggleOrientation, UnjoinWindows, ToggleFocusFloating,
      ToggleWindowFloating, ToggleWindowFloatingWithOptions, ToggleFullscreen,
      ToggleFullscreenWithinGaps, ResizeWindowGrow, ResizeWindowShrink, ResizeWindowBy,
      ScrollStrip, SnapStrip, CenterSelection, NextWorkspace, PrevWorkspace, SwitchToWorkspace,
      MoveWindowToWorkspace, SetWorkspaceLayout, CreateWorkspace, SwitchToLastWorkspace,
      SwapWindows, AdjustMasterRatio, AdjustMasterCount, PromoteToMaster, SwapMasterStack>;

  static constexpr std::string_view type_name = "LayoutCommand";
  static constexpr std::array<std::string_view, 34> names{
      "next_window", "prev_window", "move_focus", "ascend", "descend", "move_node",
      "join_window", "consume_or_expel_window", "toggle_stack", "toggle_orientation",
      "unjoin_windows", "toggle_focus_floating", "toggle_window_floating",
      "toggle_window_floating_with_options", "toggle_fullscreen", "toggle_fullscreen_within_gaps",
      "resize_window_grow", "resize_window_shrink", "resize_window_by", "scroll_strip",
      "snap_strip", "center_selection", "next_workspace", "prev_workspace",
      "switch_to_workspace", "move_window_to_workspace", "set_workspace_layout",
      "create_workspace", "switch_to_last_workspace", "swap_windows", "adjust_master_ratio",
      "adjust_master_count", "promote_to_master", "swap_master_stack"};
  static constexpr std::array<std::string_view, 34> camel{
      "NextWindow", "PrevWindow", "MoveFocus", "Ascend", "Descend", "MoveNode", "JoinWindow",
      "ConsumeOrExpelWindow", "ToggleStack", "ToggleOrientation", "UnjoinWindows",
      "ToggleFocusFloating", "ToggleWindowFloating", "ToggleWindowFloatingWithOptions",
      "ToggleFullscreen", "ToggleFullscreenWithinGaps", "ResizeWindowGrow", "ResizeWindowShrink",
      "ResizeWindowBy", "ScrollStrip", "SnapStrip", "CenterSelection", "NextWorkspace",
      "PrevWorkspace", "SwitchToWorkspace", "MoveWindowToWorkspace", "SetWorkspaceLayout",
      "CreateWorkspace", "SwitchToLastWorkspace", "SwapWindows", "AdjustMasterRatio",
      "AdjustMasterCount", "PromoteToMaster", "SwapMasterStack"};

  Value value;

  LayoutCommand() = default;
  template <class V>
    requires std::is_constructible_v<Value, V&&> && (!std::is_same_v<std::decay_t<V>, LayoutCommand>)
  LayoutCommand(V&& v) : value(std::forward<V>(v)) {}
  bool operator==(const LayoutCommand&) const = default;

  std::string_view name() const { return names[value.index()]; }
  std::string_view camel_name() const { return camel[value.index()]; }
};

}  // namespace quarn_protocol
