#include "actor/stack_line/stack_line.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_set>

#include "layout_engine/geometry.hpp"
#include "platform/ui/overlay_server.hpp"
#include "platform/ui/event.hpp"
#include "sys/skylight.hpp"
#include "velmora/log.hpp"

#include <fmt/format.h>

namespace quarn_wm::actor::stack_line {

namespace stack_line_actor {

constexpr const char* kTarget = "quarn_wm::actor::stack_line";
constexpr const char* kDisabledAtStart = "stack line disabled at start; will listen for config changes";
constexpr const char* kClearInactiveFailed = "failed to clear stack line indicator for inactive space";
constexpr const char* kClearFailed = "failed to clear stack line indicator";
constexpr const char* kFrameFailed = "failed to set stack line indicator frame";
constexpr const char* kUpdateFailed = "failed to update stack line indicator";
constexpr const char* kCreateFailed = "failed to create stack line indicator window";
constexpr const char* kInitFailed = "failed to initialize stack line indicator";
constexpr const char* kVisibilityFailed = "failed to set stack line indicator visibility";
constexpr const char* kClearOnConfigFailed = "failed to clear stack line indicator during config update";
constexpr const char* kUpdateOnConfigFailed = "failed to update stack line indicator with new config";
constexpr const char* kUnexpectedKind = "Unexpected container kind for group";
constexpr const char* kPositioned = "Positioned indicator";
constexpr const char* kConverterUpdated = "Updated coordinate converter for group indicators";
constexpr const char* kConfigUpdated = "Updated stack line configuration";
constexpr const char* kClickDetected = "Detected click on stack line indicator segment";
constexpr const char* kHandCursor = "Set pointing hand cursor over indicator";
constexpr const char* kArrowCursor = "Reset to arrow cursor";
constexpr const char* kHovered = "Hovered over stack line indicator segment";
constexpr const char* kNotFound = "Group indicator activated but not found in map";
constexpr const char* kInvalidSegment = "Group indicator activated with invalid segment index";
constexpr const char* kFocusing = "Group indicator activated - focusing window";
constexpr int kOrderBelow = -1, kOrderOut = 0;

using ui::stack_line::CgsError;

// Halves away from zero, as the signatures compare frames.
int64_t half_points(double v) { return static_cast<int64_t>(std::llround(v * 2)); }

bool is_stack(quarn_protocol::LayoutKind k) {
  return k == quarn_protocol::LayoutKind::horizontal_stack || k == quarn_protocol::LayoutKind::vertical_stack;
}

void warn(const char* message, const CgsError& e) { velmora::log::warn(kTarget, message, {{"error", e.debug_text()}}); }

std::string node_text(NodeId n) { return layout::debug_text(n); }

IndicatorGroup indicator_group(const layout::GroupContainerInfo& g) {
  return {g.windows, g.total_count, g.selected_index, g.container_kind == quarn_protocol::LayoutKind::vertical_stack};
}

}  // namespace stack_line_actor

GroupSignature GroupSignature::of(const ui::stack_line::GroupInfo& info) {
  namespace s = stack_line_actor;
  const layout::GroupContainerInfo& g = info.group;
  return {g.windows,
          g.node,
          s::half_points(g.frame.x),
          s::half_points(g.frame.y),
          s::half_points(g.frame.width),
          s::half_points(g.frame.height),
          g.total_count,
          g.selected_index,
          g.container_kind};
}

ui::stack_line::CGRect indicator_rect(const layout::GroupContainerInfo& g, double t, double s) {
  const auto& f = g.frame;
  const bool vertical = g.container_kind == quarn_protocol::LayoutKind::vertical_stack;
  // No thicker than the band the stack keeps free for it; a thickness cut
  // down to that band is also kept from making the line (at least twice as
  // long as thick) reach past the stack's end.
  const double band = layout::within_room(t, vertical ? f.width : f.height);
  if (band < t) t = std::fmax(std::fmin(band, (vertical ? f.height : f.width) / 2), 0.0);
  if (vertical) return {f.x - s, f.y, t, std::max(f.height, 2 * t)};
  return {f.x, f.y - s, std::max(f.width, 2 * t), t};
}

StackLine::StackLine(quarn_wm::config::Config config, velmora::Sender<reactor::Event> reactor_tx,
                     ui::stack_line::SharedHitRects hit_rects)
    : config_(std::move(config)), reactor_tx_(std::move(reactor_tx)), hit_rects_(std::move(hit_rects)) {
  if (!enabled()) velmora::log::debug(stack_line_actor::kTarget, stack_line_actor::kDisabledAtStart);
}

GroupIndicatorConfig StackLine::indicator_config() const {
  return GroupIndicatorConfig::from(config_.settings.ui.stack_line);
}

void StackLine::handle_event(Event event) {
  namespace s = stack_line_actor;
  std::visit(
      [&](auto&& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, ui::stack_line::GroupsUpdated>) {
          if (!enabled()) return;  // dropped whole: nothing cached, nothing published
          on_groups(std::move(e));
        } else if constexpr (std::is_same_v<T, ui::stack_line::SpaceStateUpdated>) {
          velmora::log::debug(s::kTarget, s::kConverterUpdated, {{"converter", e.converter.debug_text()}});
        } else if constexpr (std::is_same_v<T, ui::stack_line::ConfigUpdated>) {
          on_config(std::move(e.config));
        } else if constexpr (std::is_same_v<T, ui::stack_line::IndicatorClicked>) {
          on_mouse_down(e.point);
        } else if constexpr (std::is_same_v<T, ui::stack_line::IndicatorHover>) {
          on_mouse_moved(e.point, e.inside);
        }
      },
      event);
}

