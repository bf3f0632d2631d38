#pragma once
// The window manager's layout model: for every space a row of virtual
// workspaces, for every workspace one layout system, and for every (space,
// workspace) pair one layout of that system per display size, so a workspace
// shown on a display of another size gets its own layout, seeded as a copy of
// the one used before. Beside them: the floating windows and their
// remembered frames, the compiled app rules, window size constraints, the
// display each space is on and the window focused last. The reactor owns
// exactly one and calls it on its own thread.
//
//   LayoutEngine engine(vw_settings, layout_settings, sender);
//   engine.workspace_layouts.ensure_active_layout(space, ws, engine.workspace_tree(ws), {1440, 900});
//   engine.active_layout_mode_at(space)      // traditional for a space never seen
//
// An engine read from the layout file starts from the default constructor;
// the loading code fills the stored parts and then hands in the settings,
// the event sender and the compiled rules.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/gap_settings.hpp"
#include "common/layout_settings.hpp"
#include "common/virtual_workspace_settings.hpp"
#include "layout_engine/constraints.hpp"
#include "layout_engine/layout_event.hpp"
#include "layout_engine/layout_system_kind.hpp"
#include "model/app_rules.hpp"
#include "model/floating.hpp"
#include "model/ids.hpp"
#include "model/window_store.hpp"
#include "model/workspace_store.hpp"
#include "quarn_protocol/arguments.hpp"
#include "quarn_protocol/reactor_command.hpp"
#include "velmora/result.hpp"

namespace quarn_protocol {
struct QuarnEvent;
struct LayoutCommand;
}

namespace quarn_wm::layout {

using model::SpaceId;
using model::VirtualWorkspaceId;
using model::WindowStore;

inline constexpr const char* kEngineLogTarget = "quarn_wm::layout_engine";
// Logged when a space has no active workspace.
inline constexpr const char* kNoActiveWorkspace = "No active workspace for space {}";

// The name events and queries give a workspace whose record cannot be read.
std::string unnamed_workspace_name(VirtualWorkspaceId id);

// A display size in whole points: each value rounded half away from zero,
// saturated at the 32-bit limits, not-a-number giving 0.
struct Size {
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool operator==(const Size&) const = default;
  auto operator<=>(const Size&) const = default;
  static Size from_points(double width, double height);
};

struct SpaceLayoutInfo {
  std::map<Size, LayoutId> configurations;
  Size active_size;
  // The layout used or adjusted by hand most recently: the seed for a new
  // size when the active size has no layout yet.
  std::optional<LayoutId> last_saved;
  bool operator==(const SpaceLayoutInfo&) const = default;
};

using WorkspaceKey = std::pair<SpaceId, VirtualWorkspaceId>;

struct WorkspaceLayouts {
  std::map<WorkspaceKey, SpaceLayoutInfo> layouts;

