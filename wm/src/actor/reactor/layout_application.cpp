// Turning the layout engine's frames into frame requests: per screen the
// frames of its space, the stacked containers for the stack line and IPC,
// then either one batch per application (instant) or one animation per
// space. Rounding to whole points, the 0.1-point tolerance against the
// recorded frame and the check against the target still in flight keep the
// application threads quiet.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <unordered_map>

#include <fmt/format.h>

#include "actor/reactor/command_support.hpp"
#include "actor/reactor/reactor.hpp"
#include "actor/reactor/transaction_manager.hpp"
#include "layout_engine/systems/floating.hpp"
#include "model/hidden_window_placement.hpp"
#include "sys/low_power.hpp"
#include "velmora/log.hpp"

namespace quarn_wm::actor::reactor {

using model::VirtualWorkspaceId;

namespace {

constexpr const char* kLayoutUpdateFailed = "Layout update failed";
constexpr const char* kSkipDraggedInstant = "Skipping layout update for window currently being dragged";
constexpr const char* kSkipGoneInstant = "Skipping layout - window no longer exists";
constexpr const char* kSkipRedundantInstant = "Skipping redundant instant layout request";
constexpr const char* kInstantPositioning = "Instant workspace positioning";
constexpr const char* kSkipAppGone = "Skipping layout update for app - app no longer exists";
constexpr const char* kSkipDraggedAnimated = "Skipping animated layout update for window currently being dragged";
constexpr const char* kSkipGoneAnimated = "Skipping - window no longer exists";
constexpr const char* kSkipRedundantAnimated = "Skipping redundant layout request";
constexpr const char* kSkipAppGoneAnimated = "Skipping for window - app no longer exists";
constexpr const char* kAnimatingVisible = "Animating visible window";
constexpr const char* kDirectHidden = "Direct positioning hidden window";
constexpr const char* kGroupsUpdateFailed = "Failed to send groups update to stack_line: {}";
constexpr double kUnknownExtent = 500.0;
constexpr double kPullBack = 10.0;

using Frames = std::vector<std::pair<WindowId, CGRect>>;

std::string rect_text(const CGRect& r) {
  return "CGRect { origin: CGPoint { x: " + std::to_string(r.x) + ", y: " + std::to_string(r.y) +
         " }, size: CGSize { width: " + std::to_string(r.width) + ", height: " + std::to_string(r.height) + " } }";
}

std::string wid_text(WindowId w) { return quarn_protocol::debug_text(w); }

// The window stands at the target and no write to another frame is still on
// its way to it. The recorded frame can be a report older than the latest
// request (an inventory read before the application got to that request);
// skipping the target then would leave the window where that request puts it.
bool already_in_place(const model::WindowTxStore& tx_store, const model::RecordedWindowInfo& record,
                      const CGRect& target) {
  if (!frames_nearly_equal(target, record.frame)) return false;
  if (!record.info.sys_id) return true;
  const std::optional<model::TxRecord> tx = tx_store.get(*record.info.sys_id);
  return !tx || !tx->target || frames_nearly_equal(*tx->target, target);
}

// The result of one space's computation: one entry per window, in the
// order the windows first came. The engine's frames are taken as they come
// (its windows are distinct); the map by window is made only when something
// is put or looked up after them.
class SpaceFrames {
 public:
  // Before anything else was put.
  void take(Frames engine) { listed_ = std::move(engine); }
  std::unordered_map<WindowId, CGRect>& frames() {
    index();
    return frames_;
  }
  const std::vector<WindowId>& order() {
    index();
    return order_;
  }
  void put(WindowId w, const CGRect& r) {
    index();
    auto [it, added] = frames_.insert_or_assign(w, r);
    if (added) order_.push_back(w);
  }
  // After an engine call that may have written `frames` itself.
  void note(WindowId w) {
    index();
    if (std::find(order_.begin(), order_.end(), w) == order_.end()) order_.push_back(w);
  }
  Frames list() && {
    if (!indexed_) return std::move(listed_);
    Frames out;
    out.reserve(order_.size());
    for (WindowId w : order_) out.emplace_back(w, frames_.at(w));
    return out;
  }

