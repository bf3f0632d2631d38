#pragma once
// The key texts of config.toml's binding tables as the configuration keeps
// them, and hotkeys as the configuration's JSON value gives them.
//
//   std::map<std::string, std::string> combos{{"comb1", "Alt + Shift"}};
//   stored_binding_text("comb1 + left", combos) == "Alt + Shift + ArrowLeft"
#include <map>
#include <string>
#include <string_view>

#include <optional>

#include "quarn_protocol/wm_command.hpp"
#include "sys/hotkey_serde.hpp"
#include "velmora/serde.hpp"

namespace quarn_wm::config {

inline constexpr std::string_view kNoKeyInBindingHotkey = "No key specified in hotkey: ";

// A leading combination name (the text before the first " + ", matched
// exactly) replaced by its modifier text; only once, only at the start.
std::string expand_modifier_combination(std::string_view text, const std::map<std::string, std::string>& combos);

// Words (runs of alphabetic characters) of one ASCII letter upper-cased, and
// up/down/left/right in any case spelt as the arrow keys' names; everything
// else as written.
std::string normalize_binding_text(std::string_view text);

inline std::string stored_binding_text(std::string_view text, const std::map<std::string, std::string>& combos) {
  return normalize_binding_text(expand_modifier_combination(text, combos));
}

// The mode that a `binding_mode` command switches to; none for other commands.
inline std::optional<std::string_view> binding_mode_target(const quarn_protocol::WmCommand& c) {
  if (const auto* wm = std::get_if<quarn_protocol::WmCmd>(&c.value))
    if (const auto* b = std::get_if<quarn_protocol::WmCmd::BindingMode>(&wm->value)) return b->mode;
  return std::nullopt;
}

// The hotkey of a key-binding pair in the configuration's JSON value: a
// hotkey text that names a key, or a table with both `modifiers` and
// `key_code`. Written as the Hotkey record.
struct BindingHotkey {
  sys::hotkey::Hotkey value;
};

}  // namespace quarn_wm::config

template <>
struct velmora::serde::Codec<quarn_wm::config::BindingHotkey> {
  using H = quarn_wm::sys::hotkey::Hotkey;
  static std::string_view expecting() { return "HotkeyRepr"; }
  static bool decode(const json::Value& v, quarn_wm::config::BindingHotkey& out, Decoder& d);
  static bool encode(const quarn_wm::config::BindingHotkey& h, json::Value& out, Encoder& e) {
    return Codec<H>::encode(h.value, out, e);
  }
};
