#pragma once
// The requests that clients (quarn-cli, the bar's workspace module) send to
// the window manager's IPC service, one JSON text per message.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quarn_protocol/config_command.hpp"
#include "quarn_protocol/enum_names.hpp"
#include "quarn_protocol/identifiers.hpp"
#include "quarn_protocol/layout_command.hpp"
#include "quarn_protocol/reactor_command.hpp"
#include "velmora/result.hpp"

namespace quarn_protocol {

// The kinds of event a subscription names; `all` ("*") is every kind.
enum class EventKind : std::uint8_t {
  workspace_changed,
  windows_changed,
  window_title_changed,
  focused_window_changed,
  stacks_changed,
  layout_changed,
  selection_changed,
  binding_mode_changed,
  all,
};

template <>
struct EnumNames<EventKind> {
  static constexpr std::string_view type_name = "EventKind";
  static constexpr std::array<std::string_view, 9> names{
      "workspace_changed", "windows_changed", "window_title_changed", "focused_window_changed",
      "stacks_changed", "layout_changed", "selection_changed", "binding_mode_changed", "*"};
  static constexpr std::array<std::string_view, 9> camel{
      "WorkspaceChanged", "WindowsChanged", "WindowTitleChanged", "FocusedWindowChanged",
      "StacksChanged", "LayoutChanged", "SelectionChanged", "BindingModeChanged", "All"};
};

// The text form used in replies, logs and the command-subscription environment.
constexpr std::string_view event_kind_text(EventKind k) { return name_of(k); }

// The command of `execute_command`: written as a one-entry object keyed
// `layout`, `metrics`, `reactor` or `config`; read also from a string holding
// the legacy form (`{"Reactor": "next_window"}`), which maps onto the same value.
struct CommandInput {
  std::variant<LayoutCommand, MetricsCommand, ReactorCommand, ConfigCommand> value;
  bool operator==(const CommandInput&) const = default;
};

struct QuarnRequest {
  struct GetWorkspaces {
    std::optional<SpaceId> space_id;
    bool operator==(const GetWorkspaces&) const = default;
  };
  struct GetWorkspacesForDisplay {
    std::string display_uuid;
    bool operator==(const GetWorkspacesForDisplay&) const = default;
  };
  struct GetDisplays { bool operator==(const GetDisplays&) const = default; };
  struct GetWindows {
    std::optional<SpaceId> space_id;
    bool operator==(const GetWindows&) const = default;
  };
  struct GetWindowsForDisplay {
    std::string display_uuid;
    bool operator==(const GetWindowsForDisplay&) const = default;
  };
  struct GetWindowInfo {
    WindowId window_id;
    bool operator==(const GetWindowInfo&) const = default;
  };
  // workspace_id is a 0-based workspace index; none means the active one.
  struct GetLayoutState {
    std::optional<SpaceId> space_id;
    std::optional<std::uint64_t> workspace_id;
    bool operator==(const GetLayoutState&) const = default;
  };
  struct GetLayoutStateForDisplay {
    std::string display_uuid;
    std::optional<std::uint64_t> workspace_id;
    bool operator==(const GetLayoutStateForDisplay&) const = default;
  };
  struct GetWorkspaceLayouts {
    std::optional<SpaceId> space_id;
    std::optional<std::uint64_t> workspace_id;
    bool operator==(const GetWorkspaceLayouts&) const = default;
  };
  struct GetWorkspaceLayoutsForDisplay {
    std::string display_uuid;
    std::optional<std::uint64_t> workspace_id;
    bool operator==(const GetWorkspaceLayoutsForDisplay&) const = default;
  };
  struct GetApplications { bool operator==(const GetApplications&) const = default; };
  struct GetMetrics { bool operator==(const GetMetrics&) const = default; };
  struct GetBindingMode { bool operator==(const GetBindingMode&) const = default; };
  struct GetConfig { bool operator==(const GetConfig&) const = default; };
  struct ExecuteCommand {
    CommandInput command;
    bool operator==(const ExecuteCommand&) const = default;
  };
  struct SwitchWorkspaceForDisplay {
    std::string display_uuid;
    std::uint64_t index = 0;
    bool operator==(const SwitchWorkspaceForDisplay&) const = default;
  };
  struct Subscribe { EventKind event{}; bool operator==(const Subscribe&) const = default; };
  struct Unsubscribe { EventKind event{}; bool operator==(const Unsubscribe&) const = default; };
  // Runs `command` with `args` and the event's JSON appended, once per event.
  struct SubscribeCli {
    EventKind event{};
    std::string command;
    std::vector<std::string> args;
    bool operator==(const SubscribeCli&) const = default;
  };
  struct UnsubscribeCli { EventKind event{}; bool operator==(const UnsubscribeCli&) const = default; };
  struct ListCliSubscriptions { bool operator==(const ListCliSubscriptions&) const = default; };

