#pragma once
// The row of virtual workspaces of every managed space: made on a space's
// first use, each with its own layout system, one active (and the one before
// it remembered), named from the configuration. Which window is in which
// workspace lives in the window store; this store checks handles and forwards.
// Reactor thread only.
//
//   WorkspaceStore store = WorkspaceStore::new_with_config(vw_settings, layout_settings);
//   auto ws = store.ensure_active_workspace(space);            // makes the row on first use
//   store.assign_window_to_workspace(windows, space, window, *ws);
//   store.adjacent_workspace(windows, space, *ws, std::nullopt, true);
//
// The order of a space's workspaces is the order of their handles (slot,
// then version): a freed slot is reused, so a later workspace may sort first.
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "common/layout_settings.hpp"
#include "common/virtual_workspace_settings.hpp"
#include "layout_engine/arena.hpp"
#include "layout_engine/layout_system_kind.hpp"
#include "model/hidden_window_placement.hpp"
#include "model/ids.hpp"
#include "model/window_store.hpp"
#include "velmora/result.hpp"

namespace quarn_wm::model {

using config::VirtualWorkspaceSettings;
using config::WorkspaceLayoutRule;

inline constexpr const char* kWorkspaceLogTarget = "quarn_wm::model::workspaces";
inline constexpr std::uint64_t kMaxWorkspaces = 128;

struct VirtualWorkspace {
  std::string name;
  SpaceId space;
  std::optional<WindowId> last_focused;
  layout::LayoutSystemKind layout_system;
  LayoutMode layout_mode = LayoutMode::traditional;
};

// The active workspace of a space and the one active before it.
struct ActiveWorkspace {
  std::optional<VirtualWorkspaceId> previous;
  VirtualWorkspaceId current;
  bool operator==(const ActiveWorkspace&) const = default;
};

struct WorkspaceError {
  struct NoWorkspacesAvailable {
    bool operator==(const NoWorkspacesAvailable&) const = default;
  };
  struct AssignmentFailed {
    bool operator==(const AssignmentFailed&) const = default;
  };
  struct InvalidWorkspaceId {
    VirtualWorkspaceId id;
    bool operator==(const InvalidWorkspaceId&) const = default;
  };
  struct InvalidWorkspaceIndex {
    std::uint64_t index = 0;
    bool operator==(const InvalidWorkspaceIndex&) const = default;
  };
  struct InconsistentState {
    std::string message;
    bool operator==(const InconsistentState&) const = default;
  };
  std::variant<NoWorkspacesAvailable, AssignmentFailed, InvalidWorkspaceId, InvalidWorkspaceIndex,
               InconsistentState>
      value;
  bool operator==(const WorkspaceError&) const = default;
  // "InvalidWorkspaceIndex(7)", "NoWorkspacesAvailable".
  std::string debug_text() const;
};

struct WorkspaceStats {
  std::uint32_t total_workspaces = 0;
  std::uint64_t total_windows = 0;
  std::uint64_t active_spaces = 0;
  std::map<VirtualWorkspaceId, std::uint64_t> workspace_window_counts;
  bool operator==(const WorkspaceStats&) const = default;
};

class WorkspaceStore {
 public:
  // Persisted.
  layout::GenArena<VirtualWorkspace, VirtualWorkspaceId> workspaces;
  std::map<SpaceId, std::vector<VirtualWorkspaceId>> workspaces_by_space;
  std::map<SpaceId, ActiveWorkspace> active_workspace_per_space;
  std::uint64_t workspace_counter = 1;

  // From the configuration; set again with update_settings after loading.
  LayoutSettings layout_settings;
  std::vector<std::string> workspace_names;
  std::vector<WorkspaceLayoutRule> workspace_rules;
  std::uint64_t max_workspaces = kMaxWorkspaces;
  std::uint64_t default_workspace_count = 4;
  std::uint64_t default_workspace_index = 0;
  bool workspace_auto_back_and_forth = false;
  bool prevent_wrapping = false;
  // Whether app rules may send new windows to a workspace.
  bool auto_assign_windows = true;
  LayoutMode default_layout_mode = LayoutMode::traditional;

