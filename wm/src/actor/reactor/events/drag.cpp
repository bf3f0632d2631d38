// Window drag and drop as the reactor sees it: the drag rows (modifier press,
// pointer motion, release), the drop scene of a dragged window, the preview
// of the drop under the pointer (simulated on a copy of its layout), the
// preview overlay, and the drop itself, which may re-home the window on the
// space it was released over. The gesture's state machine is the drag actor's.
#include <cmath>

#include <fmt/format.h>

#include "actor/reactor/command_support.hpp"
#include "actor/reactor/reactor.hpp"
#include "sys/window_server.hpp"
#include "velmora/log.hpp"

namespace quarn_wm::actor::reactor {

namespace {

constexpr const char* kSkippingDrop = "skipping validated window drop";
constexpr const char* kPerformingDrop = "performing window drop";
constexpr const char* kReAdding = "re-adding dragged window in its final space";
constexpr const char* kDragAssignFailed = "failed to assign dragged window";
constexpr const char* kPreviewFailed = "failed to update drag preview";

using drag::ActiveDrag;
using drag::DragKind;
using drag::DragScene;
using drag::DropIntent;
using layout::LayoutEvent;
using layout::WindowDropAction;

// The intent the target state holds, pending or validated.
std::optional<DropIntent> held_intent(const ActiveDrag& a) {
  if (auto* p = std::get_if<drag::PreviewPending>(&a.preview)) return p->intent;
  if (auto* v = std::get_if<drag::PreviewValidated>(&a.preview)) return v->target.intent;
  return std::nullopt;
}

DragScene empty_scene() {
  DragScene scene;
  scene.move_blocked = {true, true, true, true};
  return scene;
}

}  // namespace

// ---- the drag state ----

void Reactor::sync_drag_state() {
  if (const drag::PendingDrag* p = drag_actor.pending()) {
    drag::DragState s;
    s.phase = drag::DragState::Phase::Resolving;
    s.window = p->window;
    s.generation = p->sequence;
    drag_state = s;
  } else if (const ActiveDrag* a = drag_actor.active()) {
    drag::DragState s;
    s.phase = drag::DragState::Phase::Active;
    s.kind = a->mode;
    s.window = a->window;
    s.generation = drag_state ? drag_state->generation : 0;
    drag_state = s;
  } else {
    drag_state.reset();
  }
}

void Reactor::end_drag_session() {
  drag_actor = drag::DragActor{};
  drag_actor.set_settings(config.settings.drag_drop.drop_zone_fraction,
                          configured_drop_action(config.settings.drag_drop));
  drag_state.reset();
  drop_preview.reset();
  dragged_window.reset();
}

std::optional<SpaceId> Reactor::window_chain_space(std::optional<WindowServerId> wsid, const CGRect& frame) const {
  if (suspended_in_native_fullscreen(wsid)) return std::nullopt;
  if (wsid)
    if (std::optional<SpaceId> s = resolve_window_server_space(*wsid, std::nullopt)) return s;
  if (std::optional<SpaceId> hidden = hidden_workspace_space(wsid)) return hidden;
  return space_for_rect(space_state.screens, frame);
}

// ---- the scene ----

DragScene Reactor::build_drop_scene(WindowId window, SpaceId space) const {
  DragScene scene = empty_scene();
  const std::optional<model::VirtualWorkspaceId> ws = layout_engine.virtual_workspace_manager.active_workspace(space);
  if (!ws) return scene;
  const layout::LayoutSystemKind& system = layout_engine.workspace_tree(*ws);
  if (system.type() == layout::LayoutSystemType::stack) scene.forced_action = WindowDropAction::stack();
  const std::optional<layout::LayoutId> active = layout_engine.workspace_layouts.active(space, *ws);
  if (!active) return scene;
  for (std::size_t d = 0; d < 4; ++d) {
    layout::LayoutSystemKind probe = system;  // the real layout never moves
    velmora::Result<bool> selected = probe.select_window(*active, window);
    velmora::Result<bool> moved = (selected && *selected) ? probe.move_selection(*active, quarn_protocol::Direction(d))
                                                          : velmora::Result<bool>(false);
    scene.move_blocked[d] = !(moved && *moved);
  }
  if (layout_engine.active_layout_mode_at(space) == quarn_protocol::LayoutMode::floating) return scene;
  std::vector<WindowId> candidates;
  if (auto visible = system.visible_windows_in_layout(*active)) candidates = std::move(*visible);
  if (system.type() != layout::LayoutSystemType::scrolling)
    if (auto members = system.stack_members(*active, window))
      for (WindowId m : *members)
        if (std::find(candidates.begin(), candidates.end(), m) == candidates.end()) candidates.push_back(m);
  for (WindowId c : candidates) {
    if (c == window) continue;
    auto it = window_store.windows.find(c);
    if (it == window_store.windows.end() || !it->second.info) continue;
    scene.targets.push_back({c, space, it->second.info->frame});
  }
  return scene;
}

// ---- the preview of the intent under the pointer ----

std::optional<CGRect> Reactor::drop_preview_rect(DropIntent& intent) const {
  const ActiveDrag* a = drag_actor.active();
  if (!a) return std::nullopt;
  const ScreenInfo* screen = nullptr;
  for (const ScreenInfo& s : space_state.screens)
    if (s.space == intent.space) {
      screen = &s;
      break;
    }
  if (!screen) return std::nullopt;
  const WindowId dragged = a->window;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (intent.action.kind == WindowDropAction::Kind::swap) return intent.frame;
    const std::optional<model::VirtualWorkspaceId> ws =
        layout_engine.virtual_workspace_manager.active_workspace(intent.space);
    if (!ws) return std::nullopt;
    const std::optional<layout::LayoutId> layout = layout_engine.workspace_layouts.active(intent.space, *ws);
    if (!layout) return std::nullopt;
    const std::optional<std::string_view> uuid =
        screen->display_uuid.empty() ? std::nullopt : std::optional<std::string_view>(screen->display_uuid);
    layout::LayoutSystemKind clone = layout_engine.workspace_tree(*ws);
    auto before = clone.window_slot(*layout, dragged);
    if (!before || !*before) return std::nullopt;
    velmora::Result<bool> dropped(false);
    if (intent.action.kind == WindowDropAction::Kind::move_step) {
      velmora::Result<bool> selected = clone.select_window(*layout, dragged);
      if (selected && *selected) dropped = clone.move_selection(*layout, intent.action.direction);
    } else {
      dropped = clone.apply_target_drop(*layout, dragged, intent.window, intent.action);
    }
    if (!dropped || !*dropped) return std::nullopt;

    const auto& stack_line = config.settings.ui.stack_line;
    layout::FrameInputs in;
    in.screen = screen->frame;
    in.constraints = &layout_engine.window_constraints;
    in.gaps = layout_engine.layout_settings.gaps.effective_for_display(uuid);
    in.stack_line_horiz_bottom = stack_line.horiz_placement == config::HorizontalPlacement::Bottom;
    in.stack_line_vert_right = stack_line.vert_placement == config::VerticalPlacement::Right;
    in.stack_offset = layout_engine.layout_settings.stack.stack_offset;
    in.stack_line_thickness = stack_line.enabled ? stack_line.thickness : 0.0;
    velmora::Result<layout::WindowFrames> frames = clone.calculate_layout(*layout, in);
    if (!frames) return std::nullopt;
    std::optional<CGRect> rect;
    for (const auto& [w, r] : *frames)
      if (w == dragged) rect = r;
    if (!rect) return std::nullopt;
    auto after = clone.window_slot(*layout, dragged);
    if (!after || !*after) return std::nullopt;
    const bool unchanged = **before == **after;
    if (intent.action.kind == WindowDropAction::Kind::insert && unchanged) {
      // An insert that would leave the window where it is does what a drop
      // on the window's centre does.
      intent.action = configured_drop_action(config.settings.drag_drop);
      continue;
    }
    return rect;
  }
  return std::nullopt;
}

