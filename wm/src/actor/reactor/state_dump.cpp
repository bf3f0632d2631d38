// Two diagnostic views of the reactor's state: the small metrics object and
// the full state dump printed for the serialize command. Objects built here
// keep their keys in byte order; the dump is pretty with two-space indents.
#include <charconv>
#include <cmath>
#include <map>
#include <vector>

#include "actor/reactor/reactor.hpp"
#include "velmora/utf8.hpp"

namespace quarn_wm::actor::reactor {

namespace {

using velmora::json::Array;
using velmora::json::Object;
using velmora::json::Value;

constexpr std::string_view kDumpNotUtf8 = "the state dump holds text that is not valid UTF-8";

// Every object of the value, at any depth, with its keys in byte order.
void sort_keys(Value& v) {
  if (v.is_object()) {
    Object& o = v.as_object();
    o.sort_by_key();
    for (auto& m : o.members()) sort_keys(m.value);
  } else if (v.type() == velmora::json::Type::Array) {
    for (Value& item : v.as_array()) sort_keys(item);
  }
}

Value finite_or_null(double d) { return std::isfinite(d) ? Value(d) : Value(nullptr); }

Object workspace_counts(const model::WorkspaceStats& stats) {
  Object out;
  for (const auto& [id, count] : stats.workspace_window_counts) out.push_back(model::debug_text(id), count);
  return out;
}

// The digits of the display text as a number; 0 when they are none.
std::uint64_t id_number(const std::string& text) {
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  return ec == std::errc() && end == text.data() + text.size() ? n : 0;
}

}  // namespace

// The window's record as JSON, else its id text alone: also when a text of
// the record, which comes from its application, is not UTF-8.
static Value window_value(const Reactor& r, WindowId window) {
  auto valid = [](const std::optional<std::string>& t) { return !t || velmora::utf8::valid(*t); };
  if (auto data = r.window_data(window); data && velmora::utf8::valid(data->title) && valid(data->bundle_id) &&
                                         valid(data->app_name))
    if (auto v = window_json_value(*data)) return std::move(*v);
  return Object{{"id", quarn_protocol::debug_text(window)}};
}

Value Reactor::query_metrics() const {
  const model::WorkspaceStats stats = layout_engine.virtual_workspace_manager.get_stats(window_store);
  std::uint64_t managed = 0;
  for (const auto& [id, record] : window_store.windows)
    if (record.info) ++managed;
  Value metrics = Object{{"windows_managed", managed},
                         {"workspaces", stats.total_workspaces},
                         {"applications", apps.size()},
                         {"screens", space_state.screens.size()},
                         {"workspace_stats", workspace_counts(stats)}};
  sort_keys(metrics);
  return metrics;
}

velmora::Result<std::string> Reactor::serialize_state() {
  std::string ron = layout_engine.serialize_to_string();
  model::WorkspaceStore& store = layout_engine.virtual_workspace_manager;
  const model::WorkspaceStats stats = store.get_stats(window_store);
  model::WindowSet seen;
  // A minimised window has left its workspace, and is listed under the one
  // it was minimised from.
  std::map<model::VirtualWorkspaceId, std::vector<WindowId>> minimized;
  for (const auto& [id, record] : window_store.windows)
    if (record.info && record.info->info.is_minimized && !record.workspace && record.minimized_from)
      minimized[record.minimized_from->workspace].push_back(id);

  Array spaces;
  for (const ScreenInfo& screen : space_state.screens) {
    if (!screen.space) continue;
    const SpaceId space = *screen.space;
    layout_engine.ensure_space_workspaces(space);
    const std::optional<model::VirtualWorkspaceId> active = store.active_workspace(space);
    Array workspaces;
    for (const auto& [id, name] : store.list_workspaces(space)) {
      std::vector<WindowId> ids = window_store.workspace_windows(space, id);
      if (auto away = minimized.find(id); away != minimized.end())
        ids.insert(ids.end(), away->second.begin(), away->second.end());
      std::stable_sort(ids.begin(), ids.end());
      Array windows;
      for (WindowId w : ids) {
        windows.push_back(window_value(*this, w));
        seen.insert(w);
      }
      Value last_focused = nullptr;
      if (const model::VirtualWorkspace* ws = store.workspace(id); ws && ws->space == space && ws->last_focused)
        last_focused = quarn_protocol::debug_text(*ws->last_focused);
      Array floating;
      for (const auto& [w, rect] : layout_engine.floating_positions.workspace_positions(space, id))
        floating.push_back(Object{{"window", quarn_protocol::debug_text(w)},
                                  {"rect", Object{{"x", finite_or_null(rect.x)},
                                                  {"y", finite_or_null(rect.y)},
                                                  {"w", finite_or_null(rect.width)},
                                                  {"h", finite_or_null(rect.height)}}}});
      const std::string text = model::display_text(id);
      workspaces.push_back(Object{{"id", text},
                                  {"id_num", id_number(text)},
                                  {"name", name},
                                  {"is_active", active == id},
                                  {"windows", std::move(windows)},
                                  {"last_focused", std::move(last_focused)},
                                  {"floating_positions", std::move(floating)}});
    }
    spaces.push_back(Object{{"space", space.value}, {"workspaces", std::move(workspaces)}});
  }

  Array window_to_workspace;
  for (const auto& [id, record] : window_store.windows) {
    if (!record.workspace) continue;
    window_to_workspace.push_back(Object{{"space", record.workspace->space.value},
                                         {"window", window_value(*this, id)},
                                         {"workspace", model::display_text(record.workspace->workspace)}});
    seen.insert(id);
  }

  // Managed windows that belong to no workspace are shown only here.
  Array known_managed;
  std::uint64_t managed = 0;
  for (const auto& [id, record] : window_store.windows) {
    if (!record.info) continue;
    ++managed;
    if (!seen.contains(id)) known_managed.push_back(window_value(*this, id));
  }
  std::uint64_t with_info = 0, visible = 0;
  for (const auto& [id, record] : window_store.window_server_records) {
    if (record.info) ++with_info;
    if (record.visible) ++visible;
  }

  Value dump = Object{
      {"layout_engine_ron", std::move(ron)},
      {"reactor", Object{{"apps", apps.size()},
                         {"managed_windows", managed},
                         {"window_server_info", with_info},
                         {"visible_window_server_ids", visible},
                         {"screens", space_state.screens.size()},
                         {"known_managed_windows", std::move(known_managed)}}},
      {"spaces", std::move(spaces)},
      {"virtual_workspace_manager", Object{{"total_workspaces", stats.total_workspaces},
                                           {"total_windows", stats.total_windows},
                                           {"active_spaces", stats.active_spaces},
                                           {"workspace_window_counts", workspace_counts(stats)}}},
      {"window_to_workspace", std::move(window_to_workspace)}};
  sort_keys(dump);
  // Names come from other processes and need not be UTF-8; a dump that is
  // no valid JSON text is refused rather than printed.
  std::string text = velmora::json::write(dump, {.pretty = true});
  if (!velmora::utf8::valid(text)) return std::unexpected(std::string(kDumpNotUtf8));
  return text;
}

HandlerResult Reactor::handle_serialize_command(velmora::Result<std::string> dump) {
  if (!dump) return std::unexpected(ReactorError::failed(std::move(dump.error())));
  EventOutcome out;
  out.printed_lines.push_back(std::move(*dump));
  return out;
}

}  // namespace quarn_wm::actor::reactor