  std::optional<LayoutId> active(SpaceId space, VirtualWorkspaceId workspace) const;
  SpaceLayoutInfo* info(SpaceId space, VirtualWorkspaceId workspace);
  // Makes the size the pair's active one and gives it a layout when it has
  // none: a copy of the previous size's layout, else of last_saved, else new.
  // Back at a size that has one, the windows of the previous size's layout
  // that `carried` keeps and this layout lacks join it, after its selection,
  // which stays where it was.
  void ensure_active_layout(SpaceId space, VirtualWorkspaceId workspace, LayoutSystemKind& system,
                            velmora::platform::Size display_size,
                            const std::function<bool(WindowId)>& carried = {});
  // Nothing happens when the pair has no entry.
  void set_last_saved(SpaceId space, VirtualWorkspaceId workspace, LayoutId layout);
};

// The saved identity of a window, to find it again after a restart.
struct WindowFingerprint {
  std::optional<std::string> title;
  std::optional<std::string> app_id;
  std::optional<std::uint32_t> window_server_id;
  double width = 0;
  double height = 0;
  bool operator==(const WindowFingerprint&) const = default;
};

using PersistedWindowsSnapshot = std::map<WindowId, WindowFingerprint, WindowIdLess>;

// What a loaded layout file still expects to re-identify.
struct RestoreState {
  std::optional<SpaceId> saved_active_space;
  std::map<WindowId, WindowFingerprint, WindowIdLess> persisted_windows;
  std::set<WindowId, WindowIdLess> pending_restore_windows;
};

// What a live restore did.
struct RestoreReport {
  std::uint64_t windows_matched = 0;
  std::uint64_t windows_unmatched = 0;
  std::uint64_t duplicates_removed = 0;
  std::uint64_t workspaces_replaced = 0;
  bool operator==(const RestoreReport&) const = default;
  // "Restored 2 workspace(s); matched 3 window(s); ignored 1 saved window(s) …"
  std::string summary() const;
};

struct RestoreRequest {
  SpaceId current_space;
  quarn_protocol::RestoreScope scope = quarn_protocol::RestoreScope::workspace;
  quarn_protocol::RestoreSource source = quarn_protocol::RestoreSource::saved_active_space;
};

// Whether two fingerprints describe the same window.
bool fingerprints_match(const WindowFingerprint& a, const WindowFingerprint& b);

enum class StripOverscroll : std::uint8_t { start, end };

struct EventResponse {
  std::vector<WindowId> raise_windows;
  std::optional<WindowId> focus_window;
  bool needs_layout = false;
  std::optional<StripOverscroll> strip_overscroll;
  bool operator==(const EventResponse&) const = default;
};

struct AppRulePlacement {
  std::optional<config::AppRulePosition> position;
  std::optional<config::AppRuleSize> size;
  WindowId window;
  SpaceId space;
  bool operator==(const AppRulePlacement&) const = default;
};

struct AppRuleResize {
  config::AppRuleSize size;
  WindowId window;
  VirtualWorkspaceId workspace;
  SpaceId space;
  bool operator==(const AppRuleResize&) const = default;
};

struct WorkspaceSwitch {
  WindowId window;
  SpaceId space;
  std::uint64_t workspace_index = 0;
  bool operator==(const WorkspaceSwitch&) const = default;
};

struct LayoutEventResponse {
  EventResponse response;
  std::vector<AppRulePlacement> app_rule_placements;
  std::vector<AppRuleResize> app_rule_resizes;
  std::optional<WorkspaceSwitch> workspace_switch;
  bool operator==(const LayoutEventResponse&) const = default;
};

struct WindowDrop {
  WindowId dragged;
  WindowId target;
  SpaceId space;
  WindowDropAction action;
};

// The column width ratios a display gives a space's scrolling workspaces.
struct ColumnWidths {
  double default_ratio = 0;
  double min_ratio = 0;
  double max_ratio = 0;
  bool operator==(const ColumnWidths&) const = default;
};

// A place of a window: a workspace on a space.
using WindowPlace = std::pair<SpaceId, VirtualWorkspaceId>;
// A layout the engine keeps for a workspace on a space.
using WorkspaceLayoutRef = std::tuple<SpaceId, VirtualWorkspaceId, LayoutId>;

using SpaceCenters = std::map<SpaceId, velmora::platform::Point>;

// Sends never block; a failed send is ignored.
using EventSender = std::function<void(const quarn_protocol::QuarnEvent&)>;

class LayoutEngine {
 public:
  model::WorkspaceStore virtual_workspace_manager;
  LayoutSettings layout_settings;
  RestoreState restore_state;
  model::AppRuleEngine app_rules;
  WorkspaceLayouts workspace_layouts;
  model::FloatingManager floating;
  model::FloatingPositionStore floating_positions;
  ConstraintMap window_constraints;
  std::map<SpaceId, std::optional<std::string>> space_display_map;
  std::map<std::string, SpaceId> display_last_space;
  std::optional<WindowId> focused_window;
  std::optional<EventSender> event_sender;
  bool startup_restore_pending = false;

  LayoutEngine() = default;
  // No layout is made here: layouts come with exposed spaces and added windows.
  LayoutEngine(const config::VirtualWorkspaceSettings& settings, const LayoutSettings& layout,
               std::optional<EventSender> sender);

  // True when a workspace's layouts were rebuilt (model::apply_layout_settings).
  bool set_layout_settings(const LayoutSettings& settings);

