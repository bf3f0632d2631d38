#pragma once
// One stack-line indicator: a borderless, shadowless window of its own beside
// a stack container, showing a rounded track divided into one segment per
// window of the stack, the selected segment raised on top. Its layer tree is
// rebuilt in the process and drawn into the window after every change.
//
//   auto made = GroupIndicatorWindow::create(rect, config);   // ordered out, empty
//   if (made) made->update(config, group);                     // drawn, ordered in
//   made->clear();                                             // blank, ordered out
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

#include "common/config_settings.hpp"
#include "platform/ui/layer.hpp"
#include "platform/ui/overlay_server.hpp"
#include "quarn_protocol/identifiers.hpp"
#include "sys/cgs_window.hpp"
#include "sys/screen.hpp"

namespace quarn_wm::ui::stack_line {

using sys::cgs_window::CGRect;
using sys::cgs_window::CgsError;
using sys::cgs_window::CgsWindow;

// How indicators look, from the stack-line settings.
struct GroupIndicatorConfig {
  config::Color selected_color{0.0, 0.5, 1.0, 1.0};
  config::Color unselected_color{0.8, 0.8, 0.8, 1.0};
  config::Color border_color{0.6, 0.6, 0.6, 1.0};
  double thickness = 20.0;
  double spacing = 1.0;
  // Carried, not read: a line always lies along the top or left edge.
  config::HorizontalPlacement horiz_placement = config::HorizontalPlacement::Top;
  config::VerticalPlacement vert_placement = config::VerticalPlacement::Left;
  bool operator==(const GroupIndicatorConfig&) const = default;

  static GroupIndicatorConfig from(const config::StackLineSettings& s);
};

// The group an indicator shows.
struct IndicatorGroup {
  std::vector<quarn_protocol::WindowId> window_ids;
  std::size_t total_count = 0;
  std::size_t selected_index = 0;
  bool vertical = false;
  bool operator==(const IndicatorGroup&) const = default;
};

class GroupIndicatorWindow {
 public:
  // The window for `frame` (window-server coordinates), not ordered in;
  // failures of its settings are logged, not returned.
  static std::expected<GroupIndicatorWindow, CgsError> create(CGRect frame, GroupIndicatorConfig config);
  GroupIndicatorWindow(GroupIndicatorWindow&&) noexcept = default;
  GroupIndicatorWindow& operator=(GroupIndicatorWindow&&) noexcept = default;

  // Moves and reshapes the window; nothing is redrawn.
  std::expected<void, CgsError> set_frame(CGRect frame);
  // Rebuilds the layers for the group, draws them and orders the window in.
  std::expected<void, CgsError> update(GroupIndicatorConfig config, IndicatorGroup group);
  // Blanks the window, forgets the group and the space, orders it out.
  std::expected<void, CgsError> clear();

  CGRect frame() const { return frame_; }
  const std::optional<IndicatorGroup>& group() const { return group_; }
  const GroupIndicatorConfig& config() const { return config_; }
  std::optional<sys::screen::SpaceId> space;
  bool visible = false;
  uint32_t window_id() const { return window_.id(); }
  const velmora::ui::LayerRef& root() const { return root_; }

 private:
  GroupIndicatorWindow(CgsWindow window, velmora::ui::LayerRef root, CGRect frame, GroupIndicatorConfig config)
      : window_(std::move(window)), root_(std::move(root)), frame_(frame), config_(config) {}

  CgsWindow window_;
  velmora::ui::LayerRef root_;
  CGRect frame_;
  GroupIndicatorConfig config_;
  std::optional<IndicatorGroup> group_;
  std::vector<velmora::ui::LayerRef> separators_;
  velmora::ui::LayerRef background_;
  velmora::ui::LayerRef selected_;

  // What the layers were last drawn of (their picture depends on nothing
  // else) and the pixels that drawing left: the same again is put back.
  struct Drawing {
    GroupIndicatorConfig config;
    std::size_t total_count = 0, selected_index = 0;
    bool vertical = false;
    double width = 0, height = 0;
    bool operator==(const Drawing&) const = default;
  };
  std::optional<Drawing> drawn_of_;
  std::shared_ptr<const velmora::ui::overlay_server::BackingImage> drawn_;
};

}  // namespace quarn_wm::ui::stack_line
