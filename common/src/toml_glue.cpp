#include <charconv>
#include <cmath>
#include <sstream>
#include <toml++/toml.h>

#include "velmora/json.hpp"
#include "velmora/number_text.hpp"
#include "velmora/toml.hpp"
#include "velmora/toml_document.hpp"
#include "velmora/toml_region.hpp"

namespace velmora::toml {
namespace {

template <class T>
std::string date_text(const T& v) {
  std::ostringstream out;
  out << v;
  return out.str();
}

json::Value convert(const ::toml::node& n) {
  switch (n.type()) {
    case ::toml::node_type::table: {
      json::Object o;
      // toml++ keeps a table's keys sorted byte-wise.
      for (const auto& [k, v] : *n.as_table()) o.push_back(std::string(k.str()), convert(v));
      return json::Value(std::move(o));
    }
    case ::toml::node_type::array: {
      json::Array a;
      for (const auto& e : *n.as_array()) a.push_back(convert(e));
      return json::Value(std::move(a));
    }
    case ::toml::node_type::string: return json::Value(n.as_string()->get());
    case ::toml::node_type::integer: return json::Value(n.as_integer()->get());
    case ::toml::node_type::floating_point: return json::Value(n.as_floating_point()->get());
    case ::toml::node_type::boolean: return json::Value(n.as_boolean()->get());
    case ::toml::node_type::date: return json::Value(date_text(n.as_date()->get()));
    case ::toml::node_type::time: return json::Value(date_text(n.as_time()->get()));
    case ::toml::node_type::date_time: return json::Value(date_text(n.as_date_time()->get()));
    default: return json::Value();
  }
}

bool bare_key(std::string_view k) {
  if (k.empty()) return false;
  for (char c : k)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
      return false;
  return true;
}

void append_float(std::string& out, double d, bool plain) {
  if (std::isnan(d)) {
    out += std::signbit(d) && !plain ? "-nan" : "nan";
  } else if (std::isinf(d)) {
    out += d < 0 ? "-inf" : "inf";
  } else {
    number_text::append_shortest(
        out, d, plain ? number_text::FloatStyle::kPositional : number_text::FloatStyle::kExponentOutside);
    // TOML wants a point or an exponent with digits: 1e16 is fine as written.
  }
}

bool is_table(const json::Value& v) { return v.is_object(); }
bool is_table_array(const json::Value& v) {
  if (!v.is_array() || v.as_array().empty()) return false;
  for (const auto& e : v.as_array())
    if (!e.is_object()) return false;
  return true;
}

void append_inline(std::string& out, const json::Value& v, bool plain);

void append_inline_table(std::string& out, const json::Object& o, bool plain) {
  if (o.empty()) {
    out += "{}";
    return;
  }
  out += "{ ";
  bool first = true;
  for (const auto& m : o) {
    if (m.value.is_null()) continue;
    if (!first) out += ", ";
    first = false;
    out += key_text(m.key);
    out += " = ";
    append_inline(out, m.value, plain);
  }
  out += " }";
}

// `plain`: floats as DocumentStyle::plain_floats has them.
void append_inline(std::string& out, const json::Value& v, bool plain) {
  switch (v.type()) {
    case json::Type::Null: break;  // never reached: callers leave nulls out
    case json::Type::Bool: out += v.as_bool() ? "true" : "false"; break;
    case json::Type::Int:
    case json::Type::UInt: json::write_to(out, v); break;
    case json::Type::Float: append_float(out, v.as_double(), plain); break;
    case json::Type::String: append_basic_string(out, v.as_string()); break;
    case json::Type::Array: {
      out += '[';
      bool first = true;
      for (const auto& e : v.as_array()) {
        if (e.is_null()) continue;
        if (!first) out += ", ";
        first = false;
        append_inline(out, e, plain);
      }
      out += ']';
      break;
    }
    case json::Type::Object: append_inline_table(out, v.as_object(), plain); break;
  }
}

struct TomlWriter {
  std::string out;
  bool any_block = false;
  // The document layout (write_document); toml::write's otherwise.
  const DocumentStyle* style = nullptr;
  std::vector<std::string> path_keys;

  static std::string join(const std::string& path, const std::string& key) {
    return path.empty() ? key_text(key) : path + "." + key_text(key);
  }

  void block_start() {
    if (any_block) out += '\n';
    any_block = true;
  }

  bool sections(const std::string& key, const json::Value& v) {
    if (!is_table_array(v)) return false;
    if (!style || !style->table_array) return true;
    path_keys.push_back(key);
    const bool yes = style->table_array(path_keys);
    path_keys.pop_back();
    return yes;
  }

  void value_line(const json::Value& v) {
    size_t count = 0;
    if (v.is_array())
      for (const auto& e : v.as_array()) count += !e.is_null();
    const bool plain = style && style->plain_floats;
    if (!style || count < 2) {
      append_inline(out, v, plain);
      return;
    }
    out += "[\n";
    for (const auto& e : v.as_array()) {
      if (e.is_null()) continue;
      out += "    ";
      append_inline(out, e, plain);
      out += ",\n";
    }
    out += ']';
  }

