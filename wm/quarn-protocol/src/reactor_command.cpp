#include "codec_impl.hpp"
#include "quarn_protocol/codec.hpp"
#include "velmora/utf8.hpp"

namespace quarn_protocol::detail {

namespace {

using R = ReactorCommand;

Result<std::filesystem::path> read_path(const Value& v) {
  auto s = read_string(v, "path string");
  if (!s) return velmora::fail(s.error());
  return std::filesystem::path(*s);
}

Result<Written> write_path(const std::filesystem::path& p) {
  if (!velmora::utf8::valid(p.native())) return velmora::fail(std::string(kPathNotUtf8));
  return Written::string(p.native());
}

}  // namespace

template <>
Result<R> Codec<R>::decode(const Value& v) {
  auto found_variant = command_variant<R>(v);
  if (!found_variant) return velmora::fail(found_variant.error());
  const auto& [var, index] = *found_variant;
  switch (index) {
    case 0: return decode_unit<R, R::Debug>(var);
    case 1: return decode_unit<R, R::Serialize>(var);
    case 2: {
      R::SaveLayout c;
      FieldSpec f[] = {{"path", Presence::required, into(c.path, read_path)}};
      return decode_struct_variant<R>(var, c, f, index);
    }
    case 3: return decode_unit<R, R::SaveAndExit>(var);
    case 4: {
      R::RestoreLayout c;
      FieldSpec f[] = {
          {"path", Presence::required, into(c.path, read_path)},
          {"scope", Presence::required, into(c.scope, read_enum<RestoreScope>)},
          {"source", Presence::defaulted, into(c.source, read_enum<RestoreSource>)},
      };
      return decode_struct_variant<R>(var, c, f, index);
    }
    case 5: return decode_newtype<R, R::SwitchSpace>(var, read_enum<Direction>);
    case 6: return decode_unit<R, R::ToggleSpaceActivated>(var);
    case 7: {
      R::FocusWindow c;
      FieldSpec f[] = {
          {"window_id", Presence::required, into(c.window_id, Codec<WindowId>::decode)},
          {"window_server_id", Presence::optional, optional_into(c.window_server_id, read_u32)},
      };
      return decode_struct_variant<R>(var, c, f, index);
    }
    case 8: return decode_unit<R, R::ShowMissionControlAll>(var);
    case 9: return decode_unit<R, R::ShowMissionControlCurrent>(var);
    case 10: return decode_unit<R, R::DismissMissionControl>(var);
    case 11: return decode_newtype<R, R::MoveMouseToDisplay>(var, Codec<DisplaySelector>::decode);
    case 12: return decode_newtype<R, R::FocusDisplay>(var, Codec<DisplaySelector>::decode);
    case 13: {
      R::CloseWindow c;
      FieldSpec f[] = {
          {"window_server_id", Presence::optional, optional_into(c.window_server_id, read_u32)}};
      return decode_struct_variant<R>(var, c, f, index);
    }
    case 14: {
      R::MoveWindowToDisplay c;
      FieldSpec f[] = {
          {"selector", Presence::required, into(c.selector, Codec<DisplaySelector>::decode)},
          {"window_id", Presence::optional, optional_into(c.window_id, read_u32)},
      };
      return decode_struct_variant<R>(var, c, f, index);
    }
    case 15: {
      R::MoveWorkspaceToDisplay c;
      FieldSpec f[] = {
          {"selector", Presence::required, into(c.selector, Codec<DisplaySelector>::decode)},
          {"wrap_around", Presence::defaulted, into(c.wrap_around, read_bool)},
      };
      return decode_struct_variant<R>(var, c, f, index);
    }
  }
  return velmora::fail(std::string("unreachable"));
}

namespace {

struct ReactorWriter {
  std::string_view name, camel;

  template <class T>
    requires std::is_empty_v<T>
  Result<Written> operator()(const T&) const {
    return Written::unit_variant(name, camel);
  }
  Result<Written> fields(std::vector<std::pair<std::string_view, Written>> f) const {
    return Written::struct_variant(name, camel, std::move(f));
  }
  Result<Written> selector(const DisplaySelector& s) const {
    return Written::newtype_variant(name, camel, *Codec<DisplaySelector>::write(s));
  }

  Result<Written> operator()(const R::SaveLayout& c) const {
    auto path = write_path(c.path);
    if (!path) return path;
    return fields({{"path", std::move(*path)}});
  }
  Result<Written> operator()(const R::RestoreLayout& c) const {
    auto path = write_path(c.path);
    if (!path) return path;
    return fields({{"path", std::move(*path)},
                   {"scope", write_enum(c.scope)},
                   {"source", write_enum(c.source)}});
  }
  Result<Written> operator()(const R::SwitchSpace& c) const {
    return Written::newtype_variant(name, camel, write_enum(c.direction));
  }
  Result<Written> operator()(const R::FocusWindow& c) const {
    return fields({{"window_id", *Codec<WindowId>::write(c.window_id)},
                   {"window_server_id",
                    Written::optional(c.window_server_id, Written::unsigned_integer)}});
  }
  Result<Written> operator()(const R::MoveMouseToDisplay& c) const { return selector(c.selector); }
  Result<Written> operator()(const R::FocusDisplay& c) const { return selector(c.selector); }
  Result<Written> operator()(const R::CloseWindow& c) const {
    return fields({{"window_server_id",
                    Written::optional(c.window_server_id, Written::unsigned_integer)}});
  }
  Result<Written> operator()(const R::MoveWindowToDisplay& c) const {
    return fields({{"selector", *Codec<DisplaySelector>::write(c.selector)},
                   {"window_id", Written::optional(c.window_id, Written::unsigned_integer)}});
  }
  Result<Written> operator()(const R::MoveWorkspaceToDisplay& c) const {
    return fields({{"selector", *Codec<DisplaySelector>::write(c.selector)},
                   {"wrap_around", Written::boolean(c.wrap_around)}});
  }
};

}  // namespace

template <>
Result<Written> Codec<R>::write(const R& c) {
  return std::visit(ReactorWriter{c.name(), c.camel_name()}, c.value);
}

}  // namespace quarn_protocol::detail
