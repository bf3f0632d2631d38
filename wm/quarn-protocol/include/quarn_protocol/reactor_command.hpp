#pragma once
// The commands that the reactor carries out itself: dumps, layout files,
// macOS spaces, focusing and closing windows, the overlay and displays.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <variant>

#include "quarn_protocol/arguments.hpp"
#include "quarn_protocol/identifiers.hpp"

namespace quarn_protocol {

// One workspace, or every saved workspace of the current macOS space.
enum class RestoreScope : std::uint8_t { workspace, space };
// Which saved macOS space of a layout file a restore reads from.
enum class RestoreSource : std::uint8_t { saved_active_space, current_space };

template <>
struct EnumNames<RestoreScope> {
  static constexpr std::string_view type_name = "RestoreScope";
  static constexpr std::array<std::string_view, 2> names{"workspace", "space"};
  static constexpr std::array<std::string_view, 2> camel{"Workspace", "Space"};
};
template <>
struct EnumNames<RestoreSource> {
  static constexpr std::string_view type_name = "RestoreSource";
  static constexpr std::array<std::string_view, 2> names{"saved_active_space", "current_space"};
  static constexpr std::array<std::string_view, 2> camel{"SavedActiveSpace", "CurrentSpace"};
};

struct ReactorCommand {
  struct Debug { bool operator==(const Debug&) const = default; };
  struct Serialize { bool operator==(const Serialize&) const = default; };
  // Saves the layout state without exiting.
  struct SaveLayout {
    std::filesystem::path path;
    bool operator==(const SaveLayout&) const = default;
  };
  struct SaveAndExit { bool operator==(const SaveAndExit&) const = default; };
  struct RestoreLayout {
    std::filesystem::path path;
    RestoreScope scope{};
    RestoreSource source = RestoreSource::saved_active_space;
    bool operator==(const RestoreLayout&) const = default;
  };
  // Mission Control spaces, not virtual workspaces.
  struct SwitchSpace { Direction direction{}; bool operator==(const SwitchSpace&) const = default; };
  struct ToggleSpaceActivated { bool operator==(const ToggleSpaceActivated&) const = default; };
  struct FocusWindow {
    WindowId window_id;
    std::optional<std::uint32_t> window_server_id;
    bool operator==(const FocusWindow&) const = default;
  };
  struct ShowMissionControlAll { bool operator==(const ShowMissionControlAll&) const = default; };
  struct ShowMissionControlCurrent {
    bool operator==(const ShowMissionControlCurrent&) const = default;
  };
  struct DismissMissionControl { bool operator==(const DismissMissionControl&) const = default; };
  struct MoveMouseToDisplay {
    DisplaySelector selector;
    bool operator==(const MoveMouseToDisplay&) const = default;
  };
  struct FocusDisplay {
    DisplaySelector selector;
    bool operator==(const FocusDisplay&) const = default;
  };
  // Without window_server_id the focused window closes.
  struct CloseWindow {
    std::optional<std::uint32_t> window_server_id;
    bool operator==(const CloseWindow&) const = default;
  };
  // window_id is the idx of a WindowId; without it the focused window moves.
  struct MoveWindowToDisplay {
    DisplaySelector selector;
    std::optional<std::uint32_t> window_id;
    bool operator==(const MoveWindowToDisplay&) const = default;
  };
  // Moves the active workspace; with wrap_around a direction continues from
  // the opposite edge.
  struct MoveWorkspaceToDisplay {
    DisplaySelector selector;
    bool wrap_around = false;
    bool operator==(const MoveWorkspaceToDisplay&) const = default;
  };

  using Value = std::variant<Debug, Serialize, SaveLayout, SaveAndExit, RestoreLayout, SwitchSpace,
                             ToggleSpaceActivated, FocusWindow, ShowMissionControlAll,
                             ShowMissionControlCurrent, DismissMissionControl, MoveMouseToDisplay,
                             FocusDisplay, CloseWindow, MoveWindowToDisplay,
                             MoveWorkspaceToDisplay>;

  static constexpr std::string_view type_name = "ReactorCommand";
  static constexpr std::array<std::string_view, 16> names{
      "debug", "serialize", "save_layout", "save_and_exit", "restore_layout", "switch_space",
      "toggle_space_activated", "focus_window", "show_mission_control_all",
      "show_mission_control_current", "dismiss_mission_control", "move_mouse_to_display",
      "focus_display", "close_window", "move_window_to_display", "move_workspace_to_display"};
  static constexpr std::array<std::string_view, 16> camel{
      "Debug", "Serialize", "SaveLayout", "SaveAndExit", "RestoreLayout", "SwitchSpace",
      "ToggleSpaceActivated", "FocusWindow", "ShowMissionControlAll", "ShowMissionControlCurrent",
      "DismissMissionControl", "MoveMouseToDisplay", "FocusDisplay", "CloseWindow",
      "MoveWindowToDisplay", "MoveWorkspaceToDisplay"};

  Value value;

  ReactorCommand() = default;
  template <class V>
    requires std::is_constructible_v<Value, V&&> && (!std::is_same_v<std::decay_t<V>, ReactorCommand>)
  ReactorCommand(V&& v) : value(std::forward<V>(v)) {}
  bool operator==(const ReactorCommand&) const = default;

  std::string_view name() const { return names[value.index()]; }
  std::string_view camel_name() const { return camel[value.index()]; }
};

}  // namespace quarn_protocol