  std::optional<VirtualWorkspaceId> active_workspace(SpaceId space) const;
  // A stale handle is a programming error: the window manager stops.
  LayoutSystemKind& workspace_tree(VirtualWorkspaceId workspace);
  const LayoutSystemKind& workspace_tree(VirtualWorkspaceId workspace) const;
  model::VirtualWorkspace& workspace(VirtualWorkspaceId workspace);
  const model::VirtualWorkspace& workspace(VirtualWorkspaceId workspace) const;

  std::optional<SpaceId> space_for_window(WindowId window) const;
  bool is_window_floating(WindowId window) const;
  LayoutMode active_layout_mode_at(SpaceId space) const;
  std::optional<bool> layout_specific_animate_settings(SpaceId space) const;
  bool active_workspace_for_space_has_fullscreen(SpaceId space) const;
  void remove_window_from_all_systems(WindowId window);
  bool apply_window_drop(const WindowDrop& drop);

  // ---- the layout file (persistence/) ----
  // The whole file text; a failure here is a broken invariant and stops the program.
  std::string serialize_to_string() const;
  // Checks the state, then replaces the file atomically with the text.
  velmora::Status save(const std::filesystem::path& path) const;
  // Brings the saved identities, the active space and the floating frames up
  // to date from the window store, then saves.
  velmora::Status save_current_layout(std::filesystem::path path, const WindowStore& windows,
                                      std::optional<SpaceId> active_space);
  static velmora::Result<LayoutEngine> load(const std::filesystem::path& path);
  // Every engine read from a file gets its settings, sender and rules here
  // before it serves events.
  void finish_loading(const config::VirtualWorkspaceSettings& settings, const LayoutSettings& layout,
                      std::optional<EventSender> sender);
  // Each answers the first problem found, or nothing.
  std::optional<std::string> validate_workspace_topology() const;
  std::optional<std::string> validate_workspace_layouts() const;
  std::optional<std::string> validate_floating_positions() const;
  std::optional<std::string> validate_persisted_sizes() const;
  void refresh_window_fingerprints(const WindowStore& windows);
  // Every live workspace but the kept one (at the kept space) lets the window go.
  void remove_window_from_other_workspaces(WindowId window, std::pair<SpaceId, VirtualWorkspaceId> kept);

  // ---- restore (persistence/layout_restore.cpp) ----
  static velmora::Result<LayoutEngine> load_for_startup_restore(const std::filesystem::path& path);
  // Matches a live window to a saved identity still pending: (duplicate
  // records removed, whether it matched).
  std::pair<std::uint64_t, bool> reconcile_persisted_windows(WindowStore& windows, SpaceId space, WindowId live,
                                                             const WindowFingerprint& fingerprint);
  // Once at start-up, when every screen reports its space: the saved spaces
  // move onto the spaces now shown on their displays.
  void reconcile_startup_spaces(WindowStore& windows, const std::vector<std::pair<SpaceId, std::string>>& screens,
                                std::size_t screen_count);
  // Replaces the current workspace, or every workspace of the current space,
  // with a saved space's from the file, and finds their windows again.
  velmora::Result<RestoreReport> restore_layout(const std::filesystem::path& path, const RestoreRequest& request,
                                                WindowStore& windows, const LayoutSettings& settings);

  void store_floating_position(SpaceId space, VirtualWorkspaceId workspace, WindowId window, const CGRect& frame);
  void store_floating_window_positions(SpaceId space, const std::vector<std::pair<WindowId, CGRect>>& frames);
  // Remembers where a floating window is; a parked or unknown frame becomes
  // one centred on the screen (the recorded size, else 500 × 500).
  void remember_floating_frame(std::unordered_map<WindowId, CGRect>& known_frames, SpaceId space,
                               VirtualWorkspaceId workspace, WindowId window, std::optional<CGRect> frame,
                               bool only_if_absent, const CGRect& screen, std::span<const CGRect> screens,
                               const WindowStore& windows);

