// The commands that name a display: the selector resolved to a screen, the
// window and spaces they concern checked, then their handlers; and the
// layout restore, which the routing carries out itself.
#include <algorithm>
#include <cmath>
#include <compare>

#include <fmt/format.h>

#include "actor/reactor/command_support.hpp"
#include "actor/reactor/query_support.hpp"
#include "actor/reactor/reactor.hpp"
#include "sys/screen.hpp"
#include "velmora/log.hpp"

namespace quarn_wm::actor::reactor {

namespace {

using quarn_protocol::Direction;
using quarn_protocol::DisplaySelector;

constexpr const char* kWindowMoveWhileDrag = "Ignoring move-window-to-display while a drag is active";
constexpr const char* kWindowMoveNoTarget = "Move window to display ignored because no target window was resolved";
constexpr const char* kWindowMoveUnknown = "Move window to display ignored: unknown window";
constexpr const char* kWindowMoveNoSource = "Move window to display ignored: source space unavailable";
constexpr const char* kWindowMoveNoDisplay = "Move window to display ignored: target display not found";
constexpr const char* kWindowMoveNoSpace = "Move window to display ignored: target space unavailable";
constexpr const char* kWorkspaceMoveWhileDrag = "Ignoring move-workspace-to-display while a drag is active";
constexpr const char* kWorkspaceMoveNoSource = "Move workspace to display ignored: source space unavailable";
constexpr const char* kWorkspaceMoveNoDisplay = "Move workspace to display ignored: target display not found";
constexpr const char* kWorkspaceMoveNoSpace = "Move workspace to display ignored: target space unavailable";
constexpr const char* kMouseMoveInactive = "Move mouse ignored: target display space is inactive";
constexpr const char* kFocusDisplayInactive = "Focus display ignored: target display space is inactive";
constexpr const char* kSkippingUnknownWindow = "Skipping unknown window in workspace display move";
constexpr const char* kNoActiveSpaceLine = "Could not restore saved layout: no active macOS space is available";
constexpr const char* kRestoreFailed = "Could not restore saved layout";
constexpr const char* kRestoreFailedLine = "Could not restore saved layout: {}";

std::string selector_text(const DisplaySelector& s) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Direction>) {
          static constexpr const char* names[] = {"Left", "Right", "Up", "Down"};
          return fmt::format("Direction({})", names[static_cast<std::size_t>(v)]);
        } else if constexpr (std::is_same_v<T, std::uint64_t>) {
          return fmt::format("Index({})", v);
        } else {
          return fmt::format("Uuid(\"{}\")", v);
        }
      },
      s.value);
}

}  // namespace

// ---- geometry ----

Point frame_center(const CGRect& f) { return Point{f.x + f.width * 0.5, f.y + f.height * 0.5}; }

bool contains_inclusive(const CGRect& f, Point p) {
  return f.x <= p.x && p.x <= f.x + f.width && f.y <= p.y && p.y <= f.y + f.height;
}

bool size_unchanged(const CGRect& a, const CGRect& b) {
  return std::abs(a.width - b.width) < 0.1 && std::abs(a.height - b.height) < 0.1;
}

bool origin_unchanged(const CGRect& a, const CGRect& b) { return std::abs(a.x - b.x) < 0.1 && std::abs(a.y - b.y) < 0.1; }

std::string pid_text(std::int32_t pid) { return std::to_string(pid); }

std::string optional_space_text(const std::optional<SpaceId>& s) {
  return s ? fmt::format("Some({})", s->debug_text()) : "None";
}

CGRect fit_size_in_frame(const CGRect& frame, double w, double h) {
  const double min_x = frame.x, min_y = frame.y;
  const double max_x = std::max(frame.x + frame.width - w, min_x);
  const double max_y = std::max(frame.y + frame.height - h, min_y);
  const Point centre = frame_center(frame);
  return CGRect{std::clamp(centre.x - w / 2, min_x, max_x), std::clamp(centre.y - h / 2, min_y, max_y), w, h};
}

