#pragma once
// What a key binding holds: a window-manager-level command, the configured
// floating toggle, or any command of the layout, metrics and reactor
// vocabularies. The wrappers carry no tag of their own; a value is read by
// trying the alternatives in declaration order, and the first that fits wins.
#include <array>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quarn_protocol/arguments.hpp"
#include "quarn_protocol/config_command.hpp"
#include "quarn_protocol/identifiers.hpp"
#include "quarn_protocol/layout_command.hpp"
#include "quarn_protocol/reactor_command.hpp"
#include "velmora/json.hpp"
#include "velmora/result.hpp"

namespace quarn_protocol {

// The program run by `exec`: a command line, or an argument list (possibly empty).
struct ExecCmd {
  std::variant<std::string, std::vector<std::string>> value;
  bool operator==(const ExecCmd&) const = default;
};

struct WmCmd {
  struct ToggleSpaceActivated { bool operator==(const ToggleSpaceActivated&) const = default; };
  struct Exec { ExecCmd command; bool operator==(const Exec&) const = default; };
  struct ReloadConfig { bool operator==(const ReloadConfig&) const = default; };
  // "default" names the base key table.
  struct BindingMode { std::string mode; bool operator==(const BindingMode&) const = default; };
  struct NextWorkspace { bool operator==(const NextWorkspace&) const = default; };
  struct PrevWorkspace { bool operator==(const PrevWorkspace&) const = default; };
  struct SwitchToWorkspace {
    WorkspaceSelector workspace;
    bool operator==(const SwitchToWorkspace&) const = default;
  };
  struct MoveWindowToWorkspace {
    WorkspaceSelector workspace;
    bool operator==(const MoveWindowToWorkspace&) const = default;
  };
  struct CreateWorkspace { bool operator==(const CreateWorkspace&) const = default; };
  struct SwitchToLastWorkspace { bool operator==(const SwitchToLastWorkspace&) const = default; };
  struct ShowMissionControlAll { bool operator==(const ShowMissionControlAll&) const = default; };
  struct ShowMissionControlCurrent {
    bool operator==(const ShowMissionControlCurrent&) const = default;
  };
  struct DismissMissionControl { bool operator==(const DismissMissionControl&) const = default; };
  struct CloseWindow { bool operator==(const CloseWindow&) const = default; };

  using Value = std::variant<ToggleSpaceActivated, Exec, ReloadConfig, BindingMode, NextWorkspace,
                             PrevWorkspace, SwitchToWorkspace, MoveWindowToWorkspace,
                             CreateWorkspace, SwitchToLastWorkspace, ShowMissionControlAll,
                             ShowMissionControlCurrent, DismissMissionControl, CloseWindow>;

  static constexpr std::string_view type_name = "WmCmd";
  static constexpr std::array<std::string_view, 14> names{
      "toggle_space_activated", "exec", "reload_config", "binding_mode", "next_workspace",
      "prev_workspace", "switch_to_workspace", "move_window_to_workspace", "create_workspace",
      "switch_to_last_workspace", "show_mission_control_all", "show_mission_control_current",
      "dismiss_mission_control", "close_window"};
  static constexpr std::array<std::string_view, 14> camel{
      "ToggleSpaceActivated", "Exec", "ReloadConfig", "BindingMode", "NextWorkspace",
      "PrevWorkspace", "SwitchToWorkspace", "MoveWindowToWorkspace", "CreateWorkspace",
      "SwitchToLastWorkspace", "ShowMissionControlAll", "ShowMissionControlCurrent",
      "DismissMissionControl", "CloseWindow"};

  Value value;

  WmCmd() = default;
  template <class V>
    requires std::is_constructible_v<Value, V&&> && (!std::is_same_v<std::decay_t<V>, WmCmd>)
  WmCmd(V&& v) : value(std::forward<V>(v)) {}
  bool operator==(const WmCmd&) const = default;

  std::string_view name() const { return names[value.index()]; }
  std::string_view camel_name() const { return camel[value.index()]; }
};

// The floating toggle with options as a key binding gives it; written under
// the name `toggle_window_floating`.
struct ConfiguredLayoutCommand {
  struct ToggleWindowFloating {
    ToggleWindowFloatingOptions options;
    bool operator==(const ToggleWindowFloating&) const = default;
  };
  using Value = std::variant<ToggleWindowFloating>;

  static constexpr std::string_view type_name = "ConfiguredLayoutCommand";
  static constexpr std::array<std::string_view, 1> names{"toggle_window_floating"};
  static constexpr std::array<std::string_view, 1> camel{"ToggleWindowFloating"};

  Value value;
  bool operator==(const ConfiguredLayoutCommand&) const = default;
};

// A command the reactor takes, whichever vocabulary it belongs to.
struct Command {
  std::variant<LayoutCommand, MetricsCommand, ReactorCommand> value;
  bool operator==(const Command&) const = default;
};

struct WmCommand {
  std::variant<WmCmd, ConfiguredLayoutCommand, Command> value;
  bool operator==(const WmCommand&) const = default;
};

// Which key table a binding value comes from: the base `keys` table reads a
// bare `resize_window_grow` or `resize_window_shrink` as acting horizontally,
// a binding mode's table does not.
enum class BindingTable : std::uint8_t { keys, binding_mode };

// One key-binding entry of config.toml (its TOML value read into a value
// tree), with that one rewriting; the error is the untagged-wrapper text.
velmora::Result<WmCommand> read_key_binding(const velmora::json::Value& v, BindingTable table);

}  // namespace quarn_protocol