void StackLine::on_groups(ui::stack_line::GroupsUpdated update) {
  namespace s = stack_line_actor;
  const std::set<SpaceId> active(update.active_space_ids.begin(), update.active_space_ids.end());
  for (auto it = indicators_.begin(); it != indicators_.end();) {
    if (it->second.space && active.count(*it->second.space)) {
      ++it;
      continue;
    }
    if (auto cleared = it->second.clear(); !cleared) s::warn(s::kClearInactiveFailed, cleared.error());
    it = indicators_.erase(it);
  }
  std::erase_if(group_cache_, [&](const auto& entry) { return !active.count(entry.first); });

  std::vector<GroupSignature> signatures;
  signatures.reserve(update.groups.size());
  for (const auto& g : update.groups) signatures.push_back(GroupSignature::of(g));
  auto cached = group_cache_.find(update.space_id);
  const bool changed = cached == group_cache_.end() || cached->second != signatures;
  group_cache_[update.space_id] = std::move(signatures);

  if (changed) {
    std::unordered_set<NodeId> nodes;
    for (const auto& g : update.groups) nodes.insert(g.group.node);
    for (auto it = indicators_.begin(); it != indicators_.end();) {
      if (it->second.space != update.space_id || nodes.count(it->first)) {
        ++it;
        continue;
      }
      if (auto cleared = it->second.clear(); !cleared) s::warn(s::kClearFailed, cleared.error());
      it = indicators_.erase(it);
    }
    const GroupIndicatorConfig look = indicator_config();
    // The line's fields are made only when it is written.
    const bool positioned_logged = velmora::log::enabled(velmora::log::Level::Debug, s::kTarget);
    for (const auto& info : update.groups) {
      const layout::GroupContainerInfo& g = info.group;
      if (!s::is_stack(g.container_kind)) {
        velmora::log::warn(s::kTarget, s::kUnexpectedKind,
                           {{"kind", std::string(quarn_protocol::EnumNames<quarn_protocol::LayoutKind>::camel[static_cast<std::size_t>(g.container_kind)])}});
        continue;
      }
      const auto rect = indicator_rect(g, look.thickness, look.spacing);
      if (auto found = indicators_.find(g.node); found != indicators_.end()) {
        GroupIndicatorWindow& indicator = found->second;
        if (auto moved = indicator.set_frame(rect); !moved) s::warn(s::kFrameFailed, moved.error());
        indicator.space = info.space_id;
        if (auto drawn = indicator.update(look, s::indicator_group(g)); !drawn) s::warn(s::kUpdateFailed, drawn.error());
      } else {
        auto made = GroupIndicatorWindow::create(rect, look);
        if (!made) {
          s::warn(s::kCreateFailed, made.error());
          continue;
        }
        made->space = info.space_id;
        if (auto drawn = made->update(look, s::indicator_group(g)); !drawn) s::warn(s::kInitFailed, drawn.error());
        indicators_.emplace(g.node, std::move(*made));
      }
      if (positioned_logged)
        velmora::log::debug(s::kTarget, s::kPositioned,
                            {{"node", s::node_text(g.node)},
                             {"rect", fmt::format("({}, {}, {}, {})", rect.x, rect.y, rect.width, rect.height)}});
    }
  }

  // Visibility: hidden while the space's active workspace shows a fullscreen window.
  const bool visible = !update.active_workspace_for_space_has_fullscreen;
  const uint32_t cid = sys::skylight::main_connection_id();
  for (auto& [node, indicator] : indicators_) {
    if (indicator.space != update.space_id) continue;
    indicator.visible = visible;
    const int32_t status = velmora::ui::overlay_server::orderWindow(
        cid, indicator.window_id(), visible ? s::kOrderBelow : s::kOrderOut, 0);
    if (status != 0) s::warn(s::kVisibilityFailed, s::CgsError{s::CgsError::Variant::Level, status});
  }
  publish_hit_rects();
}