std::optional<ScreenInfo> screen_in_direction(const std::vector<ScreenInfo>& screens, Direction d, Point p) {
  const ScreenInfo* best = nullptr;
  double best_primary = 0, best_offset = 0;
  for (const ScreenInfo& s : screens) {
    const CGRect& f = s.frame;
    if (contains_inclusive(f, p)) continue;
    const double left = f.x, right = f.x + f.width, top = f.y, bottom = f.y + f.height;
    double primary = 0;
    switch (d) {
      case Direction::left: primary = p.x - right; break;
      case Direction::right: primary = left - p.x; break;
      case Direction::up: primary = p.y - bottom; break;
      case Direction::down: primary = top - p.y; break;
    }
    if (primary < 0) continue;
    const bool horizontal = d == Direction::left || d == Direction::right;
    const double c = horizontal ? p.y : p.x;
    const double lo = horizontal ? top : left, hi = horizontal ? bottom : right;
    const double offset = (lo <= c && c <= hi) ? 0.0 : std::min(std::abs(c - lo), std::abs(c - hi));
    if (!best || primary < best_primary || (primary == best_primary && offset < best_offset)) {
      best = &s;
      best_primary = primary;
      best_offset = offset;
    }
  }
  if (!best) return std::nullopt;
  return *best;
}

std::optional<Point> screen_center_of_space(std::optional<Point> point, const std::vector<ScreenInfo>& screens,
                                            std::optional<SpaceId> space) {
  if (point) return point;
  if (screens.empty()) return std::nullopt;
  if (space)
    if (const ScreenInfo* shown = first_screen_showing(screens, *space)) return frame_center(shown->frame);
  return frame_center(screens.front().frame);
}

std::optional<std::string> display_identifier_of_space(const std::vector<ScreenInfo>& screens, SpaceId space) {
  if (const ScreenInfo* shown = first_screen_showing(screens, space)) return shown->display_uuid;
  return std::nullopt;
}

layout::WindowDropAction configured_drop_action(const config::DragDropSettings& settings) {
  return settings.drop_action == config::MouseDropAction::Stack ? layout::WindowDropAction::stack()
                                                                 : layout::WindowDropAction::swap();
}

// ---- selectors ----

std::vector<ScreenInfo> Reactor::screens_in_physical_order() const {
  std::vector<ScreenInfo> screens = space_state.screens;
  std::stable_sort(screens.begin(), screens.end(), [](const ScreenInfo& a, const ScreenInfo& b) {
    // A total order, so a NaN coordinate cannot break the sort.
    if (auto c = std::strong_order(a.frame.x, b.frame.x); c != 0) return c < 0;
    return std::strong_order(a.frame.y, b.frame.y) < 0;
  });
  return screens;
}

std::optional<ScreenInfo> Reactor::resolve_display_selector(const DisplaySelector& selector,
                                                            std::optional<Point> origin) const {
  return std::visit(
      [&](const auto& v) -> std::optional<ScreenInfo> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Direction>) {
          const std::optional<Point> from = screen_center_of_space(origin, space_state.screens, space_state.command_space);
          if (!from) return std::nullopt;
          return screen_in_direction(space_state.screens, v, *from);
        } else if constexpr (std::is_same_v<T, std::uint64_t>) {
          std::vector<ScreenInfo> ordered = screens_in_physical_order();
          if (v >= ordered.size()) return std::nullopt;
          return ordered[v];
        } else {
          for (const ScreenInfo& s : space_state.screens)
            if (s.display_uuid == v) return s;
          return std::nullopt;
        }
      },
      selector.value);
}

std::optional<ScreenInfo> Reactor::resolve_display_selector_wrapping(const DisplaySelector& selector,
                                                                     Point origin) const {
  if (std::optional<ScreenInfo> found = resolve_display_selector(selector, origin)) return found;
  const Direction* d = std::get_if<Direction>(&selector.value);
  if (!d || space_state.screens.empty()) return std::nullopt;
  double min_left = INFINITY, max_right = -INFINITY, min_top = INFINITY, max_bottom = -INFINITY;
  for (const ScreenInfo& s : space_state.screens) {
    min_left = std::min(min_left, s.frame.x);
    max_right = std::max(max_right, s.frame.x + s.frame.width);
    min_top = std::min(min_top, s.frame.y);
    max_bottom = std::max(max_bottom, s.frame.y + s.frame.height);
  }
  Point from = origin;
  switch (*d) {
    case Direction::left: from.x = max_right + 1; break;
    case Direction::right: from.x = min_left - 1; break;
    case Direction::up: from.y = max_bottom + 1; break;
    case Direction::down: from.y = min_top - 1; break;
  }
  return screen_in_direction(space_state.screens, *d, from);
}

std::optional<WindowId> Reactor::window_to_focus_on_space(SpaceId space) const {
  if (std::optional<WindowId> remembered = remembered_workspace_focus(space)) return remembered;
  std::vector<WindowId> windows = layout_engine.virtual_workspace_manager.windows_in_active_workspace(window_store, space);
  if (windows.empty()) return std::nullopt;
  return windows.front();
}

