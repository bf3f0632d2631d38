#include "codec_impl.hpp"

namespace quarn_protocol::detail {

namespace {

using L = LayoutCommand;

std::string description(std::string_view camel, std::size_t elements) {
  return variant_description("struct variant", L::type_name, camel, elements);
}

template <class T>
Result<L> unit(const VariantRef& var) {
  if (auto s = unit_payload(var); !s) return velmora::fail(s.error());
  return L{T{}};
}

// A newtype variant: the payload is required and read by reader.
template <class T, class Reader>
Result<L> newtype(const VariantRef& var, Reader reader) {
  auto payload = newtype_payload(var);
  if (!payload) return velmora::fail(payload.error());
  auto arg = reader(**payload);
  if (!arg) return velmora::fail(arg.error());
  return L{T{std::move(*arg)}};
}

Result<std::uint64_t> read_usize(const Value& v) { return read_u64(v, "usize"); }

Result<L> decode_struct(std::size_t index, const VariantRef& var) {
  const std::string_view camel = L::camel[index];
  switch (index) {
    case 18: {
      L::ResizeWindowBy c;
      FieldSpec f[] = {{"amount", Presence::required, into(c.amount, read_f64)}};
      if (auto s = read_struct_variant(var, f, {"struct variant", description(camel, 1)}); !s)
        return velmora::fail(s.error());
      return L{c};
    }
    case 19: {
      L::ScrollStrip c;
      FieldSpec f[] = {{"delta", Presence::required, into(c.delta, read_f64)}};
      if (auto s = read_struct_variant(var, f, {"struct variant", description(camel, 1)}); !s)
        return velmora::fail(s.error());
      return L{c};
    }
    case 25: {
      L::MoveWindowToWorkspace c;
      FieldSpec f[] = {
          {"workspace", Presence::required, into(c.workspace, Codec<WorkspaceSelector>::decode)},
          {"follow", Presence::required, into(c.follow, read_bool)},
          {"window_id", Presence::optional, optional_into(c.window_id, read_u32)},
      };
      if (auto s = read_struct_variant(var, f, {"struct variant", description(camel, 3)}); !s)
        return velmora::fail(s.error());
      return L{c};
    }
    case 26: {
      L::SetWorkspaceLayout c;
      FieldSpec f[] = {
          {"workspace", Presence::optional, optional_into(c.workspace, read_usize)},
          {"mode", Presence::required, into(c.mode, read_enum<LayoutMode>)},
      };
      if (auto s = read_struct_variant(var, f, {"struct variant", description(camel, 2)}); !s)
        return velmora::fail(s.error());
      return L{c};
    }
    case 31: {
      L::AdjustMasterCount c;
      FieldSpec f[] = {{"delta", Presence::required, into(c.delta, read_i32)}};
      if (auto s = read_struct_variant(var, f, {"struct variant", description(camel, 1)}); !s)
        return velmora::fail(s.error());
      return L{c};
    }
  }
  return velmora::fail(std::string("unreachable"));
}

Result<L> decode_swap_windows(const VariantRef& var) {
  if (!var.payload) return velmora::fail(invalid_type(kUnitVariant, "tuple variant"));
  const Value& v = *var.payload;
  if (!v.is_array()) return velmora::fail(invalid_type(found(v), "tuple variant"));
  const auto& items = v.as_array();
  const std::string expected = variant_description("tuple variant", L::type_name, "SwapWindows", 2);
  L::SwapWindows c;
  for (std::size_t i = 0; i < 2; ++i) {
    if (i >= items.size()) return velmora::fail(invalid_length(i, expected));
    auto id = Codec<WindowId>::decode(items[i]);
    if (!id) return velmora::fail(id.error());
    (i == 0 ? c.first : c.second) = *id;
  }
  if (items.size() > 2) return velmora::fail(invalid_length(items.size(), elements_in_sequence(2)));
  return L{c};
}

}  // namespace

template <>
Result<L> Codec<L>::decode(const Value& v) {
  auto var = variant_of(v);
  if (!var) return velmora::fail(var.error());
  auto index = variant_index(var->name, L::names);
  if (!index) return velmora::fail(index.error());
  switch (*index) {
    case 0: return unit<L::NextWindow>(*var);
    case 1: return unit<L::PrevWindow>(*var);
    case 2: return newtype<L::MoveFocus>(*var, read_enum<Direction>);
    case 3: return unit<L::Ascend>(*var);
    case 4: return unit<L::Descend>(*var);
    case 5: return newtype<L::MoveNode>(*var, read_enum<Direction>);
    case 6: return newtype<L::JoinWindow>(*var, read_enum<Direction>);
    case 7: return newtype<L::ConsumeOrExpelWindow>(*var, read_enum<Direction>);
    case 8: return unit<L::ToggleStack>(*var);
    case 9: return unit<L::ToggleOrientation>(*var);
    case 10: return unit<L::UnjoinWindows>(*var);
    case 11: return unit<L::ToggleFocusFloating>(*var);
    case 12: return unit<L::ToggleWindowFloating>(*var);
    case 13:
      return newtype<L::ToggleWindowFloatingWithOptions>(*var,
                                                         Codec<ToggleWindowFloatingOptions>::decode);
    case 14: return unit<L::ToggleFullscreen>(*var);
    case 15: return unit<L::ToggleFullscreenWithinGaps>(*var);
    case 16: return newtype<L::ResizeWindowGrow>(*var, read_enum<ResizeOrientation>);
    case 17: return newtype<L::ResizeWindowShrink>(*var, read_enum<ResizeOrientation>);
    case 20: return unit<L::SnapStrip>(*var);
    case 21: return unit<L::CenterSelection>(*var);
    case 22: return newtype<L::NextWorkspace>(*var, read_optional_bool);
    case 23: return newtype<L::PrevWorkspace>(*var, read_optional_bool);
    case 24: return newtype<L::SwitchToWorkspace>(*var, read_usize);
    case 27: return unit<L::CreateWorkspace>(*var);
    case 28: return unit<L::SwitchToLastWorkspace>(*var);
    case 29: return decode_swap_windows(*var);
    case 30: return newtype<L::AdjustMasterRatio>(*var, read_f64);
    case 32: return unit<L::PromoteToMaster>(*var);
    case 33: return unit<L::SwapMasterStack>(*var);
    default: return decode_struct(*index, *var);
  }
}

namespace {

struct LayoutWriter {
  std::string_view name, camel;