  static WorkspaceStore new_with_config(const VirtualWorkspaceSettings& settings, const LayoutSettings& layout);
  void update_settings(const VirtualWorkspaceSettings& settings, const LayoutSettings& layout);

  void ensure_space_workspaces(SpaceId space);
  velmora::Result<VirtualWorkspaceId> create_workspace(SpaceId space, std::optional<std::string> name);
  std::vector<std::pair<VirtualWorkspaceId, std::string>> list_workspaces(SpaceId space) const;
  // The space's live workspaces in order.
  std::vector<VirtualWorkspaceId> space_workspaces(SpaceId space) const;
  // Whether space_workspaces(space) would list any.
  bool has_space_workspaces(SpaceId space) const;
  // The same workspaces in the same order, each handed to `visit`; no list
  // is made while the space's row is already in order, as rows are built.
  template <class Visit>
  void for_each_space_workspace(SpaceId space, Visit&& visit) const {
    auto it = workspaces_by_space.find(space);
    if (it == workspaces_by_space.end()) return;
    if (!std::is_sorted(it->second.begin(), it->second.end())) {
      for (VirtualWorkspaceId id : space_workspaces(space)) visit(id);
      return;
    }
    for (VirtualWorkspaceId id : it->second)
      if (belongs(id, space)) visit(id);
  }
  std::vector<SpaceId> initialized_spaces() const;

  VirtualWorkspace* workspace(VirtualWorkspaceId id) { return workspaces.get(id); }
  const VirtualWorkspace* workspace(VirtualWorkspaceId id) const { return workspaces.get(id); }

  // The current handle of the space's pair, not checked.
  std::optional<VirtualWorkspaceId> active_workspace(SpaceId space) const;
  std::optional<std::size_t> active_workspace_idx(SpaceId space) const;
  bool set_active_workspace(SpaceId space, VirtualWorkspaceId id);
  velmora::Result<VirtualWorkspaceId> ensure_active_workspace(SpaceId space);
  std::optional<VirtualWorkspaceId> adjacent_workspace(const WindowStore& windows, SpaceId space,
                                                       VirtualWorkspaceId current, std::optional<bool> skip_empty,
                                                       bool forward) const;

  bool assign_window_to_workspace(WindowStore& windows, SpaceId space, WindowId window, VirtualWorkspaceId id);
  std::optional<VirtualWorkspaceId> assign_window_to_workspace_preserving_ordinal(WindowStore& windows,
                                                                                 SpaceId target,
                                                                                 WindowId window);
  std::expected<VirtualWorkspaceId, WorkspaceError> auto_assign_window(WindowStore& windows, WindowId window,
                                                                       SpaceId space);
  void remove_window(WindowStore& windows, WindowId window);
  void remove_windows_for_app(WindowStore& windows, std::int32_t pid);
  void remap_space(WindowStore& windows, SpaceId old_space, SpaceId new_space);

  std::vector<WindowId> windows_in_active_workspace(const WindowStore& windows, SpaceId space) const;
  bool is_window_in_active_workspace(const WindowStore& windows, SpaceId space, WindowId window) const;
  // The same for a window's record.
  bool is_window_in_active_workspace(const WindowRecord& record, SpaceId space) const;
  std::vector<WindowId> windows_in_inactive_workspaces(const WindowStore& windows, SpaceId space) const;

  // The parking geometry with the other screens: every given screen not
  // exactly equal to this one.
  static CGRect calculate_hidden_position_multi(const CGRect& screen, const CGRect& window, HiddenCorner corner,
                                                std::span<const CGRect> all_screens);
  static bool is_hidden_position_multi(const CGRect& screen, const CGRect& window,
                                       std::span<const CGRect> all_screens);

  WorkspaceStats get_stats(const WindowStore& windows) const;

  layout::LayoutSystemKind create_layout_system(LayoutMode mode) const;

 private:
  std::uint64_t row_limit() const;
  LayoutMode mode_for(std::size_t position, std::string_view name) const;
  VirtualWorkspaceId add_workspace(SpaceId space, std::string name, std::size_t position);
  bool belongs(VirtualWorkspaceId id, SpaceId space) const;
};

}  // namespace quarn_wm::model
