// One layout event through the layout engine, and the follow-ups of its
// answer: application-rule placements and resizes, the switch to a window's
// workspace a rule asks for, hiding the mouse when focus moved, raising,
// the layout pass, and the desktop focus when the focused window's
// workspace was left empty.
#include <algorithm>
#include <type_traits>

#include "actor/reactor/reactor.hpp"
#include "actor/reactor/transaction_manager.hpp"
#include "layout_engine/systems/floating.hpp"
#include "velmora/log.hpp"

namespace quarn_wm::actor::reactor {

using model::VirtualWorkspaceId;

namespace {

constexpr const char* kNoScreenForPosition = "could not apply app-rule position without screen geometry";
constexpr const char* kNoScreenForResize = "could not apply app-rule resize without screen geometry";
constexpr const char* kAfterEvent = "after event";

}  // namespace

void Reactor::apply_layout_event(layout::LayoutEvent event) {
  using LE = layout::LayoutEvent;
  const std::optional<WindowId> focused = layout_engine.focused_window;

  // 1. Where focus should settle when the focused window goes away.
  bool focus_moved = false;
  bool focused_removed = false;
  bool focus_leaving = false;
  std::optional<SpaceId> event_space;
  std::optional<std::pair<SpaceId, WindowId>> landed;  // WindowObserved / WindowAdded
  std::optional<WindowId> rule_focus;                  // a window an app rule focuses
  std::visit(
      [&](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, LE::WindowFocused>) {
          focus_moved = !focused || *focused != e.window;
          event_space = e.space;
        } else if constexpr (std::is_same_v<T, LE::WindowRemoved>) {
          focused_removed = focused && *focused == e.window;
          focus_leaving = focused_removed;
        } else if constexpr (std::is_same_v<T, LE::AppClosed>) {
          focus_leaving = focused && focused->pid == e.pid;
        } else if constexpr (std::is_same_v<T, LE::WindowObserved>) {
          landed = std::pair{e.space, e.window.info.window_id};
          if (e.window.effects.focus) rule_focus = e.window.info.window_id;
        } else if constexpr (std::is_same_v<T, LE::WindowAdded>) {
          landed = std::pair{e.space, e.window};
        }
      },
      event.value);
  if (focus_leaving) {
    std::optional<SpaceId> settle;
    if (auto it = window_store.windows.find(*focused); it != window_store.windows.end() && it->second.workspace &&
                                                       is_space_activated(it->second.workspace->space))
      settle = it->second.workspace->space;
    else if (auto active = current_active_space(); active && is_space_activated(*active))
      settle = active;
    if (settle) workspace_switch.pending_focus_space = settle;
  }

  // The selection of the shown workspace the focus event names, before and
  // after the engine: a focus within a stack may move only the selection.
  auto selection_on = [&](std::optional<SpaceId> space) -> std::optional<WindowId> {
    if (!space) return std::nullopt;
    const auto at = layout_engine.active_workspace_and_layout(*space);
    if (!at) return std::nullopt;
    return layout_engine.workspace_tree(at->first).selected_window(at->second).value_or(std::nullopt);
  };
  const std::optional<WindowId> selected_before = selection_on(event_space);

  // 2. The engine.
  if (layout_event_observer) layout_event_observer(event);
  layout::LayoutEventResponse answer = layout_engine.handle_event(window_store, std::move(event));
  const bool any_window = !window_store.windows.empty();
  auto known = [&](WindowId w) -> model::RecordedWindowInfo* {
    auto it = window_store.windows.find(w);
    return it != window_store.windows.end() && it->second.info ? &*it->second.info : nullptr;
  };
  auto screen_of = [&](SpaceId space) -> const ScreenInfo* {
    for (const ScreenInfo& s : space_state.screens)
      if (s.space == space) return &s;
    return nullptr;
  };

