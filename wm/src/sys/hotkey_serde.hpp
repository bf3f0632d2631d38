#pragma once
// Record descriptions of the key vocabulary: KeyCode by its name, Modifiers as
// its 8-bit number (RON "(48)", debug "Modifiers(48)"), Hotkey as the record
// of `modifiers` and `key_code`.
#include "sys/hotkey_text.hpp"
#include "velmora/serde.hpp"

namespace quarn_wm::sys::hotkey {

constexpr auto describe(velmora::serde::of<KeyCode>) {
  velmora::serde::EnumDesc<KeyCode, kKeyCodeCount> desc{"KeyCode", {}};
  for (size_t i = 0; i < kKeyCodeCount; ++i)
    desc.values[i] = velmora::serde::name(static_cast<KeyCode>(i), keycode_detail::kKeys[i].name);
  return desc;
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