void StackLine::on_config(quarn_wm::config::Config config) {
  namespace s = stack_line_actor;
  const bool was_enabled = enabled();
  config_ = std::move(config);
  hovered_.reset();
  if (was_enabled && !enabled()) {
    for (auto& [node, indicator] : indicators_)
      if (auto cleared = indicator.clear(); !cleared) s::warn(s::kClearOnConfigFailed, cleared.error());
    indicators_.clear();
    group_cache_.clear();
  }
  if (enabled()) {
    const GroupIndicatorConfig look = indicator_config();
    for (auto& [node, indicator] : indicators_) {
      if (!indicator.group()) continue;
      IndicatorGroup group = *indicator.group();
      if (auto drawn = indicator.update(look, std::move(group)); !drawn) s::warn(s::kUpdateOnConfigFailed, drawn.error());
    }
  }
  velmora::log::debug(s::kTarget, s::kConfigUpdated);
  publish_hit_rects();
}

std::optional<std::pair<NodeId, std::size_t>> StackLine::hit_test(ui::Point p) const {
  for (const auto& [node, indicator] : indicators_) {
    if (!indicator.visible || !indicator.group() || indicator.group()->total_count == 0) continue;
    const auto f = indicator.frame();
    if (!(f.x <= p.x && p.x < f.x + f.width && f.y <= p.y && p.y < f.y + f.height)) continue;
    const double n = static_cast<double>(indicator.group()->total_count);
    const double dx = p.x - f.x, dy = p.y - f.y;
    const double at = indicator.group()->vertical ? std::floor((f.height - dy) / (f.height / n))
                                                  : std::floor(dx / (f.width / n));
    if (at >= 0 && at < n) return std::pair{node, static_cast<std::size_t>(at)};
  }
  return std::nullopt;
}

void StackLine::on_mouse_down(ui::Point point) {
  if (!enabled() || indicators_.empty()) return;
  if (auto hit = hit_test(point)) {
    velmora::log::debug(stack_line_actor::kTarget, stack_line_actor::kClickDetected,
                        {{"node", stack_line_actor::node_text(hit->first)}, {"segment", std::to_string(hit->second)}});
    handle_indicator_activated(hit->first, hit->second);
  }
}

void StackLine::on_mouse_moved(ui::Point point, bool hits_indicator) {
  namespace s = stack_line_actor;
  const bool over = hits_indicator && enabled();
  if (over != pointer_shown_) {
    pointer_shown_ = over;
    if (over) {
      velmora::ui::Cursor::pointingHand().set();
      velmora::log::trace(s::kTarget, s::kHandCursor);
    } else {
      velmora::ui::Cursor::arrow().set();
      velmora::log::trace(s::kTarget, s::kArrowCursor);
    }
  }
  if (config_.settings.ui.stack_line.hover == quarn_wm::config::StackLineHoverMode::Click && over && !indicators_.empty()) {
    auto hit = hit_test(point);
    if (!hit) {
      hovered_.reset();
      return;
    }
    if (hit == hovered_) return;
    hovered_ = hit;
    velmora::log::debug(s::kTarget, s::kHovered, {{"node", s::node_text(hit->first)}, {"segment", std::to_string(hit->second)}});
    handle_indicator_activated(hit->first, hit->second);
    return;
  }
  hovered_.reset();
}

void StackLine::handle_indicator_activated(NodeId node, std::size_t segment) {
  namespace s = stack_line_actor;
  auto found = indicators_.find(node);
  if (found == indicators_.end()) {
    velmora::log::debug(s::kTarget, s::kNotFound, {{"node", s::node_text(node)}});
    return;
  }
  const auto& group = found->second.group();
  if (!group || segment >= group->window_ids.size()) {
    velmora::log::debug(s::kTarget, s::kInvalidSegment, {{"node", s::node_text(node)}, {"segment", std::to_string(segment)}});
    return;
  }
  velmora::log::debug(s::kTarget, s::kFocusing, {{"node", s::node_text(node)}, {"segment", std::to_string(segment)}});
  quarn_protocol::ReactorCommand focus{quarn_protocol::ReactorCommand::FocusWindow{group->window_ids[segment], std::nullopt}};
  // The reactor gone: nobody to focus for.
  (void)reactor_tx_.send(reactor::Event::Command{quarn_protocol::Command{std::move(focus)}});
}

void StackLine::publish_hit_rects() {
  ui::stack_line::IndicatorSnapshot::List rects;
  if (enabled())
    for (const auto& [node, indicator] : indicators_)
      if (indicator.visible) rects.push_back(indicator.frame());
  hit_rects_->store(std::move(rects));
}

}  // namespace quarn_wm::actor::stack_line
