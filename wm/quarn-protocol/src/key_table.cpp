#include "quarn_protocol/key_table.hpp"

#include "codec_impl.hpp"
#include "velmora/toml.hpp"

namespace quarn_protocol {

namespace {

using detail::Written;
using velmora::json::Object;
using velmora::json::Value;

constexpr std::string_view kArrayIndent = "    ";

void append_value(std::string& out, const Value& v) {
  if (!v.is_array() || v.as_array().size() < 2) {
    detail::append_toml_inline(out, v);
    return;
  }
  out += "[\n";
  for (const auto& item : v.as_array()) {
    out += kArrayIndent;
    detail::append_toml_inline(out, item);
    out += ",\n";
  }
  out += ']';
}

void append_section(std::string& out, const std::string& header, const Object& table) {
  bool has_lines = false, has_sections = false;
  for (const auto& m : table) (m.value.is_object() ? has_sections : has_lines) = true;
  if (has_lines || !has_sections) {
    if (!out.empty()) out += '\n';
    out += '[' + header + "]\n";
  }
  for (const auto& m : table) {
    if (m.value.is_object()) continue;
    out += velmora::toml::key_text(m.key);
    out += " = ";
    append_value(out, m.value);
    out += '\n';
  }
  for (const auto& m : table)
    if (m.value.is_object()) append_section(out, header + '.' + velmora::toml::key_text(m.key), m.value.as_object());
}

}  // namespace

velmora::Result<Value> binding_toml_value(const WmCommand& command) {
  auto w = detail::written(command);
  if (!w) return std::unexpected(w.error());
  const Written* c = &*w;
  while (c->kind == Written::Kind::untagged) c = &c->items[0];
  if (c->kind == Written::Kind::newtype_variant && c->items[0].kind == Written::Kind::none) return Value(c->text);
  return detail::to_toml_value(*c);
}

velmora::Status serialize_toml(const WmCommand& command, Object& table, std::string_view key) {
  auto v = binding_toml_value(command);
  if (!v) return std::unexpected(v.error());
  table.set(std::string(key), std::move(*v));
  return {};
}

std::string key_table_toml(const std::vector<std::string>& path, const Object& table) {
  std::string header;
  for (const auto& key : path) {
    if (!header.empty()) header += '.';
    header += velmora::toml::key_text(key);
  }
  Object sorted = table;
  sorted.sort_by_key();
  std::string out;
  append_section(out, header, sorted);
  return out;
}

}  // namespace quarn_protocol