  // ---- events (engine_events.cpp) ----
  LayoutEventResponse handle_event(WindowStore& windows, LayoutEvent event);
  // Puts the window into the active layout of its workspace; true when the
  // space that holds it changed. One that comes back covering the screen of
  // the shown workspace is named in `raise` then, as a toggle names it.
  bool add_window_to_space(SpaceId space, WindowStore& windows, WindowId window,
                           std::vector<WindowId>* raise = nullptr);
  // How a window that covers its screen in the active layout of the
  // workspace on the space goes back into a layout after it leaves it;
  // nothing for any other window. Put in its record, it is used up by the
  // next add_window_to_space that puts the window into a layout.
  std::optional<model::LayoutReturn> layout_return_of(SpaceId space, VirtualWorkspaceId workspace,
                                                      WindowId window) const;
  void commit_workspace_focus(const WindowStore& windows, SpaceId space, std::optional<WindowId> focus);

  // ---- frames, spaces and displays (engine_frames.cpp, engine_spaces.cpp) ----
  // One frame per window, in window order.
  std::vector<std::pair<WindowId, CGRect>> calculate_layout_for_workspace(
      const WindowStore& windows, SpaceId space, VirtualWorkspaceId workspace, const CGRect& screen,
      const GapSettings& gaps, bool horizontal_placement_bottom, bool vertical_placement_right,
      double stack_line_thickness);
  void remap_space(WindowStore& windows, SpaceId old_space, SpaceId new_space);
  void update_space_display(SpaceId space, std::optional<std::string> display_uuid);
  void prune_display_state(const std::vector<std::string>& display_uuids);
  EventResponse move_window_to_space(WindowStore& windows, SpaceId from, SpaceId to, WindowId window,
                                     velmora::platform::Size display_size);
  void prepare_space_layouts(const WindowStore& windows, SpaceId space, velmora::platform::Size display_size);
  // ensure_active_layout for a workspace shown at the size, carrying the
  // windows it tiles at the size it leaves that are still its own and tiled.
  void show_workspace_at(const WindowStore& windows, SpaceId space, VirtualWorkspaceId workspace,
                         velmora::platform::Size display_size);
  void transfer_window_identity(WindowId old_window, WindowId new_window);
  void debug_tree_desc(SpaceId space, std::string_view description, bool print);
  std::optional<std::pair<VirtualWorkspaceId, std::string>> ensure_active_workspace_info(SpaceId space);

  // ---- commands and focus navigation (engine_commands.cpp, engine_focus.cpp) ----
  // The window store changes only when a move across spaces reassigns windows.
  EventResponse handle_command(std::optional<SpaceId> space, const std::vector<SpaceId>& visible_spaces,
                               WindowStore& windows, const SpaceCenters& space_centers,
                               const quarn_protocol::LayoutCommand& command);
  void focus_and_select_window(SpaceId space, VirtualWorkspaceId workspace, LayoutId layout,
                               std::optional<WindowId> window);
  std::optional<std::pair<VirtualWorkspaceId, LayoutId>> active_workspace_and_layout(SpaceId space) const;
  std::vector<WindowId> filter_to_active_workspace(const WindowStore& windows, SpaceId space,
                                                   const std::vector<WindowId>& list) const;
  std::optional<SpaceId> next_space_for_direction(SpaceId space, quarn_protocol::Direction direction,
                                                  const std::vector<SpaceId>& visible_spaces,
                                                  const SpaceCenters& space_centers) const;
  void move_focus(EventResponse& response, SpaceId space, const std::vector<SpaceId>& visible_spaces,
                  const WindowStore& windows, const SpaceCenters& space_centers, quarn_protocol::Direction direction,
                  bool is_floating);

