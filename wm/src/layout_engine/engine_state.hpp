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
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/layout_settings.hpp"
#include "common/virtual_workspace_settings.hpp"
#include "layout_engine/constraints.hpp"
#include "layout_engine/layout_system_kind.hpp"
#include "model/app_rules.hpp"
#include "model/floating.hpp"
#include "model/ids.hpp"
#include "model/window_store.hpp"
#include "model/workspace_store.hpp"

namespace quarn_protocol {
struct QuarnEvent;
}

namespace quarn_wm::layout {

using model::SpaceId;
using model::VirtualWorkspaceId;
using model::WindowStore;

inline constexpr const char* kEngineLogTarget = "quarn_wm::layout_engine";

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
  void ensure_active_layout(SpaceId space, VirtualWorkspaceId workspace, LayoutSystemKind& system,
                            velmora::platform::Size display_size);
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

// What a loaded layout file still expects to re-identify.
struct RestoreState {
  std::optional<SpaceId> saved_active_space;
  std::map<WindowId, WindowFingerprint, WindowIdLess> persisted_windows;
  std::set<WindowId, WindowIdLess> pending_restore_windows;
};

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

  void set_layout_settings(const LayoutSettings& settings);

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

  void store_floating_position(SpaceId space, VirtualWorkspaceId workspace, WindowId window, const CGRect& frame);
  void store_floating_window_positions(SpaceId space, const std::vector<std::pair<WindowId, CGRect>>& frames);
  // Remembers where a floating window is; a parked or unknown frame becomes
  // one centred on the screen (the recorded size, else 500 × 500).
  void remember_floating_frame(std::unordered_map<WindowId, CGRect>& known_frames, SpaceId space,
                               VirtualWorkspaceId workspace, WindowId window, std::optional<CGRect> frame,
                               bool only_if_absent, const CGRect& screen, std::span<const CGRect> screens,
                               const WindowStore& windows);
};

}  // namespace quarn_wm::layout
