#pragma once
// Lets records described with the shared kit (velmora/serde.hpp) hold the
// vocabulary's values as fields: a record with a `WindowId` or a `LayoutMode`
// member reads and writes it in this vocabulary's own forms and texts.
#include <type_traits>

#include "quarn_protocol/arguments.hpp"
#include "quarn_protocol/codec.hpp"
#include "quarn_protocol/config_command.hpp"
#include "quarn_protocol/identifiers.hpp"
#include "quarn_protocol/layout_command.hpp"
#include "quarn_protocol/reactor_command.hpp"
#include "quarn_protocol/request.hpp"
#include "quarn_protocol/wm_command.hpp"
#include "velmora/serde.hpp"

namespace quarn_protocol {

template <class T>
inline constexpr bool kVocabularyType =
    std::is_same_v<T, WindowId> || std::is_same_v<T, WindowServerId> || std::is_same_v<T, SpaceId> ||
    std::is_same_v<T, WorkspaceSelector> || std::is_same_v<T, DisplaySelector> ||
    std::is_same_v<T, Direction> || std::is_same_v<T, Orientation> ||
    std::is_same_v<T, ResizeOrientation> || std::is_same_v<T, LayoutKind> ||
    std::is_same_v<T, LayoutMode> || std::is_same_v<T, FloatingWindowSizePreset> ||
    std::is_same_v<T, AnimationEasing> || std::is_same_v<T, FloatingWindowSize> ||
    std::is_same_v<T, ToggleWindowFloatingOptions> || std::is_same_v<T, RestoreScope> ||
    std::is_same_v<T, RestoreSource> || std::is_same_v<T, LayoutCommand> ||
    std::is_same_v<T, ReactorCommand> || std::is_same_v<T, MetricsCommand> ||
    std::is_same_v<T, ConfigCommand> || std::is_same_v<T, ExecCmd> || std::is_same_v<T, WmCmd> ||
    std::is_same_v<T, ConfiguredLayoutCommand> || std::is_same_v<T, Command> ||
    std::is_same_v<T, WmCommand> || std::is_same_v<T, EventKind> ||
    std::is_same_v<T, CommandInput> || std::is_same_v<T, QuarnRequest>;

// The ones that the layout and record files hold, readable from RON.
template <class T>
inline constexpr bool kRonReadable = std::is_same_v<T, WindowId> || std::is_same_v<T, WindowServerId> ||
                                     std::is_same_v<T, SpaceId> ||
                                     (std::is_enum_v<T> && !std::is_same_v<T, EventKind>);

}  // namespace quarn_protocol

namespace velmora::serde {

template <class T>
struct Codec<T, std::enable_if_t<quarn_protocol::kVocabularyType<T>>> {
  static std::string_view expecting() { return "a value of the window manager's vocabulary"; }
  static bool decode(const json::Value& v, T& out, Decoder& d) {
    // The configuration file names its enumerations in its own way.
    if constexpr (std::is_same_v<T, quarn_protocol::LayoutMode> || std::is_same_v<T, quarn_protocol::Orientation>) {
      if (d.form() == Form::kToml) {
        auto r = quarn_protocol::enum_from_config_file<T>(v);
        if (!r) return d.fail(std::move(r.error()), &v);
        out = *r;
        return true;
      }
    }
    if (d.form() == Form::kJsonText) {
      auto r = quarn_protocol::from_parsed_json_text<T>(v);
      if (!r) {
        if (r.error().offset) return d.fail_at_offset(std::move(r.error().message), *r.error().offset);
        return d.fail(std::move(r.error().message), &v);
      }
      out = std::move(*r);
      return true;
    }
    auto r = quarn_protocol::from_value<T>(v);
    if (!r) return d.fail(std::move(r.error()), &v);
    out = std::move(*r);
    return true;
  }
  static bool encode(const T& x, json::Value& out, Encoder& e) {
    auto r = quarn_protocol::to_json_value(x, e.options().sorted_keys);
    if (!r) return e.fail(std::move(r.error()));
    out = std::move(*r);
    return true;
  }
  static bool write_ron(const T& x, ron::Writer& w) { return quarn_protocol::write_ron(x, w); }
  static bool read_ron(ron::Reader& r, T& out)
    requires quarn_protocol::kRonReadable<T>
  {
    return quarn_protocol::read_ron(r, out);
  }
  static void debug(const T& x, std::string& out) { out += quarn_protocol::debug_string(x); }
};

}  // namespace velmora::serde
