#pragma once
// Record descriptions of the key vocabulary: KeyCode by its name, Modifiers as
// its 8-bit number (RON "(48)", debug "Modifiers(48)"), Hotkey as the record
// of `modifiers` and `key_code`.
#include <concepts>

#include "sys/hotkey_text.hpp"
#include "velmora/serde.hpp"

namespace quarn_wm::sys::hotkey {

template <std::same_as<KeyCode> T>
constexpr auto describe(velmora::serde::of<T>) {
  velmora::serde::EnumDesc<T, kKeyCodeCount> desc{"KeyCode", {}};
  for (size_t i = 0; i < kKeyCodeCount; ++i)
    desc.values[i] = velmora::serde::name(static_cast<T>(i), keycode_detail::kKeys[i].name);
  return desc;
}

template <std::same_as<Modifiers> T>
constexpr auto describe(velmora::serde::of<T>) {
  return velmora::serde::newtype<T>("Modifiers", &T::bits);
}

template <std::same_as<Hotkey> T>
constexpr auto describe(velmora::serde::of<T>) {
  using namespace velmora::serde;
  return record<T>("Hotkey", field("modifiers", &T::modifiers).required(),
                   field("key_code", &T::key_code).required());
}

template <std::same_as<ModifiersOnly> T>
constexpr auto describe(velmora::serde::of<T>) {
  using namespace velmora::serde;
  return record<T>("ModifiersOnly", field("modifiers", &T::modifiers).required());
}

inline constexpr std::string_view kNoKeyInHotkey = "No key specified in hotkey: ";
inline constexpr std::string_view kNoKeyInHotkeyMap = "No key specified in hotkey map";
inline constexpr std::string_view kNoHotkeyReprVariant = "data did not match any variant of untagged enum HotkeyRepr";

// The written forms of a HotkeySpec: named by its variant
// ({"Hotkey": {...}}, RON Hotkey((...)) / ModifiersOnly(modifiers:(..))).
struct HotkeySpecForm {
  std::variant<Hotkey, ModifiersOnly> value;
};
template <std::same_as<HotkeySpecForm> T>
constexpr auto describe(velmora::serde::of<T>) {
  using namespace velmora::serde;
  return alternatives<T>("HotkeySpec", &T::value, Tagging::kExternal, alt("Hotkey"),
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
  // Defined in hotkey_serde.cpp, where the written form's codec is
  // instantiated once.
  static bool write_ron(const Spec& s, ron::Writer& w);
  static bool read_ron(ron::Reader& r, Spec& out);
  static void debug(const Spec& s, std::string& out);
  static bool encode(const Spec& s, json::Value& out, Encoder& e);
  static bool decode(const json::Value& v, Spec& out, Decoder& d);
};
