#include "codec_impl.hpp"

namespace quarn_protocol::detail {

namespace {

using L = LayoutCommand;

Result<L> decode_struct(std::size_t index, const VariantRef& var) {
  switch (index) {
    case 18: {
      L::ResizeWindowBy c;
      FieldSpec f[] = {{"amount", Presence::required, into(c.amount, read_f64)}};
      return decode_struct_variant<L>(var, c, f, index);
    }
    case 19: {
      L::ScrollStrip c;
      FieldSpec f[] = {{"delta", Presence::required, into(c.delta, read_f64)}};
      return decode_struct_variant<L>(var, c, f, index);
    }
    case 25: {
      L::MoveWindowToWorkspace c;
      FieldSpec f[] = {
          {"workspace", Presence::required, into(c.workspace, Codec<WorkspaceSelector>::decode)},
          {"follow", Presence::required, into(c.follow, read_bool)},
          {"window_id", Presence::optional, optional_into(c.window_id, read_u32)},
      };
      return decode_struct_variant<L>(var, c, f, index);
    }
    case 26: {
      L::SetWorkspaceLayout c;
      FieldSpec f[] = {
          {"workspace", Presence::optional, optional_into(c.workspace, read_usize)},
          {"mode", Presence::required, into(c.mode, read_enum<LayoutMode>)},
      };
      return decode_struct_variant<L>(var, c, f, index);
    }
    case 31: {
      L::AdjustMasterCount c;
      FieldSpec f[] = {{"delta", Presence::required, into(c.delta, read_i32)}};
      return decode_struct_variant<L>(var, c, f, index);
    }
  }
  return velmora::fail(std::string("unreachable"));
}

Result<L> decode_swap_windows(const VariantRef& var) {
  if (!var.payload) return fail_at_end(*var.whole, invalid_type(kUnitVariant, "tuple variant"));
  const Value& v = *var.payload;
  if (!v.is_array()) return type_error(v, "tuple variant");
  const auto& items = v.as_array();
  const std::string expected = variant_description("tuple variant", L::type_name, "SwapWindows", 2);
  // quarn-cli's reader takes an empty array for a unit value.
  if (items.empty() && decode_context().client == ClientReading::command_values)
    return fail_at_end(v, invalid_type("unit value", expected));
  L::SwapWindows c;
  for (std::size_t i = 0; i < 2; ++i) {
    if (i >= items.size()) return fail_at_end(v, invalid_length(i, expected));
    auto id = Codec<WindowId>::decode(items[i]);
    if (!id) return velmora::fail(id.error());
    (i == 0 ? c.first : c.second) = *id;
  }
  if (items.size() > 2) return too_long_pair(v);
  return L{c};
}

}  // namespace

template <>
Result<L> Codec<L>::decode(const Value& v) {
  auto found_variant = command_variant<L>(v);
  if (!found_variant) return velmora::fail(found_variant.error());
  const auto& [var, index] = *found_variant;
  switch (index) {
    case 0: return decode_unit<L, L::NextWindow>(var);
    case 1: return decode_unit<L, L::PrevWindow>(var);
    case 2: return decode_newtype<L, L::MoveFocus>(var, read_enum<Direction>);
    case 3: return decode_unit<L, L::Ascend>(var);
    case 4: return decode_unit<L, L::Descend>(var);
    case 5: return decode_newtype<L, L::MoveNode>(var, read_enum<Direction>);
    case 6: return decode_newtype<L, L::JoinWindow>(var, read_enum<Direction>);
    case 7: return decode_newtype<L, L::ConsumeOrExpelWindow>(var, read_enum<Direction>);
    case 8: return decode_unit<L, L::ToggleStack>(var);
    case 9: return decode_unit<L, L::ToggleOrientation>(var);
    case 10: return decode_unit<L, L::UnjoinWindows>(var);
    case 11: return decode_unit<L, L::ToggleFocusFloating>(var);
    case 12: return decode_unit<L, L::ToggleWindowFloating>(var);
    case 13:
      return decode_newtype<L, L::ToggleWindowFloatingWithOptions>(var,
                                                         Codec<ToggleWindowFloatingOptions>::decode);
    case 14: return decode_unit<L, L::ToggleFullscreen>(var);
    case 15: return decode_unit<L, L::ToggleFullscreenWithinGaps>(var);
    case 16: return decode_newtype<L, L::ResizeWindowGrow>(var, read_enum<ResizeOrientation>);
    case 17: return decode_newtype<L, L::ResizeWindowShrink>(var, read_enum<ResizeOrientation>);
    case 20: return decode_unit<L, L::SnapStrip>(var);
    case 21: return decode_unit<L, L::CenterSelection>(var);
    case 22: return decode_newtype<L, L::NextWorkspace>(var, read_optional_bool);
    case 23: return decode_newtype<L, L::PrevWorkspace>(var, read_optional_bool);
    case 24: return decode_newtype<L, L::SwitchToWorkspace>(var, read_usize);
    case 27: return decode_unit<L, L::CreateWorkspace>(var);
    case 28: return decode_unit<L, L::SwitchToLastWorkspace>(var);
    case 29: return decode_swap_windows(var);
    case 30: return decode_newtype<L, L::AdjustMasterRatio>(var, read_f64);
    case 32: return decode_unit<L, L::PromoteToMaster>(var);
    case 33: return decode_unit<L, L::SwapMasterStack>(var);
    default: return decode_struct(index, var);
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
