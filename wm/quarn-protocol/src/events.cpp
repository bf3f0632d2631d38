#include "quarn_protocol/events.hpp"

#include "quarn_protocol/client.hpp"

#include <fmt/format.h>

#include "codec_impl.hpp"
#include "quarn_protocol/generic_value.hpp"

namespace quarn_protocol {

namespace {

using namespace detail;

constexpr std::string_view kTypeKey = "type";
constexpr std::string_view kEventExpecting = "internally tagged enum QuarnEvent";
constexpr std::string_view kVariantIdentifier = "variant identifier";
constexpr std::string_view kSequence = "a sequence";
constexpr std::array<std::string_view, 3> kNodeTypeNames{"container", "window", "placeholder"};

// ---- the records events carry, read from buffered members ----
//
// These values were read before their event's kind was known, so none of
// their errors carries a position.

Result<std::string> read_text(const Value& v) { return read_string(v); }
Result<std::uint64_t> read_u64_value(const Value& v) { return read_u64(v); }
Result<SpaceId> read_space_id(const Value& v) {
  auto u = read_u64(v);
  if (!u) return velmora::fail(u.error());
  return SpaceId{*u};
}
Result<WindowId> read_window_id(const Value& v) { return Codec<WindowId>::decode(v); }

// A name among names, as a string or a one-entry map whose value is null or {}.
template <class E, std::size_t N>
Result<E> read_named(const Value& v, const std::array<std::string_view, N>& names) {
  auto var = variant_of(v);
  if (!var) return velmora::fail(var.error());
  auto index = variant_index(*var, names);
  if (!index) return velmora::fail(index.error());
  if (auto s = unit_payload(*var); !s) return velmora::fail(s.error());
  return static_cast<E>(*index);
}
Result<LayoutKind> read_layout_kind(const Value& v) { return read_named<LayoutKind>(v, EnumNames<LayoutKind>::names); }
Result<Direction> read_direction(const Value& v) { return read_named<Direction>(v, EnumNames<Direction>::names); }
Result<NodeType> read_node_type(const Value& v) { return read_named<NodeType>(v, kNodeTypeNames); }

template <class F>
auto read_list(const Value& v, F reader) -> Result<std::vector<typename std::invoke_result_t<F, const Value&>::value_type>> {
  using T = typename std::invoke_result_t<F, const Value&>::value_type;
  if (!v.is_array()) return type_error(v, kSequence);
  std::vector<T> out;
  out.reserve(v.as_array().size());
  for (const Value& item : v.as_array()) {
    auto x = reader(item);
    if (!x) return velmora::fail(x.error());
    out.push_back(std::move(*x));
  }
  return out;
}

template <class T, class F>
FieldSpec required(std::string_view name, T& out, F reader) {
  return {name, Presence::required, into(out, reader)};
}
template <class T, class F>
FieldSpec optional(std::string_view name, std::optional<T>& out, F reader) {
  return {name, Presence::optional, optional_into(out, reader)};
}

// A record from a map (keys matched exactly, others skipped) or from a
// sequence of all its fields in declaration order.
// The fields store into the record the caller then returns.
template <std::size_t N>
Status read_record(const Value& v, FieldSpec (&fields)[N], std::string_view name) {
  const std::string type = fmt::format("struct {}", name);
  const StructRules rules{type, fmt::format("{} with {} elements", type, N)};
  return read_struct(v, fields, rules);
}

Result<Point> read_point(const Value& v) {
  Point p;
  FieldSpec f[] = {required("x", p.x, read_f64), required("y", p.y, read_f64)};
  if (auto read = read_record(v, f, "Point"); !read) return velmora::fail(read.error());
  return p;
}
Result<Size> read_size(const Value& v) {
  Size s;
  FieldSpec f[] = {required("width", s.width, read_f64), required("height", s.height, read_f64)};
  if (auto read = read_record(v, f, "Size"); !read) return velmora::fail(read.error());
  return s;
}
Result<Rect> read_rect(const Value& v) {
  Rect r;
  FieldSpec f[] = {required("origin", r.origin, read_point), required("size", r.size, read_size)};
  if (auto read = read_record(v, f, "Rect"); !read) return velmora::fail(read.error());
  return r;
}
Result<WorkspaceId> read_workspace_id(const Value& v) {
  WorkspaceId id;
  FieldSpec f[] = {required("idx", id.idx, read_u32), required("version", id.version, read_u32)};
  if (auto read = read_record(v, f, "WorkspaceId"); !read) return velmora::fail(read.error());
  return id;
}
Result<StackInfo> read_stack_info(const Value& v) {
  StackInfo s;
  FieldSpec f[] = {required("container_kind", s.container_kind, read_layout_kind),
                   required("total_count", s.total_count, read_usize),
                   required("selected_index", s.selected_index, read_usize),
                   required("windows", s.windows, read_strings)};
  if (auto read = read_record(v, f, "StackInfo"); !read) return velmora::fail(read.error());
  return s;
}
Result<std::vector<StackInfo>> read_stacks(const Value& v) { return read_list(v, read_stack_info); }
Result<std::vector<WindowId>> read_window_ids(const Value& v) { return read_list(v, read_window_id); }

Result<ContainerTreeNode> read_tree_node(const Value& v);
Result<std::vector<ContainerTreeNode>> read_tree_nodes(const Value& v) { return read_list(v, read_tree_node); }

Result<ContainerTreeNode> read_tree_node(const Value& v) {
  ContainerTreeNode n;
  FieldSpec f[] = {
      required("node_id", n.node_id, read_u64_value),
      required("node_type", n.node_type, read_node_type),
      required("frame", n.frame, read_rect),
      optional("layout_kind", n.layout_kind, read_layout_kind),
      optional("weight", n.weight, read_f64),
      optional("window_id", n.window_id, read_window_id),
      required("is_selected", n.is_selected, read_bool),
      required("is_fullscreen", n.is_fullscreen, read_bool),
      required("is_fullscreen_within_gaps", n.is_fullscreen_within_gaps, read_bool),
      optional("role", n.role, read_text),
      optional("pending_split", n.pending_split, read_direction),
      required("children", n.children, read_tree_nodes),
  };
  if (auto read = read_record(v, f, "ContainerTreeNode"); !read) return velmora::fail(read.error());
  return n;
}

Result<LayoutStateData> read_layout_state(const Value& v) {
  LayoutStateData l;
  FieldSpec f[] = {
      required("space_id", l.space_id, read_space_id),
      required("workspace_id", l.workspace_id, read_u64_value),
      required("is_active_workspace", l.is_active_workspace, read_bool),
      required("mode", l.mode, read_enum<LayoutMode>),
      required("floating_windows", l.floating_windows, read_window_ids),
      required("tiled_windows", l.tiled_windows, read_window_ids),
      optional("focused_window", l.focused_window, read_window_id),
      optional("selected_window", l.selected_window, read_window_id),
      required("container_tree", l.container_tree, read_tree_node),
  };
  if (auto read = read_record(v, f, "LayoutStateData"); !read) return velmora::fail(read.error());
  return l;
}

// ---- the payload of each kind ----

template <class T, std::size_t N>
Result<QuarnEvent> read_payload(const Value& rest, T& e, FieldSpec (&fields)[N], std::size_t kind) {
  const std::string full = variant_description("struct variant", QuarnEvent::type_name, QuarnEvent::camel[kind], N);
  const StructRules rules{full.substr(0, full.rfind(" with ")), full};
  if (auto s = read_struct(rest, fields, rules); !s) return velmora::fail(s.error());
  return QuarnEvent{std::move(e)};
}

using E = QuarnEvent;

template <class T>
Result<QuarnEvent> read_layout_payload(const Value& rest, std::size_t kind) {
  T e;
  FieldSpec f[] = {required("workspace_id", e.workspace_id, read_workspace_id),
                   optional("workspace_index", e.workspace_index, read_u64_value),
                   required("workspace_name", e.workspace_name, read_text),
                   required("space_id", e.space_id, read_space_id),
                   optional("display_uuid", e.display_uuid, read_text),
                   required("layout", e.layout, read_layout_state)};
  return read_payload(rest, e, f, kind);
}

Result<QuarnEvent> read_kind(const Value& rest, std::size_t kind) {
  switch (kind) {
    case 0: {
      E::BindingModeChanged e;
      FieldSpec f[] = {required("previous_mode", e.previous_mode, read_text), required("mode", e.mode, read_text)};
      return read_payload(rest, e, f, kind);
    }
    case 1: {
      E::WorkspaceChanged e;
      FieldSpec f[] = {required("space_id", e.space_id, read_space_id),
                       required("workspace_id", e.workspace_id, read_workspace_id),
                       required("workspace_name", e.workspace_name, read_text),
                       optional("display_uuid", e.display_uuid, read_text)};
      return read_payload(rest, e, f, kind);
    }
    case 2: {
      E::WindowsChanged e;
      FieldSpec f[] = {required("workspace_id", e.workspace_id, read_workspace_id),
                       required("workspace_name", e.workspace_name, read_text),
                       required("windows", e.windows, read_strings),
                       required("space_id", e.space_id, read_space_id),
                       optional("display_uuid", e.display_uuid, read_text)};
      return read_payload(rest, e, f, kind);
    }
    case 3: {
      E::WindowTitleChanged e;
      FieldSpec f[] = {required("window_id", e.window_id, read_window_id),
                       required("workspace_id", e.workspace_id, read_workspace_id),
                       optional("workspace_index", e.workspace_index, read_u64_value),
                       required("workspace_name", e.workspace_name, read_text),
                       required("previous_title", e.previous_title, read_text),
                       required("new_title", e.new_title, read_text),
                       required("space_id", e.space_id, read_space_id),
                       optional("display_uuid", e.display_uuid, read_text)};
      return read_payload(rest, e, f, kind);
    }
    case 4: {
      E::FocusedWindowChanged e;
      FieldSpec f[] = {required("window_id", e.window_id, read_window_id),
                       required("workspace_id", e.workspace_id, read_workspace_id),
                       optional("workspace_index", e.workspace_index, read_u64_value),
                       required("workspace_name", e.workspace_name, read_text),
                       required("space_id", e.space_id, read_space_id),
                       optional("display_uuid", e.display_uuid, read_text)};
      return read_payload(rest, e, f, kind);
    }
    case 5: {
      E::StacksChanged e;
      FieldSpec f[] = {required("workspace_id", e.workspace_id, read_workspace_id),
                       optional("workspace_index", e.workspace_index, read_u64_value),
                       required("workspace_name", e.workspace_name, read_text),
                       required("stacks", e.stacks, read_stacks),
                       required("active_workspace_has_fullscreen", e.active_workspace_has_fullscreen, read_bool),
                       required("space_id", e.space_id, read_space_id),
                       optional("display_uuid", e.display_uuid, read_text)};
      return read_payload(rest, e, f, kind);
    }
    case 6: return read_layout_payload<E::LayoutChanged>(rest, kind);
    case 7: return read_layout_payload<E::SelectionChanged>(rest, kind);
  }
  return velmora::fail(std::string("unreachable"));
}

// ---- the event as its text is read: positioned errors ----

std::size_t reported_at(const Value& v) {
  // Containers where they begin, scalars where they end.
  return v.is_array() || v.is_object() ? v.source_begin() + 1 : v.source_end();
}

Result<std::size_t> read_tag(std::string_view text, const Value& tag) {
  if (!tag.is_string()) return velmora::fail(positioned(text, invalid_type(found(tag), kVariantIdentifier), reported_at(tag)));
  const auto& names = QuarnEvent::names;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == tag.as_string()) return i;
  return velmora::fail(positioned(text, unknown_variant(tag.as_string(), names), tag.source_end()));
}

Result<QuarnEvent> read_tagged(std::string_view text, Value& v) {
  if (v.is_object()) {
    std::optional<std::size_t> kind;
    velmora::json::Object rest;
    rest.reserve(v.as_object().size());
    for (auto& m : v.as_object().members()) {
      if (m.key != kTypeKey) {
        rest.push_back(std::move(m.key), std::move(m.value));
        continue;
      }
      if (kind) return velmora::fail(positioned(text, duplicate_field(kTypeKey), m.key_end));
      auto k = read_tag(text, m.value);
      if (!k) return velmora::fail(k.error());
      kind = *k;
    }
    if (!kind) return velmora::fail(positioned(text, missing_field(kTypeKey), v.source_end()));
    return read_kind(Value(std::move(rest)), *kind);
  }
  if (v.is_array()) {
    auto& items = v.as_array();
    if (items.empty()) return velmora::fail(positioned(text, missing_field(kTypeKey), v.source_end()));
    auto k = read_tag(text, items[0]);
    if (!k) return velmora::fail(k.error());
    velmora::json::Array rest(std::make_move_iterator(items.begin() + 1), std::make_move_iterator(items.end()));
    return read_kind(Value(std::move(rest)), *k);
  }
  return velmora::fail(positioned(text, invalid_type(found(v), kEventExpecting), reported_at(v)));
}

}  // namespace