 private:
  void index() {
    if (indexed_) return;
    indexed_ = true;
    frames_.reserve(listed_.size());
    order_.reserve(listed_.size());
    for (const auto& [w, r] : listed_) {
      frames_.emplace(w, r);
      order_.push_back(w);
    }
    listed_.clear();
  }

  Frames listed_;
  bool indexed_ = false;
  std::unordered_map<WindowId, CGRect> frames_;
  std::vector<WindowId> order_;
};

struct BatchEntry {
  WindowId window;
  CGRect target;
  model::RecordedWindowInfo* record;
  std::uint32_t order;  // among the space's frames
};

// std::round (halves away from zero, the sign of zero kept) without the
// library call it compiles to here: four per window and pass.
double round_half_away(double v) {
  constexpr double kIntegral = 4503599627370496.0;  // 2^52: from here on every double is whole
  const double a = std::fabs(v);
  if (!(a < kIntegral)) return v;  // whole already, infinite or NaN
  double whole = double(std::int64_t(a));
  if (a - whole >= 0.5) whole += 1.0;  // exact: a and whole are within one of each other
  return std::copysign(whole, v);
}

}  // namespace

CGRect whole_point_frame(const CGRect& r) {
  const double x = round_half_away(r.x), y = round_half_away(r.y);
  return {x, y, round_half_away(r.x + r.width) - x, round_half_away(r.y + r.height) - y};
}

// The stacked containers of the space a screen shows, as its active layout
// stands now: to the stack line (when it is on) and, with `to_ipc`, to IPC
// clients.
void Reactor::publish_stack_groups(const ScreenInfo& shown, bool to_ipc) {
  if (!shown.space) return;
  const SpaceId space = *shown.space;
  const auto& stack_line = config.settings.ui.stack_line;
  const auto& workspaces = layout_engine.virtual_workspace_manager;
  const std::optional<std::string> uuid =
      shown.display_uuid.empty() ? std::nullopt : std::optional<std::string>(shown.display_uuid);
  const GapSettings gaps = config.settings.layout.gaps.effective_for_display(uuid);
  // Asked only when something is sent.
  auto fullscreen = [&] {
    return current_active_space() == space && is_space_activated(space) &&
           layout_engine.active_workspace_for_space_has_fullscreen(space);
  };
  std::vector<layout::GroupContainerInfo> groups;
  const std::optional<VirtualWorkspaceId> active = workspaces.active_workspace(space);
  if (active) {
    if (auto layout = layout_engine.workspace_layouts.active(space, *active)) {
      layout::FrameInputs in;
      in.screen = shown.frame;
      in.constraints = &layout_engine.window_constraints;
      in.gaps = gaps;
      in.stack_line_horiz_bottom = stack_line.horiz_placement == config::HorizontalPlacement::Bottom;
      in.stack_line_vert_right = stack_line.vert_placement == config::VerticalPlacement::Right;
      in.stack_offset = layout_engine.layout_settings.stack.stack_offset;
      in.stack_line_thickness = stack_line.enabled ? stack_line.thickness : 0.0;
      // The traditional-family and floating systems give their groups with
      // vertical stacks already listed bottom-up; BSP and scrolling have none.
      if (auto computed = layout_engine.workspace_tree(*active).compute_frames(*layout, in)) groups = std::move(*computed);
    }
  }
  if (stack_line_tx && stack_line.enabled) {
    ui::stack_line::GroupsUpdated update;
    update.active_space_ids.assign(activated_spaces.begin(), activated_spaces.end());
    update.space_id = space;
    for (const auto& g : groups) update.groups.push_back({g, space});
    update.active_workspace_for_space_has_fullscreen = fullscreen();
    if (!stack_line_tx->send(std::move(update)))
      velmora::log::warn(kLogTarget, fmt::format(fmt::runtime(kGroupsUpdateFailed), "SendError { .. }"));
  }
  if (!to_ipc || !active || groups.empty()) return;
  quarn_protocol::QuarnEvent::StacksChanged event;
  event.workspace_id = {active->idx, active->version};
  if (auto idx = workspaces.active_workspace_idx(space)) event.workspace_index = *idx;
  const model::VirtualWorkspace* ws = workspaces.workspace(*active);
  event.workspace_name = ws && ws->space == space ? ws->name : "Workspace " + model::debug_text(*active);
  for (const auto& g : groups) {
    quarn_protocol::StackInfo info;
    info.container_kind = g.container_kind;
    info.total_count = g.total_count;
    info.selected_index = g.selected_index;
    for (WindowId w : g.windows) info.windows.push_back(wid_text(w));
    event.stacks.push_back(std::move(info));
  }
  event.active_workspace_has_fullscreen = fullscreen();
  event.space_id = {space.value};
  event.display_uuid = shown.display_uuid;
  ipc_events_tx.send_and_forget(quarn_protocol::QuarnEvent{std::move(event)});
}

bool Reactor::update_layout(bool skip_animation, bool workspace_switch_flag, std::optional<SpaceId> only_space) {
  velmora::Result<bool> changed = apply_layout(skip_animation, workspace_switch_flag, only_space);
  if (changed) return *changed;
  velmora::log::warn(kLogTarget, kLayoutUpdateFailed, {{"error", changed.error()}});
  return false;
}

velmora::Result<bool> Reactor::apply_layout(bool skip_animation, bool workspace_switch_flag,
                                            std::optional<SpaceId> only_space) {
  const bool any_known =
      std::any_of(window_store.windows.begin(), window_store.windows.end(), [](const auto& e) { return e.second.info.has_value(); });
  if (!any_known) return false;

  const std::vector<ScreenInfo>& screens = space_state.screens;
  const auto& stack_line = config.settings.ui.stack_line;
  const double reserve = stack_line.enabled ? stack_line.thickness : 0.0;
  const bool horiz_bottom = stack_line.horiz_placement == config::HorizontalPlacement::Bottom;
  const bool vert_right = stack_line.vert_placement == config::VerticalPlacement::Right;
  std::vector<CGRect> screen_frames;
  for (const ScreenInfo& s : screens) screen_frames.push_back(s.frame);
  const auto& workspaces = layout_engine.virtual_workspace_manager;

  std::size_t managed_screens = 0;
  for (const ScreenInfo& s : screens)
    if (s.space && is_space_activated(*s.space)) ++managed_screens;
  const bool multi = managed_screens > 1;

  // ---- frames per screen ----
  std::vector<std::pair<SpaceId, Frames>> layout_list;
  for (const ScreenInfo& screen : screens) {
    if (!screen.space || !is_space_activated(*screen.space)) continue;
    if (only_space && *screen.space != *only_space) continue;
    const SpaceId space = *screen.space;
    const std::optional<std::string> uuid =
        screen.display_uuid.empty() ? std::nullopt : std::optional<std::string>(screen.display_uuid);
    const GapSettings gaps = config.settings.layout.gaps.effective_for_display(uuid);
    layout_engine.update_space_display(space, uuid);

    SpaceFrames result;
    const std::optional<VirtualWorkspaceId> active = workspaces.active_workspace(space);
    if (active) {
      const std::optional<layout::LayoutId> layout = layout_engine.workspace_layouts.active(space, *active);
      if (layout) {
        layout::LayoutSystemKind& system = layout_engine.workspace_tree(*active);
        if (auto* floating = system.get<layout::FloatingLayoutSystem>()) {
          if (auto members = system.all_windows_in_layout(*layout)) {
            for (std::size_t i = 0; i < members->size(); ++i) {
              const WindowId w = (*members)[i];
              if (floating->frames.contains(w)) continue;
              std::optional<CGRect> current;
              if (auto it = window_store.windows.find(w); it != window_store.windows.end() && it->second.info &&
                                                          !model::WorkspaceStore::is_hidden_position_multi(
                                                              screen.frame, it->second.info->frame, screen_frames))
                current = it->second.info->frame;
              // A frame whose centre lies on another screen is that screen's
              // place, not one chosen on this one (a node move carries a
              // window across displays and leaves its frame behind): the
              // window keeps its size, centred here, as a window moved to a
              // display is.
              if (current) {
                const Point centre = frame_center(*current);
                if (!contains_inclusive(screen.frame, centre) && screen_at_point(centre))
                  current = fit_size_in_frame(screen.frame, current->width, current->height);
              }
              const layout::WindowLayoutConstraints* constraints = nullptr;
              if (auto c = layout_engine.window_constraints.find(w); c != layout_engine.window_constraints.end())
                constraints = &c->second;
              floating->frames[w] = floating->initial_frame(screen.frame, constraints ? *constraints : layout::WindowLayoutConstraints{},
                                                            current, i, members->size());
            }
          }
          // Only the windows a switch to floating carried over are fanned
          // out; every later window is placed where it asks to be.
          floating->spread_on_initialization = false;
        }
        // The tiled frames with the workspace's remembered floating frames over them.
        result.take(layout_engine.calculate_layout_for_workspace(window_store, space, *active, screen.frame, gaps,
                                                                 horiz_bottom, vert_right, reserve));
      } else {
        const model::WindowWorkspaceInfo here{*active, space};
        for (const auto& [w, r] : layout_engine.floating_positions.workspace_positions(space, *active)) {
          if (!layout_engine.floating.is_floating(w)) continue;
          auto it = window_store.windows.find(w);
          if (it == window_store.windows.end() || it->second.workspace != here) continue;
          layout_engine.remember_floating_frame(result.frames(), space, *active, w, r, false, screen.frame,
                                                screen_frames, window_store);
          result.note(w);
        }
      }
      // Floating windows made fullscreen keep a floating frame to return to.
      // Only the ones of this screen's shown workspace: one of another screen
      // made to cover this one would be carried here by the window server,
      // then back by its own screen's pass, display after display.
      const model::WindowWorkspaceInfo shown{*active, space};
      for (const auto& [w, kind] : layout_engine.floating.floating_fullscreen) {
        auto it = window_store.windows.find(w);
        if (it == window_store.windows.end() || it->second.workspace != shown) continue;
        layout_engine.remember_floating_frame(result.frames(), space, *active, w, std::nullopt, false, screen.frame,
                                              screen_frames, window_store);
        result.note(w);
      }
      if (!layout_engine.floating.floating_fullscreen.empty()) {
        for (WindowId w : result.order()) {
          auto kind = layout_engine.floating.floating_fullscreen.find(w);
          if (kind == layout_engine.floating.floating_fullscreen.end()) continue;
          const CGRect& f = screen.frame;
          const layout::FrameGaps o = layout::fitted_outer(f, layout::FrameGaps::from(gaps));
          result.frames()[w] = kind->second == model::FloatingFullscreenKind::fullscreen
                                   ? f
                                   : CGRect{f.x + o.left, f.y + o.top, f.width - o.left - o.right,
                                            f.height - o.top - o.bottom};
        }
      }
    }
    // The windows of the workspaces not shown are parked off screen.
    for (WindowId w : workspaces.windows_in_inactive_workspaces(window_store, space)) {
      auto it = window_store.windows.find(w);
      const bool known = it != window_store.windows.end() && it->second.info.has_value();
      const CGRect frame = known ? it->second.info->frame : CGRect{screen.frame.x, screen.frame.y, kUnknownExtent, kUnknownExtent};
      if (layout_engine.floating.is_floating(w) && it != window_store.windows.end() && it->second.workspace &&
          it->second.workspace->space == space) {
        std::unordered_map<WindowId, CGRect> scratch;
        layout_engine.remember_floating_frame(scratch, space, it->second.workspace->workspace, w, frame, true,
                                              screen.frame, screen_frames, window_store);
      }
      result.put(w, model::WorkspaceStore::calculate_hidden_position_multi(screen.frame, frame,
                                                                            model::HiddenCorner::BottomRight,
                                                                            screen_frames));
    }
    // With other displays about, no tiled window may lie where the window
    // server would count it on one of them.
    if (screens.size() > 1) {
      const CGRect& s = screen.frame;
      const double sr = s.x + s.width, sb = s.y + s.height;
      const bool scrolling = layout_engine.active_layout_mode_at(space) == quarn_protocol::LayoutMode::scrolling;
      // How much of `r` lies on the other screens.
      const auto on_other_screens = [&](const CGRect& r) {
        double area = 0;
        for (const ScreenInfo& o : screens)
          if (!(o.frame == s)) area += model::overlap_area(r, o.frame);
        return area;
      };
      for (WindowId w : result.order()) {
        if (layout_engine.is_window_floating(w) || !workspaces.is_window_in_active_workspace(window_store, space, w))
          continue;
        CGRect& r = result.frames()[w];
        if (!scrolling) {
          // A cell that deep splits have narrowed to nothing rounds onto the
          // screen's right or bottom edge, so its centre lies on the display
          // beyond, and the window server would carry the window over there.
          // It is kept a point inside.
          const CGRect whole = whole_point_frame(r);
          if (whole.x + whole.width / 2 >= sr) r.x = sr - std::max(whole.width, 1.0);
          if (whole.y + whole.height / 2 >= sb) r.y = sb - std::max(whole.height, 1.0);
          continue;
        }
        // With several managed displays a scrolled-away column keeps ten
        // points on its own screen; a column that would reach onto another
        // display, managed or switched off, is parked as the windows of a
        // hidden workspace are, clear of the other screens: the window server
        // would otherwise count it on that display, and it would cover the
        // windows there.
        if (multi) {
          if (r.x + r.width <= s.x)
            r.x = s.x - r.width + kPullBack;
          else if (r.x >= sr)
            r.x = sr - kPullBack;
          r.y = std::clamp(r.y, s.y, std::max(sb - r.height, s.y));
        }
        if ((r.x < s.x || r.x + r.width > sr) && on_other_screens(r) > 0) {
          const bool left = r.x < s.x;
          r = model::WorkspaceStore::calculate_hidden_position_multi(
              s, r, left ? model::HiddenCorner::BottomLeft : model::HiddenCorner::BottomRight, screen_frames);
          // Between two displays that reach lower than this one every corner
          // lies on one of them; hung below the bottom edge, within the
          // screen's width, a one-point strip of the column stays on it and
          // nothing on the others (none hangs above a top edge: the system
          // keeps windows below the menu bar). It hangs at the end of the
          // edge it left by, or at the other when a display below reaches
          // under that end only.
          const double near_end = left ? s.x : std::max(sr - r.width, s.x);
          const double far_end = left ? std::max(sr - r.width, s.x) : s.x;
          for (const double x : {near_end, far_end}) {
            const CGRect under{x, sb - 1, r.width, r.height};
            if (const double now = on_other_screens(r); now > 0 && on_other_screens(under) < now) r = under;
          }
        }
      }
    }
    layout_list.emplace_back(space, std::move(result).list());
  }

  if (velmora::log::enabled(velmora::log::Level::Trace, kLogTarget)) {
    const std::optional<WindowId> main = main_window_tracker.main_window();
    velmora::log::trace(kLogTarget, "", {{"main_window", main ? wid_text(*main) : "None"}});
  }

  bool any_changed = false;
  for (const auto& [space, frames] : layout_list) {
    for (const ScreenInfo& s : screens)
      if (s.space == space) {
        publish_stack_groups(s, true);
        break;
      }

    const bool instant = workspace_switch_flag || workspace_switch.workspace_switch_pending.has_value();
    // The trace lines' frame texts are only written when they are logged.
    const bool tracing = velmora::log::enabled(velmora::log::Level::Trace, kLogTarget);
    if (instant) {
      // ---- one batch per application ----
      std::vector<BatchEntry> entries;
      entries.reserve(frames.size());
      for (const auto& [w, rect] : frames) {
        if (dragged_window == w) {
          velmora::log::trace(kLogTarget, kSkipDraggedInstant, {{"wid", wid_text(w)}});
          continue;
        }
        auto it = window_store.windows.find(w);
        if (it == window_store.windows.end() || !it->second.info) {
          velmora::log::debug(kLogTarget, kSkipGoneInstant, {{"wid", wid_text(w)}});
          continue;
        }
        model::RecordedWindowInfo& record = *it->second.info;
        const CGRect target = whole_point_frame(rect);
        if (already_in_place(tx_store, record, target)) continue;
        entries.push_back({w, target, &record, std::uint32_t(entries.size())});
      }
      // By application in pid order, each in the order of the frames (the
      // order breaks ties, so no buffer is needed as a stable sort would).
      std::sort(entries.begin(), entries.end(), [](const BatchEntry& a, const BatchEntry& b) {
        return a.window.pid != b.window.pid ? a.window.pid < b.window.pid : a.order < b.order;
      });
      for (auto first = entries.begin(); first != entries.end();) {
        const Pid pid = first->window.pid;
        const auto last = std::find_if(first, entries.end(), [pid](const BatchEntry& e) { return e.window.pid != pid; });
        const std::span<const BatchEntry> batch(first, last);
        first = last;
        auto app = apps.find(pid);
        // A window whose latest request already asks for its target is left
        // alone. The batch's number comes from its first window still to be
        // moved, and is 0 (no record touched) when that window has no
        // window-server id; each record is read and written under one lock.
        std::optional<model::TransactionId> batch_txid;
        model::TransactionId txid = 0;
        app::Request::SetWorkspaceSwitchPositions positions{{}, 0, true};
        app::Request::SetBatchWindowFrame resized{{}, 0, true};
        // Most of the batch goes one way: origins alone on a switch, frames otherwise.
        if (workspace_switch_flag)
          positions.positions.reserve(batch.size());
        else
          resized.frames.reserve(batch.size());
        bool any_moved = false;
        for (const BatchEntry& e : batch) {
          model::RecordedWindowInfo& record = *e.record;
          const std::optional<WindowServerId> ws = record.info.sys_id;
          bool redundant = false;
          // An earlier write still on its way: the window may not have the
          // size recorded for it yet.
          bool in_flight = false;
          if (ws && app == apps.end()) {
            const std::optional<model::TxRecord> tx = tx_store.get(*ws);
            redundant = tx && tx->target && frames_nearly_equal(*tx->target, e.target);
          } else if (ws) {
            tx_store.with_entry(*ws, [&](std::optional<model::TxRecord>& r) {
              if (r && r->target && frames_nearly_equal(*r->target, e.target)) {
                redundant = true;
                return;
              }
              in_flight = r && r->target;
              if (!batch_txid) batch_txid = txid = r ? next_transaction_id(r->txid) : 1;
              if (txid != 0) model::write_record(r, txid, e.target);
            });
          } else if (!batch_txid) {
            batch_txid = txid = 0;
          }
          if (redundant) {
            if (tracing)
              velmora::log::trace(kLogTarget, kSkipRedundantInstant,
                                  {{"wid", wid_text(e.window)}, {"target_frame", rect_text(e.target)}});
            continue;
          }
          if (tracing) {
            const bool hidden = !workspaces.is_window_in_active_workspace(window_store, space, e.window);
            velmora::log::trace(kLogTarget, kInstantPositioning,
                                {{"wid", wid_text(e.window)}, {"current_frame", rect_text(record.frame)},
                                 {"target_frame", rect_text(e.target)}, {"hidden", hidden ? "true" : "false"}});
          }
          // An origin alone keeps the size the window has. While an earlier
          // write is on its way that can be another than the one recorded
          // (a pass's writes go through the animation loop, and a switch's
          // can overtake them), and a window parked at the corner with it
          // would reach onto the display beside: it gets its whole frame.
          if (workspace_switch_flag && !in_flight && size_unchanged(e.target, record.frame))
            positions.positions.emplace_back(e.window, e.target.origin());
          else
            resized.frames.emplace_back(e.window, e.target);
          record.frame = e.target;
          any_changed = true;
          any_moved = true;
        }
        if (!any_moved) continue;
        if (app == apps.end()) {
          velmora::log::debug(kLogTarget, kSkipAppGone, {{"pid", std::to_string(pid)}});
          continue;
        }
        positions.txid = resized.txid = txid;
        if (!positions.positions.empty()) app->second.handle.send(std::move(positions));
        if (!resized.frames.empty() || !workspace_switch_flag) app->second.handle.send(std::move(resized));
      }
      continue;
    }

    // ---- animated path ----
    const std::optional<VirtualWorkspaceId> active = workspaces.active_workspace(space);
    if (!active) continue;
    Animation animation = Animation::create(config.settings);
    for (const auto& [w, rect] : frames) {
      if (dragged_window == w) {
        if (std::find(animation.window_ids.begin(), animation.window_ids.end(), w) == animation.window_ids.end())
          animation.window_ids.push_back(w);
        velmora::log::trace(kLogTarget, kSkipDraggedAnimated, {{"wid", wid_text(w)}});
        continue;
      }
      const CGRect target = whole_point_frame(rect);
      auto it = window_store.windows.find(w);
      if (it == window_store.windows.end() || !it->second.info) {
        velmora::log::debug(kLogTarget, kSkipGoneAnimated, {{"wid", wid_text(w)}});
        continue;
      }
      model::RecordedWindowInfo& record = *it->second.info;
      if (already_in_place(tx_store, record, target)) continue;
      const std::optional<WindowServerId> ws = record.info.sys_id;
      auto app = apps.find(w.pid);
      model::TransactionId txid = 0;
      if (ws) {
        // A new request unless the latest already asks for the target; it
        // keeps the target only when there is an application to send it to.
        bool redundant = false;
        tx_store.with_entry(*ws, [&](std::optional<model::TxRecord>& r) {
          if (r && r->target && frames_nearly_equal(*r->target, target)) {
            redundant = true;
            return;
          }
          txid = r ? next_transaction_id(r->txid) : 1;
          model::write_record(r, txid, app != apps.end() ? std::optional<CGRect>(target) : std::nullopt);
        });
        if (redundant) {
          if (tracing)
            velmora::log::trace(kLogTarget, kSkipRedundantAnimated,
                                {{"wid", wid_text(w)}, {"target_frame", rect_text(target)}});
          continue;
        }
      }
      if (app == apps.end()) {
        velmora::log::debug(kLogTarget, kSkipAppGoneAnimated, {{"wid", wid_text(w)}});
        continue;
      }
      const CGRect current = record.frame;
      const bool visible = it->second.workspace == model::WindowWorkspaceInfo{*active, space};
      if (visible) {
        if (tracing)
          velmora::log::trace(kLogTarget, kAnimatingVisible,
                              {{"wid", wid_text(w)}, {"current_frame", rect_text(current)}, {"target_frame", rect_text(target)}});
        animation.add_window(app->second.handle, w, current, target, txid);
      } else {
        if (std::find(animation.window_ids.begin(), animation.window_ids.end(), w) == animation.window_ids.end())
          animation.window_ids.push_back(w);
        if (tracing)
          velmora::log::trace(kLogTarget, kDirectHidden,
                              {{"wid", wid_text(w)}, {"current_frame", rect_text(current)}, {"target_frame", rect_text(target)}});
        app->second.handle.send(app::Request::SetWindowFrame{w, target, txid, true});
      }
      record.frame = target;
      any_changed = true;
    }
    if (animation.windows.empty()) continue;
    const bool animate = layout_engine.layout_specific_animate_settings(space).value_or(config.settings.animate);
    auto write_directly = [](const Animation& a) {
      for (const AnimatedWindow& aw : a.windows) aw.handle.send(app::Request::SetWindowFrame{aw.wid, aw.to, aw.txid, true});
    };
    if (!animation_tx) {
      write_directly(animation);
      continue;
    }
    const bool at_once = skip_animation || !animate || sys::low_power::enabled();
    animation::Message message = at_once ? animation::Message{animation::Instant{std::move(animation)}}
                                         : animation::Message{animation::Animate{std::move(animation)}};
    if (auto sent = animation_tx->send(std::move(message)); !sent) {
      std::visit([&](const auto& m) { write_directly(m.animation); }, sent.error().message);
    }
  }
  return any_changed;
}

}  // namespace quarn_wm::actor::reactor