std::vector<Reactor::WorkspaceWindowMove> Reactor::workspace_window_frames(const std::vector<WindowId>& windows,
                                                                            const CGRect& target) const {
  std::vector<WorkspaceWindowMove> out;
  for (WindowId w : windows) {
    auto it = window_store.windows.find(w);
    if (it == window_store.windows.end() || !it->second.info) continue;
    const CGRect& f = it->second.info->frame;
    out.push_back({w, it->second.info->info.sys_id, fit_size_in_frame(target, f.width, f.height)});
  }
  return out;
}

// ---- mouse and focus ----

HandlerResult Reactor::move_mouse_to_display_command(const DisplaySelector& selector) {
  DisplayCommandContext context;
  context.screen = resolve_display_selector(selector, std::nullopt);
  if (context.screen && context.screen->space) {
    context.window_to_focus = window_to_focus_on_space(*context.screen->space);
    context.space_activated = is_space_activated(*context.screen->space);
  }
  return handle_move_mouse_to_display(context);
}

void Reactor::make_screen_current(const ScreenInfo& screen, SpaceId space) {
  if (sys::screen::set_active_menu_bar_display_uuid(screen.display_uuid)) space_state.menu_bar_space = space;
  space_state.command_space = space;
}

HandlerResult Reactor::focus_display_command(const DisplaySelector& selector) {
  DisplayCommandContext context;
  context.screen = resolve_display_selector(selector, std::nullopt);
  if (context.screen && context.screen->space) {
    const SpaceId space = *context.screen->space;
    context.window_to_focus = window_to_focus_on_space(space);
    context.space_activated = is_space_activated(space);
    // The command space moves even when the menu bar stays where it was.
    if (context.space_activated) make_screen_current(*context.screen, space);
  }
  if (context.window_to_focus)
    if (auto it = window_store.windows.find(*context.window_to_focus); it != window_store.windows.end() && it->second.info)
      context.warp_point = frame_center(it->second.info->frame);
  return handle_focus_display(context);
}

HandlerResult Reactor::handle_move_mouse_to_display(const DisplayCommandContext& context) {
  EventOutcome out;
  if (!context.screen) return out;
  if (!context.space_activated) {
    velmora::log::warn(kLogTarget, kMouseMoveInactive, {{"screen.space", optional_space_text(context.screen->space)}});
    return out;
  }
  out.mouse_warps.push_back(frame_center(context.screen->frame));
  if (context.window_to_focus && context.screen->space) {
    out.layout_events.push_back(
        layout::LayoutEvent{layout::LayoutEvent::WindowFocused{*context.screen->space, *context.window_to_focus}});
    out.raise_manager_events.emplace_back(raise_request_for_window(*context.window_to_focus));
  }
  return out;
}

HandlerResult Reactor::handle_focus_display(const DisplayCommandContext& context) {
  EventOutcome out;
  if (!context.screen) return out;
  if (!context.space_activated) {
    velmora::log::warn(kLogTarget, kFocusDisplayInactive, {{"screen.space", optional_space_text(context.screen->space)}});
    return out;
  }
  if (context.window_to_focus && context.screen->space) {
    out.layout_events.push_back(
        layout::LayoutEvent{layout::LayoutEvent::WindowFocused{*context.screen->space, *context.window_to_focus}});
    out.raise_manager_events.emplace_back(raise_request_for_window(*context.window_to_focus));
    out.mouse_warps.push_back(context.warp_point.value_or(frame_center(context.screen->frame)));
    return out;
  }
  out.mouse_warps.push_back(frame_center(context.screen->frame));
  return out;
}

// ---- windows and workspaces to another display ----

