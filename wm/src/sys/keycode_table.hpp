#pragma once
// The physical keys of the Mac keyboard. A KeyCode is one byte holding its
// ordinal; its written name in every configuration form is the enumerator's.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quarn_wm::sys::hotkey {

enum class KeyCode : uint8_t {
  KeyA = 0,
  KeyS = 1,
  KeyD = 2,
  KeyF = 3,
  KeyH = 4,
  KeyG = 5,
  KeyZ = 6,
  KeyX = 7,
  KeyC = 8,
  KeyV = 9,
  IntlBackslash = 10,
  KeyB = 11,
  KeyQ = 12,
  KeyW = 13,
  KeyE = 14,
  KeyR = 15,
  KeyY = 16,
  KeyT = 17,
  Digit1 = 18,
  Digit2 = 19,
  Digit3 = 20,
  Digit4 = 21,
  Digit6 = 22,
  Digit5 = 23,
  Equal = 24,
  Digit9 = 25,
  Digit7 = 26,
  Minus = 27,
  Digit8 = 28,
  Digit0 = 29,
  BracketRight = 30,
  KeyO = 31,
  KeyU = 32,
  BracketLeft = 33,
  KeyI = 34,
  KeyP = 35,
  Enter = 36,
  KeyL = 37,
  KeyJ = 38,
  Quote = 39,
  KeyK = 40,
  Semicolon = 41,
  Backslash = 42,
  Comma = 43,
  Slash = 44,
  KeyN = 45,
  KeyM = 46,
  Period = 47,
  Tab = 48,
  Space = 49,
  Backquote = 50,
  Backspace = 51,
  NumpadEnter = 52,
  NumpadSubtract = 53,
  Escape = 54,
  MetaRight = 55,
  MetaLeft = 56,
  ShiftLeft = 57,
  CapsLock = 58,
  AltLeft = 59,
  ControlLeft = 60,
  ShiftRight = 61,
  AltRight = 62,
  ControlRight = 63,
  Fn = 64,
  F17 = 65,
  NumpadDecimal = 66,
  NumpadMultiply = 67,
  NumpadAdd = 68,
  NumLock = 69,
  AudioVolumeUp = 70,
  AudioVolumeDown = 71,
  AudioVolumeMute = 72,
  NumpadDivide = 73,
  F18 = 74,
  F19 = 75,
  NumpadEqual = 76,
  Numpad0 = 77,
  Numpad1 = 78,
  Numpad2 = 79,
  Numpad3 = 80,
  Numpad4 = 81,
  Numpad5 = 82,
  Numpad6 = 83,
  Numpad7 = 84,
  F20 = 85,
  Numpad8 = 86,
  Numpad9 = 87,
  IntlYen = 88,
  IntlRo = 89,
  NumpadComma = 90,
  F5 = 91,
  F6 = 92,
  F7 = 93,
  F3 = 94,
  F8 = 95,
  F9 = 96,
  Lang2 = 97,
  F11 = 98,
  Lang1 = 99,
  F13 = 100,
  F16 = 101,
  F14 = 102,
  F10 = 103,
  ContextMenu = 104,
  F12 = 105,
  F15 = 106,
  Insert = 107,
  Home = 108,
  PageUp = 109,
  Delete = 110,
  F4 = 111,
  End = 112,
  F2 = 113,
  PageDown = 114,
  F1 = 115,
  ArrowLeft = 116,
  ArrowRight = 117,
  ArrowDown = 118,
  ArrowUp = 119
};

inline constexpr size_t kKeyCodeCount = 120;
// Where a key is optional and stored as a byte, this means none.
inline constexpr uint8_t kNoKeyCode = 255;

// The enumerator's name ("KeyA", "ArrowUp").
std::string_view key_name(KeyCode k);
// The name a hotkey text shows ("A", "1", "VolumeUp", "Left").
std::string_view key_display(KeyCode k);
// The key by its exact name; none for any other text.
std::optional<KeyCode> key_from_name(std::string_view name);
// The platform's virtual key code of a key (the first, for NumpadEnter).
uint16_t virtual_key(KeyCode k);
// From a platform virtual key code; codes of 128 and more give none.
std::optional<KeyCode> key_from_virtual_key(uint16_t code);
// The keys followed through flags-changed events (modifier keys, Fn, NumLock).
bool is_flag_key(KeyCode k);

}  // namespace quarn_wm::sys::hotkey
