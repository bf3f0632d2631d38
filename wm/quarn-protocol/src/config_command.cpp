#include "codec_impl.hpp"

namespace quarn_protocol::detail {

namespace {

using C = ConfigCommand;

Result<Value> read_any(const Value& v) { return v; }

// A JSON value kept by `set`, in the shape it was given.
Written write_any(const Value& v) {
  using velmora::json::Type;
  switch (v.type()) {
    case Type::Null: return Written::none();
    case Type::Bool: return Written::boolean(v.as_bool());
    case Type::Int: {
      std::int64_t i = 0;
      v.get_i64(&i);
      return Written::integer(i);
    }
    case Type::UInt: {
      std::uint64_t u = 0;
      v.get_u64(&u);
      return Written::unsigned_integer(u);
    }
    case Type::Float: return Written::floating(v.as_double());
    case Type::String: return Written::string(v.as_string());
    case Type::Array: {
      std::vector<Written> items;
      for (const auto& item : v.as_array()) items.push_back(write_any(item));
      return Written::seq(std::move(items));
    }
    case Type::Object: {
      std::vector<std::pair<std::string_view, Written>> fields;
      for (const auto& m : v.as_object().members()) fields.emplace_back(m.key, write_any(m.value));
      return Written::record("", std::move(fields));
    }
  }
  return Written::none();
}

}  // namespace

template <>
Result<C> Codec<C>::decode(const Value& v) {
  auto found_variant = command_variant<C>(v);
  if (!found_variant) return velmora::fail(found_variant.error());
  const auto& [var, index] = *found_variant;
  switch (index) {
    case 0: return decode_newtype<C, C::SetAnimate>(var, read_bool);
    case 1: return decode_newtype<C, C::SetAnimationDuration>(var, read_f64);
    case 2: return decode_newtype<C, C::SetAnimationFps>(var, read_f64);
    case 3: return decode_newtype<C, C::SetAnimationEasing>(var, read_enum<AnimationEasing>);
    case 4: return decode_newtype<C, C::SetMouseFollowsFocus>(var, read_bool);
    case 5: return decode_newtype<C, C::SetMouseHidesOnFocus>(var, read_bool);
    case 6: return decode_newtype<C, C::SetFocusFollowsMouse>(var, read_bool);
    case 7: return decode_newtype<C, C::SetStackOffset>(var, read_f64);
    case 8: {
      C::SetOuterGaps c;
      FieldSpec f[] = {
          {"top", Presence::required, into(c.top, read_f64)},
          {"left", Presence::required, into(c.left, read_f64)},
          {"bottom", Presence::required, into(c.bottom, read_f64)},
          {"right", Presence::required, into(c.right, read_f64)},
      };
      return decode_struct_variant<C>(var, c, f, index);
    }
    case 9: {
      C::SetInnerGaps c;
      FieldSpec f[] = {
          {"horizontal", Presence::required, into(c.horizontal, read_f64)},
          {"vertical", Presence::required, into(c.vertical, read_f64)},
      };
      return decode_struct_variant<C>(var, c, f, index);
    }
    case 10: return decode_newtype<C, C::SetWorkspaceNames>(var, read_strings);
    case 11: {
      C::Set c;
      FieldSpec f[] = {
          {"key", Presence::required, into(c.key, [](const Value& x) { return read_string(x); })},
          {"value", Presence::required, into(c.value, read_any)},
      };
      return decode_struct_variant<C>(var, c, f, index);
    }
    case 12: return decode_unit<C, C::GetConfig>(var);
    case 13: return decode_unit<C, C::SaveConfig>(var);
    case 14: return decode_unit<C, C::ReloadConfig>(var);
  }
  return velmora::fail(std::string("unreachable"));
}

namespace {

struct ConfigWriter {
  std::string_view name, camel;

  template <class T>
    requires std::is_empty_v<T>
  Written operator()(const T&) const {
    return Written::unit_variant(name, camel);
  }
  Written nt(Written inner) const { return Written::newtype_variant(name, camel, std::move(inner)); }
  Written operator()(const C::SetAnimate& c) const { return nt(Written::boolean(c.enabled)); }
  Written operator()(const C::SetAnimationDuration& c) const { return nt(Written::floating(c.seconds)); }
  Written operator()(const C::SetAnimationFps& c) const { return nt(Written::floating(c.fps)); }
  Written operator()(const C::SetAnimationEasing& c) const { return nt(write_enum(c.easing)); }
  Written operator()(const C::SetMouseFollowsFocus& c) const { return nt(Written::boolean(c.enabled)); }
  Written operator()(const C::SetMouseHidesOnFocus& c) const { return nt(Written::boolean(c.enabled)); }
  Written operator()(const C::SetFocusFollowsMouse& c) const { return nt(Written::boolean(c.enabled)); }
  Written operator()(const C::SetStackOffset& c) const { return nt(Written::floating(c.offset)); }
  Written operator()(const C::SetOuterGaps& c) const {
    return Written::struct_variant(name, camel,
                                   {{"top", Written::floating(c.top)},
                                    {"left", Written::floating(c.left)},
                                    {"bottom", Written::floating(c.bottom)},
                                    {"right", Written::floating(c.right)}});
  }
  Written operator()(const C::SetInnerGaps& c) const {
    return Written::struct_variant(name, camel,
                                   {{"horizontal", Written::floating(c.horizontal)},
                                    {"vertical", Written::floating(c.vertical)}});
  }
  Written operator()(const C::SetWorkspaceNames& c) const {
    return nt(Written::strings(c.names));
  }
  Written operator()(const C::Set& c) const {
    return Written::struct_variant(name, camel,
                                   {{"key", Written::string(c.key)}, {"value", write_any(c.value)}});
  }
};

using M = MetricsCommand;

}  // namespace

// The window manager never writes these; clients such as quarn-cli do, and
// diagnostic printing reads the same shape.
template <>
Result<Written> Codec<C>::write(const C& c) {
  return std::visit(ConfigWriter{c.name(), c.camel_name()}, c.value);
}

template <>
Result<M> Codec<M>::decode(const Value& v) {
  auto found_variant = command_variant<M>(v);
  if (!found_variant) return velmora::fail(found_variant.error());
  if (auto s = unit_payload(found_variant->first); !s) return velmora::fail(s.error());
  return M{M::ShowTiming{}};
}

template <>
Result<Written> Codec<M>::write(const M& c) {
  return Written::unit_variant(c.name(), c.camel_name());
}

}  // namespace quarn_protocol::detail