HandlerResult Reactor::move_window_to_display_command(
    const quarn_protocol::ReactorCommand::MoveWindowToDisplay& command) {
  if (drag_state) {
    velmora::log::warn(kLogTarget, kWindowMoveWhileDrag);
    return EventOutcome{};
  }
  std::optional<SpaceId> source = current_active_space();
  if (source && !is_space_activated(*source)) source.reset();

  std::optional<WindowId> window;
  if (command.window_id) {
    auto on = [&](SpaceId s) -> std::optional<WindowId> {
      for (const auto& [w, record] : window_store.windows)
        if (w.idx == *command.window_id && record.info && window_space(w) == s) return w;
      return std::nullopt;
    };
    if (source) window = on(*source);
    for (auto it = window_store.windows.begin(); !window && it != window_store.windows.end(); ++it) {
      if (it->first.idx != *command.window_id || !it->second.info) continue;
      if (std::optional<SpaceId> s = window_space(it->first); s && is_space_activated(*s)) window = it->first;
    }
  } else {
    window = main_window_tracker.main_window();
    if (!window)
      if (auto under = window_under_cursor()) window = under->second;
  }
  if (!window) {
    velmora::log::warn(kLogTarget, kWindowMoveNoTarget);
    return EventOutcome{};
  }
  auto record = window_store.windows.find(*window);
  if (record == window_store.windows.end() || !record->second.info) {
    velmora::log::warn(kLogTarget, kWindowMoveUnknown, {{"window", quarn_protocol::debug_text(*window)}});
    return EventOutcome{};
  }
  std::optional<SpaceId> window_space_now;
  if (record->second.workspace) window_space_now = record->second.workspace->space;
  if (!window_space_now) window_space_now = window_space(*window);
  if (!window_space_now) {
    const auto& sys_id = record->second.info->info.sys_id;
    if (!suspended_in_native_fullscreen(sys_id)) {
      if (sys_id) window_space_now = resolve_window_server_space(*sys_id, std::nullopt);
      if (!window_space_now) window_space_now = hidden_workspace_space(sys_id);
      if (!window_space_now) window_space_now = space_for_rect(space_state.screens, record->second.info->frame);
    }
  }
  if (!window_space_now || !is_space_activated(*window_space_now)) {
    velmora::log::warn(kLogTarget, kWindowMoveNoSource, {{"window", quarn_protocol::debug_text(*window)}});
    return EventOutcome{};
  }
  std::optional<Point> reference;
  if (const ScreenInfo* shown = first_screen_showing(space_state.screens, *window_space_now))
    reference = frame_center(shown->frame);
  const std::optional<ScreenInfo> target = resolve_display_selector(command.selector, reference);
  if (!target) {
    velmora::log::warn(kLogTarget, kWindowMoveNoDisplay, {{"selector", selector_text(command.selector)}});
    return EventOutcome{};
  }
  if (!target->space || !is_space_activated(*target->space)) {
    velmora::log::warn(kLogTarget, kWindowMoveNoSpace, {{"selector", selector_text(command.selector)}});
    return EventOutcome{};
  }
  if (*target->space == *window_space_now) return EventOutcome{};
  const CGRect& f = record->second.info->frame;
  return handle_move_window_to_display(WindowDisplayMove{*window, *window_space_now, *target->space,
                                                         fit_size_in_frame(target->frame, f.width, f.height),
                                                         {target->frame.width, target->frame.height}});
}

HandlerResult Reactor::handle_move_window_to_display(const WindowDisplayMove& move) {
  auto it = window_store.windows.find(move.window);
  if (it == window_store.windows.end() || !it->second.info) {
    velmora::log::warn(kLogTarget, kWindowMoveUnknown, {{"window", quarn_protocol::debug_text(move.window)}});
    return EventOutcome{};
  }
  it->second.info->frame = move.frame;
  const std::optional<WindowServerId> wsid = it->second.info->info.sys_id;
  layout::EventResponse response =
      layout_engine.move_window_to_space(window_store, move.source, move.target, move.window, move.display_size);
  it = window_store.windows.find(move.window);
  if (wsid && it != window_store.windows.end() && it->second.workspace && it->second.workspace->space == move.target) {
    window_store.set_window_server_space(*wsid, move.target);
    window_store.mark_window_visible(*wsid);
  }
  EventOutcome out;
  out.raise_requests.emplace_back(std::move(response), std::nullopt);
  out.request_layout(1);
  out.layout_modes_resync_requested = true;
  out.add_frame_write(move.frame, move.window);
  return out;
}