std::string debug_text(const WorkspaceId& id) {
  return fmt::format("VirtualWorkspaceId({}v{})", id.idx, id.version);
}

EventKind kind_of(const QuarnEvent& event) {
  return *enum_from_name<EventKind>(event.name());
}

velmora::Result<std::string> write_event_text(const QuarnEvent& event, bool pretty) {
  auto fields = std::visit([](const auto& e) { return velmora::serde::to_json_value(e); }, event.value);
  if (!fields) return velmora::fail(fields.error());
  velmora::json::Object out;
  out.push_back(std::string(kTypeKey), std::string(event.name()));
  for (auto& m : fields->as_object().members()) out.push_back(std::move(m.key), std::move(m.value));
  return velmora::json::write(velmora::json::Value(std::move(out)), {.pretty = pretty});
}

velmora::Result<std::string> write_event(const QuarnEvent& event) { return write_event_text(event, false); }

velmora::Result<QuarnEvent> read_event(std::string_view text) {
  detail::DecodeScope scope(false, detail::ClientReading::events);
  std::size_t end = 0;
  auto parsed = parse_buffered_json(text, &end);
  if (!parsed) return velmora::fail(parsed.error().text());
  auto event = read_tagged(text, *parsed);
  if (!event) return event;
  if (auto rest = only_whitespace_after(text, end); !rest) return velmora::fail(rest.error());
  return event;
}

}  // namespace quarn_protocol
