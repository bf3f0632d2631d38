#include "ui/menu_bar/icon_layout.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace quarn_wm::ui::menu_bar {

namespace {

using config::ActiveWorkspaceLabel;
using config::MenuBarDisplayMode;
using config::WorkspaceDisplayStyle;
using velmora::ui::Rect;
using velmora::ui::TextLine;

bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

bool is_shown(const actor::reactor::RuntimeWorkspaceData& ws, const config::MenuBarSettings& s) {
  if (s.mode == MenuBarDisplayMode::Active) return ws.is_active;
  if (s.show_empty) return true;
  return ws.window_count != 0 || ws.is_active;
}

std::optional<std::string> label_of(const actor::reactor::RuntimeWorkspaceData& ws, const config::MenuBarSettings& s) {
  if (s.display_style == WorkspaceDisplayStyle::Layout) return std::nullopt;
  if (s.active_label == ActiveWorkspaceLabel::Name && !ws.name.empty()) return ws.name;
  return std::to_string(ws.index + 1);
}

struct Shown {
  const DisplayWorkspaces* display;
  const actor::reactor::RuntimeWorkspaceData* workspace;
};

std::vector<Shown> select(const std::vector<DisplayWorkspaces>& displays, const config::MenuBarSettings& s) {
  std::vector<Shown> out;
  for (const DisplayWorkspaces& d : displays)
    for (const auto& ws : d.workspaces)
      if (is_shown(ws, s)) out.push_back({&d, &ws});
  return out;
}

// The window tiles of a layout-style box whose left edge is x.
std::vector<Rect> window_tiles(const actor::reactor::RuntimeWorkspaceData& ws, double x, double height) {
  std::vector<Rect> out;
  if (ws.windows.empty()) return out;
  double min_x = ws.windows[0].frame.x, min_y = ws.windows[0].frame.y;
  double max_x = min_x + ws.windows[0].frame.width, max_y = min_y + ws.windows[0].frame.height;
  for (const auto& w : ws.windows) {
    min_x = std::min(min_x, w.frame.x);
    min_y = std::min(min_y, w.frame.y);
    max_x = std::max(max_x, w.frame.x + w.frame.width);
    max_y = std::max(max_y, w.frame.y + w.frame.height);
  }
  const double bw = std::max(max_x - min_x, 1.0), bh = std::max(max_y - min_y, 1.0);
  const double area_w = 15, area_h = std::max(height - 5, 1.0);
  const double s = std::min(area_w / bw, area_h / bh);
  const double left = x + 2.5 + (area_w - bw * s) / 2;
  const double bottom = 2.5 + (area_h - bh * s) / 2;
  for (auto it = ws.windows.rbegin(); it != ws.windows.rend(); ++it) {
    const model::CGRect& f = it->frame;
    double w = std::max(f.width * s, 2.0), h = std::max(f.height * s, 2.0);
    double tx = left + (f.x - min_x) * s;
    double ty = bottom + (bh - (f.y - min_y + f.height)) * s;
    if (w > 2.75) tx += 0.375, w -= 0.75;
    if (h > 2.75) ty += 0.375, h -= 0.75;
    out.push_back({tx, ty, w, h});
  }
  return out;
}

}  // namespace

bool IconCacheEntry::operator==(const IconCacheEntry& o) const {
  if (display_uuid != o.display_uuid || space != o.space || workspace_id != o.workspace_id || label != o.label ||
      style != o.style || is_active != o.is_active || window_count != o.window_count || frames.size() != o.frames.size())
    return false;
  for (size_t i = 0; i < frames.size(); ++i) {
    const auto &a = frames[i], &b = o.frames[i];
    if (!same_bits(a.x, b.x) || !same_bits(a.y, b.y) || !same_bits(a.width, b.width) ||
        !same_bits(a.height, b.height))
      return false;
  }
  return true;
}

velmora::ui::Font icon_label_font() { return velmora::ui::Font::system(11, velmora::ui::weight::medium); }
velmora::ui::Font icon_separator_font() { return velmora::ui::Font::boldSystem(13); }

std::vector<IconCacheEntry> shown_workspaces(const std::vector<DisplayWorkspaces>& displays,
                                             const config::MenuBarSettings& settings) {
  std::vector<IconCacheEntry> out;
  for (const Shown& s : select(displays, settings)) {
    IconCacheEntry e;
    e.display_uuid = s.display->display_uuid;
    e.space = s.display->space;
    e.workspace_id = s.workspace->id;
    e.label = label_of(*s.workspace, settings);
    e.style = settings.display_style;
    e.is_active = s.workspace->is_active;
    if (settings.display_style == WorkspaceDisplayStyle::Layout) {
      e.window_count = s.workspace->window_count;
      for (const auto& w : s.workspace->windows) e.frames.push_back(w.frame);
    }
    out.push_back(std::move(e));
  }
  return out;
}

IconViewState layout_icon(const std::vector<DisplayWorkspaces>& displays, const config::MenuBarSettings& settings) {
  const bool layout_style = settings.display_style == WorkspaceDisplayStyle::Layout;
  const double height = layout_style ? 15 : 16;
  IconViewState state;
  state.height = height;
  double x = 0;
  const Shown* previous = nullptr;
  std::vector<Shown> shown = select(displays, settings);
  for (const Shown& s : shown) {
    if (previous) {
      if (previous->display->display_uuid == s.display->display_uuid && previous->display->space == s.display->space) {
        x += layout_style ? 4 : 3;
      } else {
        if (!state.separator_line) state.separator_line = TextLine::make("|", icon_separator_font());
        const double w = state.separator_line ? state.separator_line->width() : 0;
        state.separator_positions.push_back(x + 3);
        x += w + 6;
      }
    }
    previous = &s;
    WorkspaceRenderData item;
    if (auto text = label_of(*s.workspace, settings)) item.label = TextLine::make(*text, icon_label_font());
    if (layout_style) {
      item.fill_alpha = s.workspace->is_active ? 1.0 : s.workspace->window_count == 0 ? 0.0 : 0.45;
      item.frame = {x + 0.5, 0.5, 19, height - 1};
      item.window_rects = window_tiles(*s.workspace, x, height);
      x += 20;
    } else {
      item.fill_alpha = s.workspace->is_active ? 1.0 : 0.0;
      double width = 16;
      if (item.label) width = std::max(std::ceil(item.label->width() * 2) / 2 + 6, 16.0);
      item.frame = {x, 0, width, height};
      x += width;
    }
    state.items.push_back(std::move(item));
  }
  state.width = x;
  return state;
}

}  // namespace quarn_wm::ui::menu_bar