  // One table: its header (unless it only holds child tables), its key
  // lines, then its child tables in field order.
  void table(const std::string& path, const json::Object& o, bool array_element, bool root) {
    bool has_lines = false, has_children = false;
    for (const auto& m : o) {
      if (m.value.is_null()) continue;
      (is_table(m.value) || sections(m.key, m.value) ? has_children : has_lines) = true;
    }
    if (!root && (has_lines || !has_children || array_element)) {
      block_start();
      out += array_element ? "[[" + path + "]]\n" : "[" + path + "]\n";
    } else if (root && has_lines) {
      any_block = true;
    }
    for (const auto& m : o) {
      if (m.value.is_null() || is_table(m.value) || sections(m.key, m.value)) continue;
      out += key_text(m.key);
      out += " = ";
      value_line(m.value);
      out += '\n';
    }
    for (const auto& m : o) {
      if (m.value.is_null()) continue;
      if (is_table(m.value)) {
        path_keys.push_back(m.key);
        table(join(path, m.key), m.value.as_object(), false, false);
        path_keys.pop_back();
      } else if (sections(m.key, m.value)) {
        path_keys.push_back(m.key);
        for (const auto& e : m.value.as_array()) table(join(path, m.key), e.as_object(), true, false);
        path_keys.pop_back();
      }
    }
  }
};

// The TOML reader garbles a quoted key in its redefinition message (a key
// written "caps+h" comes out as '"cacaps+h" '); the key as the user wrote it
// on the reported line takes its place. A dotted key is left as it comes:
// its first part alone would name another key.
std::string mend_redefinition(std::string message, std::string_view text, uint32_t line) {
  static constexpr std::string_view kRedefine = "cannot redefine existing ";
  const size_t at = message.find(kRedefine);
  if (at == std::string::npos) return message;
  const size_t open = message.find('\'', at + kRedefine.size());
  if (open == std::string::npos || message.back() != '\'') return message;
  size_t start = 0;
  for (uint32_t n = 1; n < line && start != std::string_view::npos; ++n) {
    start = text.find('\n', start);
    if (start != std::string_view::npos) ++start;
  }
  if (start == std::string_view::npos) return message;
  std::string_view rest = text.substr(start);
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  if (rest.empty() || (rest.front() != '"' && rest.front() != '\'')) return message;
  const char quote = rest.front();
  std::string key;
  for (size_t i = 1; i < rest.size() && rest[i] != '\n'; ++i) {
    if (rest[i] == quote) {
      const size_t after = rest.find_first_not_of(" \t", i + 1);
      if (after == std::string_view::npos || rest[after] != '=') return message;
      return message.substr(0, open) + "'" + key + "'";
    }
    if (quote == '"' && rest[i] == '\\') {
      if (++i >= rest.size()) break;
    }
    key += rest[i];
  }
  return message;
}

}  // namespace

std::string ParseError::text() const {
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::expected<json::Value, RegionError> parse_with_region(std::string_view text) {
  try {
    ::toml::table t = ::toml::parse(text);
    return convert(t);
  } catch (const ::toml::parse_error& e) {
    RegionError err;
    err.error.line = static_cast<uint32_t>(e.source().begin.line);
    err.error.message = mend_redefinition(std::string(e.description()), text, err.error.line);
    err.error.column = static_cast<uint32_t>(e.source().begin.column);
    err.endLine = static_cast<uint32_t>(e.source().end.line);
    err.endColumn = static_cast<uint32_t>(e.source().end.column);
    return std::unexpected(std::move(err));
  } catch (const std::exception& e) {
    return std::unexpected(RegionError{ParseError{e.what(), 0, 0}, 0, 0});
  }
}

std::expected<json::Value, ParseError> parse(std::string_view text) {
  auto v = parse_with_region(text);
  if (!v) return std::unexpected(std::move(v.error().error));
  return std::move(*v);
}

void append_basic_string(std::string& out, std::string_view s) {
  static const char kHex[] = "0123456789ABCDEF";
  out += '"';
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

std::string key_text(std::string_view key) {
  if (bare_key(key)) return std::string(key);
  bool control = false, apostrophe = false, needs_escape = false;
  for (char ch : key) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) control = true;
    if (ch == '\'') apostrophe = true;
    if (ch == '"' || ch == '\\') needs_escape = true;
  }
  if (needs_escape && !apostrophe && !control) return "'" + std::string(key) + "'";
  std::string out;
  append_basic_string(out, key);
  return out;
}

Result<std::string> write(const json::Value& root) {
  if (!root.is_object()) return fail("the root of a TOML document must be a table");
  TomlWriter w;
  w.table("", root.as_object(), false, true);
  return std::move(w.out);
}

void append_inline_value(std::string& out, const json::Value& v, const DocumentStyle& style) {
  append_inline(out, v, style.plain_floats);
}

Result<std::string> write_document(const json::Value& root, const DocumentStyle& style) {
  if (!root.is_object()) return fail("the root of a TOML document must be a table");
  TomlWriter w;
  w.style = &style;
  w.table("", root.as_object(), false, true);
  return std::move(w.out);
}

}  // namespace velmora::toml
