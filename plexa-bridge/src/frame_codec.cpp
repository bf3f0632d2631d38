#include "plexa_bridge/frame_codec.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <set>
#include <string_view>

#include "velmora/utf8.hpp"

namespace plexa_bridge::frame_codec {
namespace {

constexpr std::string_view kNoProperties = "no properties in input schema";
constexpr std::string_view kTruncated = "frame: payload truncated";
constexpr std::string_view kTruncatedLength = "frame: payload truncated at var-field length";
constexpr std::string_view kTruncatedData = "frame: payload truncated at var-field data";
constexpr std::string_view kInvalidUtf8 = "frame: invalid UTF-8 in string field";
constexpr std::string_view kNotMultiple = "frame: data length not a multiple of ";
constexpr std::string_view kTier3TooShort = "frame tier3: payload too short for command_id";
constexpr std::string_view kTier3Utf8 = "frame tier3: invalid UTF-8";
constexpr std::string_view kTier3Parse = "frame tier3: JSON parse failed: ";

const std::string* string_member(const Json& schema, std::string_view key) {
  const Json* v = schema.find(key);
  return v != nullptr && v->is_string() ? &v->as_string() : nullptr;
}

bool type_is(const Json& schema, std::string_view type) {
  const std::string* t = string_member(schema, "type");
  return t != nullptr && *t == type;
}

template <class T>
T read_le(std::span<const std::uint8_t> bytes, std::size_t at) {
  std::uint8_t raw[sizeof(T)];
  std::memcpy(raw, bytes.data() + at, sizeof(T));
  if constexpr (std::endian::native == std::endian::big) std::reverse(raw, raw + sizeof(T));
  T out;
  std::memcpy(&out, raw, sizeof(T));
  return out;
}

template <class T>
void write_le(std::uint8_t* out, T value) {
  std::uint8_t raw[sizeof(T)];
  std::memcpy(raw, &value, sizeof(T));
  if constexpr (std::endian::native == std::endian::big) std::reverse(raw, raw + sizeof(T));
  std::memcpy(out, raw, sizeof(T));
}

template <class T>
void append_le(std::vector<std::uint8_t>& out, T value) {
  std::size_t at = out.size();
  out.resize(at + sizeof(T));
  write_le(out.data() + at, value);
}

Json finite_or_null(double d) { return std::isfinite(d) ? Json(d) : Json(nullptr); }

Json read_fixed(std::span<const std::uint8_t> bytes, std::size_t at, WireFieldKind kind) {
  switch (kind) {
    case WireFieldKind::I64:
      return Json(read_le<std::int64_t>(bytes, at));
    case WireFieldKind::I32:
      return Json(read_le<std::int32_t>(bytes, at));
    case WireFieldKind::F64:
      return finite_or_null(read_le<double>(bytes, at));
    case WireFieldKind::F32:
      return finite_or_null(static_cast<double>(read_le<float>(bytes, at)));
    case WireFieldKind::Bool:
      return Json(bytes[at] != 0);
    default:
      return Json(nullptr);
  }
}

PlexaResult<Json> read_variable(std::span<const std::uint8_t> data, WireFieldKind kind) {
  auto multiple = [&](std::size_t n) -> PlexaStatus {
    if (data.size() % n != 0) return std::unexpected(PlexaError::invalid_args(std::string(kNotMultiple) + std::to_string(n)));
    return {};
  };
  velmora::json::Array items;
  switch (kind) {
    case WireFieldKind::Str: {
      std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
      if (!velmora::utf8::valid(text)) return std::unexpected(PlexaError::invalid_args(std::string(kInvalidUtf8)));
      return Json(std::string(text));
    }
    case WireFieldKind::I64List:
      if (auto ok = multiple(8); !ok) return std::unexpected(ok.error());
      for (std::size_t i = 0; i < data.size(); i += 8) items.emplace_back(read_le<std::int64_t>(data, i));
      break;
    case WireFieldKind::I32List:
      if (auto ok = multiple(4); !ok) return std::unexpected(ok.error());
      for (std::size_t i = 0; i < data.size(); i += 4) items.emplace_back(read_le<std::int32_t>(data, i));
      break;
    case WireFieldKind::F64List:
      if (auto ok = multiple(8); !ok) return std::unexpected(ok.error());
      for (std::size_t i = 0; i < data.size(); i += 8) items.push_back(finite_or_null(read_le<double>(data, i)));
      break;
    case WireFieldKind::BoolList:
      for (std::uint8_t b : data) items.emplace_back(b != 0);
      break;
    default:
      return Json(nullptr);
  }
  return Json(std::move(items));
}

// A JSON integer that fits a signed 64-bit number, else 0.
std::int64_t integer_or_zero(const Json& v) {
  std::int64_t out = 0;
  if (v.is_integer() && v.get_i64(&out)) return out;
  return 0;
}
double number_or_zero(const Json& v) { return v.is_number() ? v.as_double() : 0.0; }
bool bool_or_false(const Json& v) { return v.is_bool() && v.as_bool(); }

void write_fixed(std::uint8_t* out, WireFieldKind kind, const Json& v) {
  switch (kind) {
    case WireFieldKind::I64:
      write_le(out, integer_or_zero(v));
      break;
    case WireFieldKind::I32:
      write_le(out, static_cast<std::int32_t>(static_cast<std::uint32_t>(integer_or_zero(v))));
      break;
    case WireFieldKind::F64:
      write_le(out, number_or_zero(v));
      break;
    case WireFieldKind::F32:
      write_le(out, static_cast<float>(number_or_zero(v)));
      break;
    case WireFieldKind::Bool:
      *out = bool_or_false(v) ? 1 : 0;
      break;
    default:
      break;
  }
}

void append_variable(std::vector<std::uint8_t>& out, WireFieldKind kind, const Json* v) {
  const std::size_t length_at = out.size();
  append_le<std::uint32_t>(out, 0);
  if (kind == WireFieldKind::Str) {
    if (v != nullptr && v->is_string()) out.insert(out.end(), v->as_string().begin(), v->as_string().end());
  } else if (v != nullptr && v->is_array()) {
    for (const Json& e : v->as_array()) {
      switch (kind) {
        case WireFieldKind::I64List:
          append_le(out, integer_or_zero(e));
          break;
        case WireFieldKind::I32List:
          append_le(out, static_cast<std::int32_t>(static_cast<std::uint32_t>(integer_or_zero(e))));
          break;
        case WireFieldKind::F64List:
          append_le(out, number_or_zero(e));
          break;
        case WireFieldKind::BoolList:
          out.push_back(bool_or_false(e) ? 1 : 0);
          break;
        default:
          break;
      }
    }
  }
  write_le(out.data() + length_at, static_cast<std::uint32_t>(out.size() - length_at - 4));
}

std::set<std::string, std::less<>> required_set(const Json& schema) {
  std::set<std::string, std::less<>> out;
  const Json* required = schema.find("required");
  if (required != nullptr && required->is_array())
    for (const Json& name : required->as_array())
      if (name.is_string()) out.insert(name.as_string());
  return out;
}

const velmora::json::Object* properties_of(const Json& schema) {
  const Json* p = schema.is_object() ? schema.find("properties") : nullptr;
  return p != nullptr && p->is_object() ? &p->as_object() : nullptr;
}

PlexaResult<Json> decode_fields(const FrameLayout& layout, std::span<const std::uint8_t> frame) {
  velmora::json::Object out;
  for (const FixedField& f : layout.fixed) {
    if (f.offset + fixed_size(f.kind) > frame.size()) return std::unexpected(PlexaError::invalid_args(std::string(kTruncated)));
    out.push_back(f.name, read_fixed(frame, f.offset, f.kind));
  }
  std::size_t cursor = layout.fixed_size;
  for (const VarField& f : layout.variable) {
    if (cursor + 4 > frame.size()) return std::unexpected(PlexaError::invalid_args(std::string(kTruncatedLength)));
    const std::size_t length = read_le<std::uint32_t>(frame, cursor);
    if (cursor + 4 + length > frame.size()) return std::unexpected(PlexaError::invalid_args(std::string(kTruncatedData)));
    auto value = read_variable(frame.subspan(cursor + 4, length), f.kind);
    if (!value) return std::unexpected(value.error());
    out.push_back(f.name, std::move(*value));
    cursor += 4 + length;
  }
  return Json(std::move(out));
}

bool scalar_type_name(std::string_view t) { return t == "number" || t == "string" || t == "integer" || t == "boolean"; }

bool has_null_type(const Json& e) { return type_is(e, "null"); }

// An anyOf of exactly a null and one reference.
bool nullable_ref_any_of(const Json& any_of) {
  if (!any_of.is_array() || any_of.as_array().size() != 2) return false;
  bool has_null = false;
  int refs = 0;
  for (const Json& e : any_of.as_array()) {
    if (has_null_type(e)) has_null = true;
    if (e.is_object() && e.find("$ref") != nullptr) ++refs;
  }
  return has_null && refs == 1;
}

bool unique_items(const Json& s) {
  const Json* u = s.find("uniqueItems");
  return u != nullptr && u->is_bool() && u->as_bool();
}

bool no_additional_properties(const Json& s) {
  const Json* a = s.find("additionalProperties");
  return a == nullptr || (a->is_bool() && !a->as_bool());
}

// The definition a "$ref" names when it is another schema than S.
const Json* definition_for(const Json& schema, const Json& ref, const Json* definitions) {
  if (!ref.is_string() || definitions == nullptr) return nullptr;
  const std::string& text = ref.as_string();
  const std::size_t slash = text.rfind('/');
  const std::string_view name = slash == std::string::npos ? std::string_view(text) : std::string_view(text).substr(slash + 1);
  const Json* target = definitions->is_object() ? definitions->find(name) : nullptr;
  if (target == nullptr || target == &schema || *target == schema) return nullptr;
  return target;
}

}  // namespace

std::size_t fixed_size(WireFieldKind kind) {
  switch (kind) {
    case WireFieldKind::I64:
    case WireFieldKind::F64:
      return 8;
    case WireFieldKind::I32:
    case WireFieldKind::F32:
      return 4;
    case WireFieldKind::Bool:
      return 1;
    default:
      return 0;
  }
}

std::optional<WireFieldKind> wire_kind_from_schema(const Json& property) {
  if (!property.is_object()) return std::nullopt;
  const std::string* type = string_member(property, "type");
  if (type == nullptr) return std::nullopt;
  const std::string* format = string_member(property, "format");
  if (*type == "integer") return format != nullptr && *format == "int64" ? WireFieldKind::I64 : WireFieldKind::I32;
  if (*type == "number") return format != nullptr && *format == "double" ? WireFieldKind::F64 : WireFieldKind::F32;
  if (*type == "boolean") return WireFieldKind::Bool;
  if (*type == "string") return WireFieldKind::Str;
  if (*type != "array") return std::nullopt;
  const Json* items = property.find("items");
  if (items == nullptr || !items->is_object()) return std::nullopt;
  const std::string* item_type = string_member(*items, "type");
  if (item_type == nullptr) return std::nullopt;
  const std::string* item_format = string_member(*items, "format");
  if (*item_type == "integer") {
    if (item_format == nullptr || *item_format == "int64") return WireFieldKind::I64List;
    if (*item_format == "int32") return WireFieldKind::I32List;
    return std::nullopt;
  }
  if (*item_type == "number") {
    if (item_format == nullptr || *item_format == "double") return WireFieldKind::F64List;
    return std::nullopt;
  }
  if (*item_type == "boolean") return WireFieldKind::BoolList;
  return std::nullopt;
}

FrameLayout lay_out(const std::vector<std::pair<std::string, WireFieldKind>>& fields) {
  FrameLayout layout;
  std::size_t cursor = 8;
  for (const auto& [name, kind] : fields) {
    const std::size_t size = fixed_size(kind);
    if (size == 0) {
      layout.variable.push_back({name, kind});
      continue;
    }
    const std::size_t offset = (cursor + size - 1) / size * size;
    layout.fixed.push_back({name, offset, kind});
    cursor = offset + size;
  }
  layout.fixed_size = cursor;
  return layout;
}

FrameDecoder build_tier3_json_decoder() {
  return [](std::span<const std::uint8_t> frame) -> PlexaResult<Json> {
    if (frame.size() <= 1) return std::unexpected(PlexaError::invalid_args(std::string(kTier3TooShort)));
    std::string_view text(reinterpret_cast<const char*>(frame.data()) + 2, frame.size() - 2);
    if (!velmora::utf8::valid(text)) return std::unexpected(PlexaError::invalid_args(std::string(kTier3Utf8)));
    auto value = velmora::json::parse(text);
    if (!value) return std::unexpected(PlexaError::invalid_args(std::string(kTier3Parse) + value.error().text()));
    return std::move(*value);
  };
}

BuiltDecoder build_frame_decoder(const Json& input_schema) {
  const velmora::json::Object* properties = properties_of(input_schema);
  if (properties == nullptr)
    return {[](std::span<const std::uint8_t>) -> PlexaResult<Json> {
              return std::unexpected(PlexaError::internal(std::string(kNoProperties)));
            },
            2};
  if (properties->empty())
    return {[](std::span<const std::uint8_t>) -> PlexaResult<Json> { return Json(velmora::json::Object{}); }, 0};
  const auto required = required_set(input_schema);
  std::vector<std::pair<std::string, WireFieldKind>> fields;
  for (const auto& member : *properties) {
    auto kind = wire_kind_from_schema(member.value);
    if (required.empty() || !required.contains(member.key) || !kind) return {build_tier3_json_decoder(), 2};
    fields.emplace_back(member.key, *kind);
  }
  auto layout = std::make_shared<const FrameLayout>(lay_out(fields));
  const std::uint8_t tier = layout->variable.empty() ? 0 : 1;
  return {[layout](std::span<const std::uint8_t> frame) { return decode_fields(*layout, frame); }, tier};
}

FrameEncoder build_frame_response_encoder(const Json& output_schema, bool json_form) {
  if (json_form)
    return [](const Json& result) {
      const std::string text = velmora::json::write(result);
      std::vector<std::uint8_t> out(8 + text.size(), 0);
      out[0] = 1;
      write_le(out.data() + 4, static_cast<std::uint32_t>(text.size()));
      std::memcpy(out.data() + 8, text.data(), text.size());
      return out;
    };
  const velmora::json::Object* properties = properties_of(output_schema);
  if (properties == nullptr)
    return [](const Json&) { return std::vector<std::uint8_t>(std::begin(kResponseHeader), std::end(kResponseHeader)); };
  const auto required = required_set(output_schema);
  std::vector<std::pair<std::string, WireFieldKind>> fields;
  for (const auto& member : *properties) {
    auto kind = wire_kind_from_schema(member.value);
    if (required.contains(member.key) && kind) fields.emplace_back(member.key, *kind);
  }
  auto layout = std::make_shared<const FrameLayout>(lay_out(fields));
  return [layout](const Json& result) {
    std::vector<std::uint8_t> out(layout->fixed_size, 0);
    out[0] = 1;
    const bool is_object = result.is_object();
    for (const FixedField& f : layout->fixed) {
      const Json* v = is_object ? result.find(f.name) : nullptr;
      if (v != nullptr) write_fixed(out.data() + f.offset, f.kind, *v);
    }
    for (const VarField& f : layout->variable) append_variable(out, f.kind, is_object ? result.find(f.name) : nullptr);
    return out;
  };
}

const Json* resolved_ref(const Json& schema, const Json* definitions) {
  const Json* ref = schema.is_object() ? schema.find("$ref") : nullptr;
  if (ref == nullptr) return nullptr;
  return definition_for(schema, *ref, definitions);
}

bool js_compact_codec_supported_with_defs(const Json& schema, const Json* definitions) {
  if (type_is(schema, "object") && no_additional_properties(schema)) {
    if (const velmora::json::Object* properties = properties_of(schema)) {
      for (const auto& member : *properties)
        if (!js_field_supported_with_defs(member.value, definitions, 0)) return false;
      return true;
    }
  }
  return js_field_supported_with_defs(schema, definitions, 0);
}

bool js_field_supported_with_defs(const Json& start, const Json* definitions, std::uint32_t start_depth) {
  const Json* s = &start;
  for (std::uint32_t depth = start_depth;; ++depth) {
    if (depth > 8) return false;
    if (!s->is_object()) return js_field_supported(*s, depth);
    if (type_is(*s, "null")) return true;
    if (unique_items(*s)) return false;
    if (const Json* all_of = s->find("allOf")) {
      if (!all_of->is_array() || all_of->as_array().size() != 1) return false;
      s = &all_of->as_array()[0];
      continue;
    }
    if (const Json* ref = s->find("$ref")) {
      const Json* target = definition_for(*s, *ref, definitions);
      if (target == nullptr) return true;
      s = target;
      continue;
    }
    if (const Json* any_of = s->find("anyOf"); any_of != nullptr && any_of->is_array()) {
      if (!nullable_ref_any_of(*any_of)) return false;
      for (const Json& e : any_of->as_array()) {
        if (e.is_object() && e.find("$ref") != nullptr) {
          const Json* target = resolved_ref(e, definitions);
          return target == nullptr || js_field_supported_with_defs(*target, definitions, depth + 1);
        }
      }
      return true;
    }
    if (type_is(*s, "array")) {
      const Json* items = s->find("items");
      if (items == nullptr) return false;
      if (items->is_array()) {
        for (const Json& e : items->as_array())
          if (!js_field_supported_with_defs(e, definitions, depth + 1)) return false;
        return true;
      }
      if (const Json* ref = items->is_object() ? items->find("$ref") : nullptr) {
        const Json* target = definition_for(*items, *ref, definitions);
        if (target == nullptr) return true;
        s = target;
        continue;
      }
      s = items;
      continue;
    }
    if (type_is(*s, "object")) {
      const Json* additional = s->find("additionalProperties");
      if (no_additional_properties(*s)) {
        if (const velmora::json::Object* properties = properties_of(*s))
          for (const auto& member : *properties)
            if (!js_field_supported_with_defs(member.value, definitions, depth + 1)) return false;
        return true;
      }
      if (!additional->is_object() || s->find("properties") != nullptr) return false;
      if (!js_field_supported_with_defs(*additional, definitions, depth + 1)) return false;
      return !(type_is(*additional, "array") || type_is(*additional, "object"));
    }
    if (s->find("oneOf") != nullptr) return false;
    return js_field_supported(*s, depth);
  }
}

bool js_field_supported(const Json& s, std::uint32_t depth) {
  if (depth >= 9 || !s.is_object() || unique_items(s)) return false;
  const Json* type = s.find("type");
  if (type != nullptr && type->is_string() && type->as_string() == "string") return true;
  if (type != nullptr && type->is_array()) {
    std::vector<std::string_view> names;
    for (const Json& t : type->as_array())
      if (!t.is_string() || t.as_string() != "null") names.push_back(t.is_string() ? std::string_view(t.as_string()) : "");
    return names.size() == 1 && scalar_type_name(names[0]);
  }
  if (const Json* any_of = s.find("anyOf")) return nullable_ref_any_of(*any_of);
  if (s.find("oneOf") != nullptr || type == nullptr || !type->is_string()) return false;
  const std::string& t = type->as_string();
  if (scalar_type_name(t)) return true;
  if (t == "array") {
    const Json* items = s.find("items");
    if (items == nullptr) return false;
    if (items->is_array()) {
      for (const Json& e : items->as_array())
        if (!js_field_supported(e, depth + 1)) return false;
      return true;
    }
    if (!items->is_object()) return false;
    if (items->find("$ref") != nullptr) return true;
    const std::string* item_type = string_member(*items, "type");
    return item_type != nullptr && scalar_type_name(*item_type);
  }
  if (t == "object") {
    const Json* additional = s.find("additionalProperties");
    if (additional == nullptr || !additional->is_object()) return false;
    if (additional->find("properties") != nullptr || additional->find("items") != nullptr) return false;
    const std::string* value_type = string_member(*additional, "type");
    return value_type != nullptr && scalar_type_name(*value_type);
  }
  return false;
}

}  // namespace plexa_bridge::frame_codec
