#pragma once
// Key chords: a key name and a set of modifiers ("caps" for the held layer key,
// and the four event modifiers). Bindings are stored under the canonical text,
// the modifiers in the fixed order caps, ctrl, alt, shift, cmd, then the key.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "configuration_error.hpp"

namespace velmora::keyboard {

struct Chord {
  // One bit per modifier, in canonical order.
  enum Modifier : uint8_t { kCaps = 1, kCtrl = 2, kAlt = 4, kShift = 8, kCmd = 16 };

  std::string key;
  uint8_t modifiers = 0;

  // Event flag bits of the modifiers; "caps" has none.
  static constexpr uint64_t kCtrlFlag = 0x40000, kAltFlag = 0x80000, kShiftFlag = 0x20000, kCmdFlag = 0x100000;
  static constexpr uint64_t kModifierFlagMask = kCtrlFlag | kAltFlag | kShiftFlag | kCmdFlag;

  // "Unknown key in chord: <text>" / "Invalid or duplicate modifier: <text>".
  // Output chords (after "key:") may not hold "caps".
  static std::expected<Chord, ConfigurationError> parse(std::string_view text, bool output);

  std::string canonical() const;
  uint64_t flags() const;

  // The canonical name of a key event: the key whose code this is, every
  // modifier whose flag is set, and "caps" when the layer key is held; none
  // for a code outside the key table.
  static std::optional<std::string> input(uint16_t code, uint64_t flags, bool caps);

  // The key table: 64 lower-case names, each with its own virtual key code.
  static std::span<const std::pair<std::string_view, uint16_t>> keyCodes();
  static std::optional<uint16_t> keyCode(std::string_view name);
  static std::optional<std::string_view> keyName(uint16_t code);
  // The flag bit of "ctrl", "alt", "shift" or "cmd"; 0 for anything else.
  static uint64_t modifierFlag(std::string_view name);

  bool operator==(const Chord&) const = default;
};

}  // namespace velmora::keyboard