void Reactor::update_drag_drop_target() {
  if (!drag_actor.active()) return;
  while (const ActiveDrag* a = drag_actor.active()) {
    std::optional<DropIntent> intent = held_intent(*a);
    if (!intent) break;
    if (intent->window == a->window && intent->action.kind != WindowDropAction::Kind::move_step) break;
    const std::optional<CGRect> rect = drop_preview_rect(*intent);
    if (!drag_actor.set_preview(*intent, rect)) break;
  }
  sync_drag_state();
  update_drag_preview();
}

void Reactor::update_drag_preview() {
  auto hide = [&] {
    if (!drop_preview) return;
    if (velmora::Status hidden = drop_preview->hide(); !hidden)
      velmora::log::warn(kLogTarget, kPreviewFailed, {{"error", hidden.error()}});
  };
  const ActiveDrag* a = drag_actor.active();
  if (!a) return hide();
  ui::DragPreviewRequest request;
  if (auto* validated = std::get_if<drag::PreviewValidated>(&a->preview)) {
    if (!a->tiled && validated->target.intent.action.kind != WindowDropAction::Kind::stack) return hide();
    request = {validated->target.preview_area, validated->target.intent};
  } else if (std::holds_alternative<drag::PreviewNone>(a->preview)) {
    if (!a->tiled || !a->current_space || !contains_inclusive(a->start_frame, a->pointer)) return hide();
    // Back to its own place.
    request = {a->start_frame,
               DropIntent{a->window, *a->current_space, a->start_frame, drag::DropZone::Center, WindowDropAction::swap()}};
  } else {
    return hide();
  }
  if (!drop_preview_enabled || mission_control_active || drop_preview_suppressed) return hide();
  if (!drop_preview) {
    if (!drag_preview_factory) return;  // running without the overlays
    velmora::Result<std::shared_ptr<ui::DragPreview>> made = drag_preview_factory(request);
    if (!made) {
      velmora::log::warn(kLogTarget, kPreviewFailed, {{"error", made.error()}});
      return;
    }
    if (velmora::Status shown = (*made)->show(request); !shown) {
      velmora::log::warn(kLogTarget, kPreviewFailed, {{"error", shown.error()}});
      return;
    }
    drop_preview = std::move(*made);
    return;
  }
  if (velmora::Status shown = drop_preview->show(request); !shown) {
    velmora::log::warn(kLogTarget, kPreviewFailed, {{"error", shown.error()}});
    drop_preview.reset();
  }
}

