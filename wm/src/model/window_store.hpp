#pragma once
// Every window the window manager knows, under its accessibility identity
// (WindowId) and its window-server number, linked both ways: its space,
// visibility, workspace assignment and rule-floating flag, the windows parked
// in native fullscreen (so they can return to their workspace), and the
// metadata carried over when a window comes back under a new WindowId.
// A record that no longer holds anything is dropped at once (pruning), so
// the maps only hold windows that matter. Reactor thread only; nothing here
// blocks or fails.
//
//   WindowStore store;
//   store.track_window_server_id(wsid, window);     // link both identities
//   store.assign_window_to_workspace(window, {workspace, space});
//   store.workspace_windows(space, workspace)        // sorted by (pid, idx)
//
// Callers read the maps directly; the workspace store may change
// rule_floating and rule_floating_state of an existing record, then calls
// prune_window_record.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "model/ids.hpp"
#include "model/window_info.hpp"
#include "sys/window_server.hpp"

namespace quarn_wm::model {

using sys::window_server::WindowServerInfo;

enum class RuleFloatingState : std::uint8_t { NotFloating, Floating, SuspendedForNativeFullscreen };
enum class WindowVisibility : std::uint8_t { Unset, Visible, Hidden, Minimized };

using WindowSet = std::set<WindowId, WindowIdLess>;

enum class FloatingFullscreenKind : std::uint8_t;  // model/floating.hpp

// How a window that covered its screen in its layout when it was minimised
// goes back into a layout: beside the window it followed there (or, when it
// was the first, before the one it preceded), covering the screen again.
struct LayoutReturn {
  FloatingFullscreenKind fullscreen;
  std::optional<WindowId> after, before;
};

// Where a minimised window was taken from: minimising ends its assignment
// and its floating, and restoring it puts both back.
struct MinimizedFrom {
  VirtualWorkspaceId workspace;
  bool floating = false;
  std::optional<CGRect> floating_frame;  // where a floating one comes back to
  // A floating one that covered its screen covers it again; floating_frame
  // is then the frame it had before, the one it goes back to from there.
  std::optional<FloatingFullscreenKind> fullscreen;
  // A tiled one, or one of a floating layout, that covered its screen there.
  std::optional<LayoutReturn> layout_return;
};

struct WindowRecord {
  std::optional<SpaceId> window_server_space;
  std::optional<RecordedWindowInfo> info;
  std::optional<WindowServerId> window_server_id;
  std::optional<WindowWorkspaceInfo> workspace;
  bool rule_floating = false;
  RuleFloatingState rule_floating_state = RuleFloatingState::NotFloating;
  WindowVisibility visibility = WindowVisibility::Unset;
  std::optional<MinimizedFrom> minimized_from;
  // Restored, until it is put into a layout again.
  std::optional<LayoutReturn> layout_return;
};

// A native-fullscreen move seen before the window had a WindowId.
struct PendingNativeFullscreen {
  std::optional<SpaceId> previous_space;
  SpaceId fullscreen_space;
  std::int32_t pid = 0;
  bool in_native_fullscreen = false;
  bool operator==(const PendingNativeFullscreen&) const = default;
};

struct WindowServerRecord {
  std::optional<SpaceId> space;
  std::optional<WindowServerInfo> info;
  std::optional<PendingNativeFullscreen> pending_native_fullscreen;
  std::optional<WindowId> tracked_window;
  bool visible = false;
  bool appeared = false;
};

struct NativeFullscreenRecord {
  std::optional<SpaceId> previous_space;
  std::optional<WindowServerId> window_server_id;
  WindowId key;     // the identity it is filed under (the window's when first parked)
  WindowId window;  // the window's current identity
  std::optional<WindowWorkspaceInfo> workspace;
  SpaceId fullscreen_space;
  bool in_native_fullscreen = false;
  bool operator==(const NativeFullscreenRecord&) const = default;
};

struct WindowStore {
  std::map<WindowId, WindowRecord, WindowIdLess> windows;
  std::map<std::int32_t, WindowSet> windows_by_pid;
  std::map<WindowServerId, WindowServerRecord> window_server_records;
  std::map<WindowWorkspaceInfo, WindowSet> windows_by_workspace;
  std::map<WindowId, NativeFullscreenRecord, WindowIdLess> native_fullscreen;
  std::map<WindowId, WindowId, WindowIdLess> native_fullscreen_by_window;
  std::map<WindowServerId, WindowId> native_fullscreen_by_window_server_id;

