// Answering queries: the reply channels, the responder, the handle the
// menu bar and mission control ask through, the space a query without one
// is about, and the per-window record most answers are made of. No query
// fails and none logs: what cannot be found is an empty answer.
#include <type_traits>

#include "actor/reactor/query_handle.hpp"
#include "actor/reactor/query_support.hpp"
#include "actor/reactor/reactor.hpp"

namespace quarn_wm::actor::reactor {

quarn_protocol::Rect protocol_rect(const model::CGRect& r) { return {{r.x, r.y}, {r.width, r.height}}; }

namespace {

std::vector<std::uint64_t> space_numbers(const std::vector<model::SpaceId>& spaces) {
  std::vector<std::uint64_t> out;
  out.reserve(spaces.size());
  for (model::SpaceId s : spaces) out.push_back(s.value);
  return out;
}

template <class T>
Query make(Query::Kind kind, Query::Reply<T> resp) {
  Query q;
  q.kind = kind;
  q.resp = std::move(resp);
  return q;
}

// Sends the one answer; an asker that has gone loses it without a trace.
template <class T>
void reply(Query::Resp& resp, T answer) {
  if (auto* tx = std::get_if<Query::Reply<T>>(&resp)) (void)std::move(*tx).send(std::move(answer));
}

}  // namespace

// ---- the protocol's records ----

quarn_protocol::WindowData to_protocol(const RuntimeWindowSummary& w) {
  quarn_protocol::WindowData out;
  out.id = w.id;
  out.title = w.title;
  out.frame = protocol_rect(w.frame);
  out.is_floating = w.is_floating;
  out.is_focused = w.is_focused;
  out.bundle_id = w.bundle_id;
  out.app_name = w.app_name;
  if (w.window_server_id) out.window_server_id = w.window_server_id->value;
  if (w.layout_position) out.layout_position = quarn_protocol::WindowLayoutPosition{w.layout_position->column,
                                                                                     w.layout_position->row};
  return out;
}

quarn_protocol::WorkspaceData to_protocol(const RuntimeWorkspaceData& w) {
  quarn_protocol::WorkspaceData out;
  out.id = w.id;
  out.index = w.index;
  out.name = w.name;
  out.layout_mode = w.layout_mode;
  out.is_active = w.is_active;
  out.window_count = w.window_count;
  out.windows.reserve(w.windows.size());
  for (const RuntimeWindowSummary& window : w.windows) out.windows.push_back(to_protocol(window));
  return out;
}

quarn_protocol::WorkspaceLayoutData to_protocol(const RuntimeWorkspaceLayoutData& w) {
  return {w.id, w.index, w.name, w.layout_mode, w.is_active};
}

quarn_protocol::DisplayData to_protocol(const RuntimeDisplayData& d) {
  quarn_protocol::DisplayData out;
  out.uuid = d.uuid;
  out.name = d.name;
  out.screen_id = d.screen_id;
  out.frame = protocol_rect(d.frame);
  if (d.space) out.space = d.space->value;
  out.is_active_space = d.is_active_space;
  out.is_active_context = d.is_active_context;
  out.active_space_ids = space_numbers(d.active_space_ids);
  out.inactive_space_ids = space_numbers(d.inactive_space_ids);
  return out;
}

quarn_protocol::ApplicationData to_protocol(const RuntimeApplicationData& a) {
  return {a.pid, a.bundle_id, a.name, a.is_frontmost, a.window_count};
}

velmora::Result<velmora::json::Value> window_json_value(const RuntimeWindowSummary& w) {
  return velmora::serde::to_json_value(to_protocol(w));
}

// ---- queries and their replies ----

Query Query::workspaces(std::optional<model::SpaceId> space, Reply<std::vector<RuntimeWorkspaceData>> resp) {
  Query q = make(Kind::Workspaces, std::move(resp));
  q.space_id = space;
  return q;
}
Query Query::windows(std::optional<model::SpaceId> space, Reply<std::vector<RuntimeWindowData>> resp) {
  Query q = make(Kind::Windows, std::move(resp));
  q.space_id = space;
  return q;
}
Query Query::active_workspace(std::optional<model::SpaceId> space,
                              Reply<std::optional<model::VirtualWorkspaceId>> resp) {
  Query q = make(Kind::ActiveWorkspace, std::move(resp));
  q.space_id = space;
  return q;
}
Query Query::displays(Reply<std::vector<RuntimeDisplayData>> resp) { return make(Kind::Displays, std::move(resp)); }
Query Query::workspace_layouts(std::optional<model::SpaceId> space, std::optional<std::uint64_t> index,
                               Reply<std::vector<RuntimeWorkspaceLayoutData>> resp) {
  Query q = make(Kind::WorkspaceLayouts, std::move(resp));
  q.space_id = space;
  q.workspace_id = index;
  return q;
}
Query Query::window_info(model::WindowId window, Reply<std::optional<RuntimeWindowData>> resp) {
  Query q = make(Kind::WindowInfo, std::move(resp));
  q.window_id = window;
  return q;
}
Query Query::applications(Reply<std::vector<RuntimeApplicationData>> resp) {
  return make(Kind::Applications, std::move(resp));
}
Query Query::layout_state(std::optional<model::SpaceId> space, std::optional<std::uint64_t> index,
                          Reply<std::optional<quarn_protocol::LayoutStateData>> resp) {
  Query q = make(Kind::LayoutState, std::move(resp));
  q.space_id = space;
  q.workspace_id = index;
  return q;
}
Query Query::metrics(Reply<velmora::json::Value> resp) { return make(Kind::Metrics, std::move(resp)); }

// The answer is computed whether or not anyone still waits for it, so the
// workspaces a first question about a space creates are there either way.
void Reactor::answer_query(Query query) {
  Query::Resp& resp = query.resp;
  switch (query.kind) {
    case Query::Kind::Workspaces: reply(resp, query_workspaces(query.space_id)); break;
    case Query::Kind::Windows: reply(resp, query_windows(query.space_id)); break;
    case Query::Kind::ActiveWorkspace: reply(resp, query_active_workspace(query.space_id)); break;
    case Query::Kind::Displays: reply(resp, query_displays()); break;
    case Query::Kind::WorkspaceLayouts:
      reply(resp, query_workspace_layouts(query.space_id, query.workspace_id));
      break;
    case Query::Kind::WindowInfo: {
      std::optional<RuntimeWindowData> data;
      if (query.window_id) data = window_data(*query.window_id);
      reply(resp, std::move(data));
      break;
    }
    case Query::Kind::Applications: reply(resp, query_applications()); break;
    case Query::Kind::LayoutState: reply(resp, query_layout_state(query.space_id, query.workspace_id)); break;
    case Query::Kind::Metrics: reply(resp, query_metrics()); break;
  }
  resp = std::monostate{};
}

std::vector<RuntimeWorkspaceData> ReactorQueryHandle::query_workspaces(std::optional<model::SpaceId> space) const {
  auto [tx, rx] = actor::oneshot<std::vector<RuntimeWorkspaceData>>();
  if (!inbox_.send(Event::Query{Query::workspaces(space, std::move(tx))})) return {};
  std::optional<std::vector<RuntimeWorkspaceData>> answer = rx.recv();
  return answer ? std::move(*answer) : std::vector<RuntimeWorkspaceData>{};
}

// ---- the space of a query and one window's record ----

std::optional<SpaceId> Reactor::resolve_query_space(std::optional<SpaceId> space) const {
  if (space) return space;
  if (auto active = current_active_space()) return active;
  return space_state.command_space;
}

std::optional<RuntimeWindowData> Reactor::window_data(WindowId window) const {
  auto it = window_store.windows.find(window);
  if (it == window_store.windows.end() || !answers_for(it->second)) return std::nullopt;
  auto app = apps.find(window.pid);
  if (app == apps.end()) return std::nullopt;
  std::optional<RuntimeWindowData> out(std::in_place);  // built in place: no copy of the record on return
  fill_window_data(*out, window, *it->second.info, app->second.info, layout_engine.is_window_floating(window),
                   main_window_tracker.main_window() == window);
  return out;
}

bool answers_for(const model::WindowRecord& record) {
  if (!record.info) return false;
  const model::RecordedWindowInfo& recorded = *record.info;
  return !recorded.info.is_minimized && recorded.manageable_override.value_or(recorded.manageable);
}

void fill_window_summary(RuntimeWindowSummary& data, model::WindowId window, const model::RecordedWindowInfo& recorded,
                         const sys::app::AppInfo& app, bool floating, bool focused) {
  data.id = window;
  data.title = recorded.info.title;
  data.frame = recorded.frame;
  data.is_floating = floating;
  data.is_focused = focused;
  data.bundle_id = app.bundle_id;
  data.app_name = app.localized_name;
  data.window_server_id = recorded.info.sys_id;
}

void fill_window_data(RuntimeWindowData& data, model::WindowId window, const model::RecordedWindowInfo& recorded,
                      const sys::app::AppInfo& app, bool floating, bool focused) {
  fill_window_summary(data, window, recorded, app, floating, focused);
  const WindowInfo& info = recorded.info;
  data.min_size = info.min_size;
  data.max_size = info.max_size;
  data.path = info.path;
  data.ax_role = info.ax_role;
  data.ax_subrole = info.ax_subrole;
  data.is_standard = info.is_standard;
  data.is_root = info.is_root;
  data.is_minimized = info.is_minimized;
  data.is_resizable = info.is_resizable;
}

// ---- shared look-ups ----

const sys::screen::ScreenInfo* first_screen_showing(const std::vector<sys::screen::ScreenInfo>& screens,
                                                    model::SpaceId space) {
  for (const sys::screen::ScreenInfo& s : screens)
    if (s.space == space) return &s;
  return nullptr;
}

std::optional<std::string> display_id(const sys::screen::ScreenInfo& screen) {
  if (screen.display_uuid.empty()) return std::nullopt;
  return screen.display_uuid;
}

std::optional<WorkspaceTree> workspace_container_tree(const layout::LayoutEngine& engine, model::SpaceId space,
                                                      std::optional<std::size_t> index) {
  const model::WorkspaceStore& store = engine.virtual_workspace_manager;
  layout::WorkspaceTreeInput<model::VirtualWorkspaceId> in;
  in.space = {space.value};
  in.active = store.active_workspace(space);
  for (const auto& [id, name] : store.list_workspaces(space)) {
    layout::WorkspaceTreeEntry<model::VirtualWorkspaceId> entry;
    entry.id = id;
    if (const model::VirtualWorkspace* ws = store.workspace(id)) {
      entry.system = &ws->layout_system;
      entry.space = {ws->space.value};
      entry.layout_mode = ws->layout_mode;
      entry.active_layout = engine.workspace_layouts.active(ws->space, id);
    }
    in.workspaces.push_back(std::move(entry));
  }
  return layout::workspace_container_tree(in, index.has_value(), index.value_or(0));
}

}  // namespace quarn_wm::actor::reactor