// ---- the drag rows ----

HandlerResult Reactor::handle_modifier_mouse_down(Event::ModifierMouseDown press) {
  const bool move = press.action == ModifierAction::Move;
  const std::uint64_t generation = drag_actor.await_modifier(press.button, move, press.point);
  // The window where the button went down: by the time the press is handled
  // the pointer may be well on its way to the drop.
  std::optional<WindowId> under;
  if (const std::optional<WindowServerId> ws = sys::window_server::get_window_at_point(press.point))
    under = window_store.tracked_window_id(*ws);
  auto it = under ? window_store.windows.find(*under) : window_store.windows.end();
  if (it == window_store.windows.end() || !it->second.info) {
    drag_actor.resolve_start(generation, std::nullopt, empty_scene());
    sync_drag_state();
    return EventOutcome{};
  }
  const WindowId window = it->first;
  const CGRect frame = it->second.info->frame;
  const std::optional<SpaceId> space = window_chain_space(it->second.info->info.sys_id, frame);
  const bool floating = layout_engine.is_window_floating(window);
  DragScene scene = (move && !floating && space) ? build_drop_scene(window, *space) : empty_scene();
  drag_actor.resolve_start(generation, drag::DragCandidate{space, space, window, frame, frame, !floating},
                           std::move(scene));
  sync_drag_state();
  update_drag_preview();
  if (move && !floating) dragged_window = window;
  return EventOutcome{};
}

HandlerResult Reactor::handle_drag_motion(DragMotion motion) {
  const bool tracked = !drag_actor.is_idle();
  bool recompute = drag_actor.motion(motion.point);
  if (const ActiveDrag* a = drag_actor.active()) {
    std::optional<SpaceId> over;
    if (const ScreenInfo* screen = screen_at_point(motion.point))
      over = screen->space;
    else
      over = space_for_rect(space_state.screens, a->current_frame);
    if (over != a->current_space) {
      // Over another display: the new space is the drag's, its target found afresh.
      drag_actor.window_server_frame_changed(a->window, a->current_frame, over);
      drag_actor.motion(motion.point);
      recompute = true;
    }
  }
  if (recompute) update_drag_drop_target();
  if (tracked) sync_drag_state();
  EventOutcome out;
  if (const ActiveDrag* a = drag_actor.active()) out.set_pending_interactive_write(a->current_frame, a->window);
  return out;
}

