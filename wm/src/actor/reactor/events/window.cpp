// The life of single windows as the accessibility layer reports it:
// created, destroyed, minimized and back, moved or resized, retitled. Each
// handler changes the model and lists the follow-up work; frame reports
// that echo the window manager's own writes end in the pre-check.
#include <memory>

#include "actor/reactor/command_support.hpp"
#include "actor/reactor/reactor.hpp"
#include "layout_engine/systems/floating.hpp"
#include "sys/event.hpp"
#include "velmora/log.hpp"

namespace quarn_wm::actor::reactor {

namespace {

constexpr const char* kDestroyedUnknown = "Received WindowDestroyed for unknown window - ignoring";
constexpr const char* kMinimizedUnknown = "Received WindowMinimized for unknown window - ignoring";
constexpr const char* kDeminiaturizedUnknown = "Received WindowDeminiaturized for unknown window - ignoring";

using layout::LayoutEvent;

void log_unknown(const char* message, WindowId window) {
  velmora::log::debug(kWindowEventsTarget, message, {{"wid", quarn_protocol::debug_text(window)}});
}

// The floating layout of the workspace, when that is its layout.
layout::FloatingLayoutSystem* floating_layout_of(layout::LayoutEngine& engine, model::VirtualWorkspaceId workspace) {
  model::VirtualWorkspace* ws = engine.virtual_workspace_manager.workspace(workspace);
  return ws ? ws->layout_system.get<layout::FloatingLayoutSystem>() : nullptr;
}

}  // namespace

HandlerResult Reactor::handle_window_created(Event::WindowCreated created) {
  const WindowId window = created.window;
  const std::optional<WindowServerId> wsid = created.info.sys_id;
  if (wsid) {
    window_store.track_window_server_id(*wsid, window);
    clear_unclaimed_appearance(*wsid);
  }
  if (created.window_server_info) {
    const WindowServerId id = created.window_server_info->id;
    clear_unclaimed_appearance(id);
    window_store.window_server_record_mut(id).info = std::move(created.window_server_info);
  }
  if (wsid) {
    const CGRect target = created.info.frame;
    tx_store.with_entry(*wsid, [&](std::optional<model::TxRecord>& record) {
      record = model::TxRecord{record ? record->txid : 0, target};
    });
  }
  const CGRect frame = created.info.frame;
  set_window_info(window, model::RecordedWindowInfo{std::move(created.info), frame, false, std::nullopt});
  refresh_window_manageability(window);

  EventOutcome out;
  out.request_layout(1);
  out.window_set_changed = true;
  out.layout_modes_resync_requested = true;
  if (window_store.contains_window(window) && !window_store.windows.at(window).info->info.is_minimized)
    out.assign_windows.push_back(window);
  return out;
}

EventOutcome Reactor::remove_window_from_model(WindowId window) {
  auto it = window_store.windows.find(window);
  if (it == window_store.windows.end()) {
    log_unknown(kDestroyedUnknown, window);
    return EventOutcome{};
  }
  const std::optional<WindowServerId> wsid = it->second.window_server_id;
  // The engine is told while the record still names the window's workspace:
  // it takes the window out of that tree, and its siblings keep their sizes.
  apply_layout_events({LayoutEvent{LayoutEvent::WindowRemoved{window}}});
  if (wsid) {
    tx_store.with_entry(*wsid, [](std::optional<model::TxRecord>& record) { record.reset(); });
    window_store.remove_window_server_state(*wsid);
  }
  window_store.remove_window(window);
  if (focus_taken_on_open == window) focus_taken_on_open.reset();
  // A drag of the window ends with it; a drag onto it loses that target.
  if (drag_actor.window_removed(window) && dragged_window == window) dragged_window.reset();
  sync_drag_state();
  update_drag_preview();
  EventOutcome out;
  // The engine answers a removal without asking for a pass, but the windows
  // left behind take the room the window had.
  out.request_layout(1);
  return out;
}

HandlerResult Reactor::handle_window_destroyed(WindowId window) { return remove_window_from_model(window); }

HandlerResult Reactor::handle_window_minimized(WindowId window) {
  auto it = window_store.windows.find(window);
  if (it == window_store.windows.end() || !it->second.info) {
    log_unknown(kMinimizedUnknown, window);
    return EventOutcome{};
  }
  WindowInfo& info = it->second.info->info;
  if (info.is_minimized) return EventOutcome{};
  info.is_minimized = true;
  if (const std::optional<model::WindowWorkspaceInfo> assigned = it->second.workspace) {
    model::MinimizedFrom& from = it->second.minimized_from.emplace();
    from.workspace = assigned->workspace;
    const bool shown = !window_on_inactive_workspace(assigned->space, window);
    // One covering its screen in its layout, or restored that way and not
    // yet back in a layout, goes back into one that way.
    std::optional<model::LayoutReturn> pending = std::exchange(it->second.layout_return, std::nullopt);
    if (!layout_engine.floating.is_floating(window))
      from.layout_return = layout_engine.layout_return_of(assigned->space, assigned->workspace, window);
    if (!from.layout_return) from.layout_return = pending;
    if (const layout::FloatingLayoutSystem* system = floating_layout_of(layout_engine, assigned->workspace)) {
      // A window of a floating layout: the frame that layout keeps for it
      // (where it was put by hand, also while it covers the screen), which
      // the removal drops.
      if (auto f = system->frames.find(window); f != system->frames.end())
        from.floating_frame = f->second;
      else if (shown)
        from.floating_frame = it->second.info->frame;
    } else if (layout_engine.floating.is_floating(window)) {
      from.floating = true;
      if (auto f = layout_engine.floating.floating_fullscreen.find(window);
          f != layout_engine.floating.floating_fullscreen.end())
        from.fullscreen = f->second;
      // Where it is on screen; one parked for a workspace not shown, or one
      // covering its screen, is where that workspace had it.
      if (shown && !from.fullscreen)
        from.floating_frame = it->second.info->frame;
      else if (auto p = layout_engine.floating_positions.positions.find({assigned->space, assigned->workspace, window});
               p != layout_engine.floating_positions.positions.end())
        from.floating_frame = p->second;
    }
  }
  if (info.sys_id) window_store.mark_window_hidden(*info.sys_id);
  window_store.set_visibility(window, model::WindowVisibility::Minimized);
  refresh_window_manageability(window);
  EventOutcome out;
  out.layout_events.push_back(LayoutEvent{LayoutEvent::WindowRemoved{window}});
  // The engine answers a removal without asking for a pass, but the windows
  // left take the room the minimised one had.
  out.request_layout(1);
  return out;
}

HandlerResult Reactor::handle_window_deminiaturized(WindowId window, std::optional<SpaceId> space,
                                                    bool space_activated) {
  auto it = window_store.windows.find(window);
  if (it == window_store.windows.end() || !it->second.info) {
    log_unknown(kDeminiaturizedUnknown, window);
    return EventOutcome{};
  }
  if (!it->second.info->info.is_minimized) return EventOutcome{};
  it->second.info->info.is_minimized = false;
  const std::optional<model::MinimizedFrom> from = std::exchange(it->second.minimized_from, std::nullopt);
  const bool unassigned = !it->second.workspace;
  refresh_window_manageability(window);
  window_store.set_visibility(window, model::WindowVisibility::Visible);
  EventOutcome out;
  if (!space || !effectively_manageable(window)) return out;
  // Back on the workspace it was minimised from, parked there when that one
  // is not shown; a workspace gone, or on another space, leaves it to the
  // shown one. A floating window floats again, where it was (and covering
  // its screen if it did) when it is back on its own workspace. On a space
  // switched off the window takes its workspace and floating back all the
  // same, as the windows that stayed there keep theirs, and is laid out with
  // them once the space is on.
  model::WorkspaceStore& store = layout_engine.virtual_workspace_manager;
  bool home = false;
  if (from && unassigned)
    if (const model::VirtualWorkspace* ws = store.workspace(from->workspace); ws && ws->space == *space)
      home = store.assign_window_to_workspace(window_store, *space, window, from->workspace);
  if (from && from->floating) {
    layout_engine.floating.add_floating(window);
    if (home && from->floating_frame)
      layout_engine.floating_positions.insert(*space, from->workspace, window, *from->floating_frame);
    if (home && from->fullscreen) layout_engine.floating.floating_fullscreen[window] = *from->fullscreen;
  }
  // Back into a floating layout, it takes the frame it had there: the one
  // it is laid out at once it is added, shown or not.
  if (home && from->floating_frame)
    if (layout::FloatingLayoutSystem* system = floating_layout_of(layout_engine, from->workspace))
      system->frames[window] = *from->floating_frame;
  // Back into its layout, or the shown workspace's when its own is gone,
  // one that covered its screen there covers it again, beside the window
  // it was next to.
  if (from && !from->floating) it->second.layout_return = from->layout_return;
  if (space_activated) {
    out.layout_events.push_back(LayoutEvent{LayoutEvent::WindowAdded{*space, window}});
    out.request_layout(1);  // the engine answers an addition without asking for a pass
  }
  return out;
}

HandlerResult Reactor::handle_window_title_changed(WindowId window, std::string title) {
  auto it = window_store.windows.find(window);
  if (it == window_store.windows.end() || !it->second.info || it->second.info->info.title == title)
    return EventOutcome{};
  EventOutcome out;
  std::string previous = std::exchange(it->second.info->info.title, title);
  out.title_broadcasts.push_back({std::move(previous), std::move(title), window});
  out.assign_windows_forced.push_back(window);
  return out;
}

// ---- frame changes ----

MouseState Reactor::probe_mouse_state(std::optional<MouseState> carried, std::optional<MouseState>& cache) {
  if (carried == MouseState::Down) return MouseState::Down;
  if (!cache)
    cache = sys::event::get_mouse_state() == sys::event::MouseState::Down ? MouseState::Down : MouseState::Up;
  return *cache;
}

bool Reactor::filter_window_frame_change(Event::WindowFrameChanged& change, std::optional<MouseState>& cache,
                                         bool& lay_out_again) {
  const bool drag = drag_state.has_value();
  auto fill = [&] { change.mouse_state = probe_mouse_state(change.mouse_state, cache); };
  auto it = window_store.windows.find(change.window);
  if (it == window_store.windows.end() || !it->second.info) {
    if (drag) fill();
    return false;
  }
  if (mission_control_active) {
    end_drag_session();
    return false;
  }
  const std::optional<WindowServerId> wsid = it->second.info->info.sys_id;
  if (wsid && change.txid) {
    const std::optional<model::TxRecord> record = tx_store.get(*wsid);
    if (record && record->target) {
      if (*change.txid != record->txid) {
        if (drag) fill();
        return false;  // the report of an older write
      }
      fill();
      // The report answers the write, at its target or not (an application
      // keeps to its size limits, a hand was on the window): either way the
      // write is no longer on its way, so the next pass that wants the
      // window elsewhere than reported writes it again, and a later change
      // of the window is not taken for this write's echo. The answer itself
      // asks for no pass: a window that never takes its frame would loop.
      tx_store.clear_target(*wsid);
      if (change.mouse_state != MouseState::Down) {
        it->second.info->frame = change.frame;
        return false;
      }
    } else if (record && record->txid == *change.txid && change.requested.value) {
      // The answer to the latest write, come after something else ended
      // that write (the window server saw the window on the write's space),
      // elsewhere than the frame recorded meanwhile (an inventory read before
      // the answer): a pass made on that frame may have taken the window for
      // in place, so it is laid out again.
      lay_out_again = !frames_nearly_equal(it->second.info->frame, change.frame);
    } else if (record && change.requested.value) {
      // The answer to an older write, come after the latest was answered:
      // the application carried the two out the other way round (a pass's
      // writes go through the animation loop, a workspace switch's straight
      // to the application, so a switch right after a pass can overtake it).
      // The window stands where the older write put it, not where the latest
      // did, so it is laid out again.
      lay_out_again = !frames_nearly_equal(it->second.info->frame, change.frame);
    }
  }
  if (change.requested.value) {
    if (!change.mouse_state && drag) fill();
    it->second.info->frame = change.frame;
    if (wsid) tx_store.clear_target(*wsid);
    return false;
  }
  if (!change.mouse_state) fill();
  return true;
}

bool Reactor::suspended_in_native_fullscreen(std::optional<WindowServerId> wsid) const {
  if (!wsid) return false;
  std::optional<model::NativeFullscreenRecord> parked = window_store.native_fullscreen_record_for_window_server_id(*wsid);
  return parked && parked->in_native_fullscreen;
}

std::optional<SpaceId> Reactor::frame_space(std::optional<WindowServerId> wsid, const CGRect& frame) const {
  if (suspended_in_native_fullscreen(wsid)) return std::nullopt;
  if (std::optional<SpaceId> hidden = hidden_workspace_space(wsid)) return hidden;
  return space_for_rect(space_state.screens, frame);
}

layout::SharedScreens Reactor::screen_snapshot() const {
  auto entries = std::make_shared<std::vector<layout::ScreenEntry>>();
  for (const ScreenInfo& screen : space_state.screens)
    if (screen.space) {
      std::optional<std::string> uuid;
      if (!screen.display_uuid.empty()) uuid = screen.display_uuid;
      entries->emplace_back(screen.frame, *screen.space, std::move(uuid));
    }
  return entries;
}

Reactor::FrameChangeContext Reactor::frame_change_context(const Event::WindowFrameChanged& change) const {
  FrameChangeContext context;
  context.window = change.window;
  context.new_frame = change.frame;
  context.mouse_state = change.mouse_state;
  CGRect old_frame = change.frame;
  std::optional<WindowServerId> wsid;
  std::optional<model::WindowWorkspaceInfo> assigned;
  if (auto it = window_store.windows.find(change.window); it != window_store.windows.end()) {
    if (it->second.info) {
      old_frame = it->second.info->frame;
      wsid = it->second.info->info.sys_id;
    }
    assigned = it->second.workspace;
  }
  context.old_space = frame_space(wsid, old_frame);
  context.new_space = frame_space(wsid, change.frame);
  context.old_space_active = context.old_space && is_space_activated(*context.old_space);
  context.new_space_active = context.new_space && is_space_activated(*context.new_space);
  if (wsid) {
    std::optional<SpaceId> current;
    if (!suspended_in_native_fullscreen(wsid)) {
      current = resolve_window_server_space(*wsid, std::nullopt);
      if (!current) current = hidden_workspace_space(wsid);
      if (!current) current = space_for_rect(space_state.screens, change.frame);
    }
    context.resolved_space_active = current && is_space_activated(*current);
    context.pending_space = pending_window_server_space(*wsid);
  } else {
    const std::optional<SpaceId> active = current_active_space();
    context.resolved_space_active = active && is_space_activated(*active);
  }
  if (assigned) context.assigned_space = assigned->space;
  if (context.old_space && assigned && assigned->space == *context.old_space &&
      !layout_engine.is_window_floating(change.window))
    if (const model::VirtualWorkspace* ws = layout_engine.virtual_workspace_manager.workspace(assigned->workspace))
      context.scrolling_on_old_space = ws->layout_mode == quarn_protocol::LayoutMode::scrolling;
  if (!size_unchanged(old_frame, change.frame)) context.screens = screen_snapshot();
  return context;
}

HandlerResult Reactor::handle_window_frame_changed(Event::WindowFrameChanged change) {
  std::optional<MouseState> cache;
  const bool drag = drag_state.has_value();
  bool answer_after_end = false;
  if (!filter_window_frame_change(change, cache, answer_after_end)) {
    EventOutcome out;
    out.synthetic_mouse_up_requested = change.mouse_state == MouseState::Up && drag;
    if (answer_after_end) out.request_layout(1);
    return out;
  }
  HandlerResult result = handle_window_frame_changed(frame_change_context(change));
  if (result && change.mouse_state == MouseState::Up && drag_state) result->synthetic_mouse_up_requested = true;
  return result;
}

namespace {

// A window sized by hand from its origin (one squeezed to nothing at a
// display's bottom edge, say) whose centre now lies off every display has
// not left its space: it is resized there, not moved off the screens.
bool grown_off_its_space(const Reactor::FrameChangeContext& context, const CGRect& old_frame) {
  return context.old_space && !context.new_space && origin_unchanged(context.new_frame, old_frame);
}

}  // namespace

HandlerResult Reactor::handle_window_frame_changed(const FrameChangeContext& context) {
  EventOutcome out;
  const WindowId window = context.window;
  auto it = window_store.windows.find(window);
  if (it == window_store.windows.end() || !it->second.info) return out;
  if (!context.old_space_active && !context.new_space_active) return out;
  model::RecordedWindowInfo& recorded = *it->second.info;
  const CGRect old_frame = recorded.frame;
  if (frames_nearly_equal(context.new_frame, old_frame)) return out;
  recorded.frame = context.new_frame;
  if (drag_state && drag_state->phase == drag::DragState::Phase::Active &&
      drag_state->kind == drag::DragKind::ModifierMove && drag_state->window == window)
    return out;  // the window manager moves this window with the pointer itself

  const std::optional<model::WindowWorkspaceInfo> assigned = it->second.workspace;
  const std::optional<WindowServerId> wsid = recorded.info.sys_id;
  const bool resized = !size_unchanged(old_frame, context.new_frame);

  // Where a floating window was put by hand is where it goes back to.
  if (context.new_space && assigned && assigned->space == *context.new_space)
    if (const model::VirtualWorkspace* ws = layout_engine.virtual_workspace_manager.workspace(assigned->workspace);
        ws && ws->layout_mode == quarn_protocol::LayoutMode::floating)
      layout_engine.store_floating_position(*context.new_space, assigned->workspace, window, context.new_frame);

  if (context.mouse_state == MouseState::Down || drag_state) {
    out.merge(follow_frame_change_drag(context, old_frame));
  } else if (context.old_space == context.new_space || grown_off_its_space(context, old_frame)) {
    if (context.old_space_active && resized) {
      out.layout_events.push_back(LayoutEvent{LayoutEvent::WindowResized{window, old_frame, context.new_frame,
                                                                         context.screens}});
      out.layout_skip_animation = true;
      // The new size moves the split; its neighbours follow only in a pass,
      // without which the window overlaps them (and a size the layout cannot
      // give is taken back at once, not at some later pass).
      out.request_layout(1, context.old_space);
    }
  } else {
    const bool write_in_flight = context.assigned_space && context.pending_space &&
                                 *context.assigned_space == *context.pending_space &&
                                 context.new_space != context.pending_space;
    if (!context.scrolling_on_old_space && !write_in_flight) {
      // The engine takes a window out of the layout of the workspace it is
      // assigned to, so it must see the removal before the window is
      // assigned to the new space: handed over later, the removal would miss
      // the old layout and leave the window tiled on both spaces.
      apply_layout_event(LayoutEvent{LayoutEvent::WindowRemovedPreserveFloating{window}});
      // The engine lays nothing out for the move itself: without a pass the
      // window would stay untiled where it was put, and the gap it left open.
      out.request_layout(1);
      if (context.new_space) {
        if (wsid) {
          window_store.set_window_server_space(*wsid, context.new_space);
          window_store.mark_window_visible(*wsid);
        }
        if (context.new_space_active && effectively_manageable(window)) {
          auto& store = layout_engine.virtual_workspace_manager;
          layout_engine.ensure_space_workspaces(*context.new_space);
          if (velmora::Result<model::VirtualWorkspaceId> active = store.ensure_active_workspace(*context.new_space);
              active && store.assign_window_to_workspace(window_store, *context.new_space, window, *active))
            out.layout_events.push_back(LayoutEvent{LayoutEvent::WindowAdded{*context.new_space, window}});
        }
      } else if (wsid) {
        window_store.set_window_server_space(*wsid, std::nullopt);
      }
    }
  }
  if (context.mouse_state == MouseState::Up && drag_state) out.synthetic_mouse_up_requested = true;
  return out;
}

}  // namespace quarn_wm::actor::reactor
