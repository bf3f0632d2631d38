#include "quarn_protocol/wm_command.hpp"

#include "codec_impl.hpp"
#include "quarn_protocol/codec.hpp"

namespace quarn_protocol::detail {

namespace {

constexpr std::string_view kWmCommandName = "WmCommand";

using W = WmCmd;
using CL = ConfiguredLayoutCommand;

// A command line first, then an argument list of strings only.
Result<ExecCmd> read_exec(const Value& v) {
  if (v.is_string()) return ExecCmd{v.as_string()};
  if (!v.is_array()) return type_error(v, "a string or a sequence of strings");
  auto args = read_strings(v);
  if (!args) return velmora::fail(args.error());
  return ExecCmd{std::move(*args)};
}

Result<std::string> read_mode_name(const Value& v) { return read_string(v); }

}  // namespace

template <>
Result<ExecCmd> Codec<ExecCmd>::decode(const Value& v) {
  return read_exec(v);
}

template <>
Result<Written> Codec<ExecCmd>::write(const ExecCmd& e) {
  if (const auto* line = std::get_if<std::string>(&e.value))
    return Written::untagged("String", Written::string(*line));
  return Written::untagged("Array", Written::strings(std::get<std::vector<std::string>>(e.value)));
}

template <>
Result<W> Codec<W>::decode(const Value& v) {
  auto found_variant = command_variant<W>(v);
  if (!found_variant) return velmora::fail(found_variant.error());
  const auto& [var, index] = *found_variant;
  switch (index) {
    case 0: return decode_unit<W, W::ToggleSpaceActivated>(var);
    case 1: return decode_newtype<W, W::Exec>(var, read_exec);
    case 2: return decode_unit<W, W::ReloadConfig>(var);
    case 3: return decode_newtype<W, W::BindingMode>(var, read_mode_name);
    case 4: return decode_unit<W, W::NextWorkspace>(var);
    case 5: return decode_unit<W, W::PrevWorkspace>(var);
    case 6: return decode_newtype<W, W::SwitchToWorkspace>(var, Codec<WorkspaceSelector>::decode);
    case 7: return decode_newtype<W, W::MoveWindowToWorkspace>(var, Codec<WorkspaceSelector>::decode);
    case 8: return decode_unit<W, W::CreateWorkspace>(var);
    case 9: return decode_unit<W, W::SwitchToLastWorkspace>(var);
    case 10: return decode_unit<W, W::ShowMissionControlAll>(var);
    case 11: return decode_unit<W, W::ShowMissionControlCurrent>(var);
    case 12: return decode_unit<W, W::DismissMissionControl>(var);
    case 13: return decode_unit<W, W::CloseWindow>(var);
  }
  return velmora::fail(std::string("unreachable"));
}

namespace {

struct WmCmdWriter {
  std::string_view name, camel;

  template <class T>
    requires std::is_empty_v<T>
  Result<Written> operator()(const T&) const {
    return Written::unit_variant(name, camel);
  }
  Result<Written> nt(Result<Written> inner) const {
    if (!inner) return inner;
    return Written::newtype_variant(name, camel, std::move(*inner));
  }
  Result<Written> operator()(const W::Exec& c) const { return nt(Codec<ExecCmd>::write(c.command)); }
  Result<Written> operator()(const W::BindingMode& c) const { return nt(Written::string(c.mode)); }
  Result<Written> operator()(const W::SwitchToWorkspace& c) const { return nt(written(c.workspace)); }
  Result<Written> operator()(const W::MoveWindowToWorkspace& c) const { return nt(written(c.workspace)); }
};

}  // namespace

template <>
Result<Written> Codec<W>::write(const W& c) {
  return std::visit(WmCmdWriter{c.name(), c.camel_name()}, c.value);
}

template <>
Result<CL> Codec<CL>::decode(const Value& v) {
  auto found_variant = command_variant<CL>(v);
  if (!found_variant) return velmora::fail(found_variant.error());
  auto payload = newtype_payload(found_variant->first);
  if (!payload) return velmora::fail(payload.error());
  auto options = Codec<ToggleWindowFloatingOptions>::decode(**payload);
  if (!options) return velmora::fail(options.error());
  return CL{CL::ToggleWindowFloating{std::move(*options)}};
}

template <>
Result<Written> Codec<CL>::write(const CL& c) {
  auto options = written(std::get<CL::ToggleWindowFloating>(c.value).options);
  if (!options) return options;
  return Written::newtype_variant(CL::names[0], CL::camel[0], std::move(*options));
}

template <>
Result<Command> Codec<Command>::decode(const Value& v) {
  if (auto c = Codec<LayoutCommand>::decode(v)) return Command{std::move(*c)};
  if (auto c = Codec<MetricsCommand>::decode(v)) return Command{std::move(*c)};
  if (auto c = Codec<ReactorCommand>::decode(v)) return Command{std::move(*c)};
  return fail_at_end(v, untagged_mismatch("Command"));
}

template <>
Result<Written> Codec<Command>::write(const Command& c) {
  static constexpr std::array<std::string_view, 3> kCamel{"Layout", "Metrics", "Reactor"};
  auto inner = std::visit([](const auto& cmd) { return written(cmd); }, c.value);
  if (!inner) return inner;
  return Written::untagged(kCamel[c.value.index()], std::move(*inner));
}

// The first alternative that reads wins; what the others said is dropped.
template <>
Result<WmCommand> Codec<WmCommand>::decode(const Value& v) {
  if (auto c = Codec<W>::decode(v)) return WmCommand{std::move(*c)};
  if (auto c = Codec<CL>::decode(v)) return WmCommand{std::move(*c)};
  if (auto c = Codec<LayoutCommand>::decode(v)) return WmCommand{Command{std::move(*c)}};
  if (auto c = Codec<MetricsCommand>::decode(v)) return WmCommand{Command{std::move(*c)}};
  if (auto c = Codec<ReactorCommand>::decode(v)) return WmCommand{Command{std::move(*c)}};
  return fail_at_end(v, untagged_mismatch(kWmCommandName));
}

template <>
Result<Written> Codec<WmCommand>::write(const WmCommand& c) {
  static constexpr std::array<std::string_view, 3> kCamel{"Wm", "ConfiguredLayout", "ReactorCommand"};
  auto inner = std::visit([](const auto& cmd) { return written(cmd); }, c.value);
  if (!inner) return inner;
  return Written::untagged(kCamel[c.value.index()], std::move(*inner));
}

}  // namespace quarn_protocol::detail

namespace quarn_protocol {

namespace {

constexpr std::string_view kResizeWindowGrow = "resize_window_grow";
constexpr std::string_view kResizeWindowShrink = "resize_window_shrink";
constexpr std::string_view kHorizontal = "horizontal";

}  // namespace

velmora::Result<WmCommand> read_key_binding(const velmora::json::Value& v, BindingTable table) {
  // The base table's shorthand for resizing horizontally.
  if (table == BindingTable::keys && v.is_string() &&
      (v.as_string() == kResizeWindowGrow || v.as_string() == kResizeWindowShrink)) {
    velmora::json::Object rewritten;
    rewritten.push_back(v.as_string(), std::string(kHorizontal));
    return from_value<WmCommand>(velmora::json::Value(std::move(rewritten)));
  }
  return from_value<WmCommand>(v);
}

}  // namespace quarn_protocol
