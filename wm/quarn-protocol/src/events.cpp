#include "quarn_protocol/events.hpp"

#include "quarn_protocol/client.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <span>
#include <tuple>
#include <utility>

#include "codec_impl.hpp"
#include "quarn_protocol/generic_value.hpp"
#include "quarn_protocol/serde_codecs.hpp"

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

// A record T from a map (keys matched exactly, others skipped) or from a
// sequence of all its fields in declaration order.
// The fields store into the record the caller then returns. The texts of its
// failures are worded once for each record type.
template <class T>
Status read_record(const Value& v, std::span<FieldSpec> fields, std::string_view name) {
  static const std::string type = fmt::format("struct {}", name);
  static const StructRules rules{type, fmt::format("{} with {} elements", type, fields.size())};
  return read_struct(v, fields, rules);
}

Result<ContainerTreeNode> read_tree_node(const Value& v);
Result<WorkspaceId> read_workspace_id(const Value& v);
Result<Rect> read_rect(const Value& v);
Result<Point> read_point(const Value& v);
Result<Size> read_size(const Value& v);
Result<StackInfo> read_stack_info(const Value& v);
Result<LayoutStateData> read_layout_state(const Value& v);

// The reader of each member type the records carry.
template <class M>
struct ReaderOf;
template <class M>
struct ReaderOf<std::vector<M>> {
  static Result<std::vector<M>> read(const Value& v) { return read_list(v, ReaderOf<M>::read); }
};
template <> struct ReaderOf<std::string> { static constexpr auto read = &read_text; };
template <> struct ReaderOf<bool> { static constexpr auto read = &read_bool; };
template <> struct ReaderOf<double> { static constexpr auto read = &read_f64; };
template <> struct ReaderOf<std::uint32_t> { static constexpr auto read = &read_u32; };
template <> struct ReaderOf<std::uint64_t> { static constexpr auto read = &read_u64_value; };
template <> struct ReaderOf<SpaceId> { static constexpr auto read = &read_space_id; };
template <> struct ReaderOf<WindowId> { static constexpr auto read = &read_window_id; };
template <> struct ReaderOf<LayoutKind> { static constexpr auto read = &read_enum<LayoutKind>; };
template <> struct ReaderOf<Direction> { static constexpr auto read = &read_enum<Direction>; };
template <> struct ReaderOf<LayoutMode> { static constexpr auto read = &read_enum<LayoutMode>; };
template <> struct ReaderOf<NodeType> { static constexpr auto read = &read_node_type; };
template <> struct ReaderOf<Point> { static constexpr auto read = &read_point; };
template <> struct ReaderOf<Size> { static constexpr auto read = &read_size; };
template <> struct ReaderOf<Rect> { static constexpr auto read = &read_rect; };
template <> struct ReaderOf<WorkspaceId> { static constexpr auto read = &read_workspace_id; };
template <> struct ReaderOf<StackInfo> { static constexpr auto read = &read_stack_info; };
template <> struct ReaderOf<ContainerTreeNode> { static constexpr auto read = &read_tree_node; };
template <> struct ReaderOf<LayoutStateData> { static constexpr auto read = &read_layout_state; };

// The fields of a described record, in its declaration order, storing into
// `record`. The window manager writes every field, so a field is required
// unless its member is optional.
template <class T, class M>
FieldSpec field_spec(T& record, const velmora::serde::Field<T, M>& f) {
  return required(f.name, record.*f.member, ReaderOf<M>::read);
}
template <class T, class M>
FieldSpec field_spec(T& record, const velmora::serde::Field<T, std::optional<M>>& f) {
  return optional(f.name, record.*f.member, ReaderOf<M>::read);
}
template <class T>
auto described_fields(T& record) {
  return std::apply(
      [&record](const auto&... f) { return std::array<FieldSpec, sizeof...(f)>{field_spec(record, f)...}; },
      velmora::serde::detail::description<T>.fields);
}

template <class T>
Result<T> read_described(const Value& v) {
  T out;
  auto fields = described_fields(out);
  const auto name = velmora::serde::detail::description<T>.name;
  if (auto read = read_record<T>(v, fields, name); !read) return velmora::fail(read.error());
  return out;
}

Result<Point> read_point(const Value& v) { return read_described<Point>(v); }
Result<Size> read_size(const Value& v) { return read_described<Size>(v); }
Result<Rect> read_rect(const Value& v) { return read_described<Rect>(v); }
Result<WorkspaceId> read_workspace_id(const Value& v) { return read_described<WorkspaceId>(v); }
Result<ContainerTreeNode> read_tree_node(const Value& v) { return read_described<ContainerTreeNode>(v); }
Result<LayoutStateData> read_layout_state(const Value& v) { return read_described<LayoutStateData>(v); }

// Its counts are read as sizes ("usize"), unlike the other records' numbers.
Result<StackInfo> read_stack_info(const Value& v) {
  StackInfo s;
  FieldSpec f[] = {required("container_kind", s.container_kind, read_enum<LayoutKind>),
                   required("total_count", s.total_count, read_usize),
                   required("selected_index", s.selected_index, read_usize),
                   required("windows", s.windows, read_strings)};
  if (auto read = read_record<StackInfo>(v, f, "StackInfo"); !read) return velmora::fail(read.error());
  return s;
}

// ---- the payload of each kind ----

