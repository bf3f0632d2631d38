#include "sys/keycode_table.hpp"

namespace quarn_wm::sys::hotkey {
namespace {

struct KeyInfo {
  std::string_view name;
  std::string_view display;
  uint16_t virtual_key;
};

constexpr std::array<KeyInfo, kKeyCodeCount> kKeys = {{
    {"KeyA", "A", 0x00},
    {"KeyS", "S", 0x01},
    {"KeyD", "D", 0x02},
    {"KeyF", "F", 0x03},
    {"KeyH", "H", 0x04},
    {"KeyG", "G", 0x05},
    {"KeyZ", "Z", 0x06},
    {"KeyX", "X", 0x07},
    {"KeyC", "C", 0x08},
    {"KeyV", "V", 0x09},
    {"IntlBackslash", "IntlBackslash", 0x0A},
    {"KeyB", "B", 0x0B},
    {"KeyQ", "Q", 0x0C},
    {"KeyW", "W", 0x0D},
    {"KeyE", "E", 0x0E},
    {"KeyR", "R", 0x0F},
    {"KeyY", "Y", 0x10},
    {"KeyT", "T", 0x11},
    {"Digit1", "1", 0x12},
    {"Digit2", "2", 0x13},
    {"Digit3", "3", 0x14},
    {"Digit4", "4", 0x15},
    {"Digit6", "6", 0x16},
    {"Digit5", "5", 0x17},
    {"Equal", "Equal", 0x18},
    {"Digit9", "9", 0x19},
    {"Digit7", "7", 0x1A},
    {"Minus", "Minus", 0x1B},
    {"Digit8", "8", 0x1C},
    {"Digit0", "0", 0x1D},
    {"BracketRight", "BracketRight", 0x1E},
    {"KeyO", "O", 0x1F},
    {"KeyU", "U", 0x20},
    {"BracketLeft", "BracketLeft", 0x21},
    {"KeyI", "I", 0x22},
    {"KeyP", "P", 0x23},
    {"Enter", "Enter", 0x24},
    {"KeyL", "L", 0x25},
    {"KeyJ", "J", 0x26},
    {"Quote", "Quote", 0x27},
    {"KeyK", "K", 0x28},
    {"Semicolon", "Semicolon", 0x29},
    {"Backslash", "Backslash", 0x2A},
    {"Comma", "Comma", 0x2B},
    {"Slash", "Slash", 0x2C},
    {"KeyN", "N", 0x2D},
    {"KeyM", "M", 0x2E},
    {"Period", "Period", 0x2F},
    {"Tab", "Tab", 0x30},
    {"Space", "Space", 0x31},
    {"Backquote", "Backquote", 0x32},
    {"Backspace", "Backspace", 0x33},
    {"NumpadEnter", "NumpadEnter", 0x34},
    {"NumpadSubtract", "NumpadSubtract", 0x4E},
    {"Escape", "Escape", 0x35},
    {"MetaRight", "MetaRight", 0x36},
    {"MetaLeft", "MetaLeft", 0x37},
    {"ShiftLeft", "ShiftLeft", 0x38},
    {"CapsLock", "CapsLock", 0x39},
    {"AltLeft", "AltLeft", 0x3A},
    {"ControlLeft", "ControlLeft", 0x3B},
    {"ShiftRight", "ShiftRight", 0x3C},
    {"AltRight", "AltRight", 0x3D},
    {"ControlRight", "ControlRight", 0x3E},
    {"Fn", "Fn", 0x3F},
    {"F17", "F17", 0x40},
    {"NumpadDecimal", "NumpadDecimal", 0x41},
    {"NumpadMultiply", "NumpadMultiply", 0x43},
    {"NumpadAdd", "NumpadAdd", 0x45},
    {"NumLock", "NumLock", 0x47},
    {"AudioVolumeUp", "VolumeUp", 0x48},
    {"AudioVolumeDown", "VolumeDown", 0x49},
    {"AudioVolumeMute", "Mute", 0x4A},
    {"NumpadDivide", "NumpadDivide", 0x4B},
    {"F18", "F18", 0x4F},
    {"F19", "F19", 0x50},
    {"NumpadEqual", "NumpadEqual", 0x51},
    {"Numpad0", "Numpad0", 0x52},
    {"Numpad1", "Numpad1", 0x53},
    {"Numpad2", "Numpad2", 0x54},
    {"Numpad3", "Numpad3", 0x55},
    {"Numpad4", "Numpad4", 0x56},
    {"Numpad5", "Numpad5", 0x57},
    {"Numpad6", "Numpad6", 0x58},
    {"Numpad7", "Numpad7", 0x59},
    {"F20", "F20", 0x5A},
    {"Numpad8", "Numpad8", 0x5B},
    {"Numpad9", "Numpad9", 0x5C},
    {"IntlYen", "IntlYen", 0x5D},
    {"IntlRo", "IntlRo", 0x5E},
    {"NumpadComma", "NumpadComma", 0x5F},
    {"F5", "F5", 0x60},
    {"F6", "F6", 0x61},
    {"F7", "F7", 0x62},
    {"F3", "F3", 0x63},
    {"F8", "F8", 0x64},
    {"F9", "F9", 0x65},
    {"Lang2", "Lang2", 0x66},
    {"F11", "F11", 0x67},
    {"Lang1", "Lang1", 0x68},
    {"F13", "F13", 0x69},
    {"F16", "F16", 0x6A},
    {"F14", "F14", 0x6B},
    {"F10", "F10", 0x6D},
    {"ContextMenu", "ContextMenu", 0x6E},
    {"F12", "F12", 0x6F},
    {"F15", "F15", 0x71},
    {"Insert", "Insert", 0x72},
    {"Home", "Home", 0x73},
    {"PageUp", "PageUp", 0x74},
    {"Delete", "Delete", 0x75},
    {"F4", "F4", 0x76},
    {"End", "End", 0x77},
    {"F2", "F2", 0x78},
    {"PageDown", "PageDown", 0x79},
    {"F1", "F1", 0x7A},
    {"ArrowLeft", "Left", 0x7B},
    {"ArrowRight", "Right", 0x7C},
    {"ArrowDown", "Down", 0x7D},
    {"ArrowUp", "Up", 0x7E},
}};

// NumpadEnter has a second virtual key code (the Enter of laptop keyboards).
constexpr uint16_t kSecondNumpadEnter = 0x4C;

constexpr std::array<uint8_t, 128> make_by_virtual_key() {
  std::array<uint8_t, 128> t{};
  for (auto& v : t) v = kNoKeyCode;
  for (size_t i = 0; i < kKeys.size(); ++i) t[kKeys[i].virtual_key] = static_cast<uint8_t>(i);
  t[kSecondNumpadEnter] = static_cast<uint8_t>(KeyCode::NumpadEnter);
  return t;
}
constexpr auto kByVirtualKey = make_by_virtual_key();

}  // namespace

std::string_view key_name(KeyCode k) { return kKeys[static_cast<uint8_t>(k)].name; }
std::string_view key_display(KeyCode k) { return kKeys[static_cast<uint8_t>(k)].display; }
uint16_t virtual_key(KeyCode k) { return kKeys[static_cast<uint8_t>(k)].virtual_key; }

std::optional<KeyCode> key_from_name(std::string_view name) {
  for (size_t i = 0; i < kKeys.size(); ++i)
    if (kKeys[i].name == name) return static_cast<KeyCode>(i);
  return std::nullopt;
}

std::optional<KeyCode> key_from_virtual_key(uint16_t code) {
  if (code >= kByVirtualKey.size() || kByVirtualKey[code] == kNoKeyCode) return std::nullopt;
  return static_cast<KeyCode>(kByVirtualKey[code]);
}

bool is_flag_key(KeyCode k) {
  auto i = static_cast<uint8_t>(k);
  return (i >= static_cast<uint8_t>(KeyCode::MetaRight) && i <= static_cast<uint8_t>(KeyCode::Fn)) ||
         k == KeyCode::NumLock;
}

}  // namespace quarn_wm::sys::hotkey