  // ---- workspace switching (engine_workspaces.cpp) ----
  // The space's workspaces, made when it has none yet, each with its layout
  // state: one that has none gets a layout at the size the space is shown at
  // (its active workspace's, else another of its workspaces', else the size
  // of a workspace never shown). Everything that makes workspaces comes
  // through here, so a new workspace tiles, answers and saves at once.
  void ensure_space_workspaces(SpaceId space);
  // Commands other than the seven virtual-workspace ones answer the empty response.
  EventResponse handle_virtual_workspace_command(SpaceId space, WindowStore& windows,
                                                 const quarn_protocol::LayoutCommand& command);
  // The space MoveWindowToWorkspace acts on: that of the window it names (by
  // index, on `space` first, else wherever the window is; without an index
  // the focused window), or the reason there is nothing to move, naming the
  // window or the target workspace.
  std::expected<SpaceId, std::string> window_move_space(
      std::optional<SpaceId> space, WindowStore& windows,
      const quarn_protocol::LayoutCommand::MoveWindowToWorkspace& command);
  void update_virtual_workspace_settings(WindowStore& windows, const config::VirtualWorkspaceSettings& settings);
  EventResponse move_active_workspace_to_space(WindowStore& windows, SpaceId source, SpaceId target,
                                               const std::vector<WindowId>& windows_to_move, double target_width,
                                               double target_height);
  // The steps the workspace commands share.
  // Shows the workspace on the space and publishes both events; focus goes to
  // workspace_focus_target.
  EventResponse activate_workspace(const WindowStore& windows, SpaceId space, VirtualWorkspaceId workspace,
                                   std::optional<WindowId> preferred);
  EventResponse switch_to_workspace(const WindowStore& windows, SpaceId space, std::uint64_t index,
                                    std::optional<WindowId> preferred);
  // The preferred window, else the workspace's last focused, else its
  // layout's selection or first shown window, else a floating window; each
  // only when assigned to the workspace on the space.
  std::optional<WindowId> workspace_focus_target(const WindowStore& windows, SpaceId space,
                                                 VirtualWorkspaceId workspace, std::optional<WindowId> preferred) const;
  void rebuild_active_floating_windows(const WindowStore& windows, SpaceId space);
  // Replaces the workspace's layout system with a new one of the mode that
  // holds the same windows; false when nothing changed.
  bool set_workspace_layout_mode(WindowStore& windows, SpaceId space, VirtualWorkspaceId workspace, LayoutMode mode);
  // False when the target refused the window, which is then back where it was.
  bool transfer_window_to_workspace(WindowStore& windows, SpaceId from_space, VirtualWorkspaceId from,
                                    SpaceId to_space, VirtualWorkspaceId to, WindowId window);

  // ---- shared by events, commands and workspace switching (engine_shared.cpp) ----
  // The workspace_changed / windows_changed events of a space; nothing is
  // sent without a sender or without an active workspace on the space.
  void publish_workspace_changed(SpaceId space);
  void publish_windows_changed(const WindowStore& windows, SpaceId space);
  // Brings the window's size constraints up to date from the window store.
  void refresh_window_constraints(const WindowStore& windows, WindowId window);
  // Gives the space's scrolling workspaces the column widths of its display.
  ColumnWidths apply_display_column_widths(SpaceId space);

  // ---- what the layout file and the events share (engine_shared.cpp) ----
  std::set<SpaceId> saved_spaces() const;
  // Ascending (space, workspace, layout), without duplicates.
  std::vector<WorkspaceLayoutRef> workspace_layout_refs() const;
  std::vector<WindowPlace> window_placements(WindowId window) const;
  // Removes every trace of each window; answers how many were given.
  std::size_t forget_windows(const std::vector<WindowId>& windows);
  void forget_persisted_window(WindowId window);
  std::vector<WindowId> pending_identities_for_app(std::int32_t pid, const std::optional<std::string>& bundle_id,
                                                   const std::vector<SpaceId>& spaces) const;
};

// Focus navigation's searches inside a layout: the window a directional move
// reaches in a floating layout (stack order first, then geometry, wrapping
// within a stack), and the window a move entering a container tree from
// that direction lands on (its first leaf moving right or down, else its last).
std::optional<WindowId> floating_layout_focus_target(const FloatingLayoutSystem& system, LayoutId layout,
                                                     quarn_protocol::Direction direction);
std::optional<WindowId> entry_window(const TraditionalLayoutSystem& system, NodeId node,
                                     quarn_protocol::Direction direction);
std::optional<WindowId> entry_window(const BspLayoutSystem& system, NodeId node, quarn_protocol::Direction direction);

}  // namespace quarn_wm::layout