template <class T>
Result<QuarnEvent> read_payload(const Value& rest, std::size_t kind) {
  T e;
  auto fields = described_fields(e);
  static const std::string full =
      variant_description("struct variant", QuarnEvent::type_name, QuarnEvent::camel[kind], fields.size());
  static const std::string head = full.substr(0, full.rfind(" with "));
  static const StructRules rules{head, full};
  if (auto s = read_struct(rest, fields, rules); !s) return velmora::fail(s.error());
  return QuarnEvent{std::move(e)};
}

template <std::size_t... I>
Result<QuarnEvent> read_kind(const Value& rest, std::size_t kind, std::index_sequence<I...>) {
  using Reader = Result<QuarnEvent> (*)(const Value&, std::size_t);
  static constexpr std::array<Reader, sizeof...(I)> readers{
      &read_payload<std::variant_alternative_t<I, QuarnEvent::Value>>...};
  return readers[kind](rest, kind);
}

// kind is an index into QuarnEvent::names, one for each alternative.
Result<QuarnEvent> read_kind(const Value& rest, std::size_t kind) {
  constexpr std::size_t kinds = std::variant_size_v<QuarnEvent::Value>;
  static_assert(QuarnEvent::names.size() == kinds && QuarnEvent::camel.size() == kinds);
  return read_kind(rest, kind, std::make_index_sequence<kinds>{});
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

// ---- the event as text ----

template <class M>
inline constexpr bool kIsList = false;
template <class M>
inline constexpr bool kIsList<std::vector<M>> = true;

// The vocabulary's enumerations that are written as their names.
template <class M>
inline constexpr bool kIsPlainEnum = std::is_enum_v<M> && kVocabularyType<M> && !std::is_same_v<M, EventKind>;

// Writes the records straight into one buffer, in the text json::write gives
// for their value tree (serde::to_json_value): the kit's own forms of numbers
// and strings, fields in declaration order, and its layout when pretty.
class EventText {
 public:
  EventText(std::string& out, bool pretty) : out_(out), pretty_(pretty) {}

  // `type` first, then the payload's fields.
  template <class T>
  void event(std::string_view type, const T& payload) {
    open('{');
    bool first = true;
    key(first, kTypeKey);
    velmora::json::append_string(out_, type);
    fields(payload, first);
    close('}', first);
  }

 private:
  template <class M>
  void value(const M& m) {
    if constexpr (std::is_same_v<M, std::string>) {
      velmora::json::append_string(out_, m);
    } else if constexpr (std::is_same_v<M, bool>) {
      out_ += m ? "true" : "false";
    } else if constexpr (std::is_floating_point_v<M>) {
      velmora::json::append_double(out_, m);
    } else if constexpr (std::is_integral_v<M>) {
      char digits[24];
      out_.append(digits, std::to_chars(digits, digits + sizeof digits, m).ptr);
    } else if constexpr (velmora::serde::detail::is_optional<M>::value) {
      if (m)
        value(*m);
      else
        out_ += "null";
    } else if constexpr (kIsList<M>) {
      open('[');
      bool first = true;
      for (const auto& item : m) {
        element(first);
        value(item);
      }
      close(']', first);
    } else if constexpr (std::is_same_v<M, SpaceId>) {
      value(m.value);
    } else if constexpr (std::is_same_v<M, WindowId>) {
      open('{');
      bool first = true;
      key(first, "pid");
      value(m.pid);
      key(first, "idx");
      value(m.idx);
      close('}', first);
    } else if constexpr (kIsPlainEnum<M>) {
      velmora::json::append_string(out_, name_of(m));
    } else if constexpr (velmora::serde::detail::DescribedEnum<M>) {
      velmora::json::append_string(out_, velmora::serde::Codec<M>::written_name(m));
    } else {
      static_assert(!kVocabularyType<M>, "written here in the form of quarn_protocol::to_json_value");
      open('{');
      bool first = true;
      fields(m, first);
      close('}', first);
    }
  }

  template <class T>
  void fields(const T& record, bool& first) {
    velmora::serde::Codec<T>::for_written(record, [&](std::string_view name, const auto& m) {
      key(first, name);
      value(m);
      return true;
    });
  }

  void open(char bracket) {
    out_ += bracket;
    ++level_;
  }
  void element(bool& first) {
    if (!first) out_ += ',';
    first = false;
    if (pretty_) line();
  }
  // Keys are the records' field names, plain identifiers that need no escape.
  void key(bool& first, std::string_view name) {
    element(first);
    out_ += '"';
    out_ += name;
    out_ += pretty_ ? "\": " : "\":";
  }
  // An empty container closes on the same line: "[]", "{}".
  void close(char bracket, bool empty) {
    --level_;
    if (pretty_ && !empty) line();
    out_ += bracket;
  }
  void line() {
    out_ += '\n';
    out_.append(std::size_t(level_) * 2, ' ');
  }

  std::string& out_;
  const bool pretty_;
  int level_ = 0;
};

}  // namespace

std::string debug_text(const WorkspaceId& id) {
  return fmt::format("VirtualWorkspaceId({}v{})", id.idx, id.version);
}

EventKind kind_of(const QuarnEvent& event) {
  return *enum_from_name<EventKind>(event.name());
}

velmora::Result<std::string> write_event_text(const QuarnEvent& event, bool pretty) {
  std::string out;
  EventText text(out, pretty);
  std::visit([&](const auto& e) { text.event(event.name(), e); }, event.value);
  return out;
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
