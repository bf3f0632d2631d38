#pragma once
// The engine's floating windows: which windows float, on which spaces each
// is shown now (per owning process), which cover their screen, the one
// focused last; and the frames floating windows had per (space, workspace,
// window), so a floating window comes back where it was when its workspace
// is shown again.
//
//   FloatingManager floating;
//   floating.add_floating(w);  floating.add_active(space, w.pid, w);
//   FloatingPositionStore positions;
//   positions.insert(space, workspace, w, frame);
//   positions.workspace_positions(space, workspace)   // sorted by (pid, idx)
#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "model/ids.hpp"
#include "model/window_store.hpp"

namespace quarn_wm::model {

enum class FloatingFullscreenKind : std::uint8_t { fullscreen, within_gaps };

struct FloatingManager {
  WindowSet floating_windows;                 // saved
  std::optional<WindowId> last_floating_focus;  // saved
  std::map<SpaceId, std::map<std::int32_t, WindowSet>> active_floating_windows;
  std::map<WindowId, FloatingFullscreenKind, WindowIdLess> floating_fullscreen;

  bool is_floating(WindowId window) const { return floating_windows.contains(window); }
  void add_floating(WindowId window) { floating_windows.insert(window); }
  void remove_floating(WindowId window);
  std::vector<WindowId> floating_window_list() const { return {floating_windows.begin(), floating_windows.end()}; }
  void add_active(SpaceId space, std::int32_t pid, WindowId window);
  void remove_active(WindowId window);
  std::vector<WindowId> active_floating_windows_in(SpaceId space) const;
  // Every window of the process leaves every set.
  void remove_all_for_pid(std::int32_t pid);
};

struct FloatingPositionKey {
  SpaceId space;
  VirtualWorkspaceId workspace;
  WindowId window;
  bool operator==(const FloatingPositionKey&) const = default;
  bool operator<(const FloatingPositionKey& o) const {
    if (space != o.space) return space < o.space;
    if (workspace != o.workspace) return workspace < o.workspace;
    return WindowIdLess{}(window, o.window);
  }
};

struct FloatingPositionStore {
  std::map<FloatingPositionKey, CGRect> positions;

  void insert(SpaceId space, VirtualWorkspaceId workspace, WindowId window, const CGRect& frame);
  void store_if_absent(SpaceId space, VirtualWorkspaceId workspace, WindowId window, const CGRect& frame);
  std::vector<std::pair<WindowId, CGRect>> workspace_positions(SpaceId space, VirtualWorkspaceId workspace) const;
  // The new space's positions are lost; the old space's take its number.
  void remap_space(SpaceId old_space, SpaceId new_space);
  // Only the old window's positions survive, under the new window.
  void transfer_window_identity(WindowId old_window, WindowId new_window);
  // Every position of the window, or of the process's windows.
  void remove_window(WindowId window);
  void remove_windows_for_pid(std::int32_t pid);
};

}  // namespace quarn_wm::model