  // 3. Rule placements: the first frame of a window a rule places or sizes.
  if (any_window) {
    for (const layout::AppRulePlacement& p : answer.app_rule_placements) {
      model::RecordedWindowInfo* info = known(p.window);
      if (!info) continue;
      double w = info->frame.width, h = info->frame.height;
      if (p.size && p.size->w) w = *p.size->w;
      if (p.size && p.size->h) h = *p.size->h;
      CGRect frame{info->frame.x, info->frame.y, w, h};
      if (p.position) {
        const ScreenInfo* screen = screen_of(p.space);
        if (!screen) {
          velmora::log::warn(kLogTarget, kNoScreenForPosition,
                             {{"window", quarn_protocol::debug_text(p.window)}, {"space", p.space.debug_text()}});
          continue;
        }
        const CGRect& s = screen->frame;
        frame.x = s.x + p.position->x * std::max(0.0, s.width - w);
        frame.y = s.y + p.position->y * std::max(0.0, s.height - h);
      }
      if (const auto& assigned = window_store.windows[p.window].workspace; assigned && assigned->space == p.space) {
        if (model::VirtualWorkspace* ws = layout_engine.virtual_workspace_manager.workspace(assigned->workspace);
            ws && ws->layout_mode == quarn_protocol::LayoutMode::floating) {
          if (auto* floating = ws->layout_system.get<layout::FloatingLayoutSystem>())
            floating->store_frame(p.window, frame);
          else
            layout_engine.floating_positions.insert(p.space, assigned->workspace, p.window, frame);
        }
      }
      model::TransactionId txid = 0;
      if (const auto& ws = info->info.sys_id) {
        txid = begin_transaction(tx_store, *ws, frame);
      }
      if (auto app = apps.find(p.window.pid); app != apps.end())
        app->second.handle.send(app::Request::SetWindowFrame{p.window, frame, txid, true});
    }
  }

  // 4. Rule resizes of tiled windows, once; the selection stays where it was.
  if (!answer.app_rule_resizes.empty() && any_window) {
    for (const layout::AppRuleResize& r : answer.app_rule_resizes) {
      model::RecordedWindowInfo* info = known(r.window);
      if (!info) continue;
      const ScreenInfo* screen = screen_of(r.space);
      if (!screen) {
        velmora::log::warn(kLogTarget, kNoScreenForResize,
                           {{"window", quarn_protocol::debug_text(r.window)}, {"space", r.space.debug_text()}});
        continue;
      }
      const CGRect old_frame = info->frame;
      CGRect new_frame = old_frame;
      if (r.size.w) new_frame.width = *r.size.w;
      if (r.size.h) new_frame.height = *r.size.h;
      if (auto c = layout_engine.window_constraints.find(r.window); c != layout_engine.window_constraints.end())
        c->second.current_size.width = new_frame.width;
      const std::optional<layout::LayoutId> layout = layout_engine.workspace_layouts.active(r.space, r.workspace);
      if (!layout) continue;
      model::VirtualWorkspace* ws = layout_engine.virtual_workspace_manager.workspace(r.workspace);
      if (!ws) continue;  // a workspace gone within the same call: nothing to resize
      const std::optional<std::string> uuid =
          screen->display_uuid.empty() ? std::nullopt : std::optional<std::string>(screen->display_uuid);
      const GapSettings gaps = layout_engine.layout_settings.gaps.effective_for_display(uuid);
      layout::LayoutSystemKind& system = ws->layout_system;
      const std::optional<WindowId> selected = system.selected_window(*layout).value_or(std::nullopt);
      (void)system.select_window(*layout, r.window);
      (void)system.on_window_resized(*layout, r.window, old_frame, new_frame, screen->frame, gaps);
      if (selected && *selected != r.window) (void)system.select_window(*layout, *selected);
      layout_engine.workspace_layouts.set_last_saved(r.space, r.workspace, *layout);
    }
  }

  // 5. A rule asks for the window's workspace: switch to it, automatically.
  layout::EventResponse response = std::move(answer.response);
  std::optional<SpaceId> switched_space;
  if (answer.workspace_switch) {
    const layout::WorkspaceSwitch& to = *answer.workspace_switch;
    std::vector<std::pair<WindowId, CGRect>> floating_frames;
    for (WindowId w : layout_engine.virtual_workspace_manager.windows_in_active_workspace(window_store, to.space))
      if (layout_engine.is_window_floating(w))
        if (model::RecordedWindowInfo* info = known(w)) floating_frames.emplace_back(w, info->frame);
    layout_engine.store_floating_window_positions(to.space, floating_frames);
    auto& sw = workspace_switch;
    sw.workspace_switch_counter += 1;
    sw.workspace_switch_pending = sw.workspace_switch_counter;
    sw.workspace_switched = true;
    sw.workspace_switch_automatic = true;
    response = layout_engine.switch_to_workspace(window_store, to.space, to.workspace_index, to.window);
    switched_space = to.space;
  }

