#include <fmt/format.h>

#include "codec_impl.hpp"
#include "quarn_protocol/codec.hpp"

namespace quarn_protocol::detail {

#define QUARN_PLAIN_ENUM_CODEC(E)                                                   \
  template <>                                                                       \
  Result<E> Codec<E>::decode(const Value& v) {                                      \
    return read_enum<E>(v);                                                         \
  }                                                                                 \
  template <>                                                                       \
  Result<Written> Codec<E>::write(const E& e) {                                     \
    return write_enum(e);                                                           \
  }

QUARN_PLAIN_ENUM_CODEC(Direction)
QUARN_PLAIN_ENUM_CODEC(Orientation)
QUARN_PLAIN_ENUM_CODEC(ResizeOrientation)
QUARN_PLAIN_ENUM_CODEC(LayoutKind)
QUARN_PLAIN_ENUM_CODEC(LayoutMode)
QUARN_PLAIN_ENUM_CODEC(FloatingWindowSizePreset)
QUARN_PLAIN_ENUM_CODEC(AnimationEasing)
QUARN_PLAIN_ENUM_CODEC(RestoreScope)
QUARN_PLAIN_ENUM_CODEC(RestoreSource)

#undef QUARN_PLAIN_ENUM_CODEC

template <>
Result<FloatingWindowSize> Codec<FloatingWindowSize>::decode(const Value& v) {
  // Dimensions first, then the preset; the attempts' own texts are dropped.
  FloatingWindowDimensions dims;
  FieldSpec fields[] = {
      {"w", Presence::required, into(dims.w, read_f64)},
      {"h", Presence::required, into(dims.h, read_f64)},
  };
  const StructRules rules{"struct Dimensions", "struct variant FloatingWindowSize::Dimensions with 2 elements"};
  if (read_struct(v, fields, rules)) return FloatingWindowSize{dims};
  if (auto preset = read_enum<FloatingWindowSizePreset>(v)) return FloatingWindowSize{*preset};
  return fail_at_end(v, untagged_mismatch("FloatingWindowSize"));
}

template <>
Result<Written> Codec<FloatingWindowSize>::write(const FloatingWindowSize& size) {
  if (const auto* dims = std::get_if<FloatingWindowDimensions>(&size))
    return Written::record("Dimensions", {{"w", Written::floating(dims->w)},
                                          {"h", Written::floating(dims->h)}});
  return Written::untagged("Preset", write_enum(std::get<FloatingWindowSizePreset>(size)));
}

template <>
Result<ToggleWindowFloatingOptions> Codec<ToggleWindowFloatingOptions>::decode(const Value& v) {
  ToggleWindowFloatingOptions options;
  FieldSpec fields[] = {
      {"center", Presence::defaulted, into(options.center, read_bool)},
      {"size", Presence::defaulted, optional_into(options.size, Codec<FloatingWindowSize>::decode)},
  };
  const StructRules rules{"struct ToggleWindowFloatingOptions",
                          "struct ToggleWindowFloatingOptions with 2 elements", true};
  if (auto s = read_struct(v, fields, rules); !s) return velmora::fail(s.error());
  return options;
}

template <>
Result<Written> Codec<ToggleWindowFloatingOptions>::write(const ToggleWindowFloatingOptions& o) {
  Written size = Written::none();
  if (o.size) {
    auto inner = Codec<FloatingWindowSize>::write(*o.size);
    if (!inner) return inner;
    size = Written::some(std::move(*inner));
  }
  return Written::record("ToggleWindowFloatingOptions",
                         {{"center", Written::boolean(o.center)}, {"size", std::move(size)}});
}

}  // namespace quarn_protocol::detail

namespace quarn_protocol {

namespace {

constexpr std::string_view kWantedOneFoundNone = "wanted exactly 1 element, found 0 elements";
constexpr std::string_view kWantedOneFoundMore = "wanted exactly 1 element, more than 1 element";
constexpr std::string_view kExpectedEmptyTable = "expected empty table";
constexpr std::string_view kExpectedEmptyArray = "expected empty array";

std::string_view toml_type_name(const velmora::json::Value& v) {
  using velmora::json::Type;
  switch (v.type()) {
    case Type::Bool: return "boolean";
    case Type::Int:
    case Type::UInt: return "integer";
    case Type::Float: return "float";
    case Type::String: return "string";
    case Type::Array: return "array";
    case Type::Object: return "table";
    case Type::Null: break;
  }
  return "value";
}

template <class E>
velmora::Result<E> value_named(std::string_view name) {
  if (auto value = enum_from_name<E>(name)) return *value;
  return velmora::fail(detail::unknown_variant(name, EnumNames<E>::names));
}

}  // namespace

template <class E>
velmora::Result<E> enum_from_config_file(const velmora::json::Value& v) {
  if (v.is_string()) return value_named<E>(v.as_string());
  if (!v.is_object()) return velmora::fail(detail::invalid_type(detail::kUnitVariant, "string only"));
  const auto& members = v.as_object().members();
  if (members.empty()) return velmora::fail(std::string(kWantedOneFoundNone));
  if (members.size() > 1) return velmora::fail(std::string(kWantedOneFoundMore));
  auto value = value_named<E>(members[0].key);
  if (!value) return value;
  const auto& inner = members[0].value;
  if (inner.is_object() && !inner.as_object().empty()) return velmora::fail(std::string(kExpectedEmptyTable));
  if (inner.is_array() && !inner.as_array().empty()) return velmora::fail(std::string(kExpectedEmptyArray));
  if (!inner.is_object() && !inner.is_array())
    return velmora::fail(fmt::format("expected table, found {}", toml_type_name(inner)));
  return value;
}

template velmora::Result<LayoutMode> enum_from_config_file<LayoutMode>(const velmora::json::Value&);
template velmora::Result<Orientation> enum_from_config_file<Orientation>(const velmora::json::Value&);

}  // namespace quarn_protocol
