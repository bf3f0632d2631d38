#include "ui/mission_control/geometry.hpp"

#include <algorithm>
#include <cmath>

namespace quarn_wm::ui::mission_control {

namespace mission_control_geometry {

constexpr double kContentInset = 48;
constexpr double kTileGap = 20;
constexpr double kSpreadGap = 48;
constexpr double kSpreadRoomInset = 32;
constexpr double kMinWindowSide = 2;
constexpr double kMiniatureInset = 3;
constexpr double kMiniatureFill = 0.75;
constexpr double kHairlineAbove = 3;

Rect frame_of(const WindowData& w) {
  return {w.frame.origin.x, w.frame.origin.y, w.frame.size.width, w.frame.size.height};
}

std::vector<Rect> spread(const std::vector<WindowData>& windows, Rect r) {
  const std::size_t n = windows.size();
  const double aspect = r.width / std::max(r.height, 1.0);
  const std::size_t columns =
      std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(std::sqrt(aspect * static_cast<double>(n)))));
  const std::size_t rows = (n + columns - 1) / columns;
  const double cols_d = static_cast<double>(columns), rows_d = static_cast<double>(rows);
  const double cell_w = (r.width - kSpreadGap * (cols_d + 1)) / cols_d;
  const double cell_h = (r.height - kSpreadGap * (rows_d + 1)) / rows_d;
  const double room_w = std::max(cell_w - kSpreadRoomInset, kMinWindowSide);
  const double room_h = std::max(cell_h - kSpreadRoomInset, kMinWindowSide);
  const std::size_t in_last_row = n - (rows - 1) * columns;
  std::vector<Rect> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t row = i / columns, column = i % columns;
    const Rect f = frame_of(windows[i]);
    const double scale = std::min({room_w / std::max(f.width, 1.0), room_h / std::max(f.height, 1.0), 1.0});
    const double w = std::max(f.width * scale, kMinWindowSide), h = std::max(f.height * scale, kMinWindowSide);
    const double shift = row == rows - 1 && in_last_row < columns
                             ? (cell_w + kSpreadGap) * static_cast<double>(columns - in_last_row) * 0.5
                             : 0.0;
    out.push_back({r.x + kSpreadGap + shift + (cell_w + kSpreadGap) * static_cast<double>(column) + (cell_w - w) / 2,
                   r.y + kSpreadGap + (cell_h + kSpreadGap) * static_cast<double>(row) + (cell_h - h) / 2, w, h});
  }
  return out;
}

// Moves in by half a point and shrinks by one on an axis longer than 3
// points, so neighbouring miniatures keep a hairline between them.
void hairline(double& at, double& length) {
  if (length > kHairlineAbove) {
    at += 0.5;
    length -= 1;
  }
}

std::vector<Rect> miniatures(const std::vector<WindowData>& windows, Rect t) {
  double min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
  for (const WindowData& w : windows) {
    const Rect f = frame_of(w);
    min_x = std::min(min_x, f.x);
    min_y = std::min(min_y, f.y);
    max_x = std::max(max_x, f.x + f.width);
    max_y = std::max(max_y, f.y + f.height);
  }
  const double box_w = std::max(max_x - min_x, 1.0), box_h = std::max(max_y - min_y, 1.0);
  const double avail_w = std::max(t.width - 2 * kMiniatureInset, 1.0);
  const double avail_h = std::max(t.height - 2 * kMiniatureInset, 1.0);
  const double s = std::min(std::min(avail_w / box_w, avail_h / box_h) * kMiniatureFill, 1.0);
  const double inner_x = t.x + kMiniatureInset + (avail_w - box_w * s) / 2;
  const double inner_y = t.y + kMiniatureInset + (avail_h - box_h * s) / 2;
  std::vector<Rect> out;
  out.reserve(windows.size());
  for (const WindowData& w : windows) {
    const Rect f = frame_of(w);
    // Mirrored within the box: the window lowest on screen is drawn at the top.
    Rect m{inner_x + (f.x - min_x) * s, inner_y + (box_h - (f.y - min_y) - f.height) * s,
           std::max(f.width * s, kMinWindowSide), std::max(f.height * s, kMinWindowSide)};
    hairline(m.x, m.width);
    hairline(m.y, m.height);
    out.push_back(m);
  }
  return out;
}

}  // namespace mission_control_geometry

