#pragma once
// Where the mission-control view puts things: the content rectangle, the
// two-row grid of workspace tiles (All view), the spread of the current
// workspace's windows (Current view), the miniatures inside a tile, the hit
// tests of mouse input and the arrow-key step through the tiles. Drawing,
// capture sizing and input all call these, so what is drawn, captured and
// hit agree.
//
// Coordinates are points in the overlay's own space: origin at its top-left
// corner, y downward.
//
//   Rect content = content_rect(1440, 900);
//   auto tiles = tile_grid(content, non_empty_workspaces(list).size());
//   auto spread = layout_windows(windows, content, LayoutMode::Spread);
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "platform/desktop_types.hpp"
#include "quarn_protocol/response.hpp"

namespace quarn_wm::ui::mission_control {

using Rect = velmora::platform::Rect;
using Point = velmora::platform::Point;
using quarn_protocol::WindowData;
using quarn_protocol::WorkspaceData;

enum class LayoutMode { Spread, Miniature };
enum class GridDirection { Left, Right, Up, Down };

// (48, 48, max(W − 96, 0), max(H − 96, 0)).
Rect content_rect(double width, double height);

// The workspaces that get a tile: (position in the full list, workspace)
// for each with windows, in list order. Positions among them are tile numbers.
std::vector<std::pair<std::size_t, const WorkspaceData*>> non_empty_workspaces(const std::vector<WorkspaceData>& list);

// One rectangle per tile, tile 0 top-left, filled column by column. Sizes
// are not clamped: a small content rectangle gives negative ones.
std::vector<Rect> tile_grid(Rect content, std::size_t count);

// One rectangle per window, in input order; none for an empty list.
std::optional<std::vector<Rect>> layout_windows(const std::vector<WindowData>& windows, Rect area, LayoutMode mode);

// Inclusive on every edge.
bool rect_contains(const Rect& r, Point p);

// The tile number and workspace position under the point (All view).
struct WorkspaceHit {
  std::size_t tile = 0;
  std::size_t position = 0;
  bool operator==(const WorkspaceHit&) const = default;
};

// Current view: the index of the window under the point (tested from the
// last window to the first), none outside the content rectangle or on a miss.
std::optional<std::size_t> window_at_point(const std::vector<WindowData>& windows, Rect content, Point p);
// All view: the first tile (in tile order) that holds the point.
std::optional<WorkspaceHit> workspace_at_point(const std::vector<WorkspaceData>& list, Rect content, Point p);

// The arrow-key step from tile `current` among `count` tiles.
std::size_t workspace_grid_step(std::size_t count, std::size_t current, GridDirection direction);

}  // namespace quarn_wm::ui::mission_control
