#pragma once
// The stack line: one indicator window beside every stack container of the
// tree layout, a segment per window, the selected one highlighted. Clicking
// a segment (or, in the `click` hover mode, moving onto it) focuses that
// window. Fed by the reactor (groups after each layout, configuration), the
// controller (space state) and the input actor's event tap (mouse); runs on
// the main thread and publishes its visible indicators' rectangles for the tap.
//
//   StackLine line(config, reactor_tx, hit_rects);
//   line.handle_event(ui::stack_line::GroupsUpdated{...});   // one message at a time
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "actor/reactor/event.hpp"
#include "common/config.hpp"
#include "ui/overlay_events.hpp"
#include "ui/stack_line/group_indicator.hpp"
#include "ui/stack_line/hit_rects.hpp"
#include "velmora/channel.hpp"

namespace quarn_wm::actor::stack_line {

using Event = ui::stack_line::Event;
using layout::NodeId;
using sys::screen::SpaceId;
using ui::stack_line::GroupIndicatorConfig;
using ui::stack_line::GroupIndicatorWindow;
using ui::stack_line::IndicatorGroup;

// What change detection compares of one group: frames at half-point resolution.
struct GroupSignature {
  std::vector<quarn_protocol::WindowId> window_ids;
  NodeId node_id;
  int64_t x2 = 0, y2 = 0, width2 = 0, height2 = 0;
  std::size_t total_count = 0;
  std::size_t selected_index = 0;
  quarn_protocol::LayoutKind container_kind = quarn_protocol::LayoutKind::horizontal_stack;
  bool operator==(const GroupSignature&) const = default;

  static GroupSignature of(const ui::stack_line::GroupInfo& group);
};

// The indicator's rectangle beside a container (window-server coordinates).
ui::stack_line::CGRect indicator_rect(const layout::GroupContainerInfo& group, double thickness, double spacing);

class StackLine {
 public:
  StackLine(quarn_wm::config::Config config, velmora::Sender<reactor::Event> reactor_tx, ui::stack_line::SharedHitRects hit_rects);

  // Handles one inbox message completely.
  void handle_event(Event event);
  // Focuses the window of a segment.
  void handle_indicator_activated(NodeId node, std::size_t segment);
  // Replaces the shared rectangles with the visible indicators' frames.
  void publish_hit_rects();

  bool enabled() const { return config_.settings.ui.stack_line.enabled; }
  const std::unordered_map<NodeId, GroupIndicatorWindow>& indicators() const { return indicators_; }
  const std::map<SpaceId, std::vector<GroupSignature>>& group_cache() const { return group_cache_; }
  std::optional<std::pair<NodeId, std::size_t>> hovered_segment() const { return hovered_; }
  bool pointer_shown() const { return pointer_shown_; }

 private:
  void on_groups(ui::stack_line::GroupsUpdated update);
  void on_config(quarn_wm::config::Config config);
  void on_mouse_down(ui::Point point);
  void on_mouse_moved(ui::Point point, bool hits_indicator);
  // The (node, segment) under the point, if any.
  std::optional<std::pair<NodeId, std::size_t>> hit_test(ui::Point point) const;
  GroupIndicatorConfig indicator_config() const;

  quarn_wm::config::Config config_;
  std::unordered_map<NodeId, GroupIndicatorWindow> indicators_;
  std::map<SpaceId, std::vector<GroupSignature>> group_cache_;
  velmora::Sender<reactor::Event> reactor_tx_;
  ui::stack_line::SharedHitRects hit_rects_;
  std::optional<std::pair<NodeId, std::size_t>> hovered_;
  bool pointer_shown_ = false;
};

}  // namespace quarn_wm::actor::stack_line