Rect content_rect(double width, double height) {
  namespace g = mission_control_geometry;
  return {g::kContentInset, g::kContentInset, std::max(width - 2 * g::kContentInset, 0.0),
          std::max(height - 2 * g::kContentInset, 0.0)};
}

std::vector<std::pair<std::size_t, const WorkspaceData*>> non_empty_workspaces(const std::vector<WorkspaceData>& list) {
  std::vector<std::pair<std::size_t, const WorkspaceData*>> out;
  for (std::size_t i = 0; i < list.size(); ++i)
    if (!list[i].windows.empty()) out.emplace_back(i, &list[i]);
  return out;
}

std::vector<Rect> tile_grid(Rect content, std::size_t count) {
  namespace g = mission_control_geometry;
  std::vector<Rect> out;
  if (count == 0) return out;
  const std::size_t columns = std::max<std::size_t>(count - count / 2, 1);
  const std::size_t rows = columns < count ? 2 : 1;
  const double cols_d = static_cast<double>(columns), rows_d = static_cast<double>(rows);
  const double w = (content.width - g::kTileGap * (cols_d + 1)) / cols_d;
  const double h = (content.height - g::kTileGap * (rows_d + 1)) / rows_d;
  out.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t column = rows == 2 ? k / 2 : k, row = rows == 2 ? k % 2 : 0;
    out.push_back({content.x + g::kTileGap + (w + g::kTileGap) * static_cast<double>(column),
                   content.y + g::kTileGap + (h + g::kTileGap) * static_cast<double>(row), w, h});
  }
  return out;
}

std::optional<std::vector<Rect>> layout_windows(const std::vector<WindowData>& windows, Rect area, LayoutMode mode) {
  if (windows.empty()) return std::nullopt;
  return mode == LayoutMode::Spread ? mission_control_geometry::spread(windows, area)
                                    : mission_control_geometry::miniatures(windows, area);
}

bool rect_contains(const Rect& r, Point p) {
  return p.x >= r.x && p.x <= r.x + r.width && p.y >= r.y && p.y <= r.y + r.height;
}

std::optional<std::size_t> window_at_point(const std::vector<WindowData>& windows, Rect content, Point p) {
  if (!rect_contains(content, p)) return std::nullopt;
  auto rects = layout_windows(windows, content, LayoutMode::Spread);
  if (!rects) return std::nullopt;
  for (std::size_t i = rects->size(); i-- > 0;)
    if (rect_contains((*rects)[i], p)) return i;
  return std::nullopt;
}

std::optional<WorkspaceHit> workspace_at_point(const std::vector<WorkspaceData>& list, Rect content, Point p) {
  if (!rect_contains(content, p)) return std::nullopt;
  const auto tiles = non_empty_workspaces(list);
  const std::vector<Rect> grid = tile_grid(content, tiles.size());
  for (std::size_t k = 0; k < grid.size(); ++k)
    if (rect_contains(grid[k], p)) return WorkspaceHit{k, tiles[k].first};
  return std::nullopt;
}

std::size_t workspace_grid_step(std::size_t count, std::size_t current, GridDirection direction) {
  if (count == 0) return 0;
  const std::size_t n = count, i = std::min(current, n - 1);
  const std::size_t columns = std::max<std::size_t>((n + 1) / 2, 1);
  const bool back = direction == GridDirection::Left || direction == GridDirection::Up;
  if (columns >= n) return back ? (i + n - 1) % n : (i + 1) % n;
  if (direction == GridDirection::Up || direction == GridDirection::Down) {
    const std::size_t j = i ^ 1u;
    return j < n ? j : i;
  }
  const std::size_t row = i % 2, step = direction == GridDirection::Left ? columns - 1 : 1;
  std::size_t column = i / 2;
  for (std::size_t tries = 0; tries < columns; ++tries) {
    column = (column + step) % columns;
    if (2 * column + row < n) return 2 * column + row;
  }
  return i;
}

}  // namespace quarn_wm::ui::mission_control