HandlerResult Reactor::handle_mouse_up(MouseButton button) {
  update_drag_drop_target();
  std::optional<SpaceId> drop_space;
  if (const ActiveDrag* a = drag_actor.active()) {
    drop_space = space_for_rect(space_state.screens, a->current_frame);
    if (!drop_space) drop_space = a->current_space;
    if (!drop_space) drop_space = window_space(a->window);
  } else if (const drag::PendingDrag* p = drag_actor.pending(); p && p->window) {
    drop_space = window_space(*p->window);
  }
  const auto under = window_under_cursor();
  HandlerResult result = handle_window_drop(drop_space, button);
  if (!result) return result;
  if (under)
    if (std::optional<SpaceId> space = window_space(under->second))
      result->layout_events.push_back(LayoutEvent{LayoutEvent::WindowFocused{*space, under->second}});
  return result;
}

// A window the window manager moved itself is where its last write put it:
// frames written during a drag are never read back, so the window's record
// takes the frame it was let go at. The layout pass that follows then moves
// it from there, or leaves it when that is its place, and what is reported
// is where the window is. The drag's last write is done with as well: left
// pending, the application's next move or resize of the window, whose report
// names that write, would pass for its echo and not be laid out.
void Reactor::note_released_frame(WindowId window, const CGRect& frame) {
  auto it = window_store.windows.find(window);
  if (it == window_store.windows.end() || !it->second.info) return;
  it->second.info->frame = frame;
  if (const std::optional<WindowServerId> wsid = it->second.info->info.sys_id) tx_store.clear_target(*wsid);
}

HandlerResult Reactor::cancel_window_drag() {
  std::optional<ActiveDrag> was;
  if (const ActiveDrag* a = drag_actor.active()) was = *a;
  end_drag_session();
  EventOutcome out;
  if (!was || was->mode != DragKind::ModifierMove) return out;
  note_released_frame(was->window, was->current_frame);
  if (was->tiled) {
    // The layout puts the window back, from where the drag left it.
    out.request_layout(1);
    out.layout_modes_resync_requested = true;
  } else if (!(was->current_frame == was->start_frame)) {
    out.add_frame_write(was->start_frame, was->window);
  }
  return out;
}

// ---- the drop ----

