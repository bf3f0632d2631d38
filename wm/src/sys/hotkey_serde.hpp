#pragma once
// Record descriptions of the key vocabulary: KeyCode by its name, Modifiers as
// its 8-bit number (RON "(48)", debug "Modifiers(48)"), Hotkey as the record
// of `modifiers` and `key_code`.
#include "sys/hotkey_text.hpp"
#include "velmora/serde.hpp"

namespace quarn_wm::sys::hotkey {

constexpr auto describe(velmora::serde::of<KeyCode>) {
  using namespace velmora::serde;
  return enumeration<KeyCode>("KeyCode",
      name(KeyCode::KeyA, "KeyA"),
      name(KeyCode::KeyS, "KeyS"),
      name(KeyCode::KeyD, "KeyD"),
      name(KeyCode::KeyF, "KeyF"),
      name(KeyCode::KeyH, "KeyH"),
      name(KeyCode::KeyG, "KeyG"),
      name(KeyCode::KeyZ, "KeyZ"),
      name(KeyCode::KeyX, "KeyX"),
      name(KeyCode::KeyC, "KeyC"),
      name(KeyCode::KeyV, "KeyV"),
      name(KeyCode::IntlBackslash, "IntlBackslash"),
      name(KeyCode::KeyB, "KeyB"),
      name(KeyCode::KeyQ, "KeyQ"),
      name(KeyCode::KeyW, "KeyW"),
      name(KeyCode::KeyE, "KeyE"),
      name(KeyCode::KeyR, "KeyR"),
      name(KeyCode::KeyY, "KeyY"),
      name(KeyCode::KeyT, "KeyT"),
      name(KeyCode::Digit1, "Digit1"),
      name(KeyCode::Digit2, "Digit2"),
      name(KeyCode::Digit3, "Digit3"),
      name(KeyCode::Digit4, "Digit4"),
      name(KeyCode::Digit6, "Digit6"),
      name(KeyCode::Digit5, "Digit5"),
      name(KeyCode::Equal, "Equal"),
      name(KeyCode::Digit9, "Digit9"),
      name(KeyCode::Digit7, "Digit7"),
      name(KeyCode::Minus, "Minus"),
      name(KeyCode::Digit8, "Digit8"),
      name(KeyCode::Digit0, "Digit0"),
      name(KeyCode::BracketRight, "BracketRight"),
      name(KeyCode::KeyO, "KeyO"),
      name(KeyCode::KeyU, "KeyU"),
      name(KeyCode::BracketLeft, "BracketLeft"),
      name(KeyCode::KeyI, "KeyI"),
      name(KeyCode::KeyP, "KeyP"),
      name(KeyCode::Enter, "Enter"),
      name(KeyCode::KeyL, "KeyL"),
      name(KeyCode::KeyJ, "KeyJ"),
      name(KeyCode::Quote, "Quote"),
      name(KeyCode::KeyK, "KeyK"),
      name(KeyCode::Semicolon, "Semicolon"),
      name(KeyCode::Backslash, "Backslash"),
      name(KeyCode::Comma, "Comma"),
      name(KeyCode::Slash, "Slash"),
      name(KeyCode::KeyN, "KeyN"),
      name(KeyCode::KeyM, "KeyM"),
      name(KeyCode::Period, "Period"),
      name(KeyCode::Tab, "Tab"),
      name(KeyCode::Space, "Space"),
      name(KeyCode::Backquote, "Backquote"),
      name(KeyCode::Backspace, "Backspace"),
      name(KeyCode::NumpadEnter, "NumpadEnter"),
      name(KeyCode::NumpadSubtract, "NumpadSubtract"),
      name(KeyCode::Escape, "Escape"),
      name(KeyCode::MetaRight, "MetaRight"),
      name(KeyCode::MetaLeft, "MetaLeft"),
      name(KeyCode::ShiftLeft, "ShiftLeft"),
      name(KeyCode::CapsLock, "CapsLock"),
      name(KeyCode::AltLeft, "AltLeft"),
      name(KeyCode::ControlLeft, "ControlLeft"),
      name(KeyCode::ShiftRight, "ShiftRight"),
      name(KeyCode::AltRight, "AltRight"),
      name(KeyCode::ControlRight, "ControlRight"),
      name(KeyCode::Fn, "Fn"),
      name(KeyCode::F17, "F17"),
      name(KeyCode::NumpadDecimal, "NumpadDecimal"),
      name(KeyCode::NumpadMultiply, "NumpadMultiply"),
      name(KeyCode::NumpadAdd, "NumpadAdd"),
      name(KeyCode::NumLock, "NumLock"),
      name(KeyCode::AudioVolumeUp, "AudioVolumeUp"),
      name(KeyCode::AudioVolumeDown, "AudioVolumeDown"),
      name(KeyCode::AudioVolumeMute, "AudioVolumeMute"),
      name(KeyCode::NumpadDivide, "NumpadDivide"),
      name(KeyCode::F18, "F18"),
      name(KeyCode::F19, "F19"),
      name(KeyCode::NumpadEqual, "NumpadEqual"),
      name(KeyCode::Numpad0, "Numpad0"),
      name(KeyCode::Numpad1, "Numpad1"),
      name(KeyCode::Numpad2, "Numpad2"),
      name(KeyCode::Numpad3, "Numpad3"),
      name(KeyCode::Numpad4, "Numpad4"),
      name(KeyCode::Numpad5, "Numpad5"),
      name(KeyCode::Numpad6, "Numpad6"),
      name(KeyCode::Numpad7, "Numpad7"),
      name(KeyCode::F20, "F20"),
      name(KeyCode::Numpad8, "Numpad8"),
      name(KeyCode::Numpad9, "Numpad9"),
      name(KeyCode::IntlYen, "IntlYen"),
      name(KeyCode::IntlRo, "IntlRo"),
      name(KeyCode::NumpadComma, "NumpadComma"),
      name(KeyCode::F5, "F5"),
      name(KeyCode::F6, "F6"),
      name(KeyCode::F7, "F7"),
      name(KeyCode::F3, "F3"),
      name(KeyCode::F8, "F8"),
      name(KeyCode::F9, "F9"),
      name(KeyCode::Lang2, "Lang2"),
      name(KeyCode::F11, "F11"),
      name(KeyCode::Lang1, "Lang1"),
      name(KeyCode::F13, "F13"),
      name(KeyCode::F16, "F16"),
      name(KeyCode::F14, "F14"),
      name(KeyCode::F10, "F10"),
      name(KeyCode::ContextMenu, "ContextMenu"),
      name(KeyCode::F12, "F12"),
      name(KeyCode::F15, "F15"),
      name(KeyCode::Insert, "Insert"),
      name(KeyCode::Home, "Home"),
      name(KeyCode::PageUp, "PageUp"),
      name(KeyCode::Delete, "Delete"),
      name(KeyCode::F4, "F4"),
      name(KeyCode::End, "End"),
      name(KeyCode::F2, "F2"),
      name(KeyCode::PageDown, "PageDown"),
      name(KeyCode::F1, "F1"),
      name(KeyCode::ArrowLeft, "ArrowLeft"),
      name(KeyCode::ArrowRight, "ArrowRight"),
      name(KeyCode::ArrowDown, "ArrowDown"),
      name(KeyCode::ArrowUp, "ArrowUp"));
}

constexpr auto describe(velmora::serde::of<Modifiers>) {
  return velmora::serde::newtype<Modifiers>("Modifiers", &Modifiers::bits);
}

constexpr auto describe(velmora::serde::of<Hotkey>) {
  using namespace velmora::serde;
  return record<Hotkey>("Hotkey", field("modifiers", &Hotkey::modifiers).required(),
                        field("key_code", &Hotkey::key_code).required());
}

constexpr auto describe(velmora::serde::of<ModifiersOnly>) {
  using namespace velmora::serde;
  return record<ModifiersOnly>("ModifiersOnly", field("modifiers", &ModifiersOnly::modifiers).required());
}

inline constexpr std::string_view kNoKeyInHotkey = "No key specified in hotkey: ";
inline constexpr std::string_view kNoKeyInHotkeyMap = "No key specified in hotkey map";
inline constexpr std::string_view kNoHotkeyReprVariant = "data did not match any variant of untagged enum HotkeyRepr";

// The written forms of a HotkeySpec: named by its variant
// ({"Hotkey": {...}}, RON Hotkey((...)) / ModifiersOnly(modifiers:(..))).
struct HotkeySpecForm {
  std::variant<Hotkey, ModifiersOnly> value;
};
constexpr auto describe(velmora::serde::of<HotkeySpecForm>) {
  using namespace velmora::serde;
  return alternatives<HotkeySpecForm>("HotkeySpec", &HotkeySpecForm::value, Tagging::kExternal, alt("Hotkey"),
                                      alt("ModifiersOnly").fields_inline());
}

// The table form a HotkeySpec is saved in and read back from: `modifiers`
// and, with a key, `key_code`.
velmora::json::Value hotkey_spec_table(const HotkeySpec& spec);

}  // namespace quarn_wm::sys::hotkey

// A HotkeySpec is read from its input forms (hotkey text, or a table of
// `modifiers` and `key_code`) and written in its variant-named form.
template <>
struct velmora::serde::Codec<quarn_wm::sys::hotkey::HotkeySpec> {
  using Spec = quarn_wm::sys::hotkey::HotkeySpec;
  using Written = quarn_wm::sys::hotkey::HotkeySpecForm;
  static std::string_view expecting() { return "HotkeyRepr"; }
  static bool write_ron(const Spec& s, ron::Writer& w) { return Codec<Written>::write_ron(Written{s.value}, w); }
  static bool read_ron(ron::Reader& r, Spec& out) {
    Written f;
    if (!Codec<Written>::read_ron(r, f)) return false;
    out.value = std::move(f.value);
    return true;
  }
  static void debug(const Spec& s, std::string& out) { Codec<Written>::debug(Written{s.value}, out); }
  static bool encode(const Spec& s, json::Value& out, Encoder& e) { return Codec<Written>::encode(Written{s.value}, out, e); }
  static bool decode(const json::Value& v, Spec& out, Decoder& d);
};
