#include "decode_support.hpp"

#include <fmt/format.h>

#include <bitset>
#include <limits>

#include "velmora/serde.hpp"

namespace quarn_protocol::detail {

std::string invalid_type(std::string_view found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", found, expected);
}
std::string invalid_value(std::string_view found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", found, expected);
}
std::string invalid_length(std::size_t length, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", length, expected);
}
std::string positioned(std::string_view text, std::string_view message, std::size_t offset) {
  const auto at = velmora::json::position_of(text, offset);
  return fmt::format("{} at line {} column {}", message, at.line, at.column);
}
std::string missing_field(std::string_view field) { return fmt::format("missing field `{}`", field); }
std::string duplicate_field(std::string_view field) {
  return fmt::format("duplicate field `{}`", field);
}
std::string unknown_variant(std::string_view name, std::span<const std::string_view> names) {
  if (names.empty()) return fmt::format("unknown variant `{}`, there are no variants", name);
  return fmt::format("unknown variant `{}`, expected {}", name, one_of(names));
}
std::string unknown_field(std::string_view name, std::span<const std::string_view> names) {
  if (names.empty()) return fmt::format("unknown field `{}`, there are no fields", name);
  return fmt::format("unknown field `{}`, expected {}", name, one_of(names));
}
std::string untagged_mismatch(std::string_view type_name) {
  return fmt::format("data did not match any variant of untagged enum {}", type_name);
}

std::string one_of(std::span<const std::string_view> names) {
  return velmora::serde::expected_names(std::vector<std::string_view>(names.begin(), names.end()));
}

std::string elements_in_sequence(std::size_t n) {
  return n == 1 ? std::string("1 element in sequence") : fmt::format("{} elements in sequence", n);
}

std::string variant_description(std::string_view kind, std::string_view type,
                                std::string_view camel, std::size_t elements) {
  return fmt::format("{} {}::{} with {} element{}", kind, type, camel, elements,
                     elements == 1 ? "" : "s");
}

DecodeContext& decode_context() {
  thread_local DecodeContext context;
  return context;
}

DecodeScope::DecodeScope(bool text_form, ClientReading client) : saved_(decode_context()) {
  decode_context() = DecodeContext{text_form, client, std::nullopt};
}
DecodeScope::~DecodeScope() { decode_context() = saved_; }

namespace {

constexpr std::size_t kMostFields = 64;

bool from_text(const Value& v) { return v.source_begin() != 0 || v.source_end() != 0; }

}  // namespace

std::unexpected<std::string> fail_at_offset(std::uint32_t offset, std::string text) {
  if (offset) decode_context().offset = offset;
  return std::unexpected(std::move(text));
}
std::unexpected<std::string> fail_at_end(const Value& v, std::string text) {
  if (from_text(v)) decode_context().offset = v.source_end();
  return std::unexpected(std::move(text));
}
std::unexpected<std::string> fail_at_start(const Value& v, std::string text) {
  if (from_text(v)) decode_context().offset = v.source_begin();
  return std::unexpected(std::move(text));
}
std::unexpected<std::string> type_error(const Value& v, std::string_view expected) {
  auto text = invalid_type(found(v), expected);
  return v.is_array() || v.is_object() ? fail_at_start(v, std::move(text)) : fail_at_end(v, std::move(text));
}
std::unexpected<std::string> value_error(const Value& v, std::string_view expected) {
  auto text = invalid_value(found(v), expected);
  return v.is_array() || v.is_object() ? fail_at_start(v, std::move(text)) : fail_at_end(v, std::move(text));
}
std::unexpected<std::string> too_long(const Value& seq, std::size_t consumed, std::string_view expected) {
  const auto& items = seq.as_array();
  if (decode_context().text_form)
    return fail_at_offset(items[consumed].source_begin() + 1, "trailing characters");
  return fail_at_end(seq, invalid_length(items.size(), expected));
}
std::unexpected<std::string> too_long_pair(const Value& seq) {
  if (decode_context().client == ClientReading::command_values)
    return fail_at_end(seq, invalid_length(seq.as_array().size(), kFewerElementsInArray));
  return too_long(seq, 2, elements_in_sequence(2));
}

std::string found(const Value& v) {
  velmora::serde::DecodeOptions options;
  if (decode_context().client != ClientReading::none) options.null_text = "null";
  return velmora::serde::Decoder(velmora::serde::Form::kJsonValue, options).unexpected(v);
}

Result<bool> read_bool(const Value& v) {
  if (v.is_bool()) return v.as_bool();
  return type_error(v, "a boolean");
}

Result<double> read_f64(const Value& v) {
  if (v.is_number()) return v.as_double();
  return type_error(v, "f64");
}

Result<std::int32_t> read_i32(const Value& v) {
  if (!v.is_integer()) return type_error(v, "i32");
  std::int64_t i = 0;
  if (!v.get_i64(&i) || i < std::numeric_limits<std::int32_t>::min() ||
      i > std::numeric_limits<std::int32_t>::max())
    return value_error(v, "i32");
  return static_cast<std::int32_t>(i);
}

Result<std::uint32_t> read_u32(const Value& v) {
  if (!v.is_integer()) return type_error(v, "u32");
  std::uint64_t u = 0;
  if (!v.get_u64(&u) || u > std::numeric_limits<std::uint32_t>::max())
    return value_error(v, "u32");
  return static_cast<std::uint32_t>(u);
}

Result<std::uint64_t> read_u64(const Value& v, std::string_view expected) {
  if (!v.is_integer()) return type_error(v, expected);
  std::uint64_t u = 0;
  if (!v.get_u64(&u)) return value_error(v, expected);
  return u;
}

Result<std::uint64_t> read_usize(const Value& v) { return read_u64(v, "usize"); }

Result<std::string> read_string(const Value& v, std::string_view expected) {
  if (v.is_string()) return v.as_string();
  return type_error(v, expected);
}

Result<std::optional<bool>> read_optional_bool(const Value& v) {
  if (v.is_null()) return std::optional<bool>{};
  auto b = read_bool(v);
  if (!b) return velmora::fail(b.error());
  return std::optional<bool>{*b};
}

Result<std::vector<std::string>> read_strings(const Value& v) {
  if (!v.is_array()) return type_error(v, "a sequence");
  std::vector<std::string> out;
  for (const auto& item : v.as_array()) {
    auto s = read_string(item);
    if (!s) return velmora::fail(s.error());
    out.push_back(std::move(*s));
  }
  return out;
}

Result<VariantRef> variant_of(const Value& v) {
  const bool text = decode_context().text_form;
  if (v.is_string()) return VariantRef{v.as_string(), nullptr, &v, v.source_end()};
  if (v.is_object()) {
    const auto& members = v.as_object().members();
    if (members.size() == 1) return VariantRef{members[0].key, &members[0].value, &v, members[0].key_end};
    if (!text) return fail_at_start(v, invalid_value("map", "map with a single key"));
    // The text reader wants a name first, and a closing brace after the one entry.
    if (members.empty()) return fail_at_offset(v.source_end(), "expected value");
    return fail_at_offset(members[0].value.source_end(), "expected value");
  }
  if (text) return fail_at_offset(v.source_begin() + 1, "expected value");
  return type_error(v, "string or map");
}

Status unit_payload(const VariantRef& v) {
  if (!v.payload || v.payload->is_null()) return {};
  if (decode_context().client == ClientReading::events && v.payload->is_object() &&
      v.payload->as_object().empty())
    return {};
  return type_error(*v.payload, "unit");
}

Result<const Value*> newtype_payload(const VariantRef& v) {
  if (!v.payload) return fail_at_end(*v.whole, invalid_type(kUnitVariant, "newtype variant"));
  return v.payload;
}

Status read_struct(const Value& v, std::span<FieldSpec> fields, const StructRules& rules) {
  if (v.is_array()) {
    const auto& items = v.as_array();
    std::size_t consumed = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i >= items.size()) {
        if (fields[i].presence == Presence::defaulted) continue;
        return fail_at_end(v, invalid_length(i, rules.description));
      }
      if (auto s = fields[i].read(items[i]); !s) return s;
      consumed = i + 1;
    }
    if (items.size() > consumed) return too_long(v, consumed, elements_in_sequence(consumed));
    return {};
  }
  if (!v.is_object()) {
    const bool text = decode_context().text_form && !rules.text_expecting.empty();
    return type_error(v, text ? std::string_view(rules.text_expecting) : rules.expecting);
  }

  // Which fields the map gave; no record of the vocabulary has more than 64.
  if (fields.size() > kMostFields) return fail_at_start(v, fmt::format("more than {} fields", kMostFields));
  std::bitset<kMostFields> seen;
  // Keys mostly come in declaration order: the search starts behind the last match.
  std::size_t next = 0;
  for (const auto& member : v.as_object().members()) {
    std::size_t i = next;
    while (i < fields.size() && fields[i].name != member.key) ++i;
    if (i == fields.size()) {
      i = 0;
      while (i < next && fields[i].name != member.key) ++i;
      if (i == next) i = fields.size();
    }
    if (i == fields.size()) {
      if (rules.deny_unknown) {
        std::vector<std::string_view> names;
        for (const auto& f : fields) names.push_back(f.name);
        return fail_at_offset(member.key_end, unknown_field(member.key, names));
      }
      continue;
    }
    if (seen[i]) return fail_at_offset(member.key_end, duplicate_field(fields[i].name));
    seen[i] = true;
    next = i + 1;
    if (auto s = fields[i].read(member.value); !s) return s;
  }
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (!seen[i] && fields[i].presence == Presence::required)
      return fail_at_end(v, missing_field(fields[i].name));
  return {};
}

Status read_struct_variant(const VariantRef& var, std::span<FieldSpec> fields,
                           const StructRules& rules) {
  if (!var.payload) return fail_at_end(*var.whole, invalid_type(kUnitVariant, "struct variant"));
  if (decode_context().client == ClientReading::command_values && !var.payload->is_object())
    return type_error(*var.payload, rules.expecting);
  return read_struct(*var.payload, fields, rules);
}

}  // namespace quarn_protocol::detail
