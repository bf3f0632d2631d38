#pragma once
// The window manager's answers: the envelope, the records its queries return
// and the fixed texts of its replies. Records are plain descriptions (see
// velmora/serde.hpp), written with their keys in declaration order.
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quarn_protocol/request.hpp"
#include "quarn_protocol/serde_codecs.hpp"
#include "velmora/json.hpp"
#include "velmora/result.hpp"
#include "velmora/serde.hpp"

namespace quarn_protocol {

// Screen coordinates in points; a non-finite number is written as null.
struct Point {
  double x = 0, y = 0;
  bool operator==(const Point&) const = default;
};
struct Size {
  double width = 0, height = 0;
  bool operator==(const Size&) const = default;
};
struct Rect {
  Point origin;
  Size size;
  bool operator==(const Rect&) const = default;
};

struct WindowLayoutPosition {
  std::uint64_t column = 0, row = 0;
  bool operator==(const WindowLayoutPosition&) const = default;
};

struct WindowData {
  WindowId id;
  std::string title;
  Rect frame;
  bool is_floating = false;
  bool is_focused = false;
  std::optional<std::string> bundle_id;
  std::optional<std::string> app_name;
  std::optional<std::uint32_t> window_server_id;
  std::optional<WindowLayoutPosition> layout_position;
  bool operator==(const WindowData&) const = default;
};

// A workspace with no layout has the layout mode "unknown".
inline constexpr std::string_view kUnknownLayoutMode = "unknown";
inline std::string layout_mode_text(std::optional<LayoutMode> mode) {
  return std::string(mode ? name_of(*mode) : kUnknownLayoutMode);
}

struct WorkspaceData {
  std::string id;  // the workspace identifier's debug text, VirtualWorkspaceId(2v1)
  std::uint64_t index = 0;
  std::string name;
  std::string layout_mode;  // layout_mode_text
  bool is_active = false;
  std::uint64_t window_count = 0;
  std::vector<WindowData> windows;
  bool operator==(const WorkspaceData&) const = default;
};

struct WorkspaceLayoutData {
  std::string id;
  std::uint64_t index = 0;
  std::string name;
  std::string layout_mode;
  bool is_active = false;
  bool operator==(const WorkspaceLayoutData&) const = default;
};

struct DisplayData {
  std::string uuid;
  std::optional<std::string> name;
  std::uint32_t screen_id = 0;
  Rect frame;
  std::optional<std::uint64_t> space;
  bool is_active_space = false;
  bool is_active_context = false;
  std::vector<std::uint64_t> active_space_ids;
  std::vector<std::uint64_t> inactive_space_ids;
  bool operator==(const DisplayData&) const = default;
};

struct ApplicationData {
  std::int32_t pid = 0;
  std::optional<std::string> bundle_id;
  std::string name;
  bool is_frontmost = false;
  std::uint64_t window_count = 0;
  bool operator==(const ApplicationData&) const = default;
};

enum class NodeType : std::uint8_t { container, window, placeholder };

// One node of a layout's normalised container tree.
struct ContainerTreeNode {
  std::uint64_t node_id = 0;
  NodeType node_type = NodeType::container;
  Rect frame;
  std::optional<LayoutKind> layout_kind;
  std::optional<double> weight;
  std::optional<WindowId> window_id;
  bool is_selected = false;
  bool is_fullscreen = false;
  bool is_fullscreen_within_gaps = false;
  std::optional<std::string> role;  // kRoleMaster, kRoleStack, kRoleColumn
  std::optional<Direction> pending_split;
  std::vector<ContainerTreeNode> children;
  bool operator==(const ContainerTreeNode&) const = default;
};

inline constexpr std::string_view kRoleMaster = "master";
inline constexpr std::string_view kRoleStack = "stack";
inline constexpr std::string_view kRoleColumn = "column";

struct LayoutStateData {
  SpaceId space_id;
  std::uint64_t workspace_id = 0;  // the workspace's index
  bool is_active_workspace = false;
  // The mode's name as the window manager wrote it, so a client older than
  // a new mode still reads the rest of the record.
  std::string mode = std::string(name_of(LayoutMode::traditional));
  std::vector<WindowId> floating_windows;
  std::vector<WindowId> tiled_windows;
  std::optional<WindowId> focused_window;
  std::optional<WindowId> selected_window;
  ContainerTreeNode container_tree;
  bool operator==(const LayoutStateData&) const = default;
};

// `{"data": V}` or `{"error": E}`; the window manager's E is an object with
// the text `message` (and `details` from the configuration service).
struct QuarnResponse {
  struct Success {
    velmora::json::Value data;
    bool operator==(const Success&) const = default;
  };
  struct Error {
    velmora::json::Value error;
    bool operator==(const Error&) const = default;
  };
  std::variant<Success, Error> value;
  bool operator==(const QuarnResponse&) const = default;