  using Value = std::variant<GetWorkspaces, GetWorkspacesForDisplay, GetDisplays, GetWindows,
                             GetWindowsForDisplay, GetWindowInfo, GetLayoutState,
                             GetLayoutStateForDisplay, GetWorkspaceLayouts,
                             GetWorkspaceLayoutsForDisplay, GetApplications, GetMetrics,
                             GetBindingMode, GetConfig, ExecuteCommand, SwitchWorkspaceForDisplay,
                             Subscribe, Unsubscribe, SubscribeCli, UnsubscribeCli,
                             ListCliSubscriptions>;

  static constexpr std::string_view type_name = "QuarnRequest";
  static constexpr std::array<std::string_view, 21> names{
      "get_workspaces", "get_workspaces_for_display", "get_displays", "get_windows",
      "get_windows_for_display", "get_window_info", "get_layout_state",
      "get_layout_state_for_display", "get_workspace_layouts", "get_workspace_layouts_for_display",
      "get_applications", "get_metrics", "get_binding_mode", "get_config", "execute_command",
      "switch_workspace_for_display", "subscribe", "unsubscribe", "subscribe_cli",
      "unsubscribe_cli", "list_cli_subscriptions"};
  static constexpr std::array<std::string_view, 21> camel{
      "GetWorkspaces", "GetWorkspacesForDisplay", "GetDisplays", "GetWindows",
      "GetWindowsForDisplay", "GetWindowInfo", "GetLayoutState", "GetLayoutStateForDisplay",
      "GetWorkspaceLayouts", "GetWorkspaceLayoutsForDisplay", "GetApplications", "GetMetrics",
      "GetBindingMode", "GetConfig", "ExecuteCommand", "SwitchWorkspaceForDisplay", "Subscribe",
      "Unsubscribe", "SubscribeCli", "UnsubscribeCli", "ListCliSubscriptions"};

  Value value;

  QuarnRequest() = default;
  template <class V>
    requires std::is_constructible_v<Value, V&&> && (!std::is_same_v<std::decay_t<V>, QuarnRequest>)
  QuarnRequest(V&& v) : value(std::forward<V>(v)) {}
  bool operator==(const QuarnRequest&) const = default;

  std::string_view name() const { return names[value.index()]; }
  std::string_view camel_name() const { return camel[value.index()]; }
};

// A request's text as the server receives it (up to the message's first NUL):
// the error is the decoding failure's text with " at line L column C"; the
// server answers it as "Invalid request format: {}".
velmora::Result<QuarnRequest> decode_request(std::string_view text);

// Compact JSON text as clients send it: `{"get_windows":{"space_id":null}}`.
// Fails only for a command's path that is not valid UTF-8.
velmora::Result<std::string> encode_request(const QuarnRequest& request);

// "invalid legacy command JSON: {}", the legacy reader's message in place.
std::string invalid_legacy_command_json(std::string_view reader_message);

}  // namespace quarn_protocol
