#pragma once
// A question put to the reactor through its inbox, the records its answers
// are made of, and the single-value reply channel each kind carries. The
// reactor answers every query from its own state between two events
// (query_answer.cpp); the IPC server calls the same operations directly.
//
//   auto [tx, rx] = quarn_wm::actor::oneshot<std::vector<RuntimeWorkspaceData>>();
//   inbox.send(Event::Query{Query::workspaces(std::nullopt, std::move(tx))});
//   std::optional<std::vector<RuntimeWorkspaceData>> answer = rx.recv();
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "actor/oneshot.hpp"
#include "model/ids.hpp"
#include "quarn_protocol/response.hpp"
#include "velmora/json.hpp"

namespace quarn_wm::actor::reactor {

// One window as the workspaces answer shows it: the fields of its JSON form,
// and no more, as that answer holds a record for every window of the space.
struct RuntimeWindowSummary {
  struct LayoutPosition {
    std::uint64_t column = 0;
    std::uint64_t row = 0;
    bool operator==(const LayoutPosition&) const = default;
  };
  model::WindowId id;
  std::string title;
  model::CGRect frame;
  bool is_floating = false;
  bool is_focused = false;
  std::optional<std::string> bundle_id;
  std::optional<std::string> app_name;
  std::optional<model::WindowServerId> window_server_id;
  std::optional<LayoutPosition> layout_position;
  bool operator==(const RuntimeWindowSummary&) const = default;
};

// One window as the window queries show it: its JSON form's fields and what
// the reactor's own consumers read besides.
struct RuntimeWindowData : RuntimeWindowSummary {
  std::optional<velmora::platform::Size> min_size;
  std::optional<velmora::platform::Size> max_size;
  std::optional<std::string> path;
  std::optional<std::string> ax_role;
  std::optional<std::string> ax_subrole;
  bool is_standard = false;
  bool is_root = false;
  bool is_minimized = false;
  bool is_resizable = false;
  bool operator==(const RuntimeWindowData&) const = default;
};

struct RuntimeWorkspaceData {
  std::string id;  // "VirtualWorkspaceId(0v1)"
  std::string name;
  std::string layout_mode;  // "unknown" when the workspace's record is not the space's
  std::vector<RuntimeWindowSummary> windows;
  std::uint64_t index = 0;
  std::uint64_t window_count = 0;
  bool is_active = false;
  bool operator==(const RuntimeWorkspaceData&) const = default;
};

struct RuntimeWorkspaceLayoutData {
  std::string id;
  std::string name;
  std::string layout_mode;
  std::uint64_t index = 0;
  bool is_active = false;
  bool operator==(const RuntimeWorkspaceLayoutData&) const = default;
};

struct RuntimeDisplayData {
  std::optional<model::SpaceId> space;
  std::string uuid;
  std::optional<std::string> name;
  model::CGRect frame;
  std::uint32_t screen_id = 0;
  std::vector<model::SpaceId> active_space_ids;
  std::vector<model::SpaceId> inactive_space_ids;
  bool is_active_space = false;
  bool is_active_context = false;
  bool operator==(const RuntimeDisplayData&) const = default;
};

struct RuntimeApplicationData {
  std::int32_t pid = 0;
  std::string name;  // "Unknown" without a localized name
  std::optional<std::string> bundle_id;
  std::uint64_t window_count = 0;
  bool is_frontmost = false;
  bool operator==(const RuntimeApplicationData&) const = default;
};

// The protocol's records, in the key orders its encoders write.
quarn_protocol::WindowData to_protocol(const RuntimeWindowSummary& w);
quarn_protocol::WorkspaceData to_protocol(const RuntimeWorkspaceData& w);
quarn_protocol::WorkspaceLayoutData to_protocol(const RuntimeWorkspaceLayoutData& w);
quarn_protocol::DisplayData to_protocol(const RuntimeDisplayData& d);
quarn_protocol::ApplicationData to_protocol(const RuntimeApplicationData& a);
// The window record's JSON value (id, title, frame, is_floating, is_focused,
// bundle_id, app_name, window_server_id, layout_position), or the encoder's error.
velmora::Result<velmora::json::Value> window_json_value(const RuntimeWindowSummary& w);

struct Query {
  enum class Kind : std::uint8_t {
    Workspaces,
    Windows,
    ActiveWorkspace,
    Displays,
    WorkspaceLayouts,
    WindowInfo,
    Applications,
    LayoutState,
    Metrics
  };
  template <class T>
  using Reply = actor::OneshotSender<T>;
  // The reply channel of each kind, in the kinds' order; empty only in a
  // query made without one.
  using Resp = std::variant<std::monostate, Reply<std::vector<RuntimeWorkspaceData>>,
                            Reply<std::vector<RuntimeWindowData>>, Reply<std::optional<model::VirtualWorkspaceId>>,
                            Reply<std::vector<RuntimeDisplayData>>, Reply<std::vector<RuntimeWorkspaceLayoutData>>,
                            Reply<std::optional<RuntimeWindowData>>, Reply<std::vector<RuntimeApplicationData>>,
                            Reply<std::optional<quarn_protocol::LayoutStateData>>, Reply<velmora::json::Value>>;

  Kind kind = Kind::Workspaces;
  std::optional<model::SpaceId> space_id;
  std::optional<std::uint64_t> workspace_id;  // a position in the space's workspace list
  std::optional<model::WindowId> window_id;
  Resp resp;

  static Query workspaces(std::optional<model::SpaceId> space, Reply<std::vector<RuntimeWorkspaceData>> resp);
  static Query windows(std::optional<model::SpaceId> space, Reply<std::vector<RuntimeWindowData>> resp);
  static Query active_workspace(std::optional<model::SpaceId> space,
                                Reply<std::optional<model::VirtualWorkspaceId>> resp);
  static Query displays(Reply<std::vector<RuntimeDisplayData>> resp);
  static Query workspace_layouts(std::optional<model::SpaceId> space, std::optional<std::uint64_t> index,
                                 Reply<std::vector<RuntimeWorkspaceLayoutData>> resp);
  static Query window_info(model::WindowId window, Reply<std::optional<RuntimeWindowData>> resp);
  static Query applications(Reply<std::vector<RuntimeApplicationData>> resp);
  static Query layout_state(std::optional<model::SpaceId> space, std::optional<std::uint64_t> index,
                            Reply<std::optional<quarn_protocol::LayoutStateData>> resp);
  static Query metrics(Reply<velmora::json::Value> resp);

  // The kind and its named fields; the reply channel prints as a placeholder.
  std::string debug_text() const;
};

}  // namespace quarn_wm::actor::reactor