  static QuarnResponse success(velmora::json::Value data) { return {Success{std::move(data)}}; }
  // {"error":{"message":...}}, with "details" first when given (keys in byte order).
  static QuarnResponse error(std::string_view message, std::optional<std::string_view> details = {});
};

// Written instead when an answer cannot be written.
inline constexpr std::string_view kEncodeFailedResponse =
    R"({"error":{"message":"Failed to encode IPC response"}})";

// Compact JSON text of the envelope (the server adds the trailing NUL).
std::string write_response(const QuarnResponse& response);

// A record or list of records as a success, or kEncodeFailedResponse.
template <class T>
std::string success_text(const T& data) {
  auto v = velmora::serde::to_json_value(data);
  if (!v) return std::string(kEncodeFailedResponse);
  return write_response(QuarnResponse::success(std::move(*v)));
}

// Client side: `data` wins over `error`; other keys are ignored.
velmora::Result<QuarnResponse> read_response(std::string_view text);
// The text a client shows for an error: its `message`, or the value's JSON.
std::string error_message(const QuarnResponse::Error& e);

// Fixed texts of the answers.
inline constexpr std::string_view kCommandExecuted = "Command executed successfully";
inline constexpr std::string_view kWorkspaceSwitchRequested = "Workspace switch requested";
inline constexpr std::string_view kDisplayNotFound = "Display not found: {}";
inline constexpr std::string_view kWindowNotFound = "Window not found";
inline constexpr std::string_view kSpaceOrWorkspaceNotFound = "Space or workspace not found";
inline constexpr std::string_view kWorkspaceNotFound = "Workspace not found";
inline constexpr std::string_view kDisplayOrWorkspaceNotFound = "Display or workspace not found";
inline constexpr std::string_view kSubscriptionPortFailed = "Failed to monitor subscription port";
inline constexpr std::string_view kInvalidRequestFormat = "Invalid request format: {}";
inline constexpr std::string_view kRequestNotUtf8 = "IPC request is not valid UTF-8";
inline constexpr std::string_view kReactorBusy = "Reactor is busy";
inline constexpr std::string_view kUnsupportedRequest = "Unsupported request";
inline constexpr std::string_view kTooManyConfigRequests = "Too many config requests in flight; try again";
inline constexpr std::string_view kConfigServiceUnavailable = "Config request service is unavailable";

std::string display_not_found(std::string_view uuid);
std::string invalid_request_format(std::string_view decode_error);

// The subscription answers, keys in byte order.
struct CliSubscription {
  EventKind event{};
  std::string command;
  std::vector<std::string> args;
  bool operator==(const CliSubscription&) const = default;
};
velmora::json::Value subscribed_value(EventKind kind);
velmora::json::Value unsubscribed_value(EventKind kind);
velmora::json::Value cli_subscribed_value(const CliSubscription& s);
velmora::json::Value cli_unsubscribed_value(EventKind kind);
velmora::json::Value cli_subscriptions_value(const std::vector<CliSubscription>& subs);

template <std::same_as<Point> T>
constexpr auto describe(velmora::serde::of<T>) {
  using namespace velmora::serde;
  return record<T>("Point", field("x", &T::x), field("y", &T::y)).unknown_fields(Unknown::kIgnore);
}
template <std::same_as<Size> T>
constexpr auto describe(velmora::serde::of<T>) {
  using namespace velmora::serde;
  return record<T>("Size", field("width", &T::width), field("height", &T::height))
      .unknown_fields(Unknown::kIgnore);
}
template <std::same_as<Rect> T>
constexpr auto describe(velmora::serde::of<T>) {
  using namespace velmora::serde;
  return record<T>("Rect", field("origin", &T::origin), field("size", &T::size))
      .unknown_fields(Unknown::kIgnore);
}
template <std::same_as<WindowLayoutPosition> T>
constexpr auto describe(velmora::serde::of<T>) {
  using namespace velmora::serde;
  return record<T>("WindowLayoutPosition", field("column", &T::column), field("row", &T::row))
      .unknown_fields(Unknown::kIgnore);
}
template <std::same_as<WindowData> T>
constexpr auto describe(velmora::serde::of<T>) {
  using namespace velmora::serde;
  return record<T>("WindowData", field("id", &T::id), field("title", &T::title), field("frame", &T::frame),
                   field("is_floating", &T::is_floating), field("is_focused", &T::is_focused),
                   field("bundle_id", &T::bundle_id), field("app_name", &T::app_name),
                   field("window_server_id", &T::window_server_id),
                   field("layout_position", &T::layout_position))
      .unknown_fields(Unknown::kIgnore);
}
template <std::same_as<WorkspaceData> T>
constexpr auto describe(velmora::serde::of<T>) {
  using namespace velmora::serde;
  return record<T>("WorkspaceData", field("id", &T::id), field("index", &T::index), field("name", &T::name),
                   field("layout_mode", &T::layout_mode), field("is_active", &T::is_active),
                   field("window_count", &T::window_count), field("windows", &T::windows))
      .unknown_fields(Unknown::kIgnore);
}
template <std::same_as<WorkspaceLayoutData> T>
constexpr auto describe(velmora::serde::of<T>) {
  using namespace velmora::serde;
  return record<T>("WorkspaceLayoutData", field("id", &T::id), field("index", &T::index),
                   field("name", &T::name), field("layout_mode", &T::layout_mode),
                   field("is_active", &T::is_active))
      .unknown_fields(Unknown::kIgnore);
}
template <std::same_as<DisplayData> T>
constexpr auto describe(velmora::serde::of<T>) {
  using namespace velmora::serde;
  return record<T>("DisplayData", field("uuid", &T::uuid), field("name", &T::name),
                   field("screen_id", &T::screen_id), field("frame", &T::frame), field("space", &T::space),
                   field("is_active_space", &T::is_active_space),
                   field("is_active_context", &T::is_active_context),
                   field("active_space_ids", &T::active_space_ids),
                   field("inactive_space_ids", &T::inactive_space_ids))
      .unknown_fields(Unknown::kIgnore);
}
template <std::same_as<ApplicationData> T>
constexpr auto describe(velmora::serde::of<T>) {
  using namespace velmora::serde;
  return record<T>("ApplicationData", field("pid", &T::pid), field("bundle_id", &T::bundle_id),
                   field("name", &T::name), field("is_frontmost", &T::is_frontmost),
                   field("window_count", &T::window_count))
      .unknown_fields(Unknown::kIgnore);
}
template <std::same_as<NodeType> T>
constexpr auto describe(velmora::serde::of<T>) {
  using namespace velmora::serde;
  return enumeration<T>("NodeType", name(T::container, "container"),
                        name(T::window, "window"), name(T::placeholder, "placeholder"));
}
template <std::same_as<ContainerTreeNode> T>
constexpr auto describe(velmora::serde::of<T>) {
  using namespace velmora::serde;
  return record<T>("ContainerTreeNode", field("node_id", &T::node_id), field("node_type", &T::node_type),
                   field("frame", &T::frame), field("layout_kind", &T::layout_kind),
                   field("weight", &T::weight), field("window_id", &T::window_id),
                   field("is_selected", &T::is_selected), field("is_fullscreen", &T::is_fullscreen),
                   field("is_fullscreen_within_gaps", &T::is_fullscreen_within_gaps),
                   field("role", &T::role), field("pending_split", &T::pending_split),
                   field("children", &T::children))
      .unknown_fields(Unknown::kIgnore);
}
template <std::same_as<LayoutStateData> T>
constexpr auto describe(velmora::serde::of<T>) {
  using namespace velmora::serde;
  return record<T>("LayoutStateData", field("space_id", &T::space_id), field("workspace_id", &T::workspace_id),
                   field("is_active_workspace", &T::is_active_workspace), field("mode", &T::mode),
                   field("floating_windows", &T::floating_windows), field("tiled_windows", &T::tiled_windows),
                   field("focused_window", &T::focused_window), field("selected_window", &T::selected_window),
                   field("container_tree", &T::container_tree))
      .unknown_fields(Unknown::kIgnore);
}

}  // namespace quarn_protocol
