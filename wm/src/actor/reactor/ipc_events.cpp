// The workflows' IPC events: layout and selection changes, title changes
// and focus changes, each placed by the space's active workspace and the
// display that shows the space. A space the window manager does not manage
// publishes nothing; a closed IPC channel loses the event silently.
#include "actor/reactor/query_support.hpp"
#include "actor/reactor/reactor.hpp"

namespace quarn_wm::actor::reactor {

namespace {

// Where an event happened, in the terms every event of this family uses.
struct EventPlace {
  quarn_protocol::WorkspaceId workspace_id;
  std::optional<std::uint64_t> workspace_index;
  std::string workspace_name;
  quarn_protocol::SpaceId space_id;
  std::optional<std::string> display_uuid;
};

constexpr const char* kUnnamedWorkspacePrefix = "Workspace ";

}  // namespace

// None unless the space is managed and has an active workspace.
static std::optional<EventPlace> resolve_event_place(const Reactor& r, std::optional<SpaceId> space) {
  if (!space || !r.is_space_activated(*space)) return std::nullopt;
  const model::WorkspaceStore& store = r.layout_engine.virtual_workspace_manager;
  const std::optional<model::VirtualWorkspaceId> active = store.active_workspace(*space);
  if (!active) return std::nullopt;
  EventPlace place;
  place.workspace_id = {active->idx, active->version};
  if (auto idx = store.active_workspace_idx(*space)) place.workspace_index = *idx;
  const model::VirtualWorkspace* ws = store.workspace(*active);
  place.workspace_name = ws && ws->space == *space ? ws->name : kUnnamedWorkspacePrefix + model::debug_text(*active);
  place.space_id = {space->value};
  if (const ScreenInfo* screen = first_screen_showing(r.space_state.screens, *space)) place.display_uuid = display_id(*screen);
  return place;
}

void Reactor::publish_workspace_layout_event(std::optional<SpaceId> space, WorkspaceLayoutEventKind kind) {
  std::optional<EventPlace> p = resolve_event_place(*this, space);
  if (!p) return;
  // A space shown on no screen has no layout state, and so no event.
  std::optional<quarn_protocol::LayoutStateData> layout = query_layout_state(space, std::nullopt);
  if (!layout) return;
  auto fill = [&](auto event) {
    event.workspace_id = p->workspace_id;
    event.workspace_index = p->workspace_index;
    event.workspace_name = std::move(p->workspace_name);
    event.space_id = p->space_id;
    event.display_uuid = std::move(p->display_uuid);
    event.layout = std::move(*layout);
    return event;
  };
  if (kind == WorkspaceLayoutEventKind::LayoutChanged)
    (void)ipc_events_tx.send(fill(quarn_protocol::QuarnEvent::LayoutChanged{}));
  else
    (void)ipc_events_tx.send(fill(quarn_protocol::QuarnEvent::SelectionChanged{}));
}

void Reactor::publish_window_title_changed(const WindowTitleBroadcast& broadcast) {
  if (broadcast.previous_title == broadcast.new_title) return;
  std::optional<EventPlace> p = resolve_event_place(*this, window_space(broadcast.window));
  if (!p) return;
  quarn_protocol::QuarnEvent::WindowTitleChanged event;
  event.window_id = broadcast.window;
  event.workspace_id = p->workspace_id;
  event.workspace_index = p->workspace_index;
  event.workspace_name = std::move(p->workspace_name);
  event.previous_title = broadcast.previous_title;
  event.new_title = broadcast.new_title;
  event.space_id = p->space_id;
  event.display_uuid = std::move(p->display_uuid);
  (void)ipc_events_tx.send(std::move(event));
}

void Reactor::publish_focused_window_changed(WindowId window) {
  std::optional<EventPlace> p = resolve_event_place(*this, window_space(window));
  if (!p) return;
  quarn_protocol::QuarnEvent::FocusedWindowChanged event;
  event.window_id = window;
  event.workspace_id = p->workspace_id;
  event.workspace_index = p->workspace_index;
  event.workspace_name = std::move(p->workspace_name);
  event.space_id = p->space_id;
  event.display_uuid = std::move(p->display_uuid);
  (void)ipc_events_tx.send(std::move(event));
}

}  // namespace quarn_wm::actor::reactor
