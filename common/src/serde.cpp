#include "velmora/serde.hpp"

#include <algorithm>
#include <cctype>

#include "text_escape.hpp"
#include "velmora/atomic_file.hpp"
#include "velmora/utf8.hpp"

namespace velmora::serde {

std::string Error::text_with_key_path() const {
  std::string out = message;
  if (!key_path.empty()) {
    out += "\nin `";
    for (size_t i = 0; i < key_path.size(); ++i) {
      if (i) out += '.';
      out += key_path[i];
    }
    out += "`\n";
  }
  return out;
}

bool Decoder::fail(std::string message, const json::Value* at, bool at_start) {
  if (failed_) return false;
  failed_ = true;
  error_.message = std::move(message);
  if (at && (at->source_begin() != 0 || at->source_end() != 0))
    error_.offset = at_start ? at->source_begin() : at->source_end();
  return false;
}

bool Decoder::fail_duplicate_field(std::string_view name, uint32_t key_end) {
  return fail_at_offset("duplicate field `" + std::string(name) + "`", key_end);
}

bool Decoder::fail_missing_field(std::string_view name, const json::Value& record) {
  return fail("missing field `" + std::string(name) + "`", &record);
}

bool Decoder::fail_short_array(const json::Value& array, std::string_view expecting, bool own_text, size_t fields) {
  return fail("invalid length " + std::to_string(array.as_array().size()) + ", expected " +
                  (own_text ? std::string(expecting) : "struct " + std::string(expecting)) + " with " +
                  std::to_string(fields) + " elements",
              &array);
}

bool Decoder::fail_at_offset(std::string message, uint32_t offset) {
  if (failed_) return false;
  failed_ = true;
  error_.message = std::move(message);
  if (offset) error_.offset = offset;
  return false;
}

std::string Decoder::unexpected(const json::Value& v) const {
  switch (v.type()) {
    case json::Type::Null: return std::string(opts_.null_text);
    case json::Type::Bool: return v.as_bool() ? "boolean `true`" : "boolean `false`";
    case json::Type::Int: {
      int64_t i = 0;
      v.get_i64(&i);
      return "integer `" + std::to_string(i) + "`";
    }
    case json::Type::UInt: {
      uint64_t u = 0;
      v.get_u64(&u);
      return "integer `" + std::to_string(u) + "`";
    }
    case json::Type::Float:
      return "floating point `" + number_text::shortest(v.as_double()) + "`";
    case json::Type::String: {
      std::string out = "string \"";
      for (char c : v.as_string()) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
      }
      return out + "\"";
    }
    case json::Type::Array: return "sequence";
    case json::Type::Object: return "map";
  }
  return "value";
}

bool Decoder::invalid_type(const json::Value& v, std::string_view expected) {
  // Containers are reported where they begin, scalars where they end.
  return fail("invalid type: " + unexpected(v) + ", expected " + std::string(expected), &v,
              v.is_array() || v.is_object());
}

bool Decoder::invalid_value(const json::Value& v, std::string_view expected) {
  return fail("invalid value: " + unexpected(v) + ", expected " + std::string(expected), &v,
              v.is_array() || v.is_object());
}

void Decoder::prefix_key(std::string_view key) {
  if (form_ == Form::kToml) error_.key_path.insert(error_.key_path.begin(), std::string(key));
}

std::string expected_names(const std::vector<std::string_view>& names) {
  std::string out;
  if (names.empty()) return "nothing";
  if (names.size() == 1) return "`" + std::string(names[0]) + "`";
  if (names.size() == 2) return "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
  out = "one of ";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += '`';
    out += names[i];
    out += '`';
  }
  return out;
}

Status write_json_value_file(const std::filesystem::path& target, const json::Value& v) {
  return atomic_file::write_json(target, v);
}

void position_error(Error& e, std::string_view text) {
  if (!e.offset) return;
  const json::Position p = json::position_of(text, *e.offset);
  e.positioned = e.message + " at line " + std::to_string(p.line) + " column " + std::to_string(p.column);
}

bool Codec<std::filesystem::path>::encode(const std::filesystem::path& p, json::Value& out, Encoder& e) {
  if (!utf8::valid(p.native())) return e.fail(kInvalidPathText);
  out = p.native();
  return true;
}

void append_debug_string(std::string& out, std::string_view s) {
  out += '"';
  text_escape::append_quoted_body(out, s, false);
  out += '"';
}

void append_debug_float(std::string& out, double d, bool single) {
  if (single)
    number_text::append_shortest(out, static_cast<float>(d), number_text::FloatStyle::kDebug);
  else
    number_text::append_shortest(out, d, number_text::FloatStyle::kDebug);
}

namespace detail {

std::vector<const json::Member*> visit_order(const json::Object& o, const Decoder& d) {
  std::vector<const json::Member*> order;
  order.reserve(o.size());
  for (const json::Member& m : o) order.push_back(&m);
  if (d.options().sorted_keys)
    std::stable_sort(order.begin(), order.end(),
                     [](const json::Member* a, const json::Member* b) { return a->key < b->key; });
  return order;
}

std::string camel_case(std::string_view snake) {
  std::string out;
  bool up = true;
  for (char c : snake) {
    if (c == '_' || c == '-') {
      up = true;
      continue;
    }
    out += up ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    up = false;
  }
  return out;
}

}  // namespace detail
}  // namespace velmora::serde
