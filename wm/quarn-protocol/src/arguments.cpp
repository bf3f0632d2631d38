#include "codec_impl.hpp"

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
