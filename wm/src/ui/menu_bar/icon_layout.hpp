#pragma once
// The status icon's picture as numbers: which workspaces are shown, what
// each box holds (window tiles in the layout style, a number or name in the
// label style), where the display separators go, and the cache entries that
// tell whether a new snapshot changes anything drawn. Text is measured with
// the toolkit's measurer, so tests fix the numbers with a fixed one.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/config_settings.hpp"
#include "platform/ui/geometry.hpp"
#include "platform/ui/text.hpp"
#include "ui/overlay_events.hpp"

namespace quarn_wm::ui::menu_bar {

// One box of the picture, in icon coordinates (points, origin lower left, y up).
struct WorkspaceRenderData {
  std::vector<velmora::ui::Rect> window_rects;
  velmora::ui::Rect frame;
  double fill_alpha = 0;
  std::optional<velmora::ui::TextLine> label;
};

struct IconViewState {
  std::vector<WorkspaceRenderData> items;
  std::vector<double> separator_positions;
  double width = 0, height = 0;
  std::optional<velmora::ui::TextLine> separator_line;
};

// What one shown workspace looks like; equal entries draw the same.
struct IconCacheEntry {
  std::string display_uuid;
  sys::screen::SpaceId space;
  std::string workspace_id;
  std::optional<std::string> label;
  config::WorkspaceDisplayStyle style = config::WorkspaceDisplayStyle::Layout;
  bool is_active = false;
  std::uint64_t window_count = 0;
  std::vector<model::CGRect> frames;  // layout style only, in the workspace's order
  // Frames compare bit for bit.
  bool operator==(const IconCacheEntry& o) const;
};

// The label style's text attributes: the system font, 11 points, medium.
velmora::ui::Font icon_label_font();
// The separator "|": the system font, 13 points, bold.
velmora::ui::Font icon_separator_font();

// The cache entries of the workspaces the settings show, displays in order.
std::vector<IconCacheEntry> shown_workspaces(const std::vector<DisplayWorkspaces>& displays,
                                             const config::MenuBarSettings& settings);
// The picture of those workspaces (not called for an empty list).
IconViewState layout_icon(const std::vector<DisplayWorkspaces>& displays, const config::MenuBarSettings& settings);

}  // namespace quarn_wm::ui::menu_bar