  void prune_window_record(WindowId window);
  bool contains_window(WindowId window) const;
  WindowServerRecord& window_server_record_mut(WindowServerId id);
  std::optional<WindowId> tracked_window_id(WindowServerId id) const;
  std::optional<WindowServerInfo> get_window_server_info(WindowServerId id) const;
  std::vector<WindowId> workspace_windows(SpaceId space, VirtualWorkspaceId workspace) const;
  // The same read in place; null for a workspace without windows.
  const WindowSet* workspace_window_set(SpaceId space, VirtualWorkspaceId workspace) const;
  std::vector<VirtualWorkspaceId> workspaces_for_window(WindowId window) const;

  void set_visibility(WindowId window, WindowVisibility visibility);
  // True when the window was not visible before.
  bool mark_window_visible(WindowServerId id);
  // True when the window was visible before; false (and nothing made) without a record.
  bool mark_window_hidden(WindowServerId id);
  void clear_visible_windows();
  void set_window_server_space(WindowServerId id, std::optional<SpaceId> space);

  // Links both identities, undoing their earlier links; the previously tracked window.
  std::optional<WindowId> track_window_server_id(WindowServerId id, WindowId window);
  std::optional<WindowId> remove_window_server_state(WindowServerId id);

  std::optional<WindowWorkspaceInfo> assign_window_to_workspace(WindowId window, WindowWorkspaceInfo info);
  std::optional<WindowWorkspaceInfo> remove_window_assignment(WindowId window);
  // The old rule_floating.
  bool replace_rule_floating(WindowId window, bool floating);
  void remove_window(WindowId window);
  void remove_windows_for_app(std::int32_t pid);
  bool has_pending_window_for_pid(std::int32_t pid) const;

  NativeFullscreenRecord suspend_window_to_native_fullscreen(WindowId window, std::optional<WindowServerId> id,
                                                             std::optional<SpaceId> previous_space,
                                                             SpaceId fullscreen_space, bool in_native_fullscreen);
  std::optional<NativeFullscreenRecord> restore_window_from_native_fullscreen(WindowId window);
  std::optional<NativeFullscreenRecord> restore_window_from_native_fullscreen_by_window_server_id(
      WindowServerId id);
  std::optional<NativeFullscreenRecord> native_fullscreen_record_for_window_server_id(WindowServerId id) const;
  std::optional<SpaceId> current_window_server_space_for_window(WindowId window) const;

  void transfer_persistent_window_metadata(WindowId old_window, WindowId new_window);
  // Also renumbers the spaces that native-fullscreen records return to.
  void remap_space(SpaceId old_space, SpaceId new_space);
  // A workspace that is gone is no longer one to return to from native fullscreen.
  void forget_native_fullscreen_workspace(VirtualWorkspaceId workspace);

 private:
  WindowRecord& record_mut(WindowId window);
  void join_pid(WindowId window);
  void leave_pid(WindowId window);
  void leave_workspace_set(WindowId window, const WindowWorkspaceInfo& info);
  void prune_window_server_record(WindowServerId id);
  std::optional<WindowId> native_fullscreen_key(WindowId window) const;
  void unindex_native_fullscreen(const NativeFullscreenRecord& record);
  void file_native_fullscreen(NativeFullscreenRecord record);
};

}  // namespace quarn_wm::model