  template <class T>
    requires std::is_empty_v<T>
  Result<Written> operator()(const T&) const {
    return Written::unit_variant(name, camel);
  }
  Result<Written> nt(Written inner) const { return Written::newtype_variant(name, camel, std::move(inner)); }

  Result<Written> operator()(const L::MoveFocus& c) const { return nt(write_enum(c.direction)); }
  Result<Written> operator()(const L::MoveNode& c) const { return nt(write_enum(c.direction)); }
  Result<Written> operator()(const L::JoinWindow& c) const { return nt(write_enum(c.direction)); }
  Result<Written> operator()(const L::ConsumeOrExpelWindow& c) const {
    return nt(write_enum(c.direction));
  }
  Result<Written> operator()(const L::ToggleWindowFloatingWithOptions& c) const {
    auto options = Codec<ToggleWindowFloatingOptions>::write(c.options);
    if (!options) return options;
    return nt(std::move(*options));
  }
  Result<Written> operator()(const L::ResizeWindowGrow& c) const { return nt(write_enum(c.orientation)); }
  Result<Written> operator()(const L::ResizeWindowShrink& c) const {
    return nt(write_enum(c.orientation));
  }
  Result<Written> operator()(const L::ResizeWindowBy& c) const {
    return Written::struct_variant(name, camel, {{"amount", Written::floating(c.amount)}});
  }
  Result<Written> operator()(const L::ScrollStrip& c) const {
    return Written::struct_variant(name, camel, {{"delta", Written::floating(c.delta)}});
  }
  Result<Written> operator()(const L::NextWorkspace& c) const {
    return nt(Written::optional(c.skip_empty, Written::boolean));
  }
  Result<Written> operator()(const L::PrevWorkspace& c) const {
    return nt(Written::optional(c.skip_empty, Written::boolean));
  }
  Result<Written> operator()(const L::SwitchToWorkspace& c) const {
    return nt(Written::unsigned_integer(c.index));
  }
  Result<Written> operator()(const L::MoveWindowToWorkspace& c) const {
    auto workspace = Codec<WorkspaceSelector>::write(c.workspace);
    if (!workspace) return workspace;
    return Written::struct_variant(
        name, camel,
        {{"workspace", std::move(*workspace)},
         {"follow", Written::boolean(c.follow)},
         {"window_id", Written::optional(c.window_id, Written::unsigned_integer)}});
  }
  Result<Written> operator()(const L::SetWorkspaceLayout& c) const {
    return Written::struct_variant(
        name, camel,
        {{"workspace", Written::optional(c.workspace, Written::unsigned_integer)},
         {"mode", write_enum(c.mode)}});
  }
  Result<Written> operator()(const L::SwapWindows& c) const {
    return Written::tuple_variant(name, camel,
                                  {*Codec<WindowId>::write(c.first), *Codec<WindowId>::write(c.second)});
  }
  Result<Written> operator()(const L::AdjustMasterRatio& c) const {
    return nt(Written::floating(c.delta));
  }
  Result<Written> operator()(const L::AdjustMasterCount& c) const {
    return Written::struct_variant(name, camel, {{"delta", Written::integer(c.delta)}});
  }
};

}  // namespace

template <>
Result<Written> Codec<L>::write(const L& c) {
  return std::visit(LayoutWriter{c.name(), c.camel_name()}, c.value);
}

}  // namespace quarn_protocol::detail