HandlerResult Reactor::handle_window_drop(std::optional<SpaceId> final_space, MouseButton button) {
  std::optional<drag::DragOutcome> done = drag_actor.finish(button);
  sync_drag_state();
  if (!done) return EventOutcome{};
  drop_preview.reset();
  dragged_window.reset();
  const WindowId source = done->window;
  auto known = [&](WindowId w) {
    auto it = window_store.windows.find(w);
    return it != window_store.windows.end() && it->second.info.has_value();
  };
  if (done->mode == DragKind::ModifierMove) note_released_frame(source, done->current_frame);

  EventOutcome out;
  out.layout_passes = done->tiled ? 1 : 0;
  if (done->target) {
    const DropIntent& intent = done->target->intent;
    const char* reason = nullptr;
    if (done->current_space && *done->current_space == intent.space) {
      if (!known(source)) {
        reason = "source window missing";
      } else if (!known(intent.window)) {
        reason = "target window missing";
      } else {
        velmora::log::trace(kLogTarget, kPerformingDrop,
                            {{"source", quarn_protocol::debug_text(source)},
                             {"target", quarn_protocol::debug_text(intent.window)},
                             {"action", drag::debug_text(intent.action)}});
        if (layout_engine.apply_window_drop(layout::WindowDrop{source, intent.window, intent.space, intent.action}))
          out.layout_passes = 1;
      }
    } else {
      reason = "space mismatch";
    }
    if (reason)
      velmora::log::warn(kLogTarget, kSkippingDrop,
                         {{"source", quarn_protocol::debug_text(source)},
                          {"target", quarn_protocol::debug_text(intent.window)},
                          {"action", drag::debug_text(intent.action)},
                          {"current_space", optional_space_text(done->current_space)},
                          {"intent_space", intent.space.debug_text()},
                          {"origin_space", optional_space_text(done->origin_space)},
                          {"final_space", optional_space_text(final_space)},
                          {"reason", reason}});
  }

  const std::optional<SpaceId> origin = done->origin_space;
  if (!origin && !final_space) return out;
  if (!(origin && final_space && *origin == *final_space)) {
    velmora::log::info(kLogTarget, kReAdding,
                       {{"source", quarn_protocol::debug_text(source)},
                        {"origin_space", optional_space_text(origin)},
                        {"final_space", optional_space_text(final_space)}});
    // The engine takes the window out of the layout of the workspace it is
    // assigned to, so the removal goes to the engine now, before the window
    // is assigned to the final space: listed for later it would miss the
    // origin's layout, and the window would stay tiled there too. A floating
    // window keeps its floating state, workspace and positions through its
    // removal: the positions are replaced below, with the frame it was let go at.
    if (origin) {
      if (layout_engine.is_window_floating(source))
        apply_layout_event(LayoutEvent{LayoutEvent::WindowRemovedPreserveFloating{source}});
      else
        apply_layout_event(LayoutEvent{LayoutEvent::WindowRemoved{source}});
    }
    out.layout_passes = 1;
    if (!final_space) return out;
    auto it = window_store.windows.find(source);
    if (it != window_store.windows.end() && it->second.info && !it->second.info->info.is_minimized &&
        effectively_manageable(source)) {
      if (const std::optional<WindowServerId> wsid = it->second.info->info.sys_id) {
        window_store.set_window_server_space(*wsid, *final_space);
        window_store.mark_window_visible(*wsid);
      }
      auto& store = layout_engine.virtual_workspace_manager;
      if (const std::optional<model::VirtualWorkspaceId> ws = store.active_workspace(*final_space))
        if (!store.assign_window_to_workspace(window_store, *final_space, source, *ws))
          velmora::log::warn(kLogTarget, kDragAssignFailed,
                             {{"window", quarn_protocol::debug_text(source)}, {"workspace", model::debug_text(*ws)}});
      out.layout_events.push_back(LayoutEvent{LayoutEvent::WindowAdded{*final_space, source}});
    }
  }

  // A floating window is remembered where it was let go.
  if (!final_space || !layout_engine.is_window_floating(source)) return out;
  if (!(origin && *origin == *final_space)) layout_engine.floating_positions.remove_window(source);
  std::optional<model::VirtualWorkspaceId> ws;
  if (auto it = window_store.windows.find(source);
      it != window_store.windows.end() && it->second.workspace && it->second.workspace->space == *final_space)
    ws = it->second.workspace->workspace;
  if (!ws) ws = layout_engine.virtual_workspace_manager.active_workspace(*final_space);
  if (!ws) return out;
  layout::LayoutSystemKind& system = layout_engine.workspace_tree(*ws);
  if (auto* floating = system.get<layout::FloatingLayoutSystem>())
    floating->store_frame(source, done->current_frame);
  else
    layout_engine.floating_positions.insert(*final_space, *ws, source, done->current_frame);
  return out;
}

// ---- drags the window server reports, and the layout changing under a drag ----

EventOutcome Reactor::follow_frame_change_drag(const FrameChangeContext& context, const CGRect& old_frame) {
  const WindowId window = context.window;
  const bool floating = layout_engine.is_window_floating(window);
  const ActiveDrag* a = drag_actor.active();
  if (a && a->window == window && a->mode != DragKind::ModifierMove) {
    drag_actor.window_server_frame_changed(window, context.new_frame, context.new_space);
  } else if (std::optional<std::uint64_t> generation =
                 drag_actor.window_server_frame_changed(window, context.new_frame, context.new_space)) {
    DragScene scene = (!floating && size_unchanged(old_frame, context.new_frame) && context.new_space)
                          ? build_drop_scene(window, *context.new_space)
                          : empty_scene();
    drag_actor.resolve_start(*generation,
                             drag::DragCandidate{context.old_space, context.new_space, window, old_frame,
                                                 context.new_frame, !floating},
                             std::move(scene));
  }
  sync_drag_state();
  update_drag_preview();
  if (!floating) dragged_window = window;
  EventOutcome out;
  if (context.resolved_space_active && !size_unchanged(old_frame, context.new_frame))
    out.layout_events.push_back(LayoutEvent{LayoutEvent::WindowResized{window, old_frame, context.new_frame, context.screens}});
  return out;
}

void Reactor::refresh_drop_target_after_layout() {
  const ActiveDrag* a = drag_actor.active();
  if (!a || !a->tiled || a->mode == DragKind::Resize || !a->current_space) return;
  const WindowId window = a->window;
  const SpaceId space = *a->current_space;
  drag_actor.replace_scene(build_drop_scene(window, space));
  update_drag_drop_target();
}

}  // namespace quarn_wm::actor::reactor