  // The application may report its new window before the window server
  // shows it; the rule's focus would then go to a window not yet visible and
  // be dropped, so it waits for the window server instead.
  if (rule_focus && (answer.workspace_switch || response.focus_window == rule_focus) &&
      !window_server_shows(*rule_focus))
    rule_focus_awaiting_server = rule_focus;

  // 6.
  if (focus_moved && input_tx) input_tx->send_and_forget(input::Request::HideMouse{});

  // 7. A window landing on a workspace not shown: focus settles there later.
  if (landed && window_on_inactive_workspace(landed->first, landed->second))
    workspace_switch.pending_focus_space = landed->first;

  // 8-9.
  const bool needs_layout = response.needs_layout;
  raise_and_focus(std::move(response), switched_space);
  if (needs_layout) {
    const std::optional<SpaceId> only_space = switched_space ? switched_space : event_space;
    if (deferred_layout.active && !switched_space) {
      DeferredLayout& d = deferred_layout;
      if (d.needed && d.space != only_space) d.all_spaces = true;
      if (!only_space) d.all_spaces = true;
      d.needed = true;
      d.space = only_space;
    } else {
      update_layout(false, switched_space.has_value(), only_space);
      refresh_drop_target_after_layout();
    }
  }

  // A focus moved within a stack lays nothing out on a tree layout, yet the
  // stack line's highlighted segment has to follow the new selection, also
  // when the focused window only now becomes its stack's selection.
  if (!needs_layout && event_space && (focus_moved || selection_on(event_space) != selected_before) && stack_line_tx &&
      config.settings.ui.stack_line.enabled && is_space_activated(*event_space))
    for (const ScreenInfo& s : space_state.screens)
      if (s.space == event_space) {
        publish_stack_groups(s, false);
        break;
      }

  // 10. The focused window went and left its workspace empty: the desktop gets focus.
  if (focused_removed)
    if (auto active = current_active_space(); active && is_space_activated(*active))
      (void)focus_desktop_if_workspace_empty(*active);

  // 11. The trees in the debug log (each line only says something there).
  if (velmora::log::enabled(velmora::log::Level::Debug, layout::kEngineLogTarget))
    for (const ScreenInfo& s : space_state.screens)
      if (s.space) layout_engine.debug_tree_desc(*s.space, kAfterEvent, false);
}

void Reactor::apply_layout_events(std::vector<layout::LayoutEvent> events) {
  if (deferred_layout.active) {  // already inside a run: its end makes the pass
    for (layout::LayoutEvent& event : events) apply_layout_event(std::move(event));
    return;
  }
  deferred_layout = DeferredLayout{.active = true, .space = std::nullopt};
  for (layout::LayoutEvent& event : events) apply_layout_event(std::move(event));
  const DeferredLayout d = deferred_layout;
  deferred_layout = DeferredLayout{};
  if (!d.needed) return;
  update_layout(false, false, d.all_spaces ? std::nullopt : d.space);
  refresh_drop_target_after_layout();
}

bool Reactor::window_server_shows(WindowId window) const {
  auto it = window_store.windows.find(window);
  if (it == window_store.windows.end() || !it->second.info) return false;
  const std::optional<WindowServerId> ws = it->second.info->info.sys_id;
  if (!ws) return true;
  auto record = window_store.window_server_records.find(*ws);
  return record != window_store.window_server_records.end() && record->second.visible;
}

void Reactor::focus_rule_window_once_shown() {
  const WindowId window = *rule_focus_awaiting_server;
  auto it = window_store.windows.find(window);
  if (it == window_store.windows.end() || !it->second.info || it->second.info->info.is_minimized) {
    rule_focus_awaiting_server.reset();
    return;
  }
  if (!window_server_shows(window)) return;
  rule_focus_awaiting_server.reset();
  const std::optional<SpaceId> space = window_space(window);
  if (!space || !is_space_activated(*space) || window_on_inactive_workspace(*space, window)) return;
  layout::EventResponse response;
  response.raise_windows = {window};
  response.focus_window = window;
  raise_and_focus(std::move(response), space);
}

}  // namespace quarn_wm::actor::reactor
