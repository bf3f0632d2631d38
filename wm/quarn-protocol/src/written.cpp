#include "written.hpp"

#include <fmt/format.h>

#include "velmora/ron.hpp"
#include "velmora/serde.hpp"

namespace quarn_protocol::detail {

using K = Written::Kind;
using velmora::json::Value;

// ---- JSON ----

namespace {

Value json_fields(const Written& w, bool sort_keys) {
  velmora::json::Object o;
  for (const auto& [name, value] : w.fields) o.push_back(std::string(name), to_json(value, sort_keys));
  if (sort_keys) o.sort_by_key();
  return o;
}

Value tagged(const Written& w, Value payload) {
  velmora::json::Object o;
  o.push_back(w.text, std::move(payload));
  return o;
}

Value json_items(const Written& w, bool sort_keys) {
  velmora::json::Array a;
  for (const auto& item : w.items) a.push_back(to_json(item, sort_keys));
  return a;
}

}  // namespace

Value to_json(const Written& w, bool sort_keys) {
  switch (w.kind) {
    case K::none: return nullptr;
    case K::some:
    case K::newtype_record:
    case K::untagged: return to_json(w.items[0], sort_keys);
    case K::boolean: return w.boolean_value;
    case K::signed_int: return w.signed_value;
    case K::unsigned_int: return w.unsigned_value;
    case K::floating: return w.float_value;  // the writer turns non-finite into null
    case K::string: return w.text;
    case K::seq: return json_items(w, sort_keys);
    case K::record: return json_fields(w, sort_keys);
    case K::unit_variant: return w.text;
    case K::newtype_variant: return tagged(w, to_json(w.items[0], sort_keys));
    case K::struct_variant: return tagged(w, json_fields(w, sort_keys));
    case K::tuple_variant: return tagged(w, json_items(w, sort_keys));
  }
  return nullptr;
}

// ---- RON ----

namespace {

void ron_to(velmora::ron::Writer& w, const Written& x) {
  switch (x.kind) {
    case K::none: w.none(); return;
    case K::some:
      if (!w.open_some()) return;
      ron_to(w, x.items[0]);
      w.close();
      return;
    case K::boolean: w.boolean(x.boolean_value); return;
    case K::signed_int: w.integer(x.signed_value); return;
    case K::unsigned_int: w.integer(x.unsigned_value); return;
    case K::floating: w.float64(x.float_value); return;
    case K::string: w.string(x.text); return;
    case K::untagged: ron_to(w, x.items[0]); return;
    case K::unit_variant: w.name(x.text); return;
    case K::seq:
    case K::newtype_record:
    case K::newtype_variant:
    case K::tuple_variant: {
      const bool opened = x.kind == K::seq              ? w.open_list()
                          : x.kind == K::newtype_record ? w.open_tuple()
                                                        : w.open_variant(x.text);
      if (!opened) return;
      for (const auto& item : x.items) {
        w.element();
        ron_to(w, item);
      }
      w.close();
      return;
    }
    case K::record:
    case K::struct_variant: {
      if (!(x.kind == K::record ? w.open_record() : w.open_variant(x.text))) return;
      for (const auto& [name, value] : x.fields) {
        w.field(name);
        ron_to(w, value);
      }
      w.close();
      return;
    }
  }
}

}  // namespace

void to_ron(velmora::ron::Writer& writer, const Written& w) { ron_to(writer, w); }

velmora::Result<std::string> to_ron(const Written& w) {
  velmora::ron::Writer writer;
  ron_to(writer, w);
  if (writer.failed()) return velmora::fail(writer.error());
  return writer.take();
}

// ---- TOML ----

namespace {

constexpr std::string_view kTomlWriteFailed = "an error occurred when writing a value";

// TOML has no null: an absent optional field is left out; anywhere else it
// cannot be written.
velmora::Status toml_tree(const Written& w, Value& out);

velmora::Status toml_fields(const Written& w, Value& out) {
  velmora::json::Object o;
  for (const auto& [name, value] : w.fields) {
    if (value.kind == K::none) continue;
    Value v;
    if (auto s = toml_tree(value, v); !s) return s;
    o.push_back(std::string(name), std::move(v));
  }
  out = std::move(o);
  return {};
}

velmora::Status toml_items(const std::vector<Written>& items, Value& out) {
  velmora::json::Array a;
  for (const auto& item : items) {
    Value v;
    if (auto s = toml_tree(item, v); !s) return s;
    a.push_back(std::move(v));
  }
  out = std::move(a);
  return {};
}

velmora::Status toml_tree(const Written& w, Value& out) {
  switch (w.kind) {
    case K::none: return velmora::fail(std::string(kTomlWriteFailed));
    case K::some:
    case K::newtype_record:
    case K::untagged: return toml_tree(w.items[0], out);
    case K::boolean: out = w.boolean_value; return {};
    case K::signed_int: out = w.signed_value; return {};
    case K::unsigned_int:
      // TOML integers are signed 64-bit.
      if (w.unsigned_value > static_cast<std::uint64_t>(INT64_MAX))
        return velmora::fail(std::string(kTomlWriteFailed));
      out = w.unsigned_value;
      return {};
    case K::floating: out = w.float_value; return {};
    case K::string:
    case K::unit_variant: out = w.text; return {};
    case K::seq: return toml_items(w.items, out);
    case K::record: return toml_fields(w, out);
    case K::newtype_variant:
    case K::struct_variant:
    case K::tuple_variant: {
      Value payload;
      velmora::Status s = w.kind == K::newtype_variant  ? toml_tree(w.items[0], payload)
                          : w.kind == K::struct_variant ? toml_fields(w, payload)
                                                        : toml_items(w.items, payload);
      if (!s) return s;
      velmora::json::Object o;
      o.push_back(w.text, std::move(payload));
      out = std::move(o);
      return {};
    }
  }
  return velmora::fail(std::string(kTomlWriteFailed));
}

}  // namespace

velmora::Result<Value> to_toml_value(const Written& w) {
  Value out;
  if (auto s = toml_tree(w, out); !s) return std::unexpected(s.error());
  return out;
}

velmora::toml::DocumentStyle toml_style() {
  return {.table_array = [](const std::vector<std::string>&) { return false; }, .plain_floats = true};
}

velmora::Result<std::string> to_toml(const Written& w) {
  auto tree = to_toml_value(w);
  if (!tree) return std::unexpected(tree.error());
  std::string out;
  velmora::toml::append_inline_value(out, *tree, toml_style());
  return out;
}

// ---- debug ----

namespace {

void debug_to(std::string& out, const Written& w);

void debug_fields(std::string& out, std::string_view head, const Written& w) {
  out += head;
  // A record without fields prints as its name; a JSON object kept by a
  // command has no name and prints as its braces.
  if (w.fields.empty()) {
    if (head.empty()) out += "{}";
    return;
  }
  out += head.empty() ? "{ " : " { ";
  bool first = true;
  for (const auto& [name, value] : w.fields) {
    if (!first) out += ", ";
    first = false;
    out += name;
    out += ": ";
    debug_to(out, value);
  }
  out += " }";
}

void debug_items(std::string& out, std::string_view head, const std::vector<Written>& items,
                 char open, char close) {
  out += head;
  out += open;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    debug_to(out, items[i]);
  }
  out += close;
}

void debug_to(std::string& out, const Written& w) {
  switch (w.kind) {
    case K::none: out += "None"; return;
    case K::some: debug_items(out, "Some", w.items, '(', ')'); return;
    case K::boolean: out += w.boolean_value ? "true" : "false"; return;
    case K::signed_int: out += fmt::format("{}", w.signed_value); return;
    case K::unsigned_int: out += fmt::format("{}", w.unsigned_value); return;
    case K::floating: velmora::serde::append_debug_float(out, w.float_value, false); return;
    case K::string: velmora::serde::append_debug_string(out, w.text); return;
    case K::seq: debug_items(out, "", w.items, '[', ']'); return;
    case K::record: debug_fields(out, w.type_name, w); return;
    case K::newtype_record: debug_items(out, w.type_name, w.items, '(', ')'); return;
    case K::unit_variant: out += w.camel; return;
    case K::newtype_variant:
    case K::tuple_variant:
    case K::untagged: debug_items(out, w.camel, w.items, '(', ')'); return;
    case K::struct_variant: debug_fields(out, w.camel, w); return;
  }
}

}  // namespace

std::string to_debug(const Written& w) {
  std::string out;
  debug_to(out, w);
  return out;
}

}  // namespace quarn_protocol::detail
