#pragma once
// The keyboard vocabulary of the window manager: the modifier set with its
// left and right bits, the hotkey that keys the binding tables, and the
// reading of hotkey texts such as "Alt + Shift + H". One-character keys go
// through the current keyboard layout.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "sys/keycode_table.hpp"
#include "velmora/result.hpp"

namespace quarn_wm::sys::hotkey {

inline constexpr std::string_view kEmptyKeyToken = "Unrecognized key token: <empty>";
inline constexpr std::string_view kUnrecognizedKeyToken = "Unrecognized key token: ";
inline constexpr std::string_view kCarbonKeymapFailed = "carbon keymap failed";
inline constexpr std::string_view kNoInputSourceWarning = "Could not get ASCII-capable keyboard layout input source";
inline constexpr std::string_view kNoLayoutDataWarning = "Could not get keyboard layout data";

struct Modifiers {
  static constexpr uint8_t kShiftLeft = 0x01, kShiftRight = 0x02, kCtrlLeft = 0x04, kCtrlRight = 0x08,
                           kAltLeft = 0x10, kAltRight = 0x20, kMetaLeft = 0x40, kMetaRight = 0x80;
  static constexpr uint8_t kShift = 0x03, kCtrl = 0x0C, kAlt = 0x30, kMeta = 0xC0;

  uint8_t bits = 0;

  bool empty() const { return bits == 0; }
  bool operator==(const Modifiers&) const = default;

  // Adds the modifier a token names ("Alt", "lalt", "ShiftRight", "R-Cmd");
  // false, unchanged, when it names none.
  bool insert_from_token(std::string_view token);
  // Every side-specific set that a hotkey with these modifiers matches.
  std::vector<Modifiers> expand_to_specific() const;
  // The side-specific modifiers held at a keyboard event.
  static Modifiers from_event_flags(uint64_t flags, const std::vector<KeyCode>& pressed);
  // "Ctrl + AltLeft + ShiftLeft"; empty for no modifiers.
  std::string display() const;
};

// One kind of modifier with its names, event-flag bits and keys; visited in
// the order Ctrl, Alt, Shift, Meta.
struct ModifierKind {
  std::string_view generic_name, left_name, right_name;
  uint64_t event_flag, left_device_bit, right_device_bit;
  uint8_t generic, left, right;
  KeyCode left_key, right_key;
};
extern const ModifierKind kModifierKinds[4];

struct Hotkey {
  Modifiers modifiers;
  KeyCode key_code = KeyCode::KeyA;
  bool operator==(const Hotkey&) const = default;
  // "Alt + Shift + Left"; the key alone without modifiers.
  std::string display() const;
};

struct HotkeyHash {
  size_t operator()(const Hotkey& h) const { return (size_t{h.modifiers.bits} << 8) | static_cast<uint8_t>(h.key_code); }
};

// A modifier combination held without a key.
struct ModifiersOnly {
  Modifiers modifiers;
  bool operator==(const ModifiersOnly&) const = default;
};

struct HotkeySpec {
  std::variant<Hotkey, ModifiersOnly> value;
  bool operator==(const HotkeySpec&) const = default;
};

// Keeps the ASCII letters and digits of a text, lower-cased.
std::string normalize_token(std::string_view text);

struct ParsedHotkey {
  Modifiers modifiers;
  std::optional<KeyCode> key;
};
// Reads a hotkey text; modifiers alone are no error here.
velmora::Result<ParsedHotkey> parse_mods_and_optional_key(std::string_view text);
// Reads one key token.
velmora::Result<KeyCode> keycode_from_str(std::string_view token);
// The key that types this character on the current keyboard layout (with a US
// fallback for ASCII letters and digits).
std::optional<KeyCode> keycode_from_char(std::string_view character);

}  // namespace quarn_wm::sys::hotkey