HandlerResult Reactor::move_workspace_to_display_command(
    const quarn_protocol::ReactorCommand::MoveWorkspaceToDisplay& command) {
  if (drag_state) {
    velmora::log::warn(kLogTarget, kWorkspaceMoveWhileDrag);
    return EventOutcome{};
  }
  std::optional<SpaceId> source = current_active_space();
  if (!source || !is_space_activated(*source)) {
    velmora::log::warn(kLogTarget, kWorkspaceMoveNoSource);
    return EventOutcome{};
  }
  const ScreenInfo* shown = first_screen_showing(space_state.screens, *source);
  const std::optional<Point> reference = shown ? std::optional<Point>(frame_center(shown->frame)) : std::nullopt;
  std::optional<ScreenInfo> target;
  if (command.wrap_around) {
    const std::optional<Point> from = screen_center_of_space(reference, space_state.screens, space_state.command_space);
    if (from) target = resolve_display_selector_wrapping(command.selector, *from);
  } else {
    target = resolve_display_selector(command.selector, reference);
  }
  if (!target) {
    velmora::log::warn(kLogTarget, kWorkspaceMoveNoDisplay, {{"selector", selector_text(command.selector)}});
    return EventOutcome{};
  }
  if (!target->space || !is_space_activated(*target->space)) {
    velmora::log::warn(kLogTarget, kWorkspaceMoveNoSpace, {{"selector", selector_text(command.selector)}});
    return EventOutcome{};
  }
  if (*target->space == *source) return EventOutcome{};

  const std::vector<WindowId> windows =
      layout_engine.virtual_workspace_manager.windows_in_active_workspace(window_store, *source);
  // Floating windows come back where they were when the workspace returns.
  if (!windows.empty()) store_floating_positions_before_switch(*source);
  std::vector<WorkspaceWindowMove> moves = workspace_window_frames(windows, target->frame);
  if (moves.empty()) return EventOutcome{};
  return handle_move_workspace_to_display(std::move(moves), *source, *target->space,
                                          {target->frame.width, target->frame.height});
}

HandlerResult Reactor::handle_move_workspace_to_display(std::vector<WorkspaceWindowMove> moves, SpaceId source,
                                                        SpaceId target, velmora::platform::Size target_size) {
  std::erase_if(moves, [&](const WorkspaceWindowMove& m) {
    auto it = window_store.windows.find(m.window);
    if (it != window_store.windows.end() && it->second.info) return false;
    velmora::log::warn(kLogTarget, kSkippingUnknownWindow, {{"window", quarn_protocol::debug_text(m.window)}});
    return true;
  });
  std::vector<WindowId> windows;
  for (const WorkspaceWindowMove& m : moves) windows.push_back(m.window);
  layout::EventResponse response = layout_engine.move_active_workspace_to_space(window_store, source, target, windows,
                                                                                target_size.width, target_size.height);
  if (!response.needs_layout) return EventOutcome{};

  EventOutcome out;
  for (const WorkspaceWindowMove& m : moves) {
    auto it = window_store.windows.find(m.window);
    if (it == window_store.windows.end() || !it->second.info || !it->second.workspace ||
        it->second.workspace->space != target)
      continue;
    it->second.info->frame = m.frame;
    if (m.wsid) {
      window_store.set_window_server_space(*m.wsid, target);
      window_store.mark_window_visible(*m.wsid);
    }
    out.add_frame_write(m.frame, m.window);
  }
  auto& sw = workspace_switch;
  sw.workspace_switch_counter += 1;
  sw.workspace_switch_pending = sw.workspace_switch_counter;
  sw.workspace_switched = true;
  sw.workspace_switch_automatic = false;

  out.request_layout(1);
  out.layout_modes_resync_requested = true;
  out.raise_requests.emplace_back(std::move(response), target);
  return out;
}

// ---- restore ----

HandlerResult Reactor::restore_layout_command(const quarn_protocol::ReactorCommand::RestoreLayout& command) {
  const std::optional<SpaceId> space = current_active_space();
  EventOutcome out;
  if (!space) {
    out.printed_lines.push_back(kNoActiveSpaceLine);
    if (command_result) command_result->error = out.printed_lines.back();
    return out;
  }
  out.request_layout(1);
  out.window_set_changed = true;
  out.layout_modes_resync_requested = true;
  velmora::Result<layout::RestoreReport> report =
      layout_engine.restore_layout(command.path, layout::RestoreRequest{*space, command.scope, command.source},
                                   window_store, config.settings.layout);
  if (report) {
    out.printed_lines.push_back(report->summary());
    return out;
  }
  static constexpr const char* scopes[] = {"Workspace", "Space"};
  velmora::log::error(kLogTarget, kRestoreFailed,
                      {{"scope", scopes[static_cast<std::size_t>(command.scope)]}, {"error", report.error()}});
  out.printed_lines.push_back(fmt::format(fmt::runtime(kRestoreFailedLine), report.error()));
  if (command_result) command_result->error = out.printed_lines.back();
  return out;
}

}  // namespace quarn_wm::actor::reactor
