#include "sys/hotkey_text.hpp"

#include <mutex>

#include "platform/keyboard_layout.hpp"
#include "velmora/log.hpp"
#include "velmora/utf8.hpp"

namespace quarn_wm::sys::hotkey {
namespace kb = velmora::platform::keyboard;

const ModifierKind kModifierKinds[4] = {
    {"Ctrl", "CtrlLeft", "CtrlRight", 0x40000, 0x00001, 0x02000, 0x0C, 0x04, 0x08, KeyCode::ControlLeft,
     KeyCode::ControlRight},
    {"Alt", "AltLeft", "AltRight", 0x80000, 0x00020, 0x00040, 0x30, 0x10, 0x20, KeyCode::AltLeft, KeyCode::AltRight},
    {"Shift", "ShiftLeft", "ShiftRight", 0x20000, 0x00002, 0x00004, 0x03, 0x01, 0x02, KeyCode::ShiftLeft,
     KeyCode::ShiftRight},
    {"Meta", "MetaLeft", "MetaRight", 0x100000, 0x00008, 0x00010, 0xC0, 0x40, 0x80, KeyCode::MetaLeft,
     KeyCode::MetaRight},
};

namespace {

constexpr std::string_view kLogTarget = "quarn_wm::sys::hotkey";

std::string encode_utf8(char32_t c) {
  std::string out;
  velmora::utf8::append(out, c);
  return out;
}

// Lower case for the scripts keyboard layouts type without modifiers: ASCII,
// Latin-1, Greek and Cyrillic capitals.
char32_t to_lower(char32_t c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) ||
      (c >= 0x410 && c <= 0x42F))
    return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  return c;
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool ends_with(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

std::u32string decode(std::string_view text) {
  std::u32string out;
  for (size_t i = 0; i < text.size();) out += velmora::utf8::next(text, &i);
  return out;
}

std::string_view trim(std::string_view text) {
  // Trim whole code points of white space from both ends.
  size_t begin = 0, end = text.size();
  while (begin < end) {
    size_t after = begin;
    if (!velmora::utf8::is_space(velmora::utf8::next(text.substr(0, end), &after))) break;
    begin = after;
  }
  while (end > begin) {
    size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    auto cps = decode(text.substr(start, end - start));
    if (cps.size() != 1 || !velmora::utf8::is_space(cps[0])) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string utf16_to_lower_utf8(const std::u16string& units) {
  std::u32string cps;
  for (size_t i = 0; i < units.size(); ++i) {
    char16_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      cps += static_cast<char32_t>(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      cps += U'\uFFFD';
    } else {
      cps += u;
    }
  }
  std::string out;
  for (char32_t c : cps) out += encode_utf8(to_lower(c));
  return out;
}

// The virtual key codes tried for a character, main block first, so the
// main-block digits win over the keypad's.
constexpr auto kCandidateKeys = [] {
  std::array<uint16_t, 66> keys{};
  size_t n = 0;
  for (uint16_t k = 0x00; k <= 0x23; ++k) keys[n++] = k;
  for (uint16_t k = 0x25; k <= 0x2F; ++k) keys[n++] = k;
  for (uint16_t k : {0x32, 0x41, 0x43, 0x45, 0x47, 0x4B, 0x4C, 0x4E}) keys[n++] = k;
  for (uint16_t k = 0x51; k <= 0x59; ++k) keys[n++] = k;
  keys[n++] = 0x5B;
  keys[n++] = 0x5C;
  return keys;
}();

std::mutex& layout_mutex() {
  static std::mutex m;
  return m;
}

struct NamedKey {
  std::string_view word;
  KeyCode key;
};
constexpr NamedKey kNamedKeys[] = {
    {"up", KeyCode::ArrowUp}, {"arrowup", KeyCode::ArrowUp}, {"down", KeyCode::ArrowDown},
    {"arrowdown", KeyCode::ArrowDown}, {"left", KeyCode::ArrowLeft}, {"arrowleft", KeyCode::ArrowLeft},
    {"right", KeyCode::ArrowRight}, {"arrowright", KeyCode::ArrowRight}, {"fn", KeyCode::Fn},
    {"tab", KeyCode::Tab}, {"esc", KeyCode::Escape}, {"escape", KeyCode::Escape}, {"space", KeyCode::Space},
    {"enter", KeyCode::Enter}, {"return", KeyCode::Enter}, {"backspace", KeyCode::Backspace},
    {"backwarddelete", KeyCode::Backspace}, {"del", KeyCode::Delete}, {"delete", KeyCode::Delete},
    {"insert", KeyCode::Insert}, {"home", KeyCode::Home}, {"end", KeyCode::End}, {"pageup", KeyCode::PageUp},
    {"pagedown", KeyCode::PageDown}, {"menu", KeyCode::ContextMenu}, {"contextmenu", KeyCode::ContextMenu},
    {"mute", KeyCode::AudioVolumeMute}, {"audiovolumemute", KeyCode::AudioVolumeMute},
    {"volumeup", KeyCode::AudioVolumeUp}, {"audiovolumeup", KeyCode::AudioVolumeUp},
    {"volumedown", KeyCode::AudioVolumeDown}, {"audiovolumedown", KeyCode::AudioVolumeDown},
    {"capslock", KeyCode::CapsLock}, {"altleft", KeyCode::AltLeft}, {"altright", KeyCode::AltRight},
    {"metaleft", KeyCode::MetaLeft}, {"metaright", KeyCode::MetaRight}, {"shiftleft", KeyCode::ShiftLeft},
    {"shiftright", KeyCode::ShiftRight}, {"controlleft", KeyCode::ControlLeft},
    {"controlright", KeyCode::ControlRight}, {"lang1", KeyCode::Lang1}, {"lang2", KeyCode::Lang2},
    {"intlro", KeyCode::IntlRo}, {"intlyen", KeyCode::IntlYen}, {"intlbackslash", KeyCode::IntlBackslash},
    {"kp0", KeyCode::Numpad0}, {"kp1", KeyCode::Numpad1}, {"kp2", KeyCode::Numpad2}, {"kp3", KeyCode::Numpad3},
    {"kp4", KeyCode::Numpad4}, {"kp5", KeyCode::Numpad5}, {"kp6", KeyCode::Numpad6}, {"kp7", KeyCode::Numpad7},
    {"kp8", KeyCode::Numpad8}, {"kp9", KeyCode::Numpad9}, {"numpad0", KeyCode::Numpad0},
    {"numpad1", KeyCode::Numpad1}, {"numpad2", KeyCode::Numpad2}, {"numpad3", KeyCode::Numpad3},
    {"numpad4", KeyCode::Numpad4}, {"numpad5", KeyCode::Numpad5}, {"numpad6", KeyCode::Numpad6},
    {"numpad7", KeyCode::Numpad7}, {"numpad8", KeyCode::Numpad8}, {"numpad9", KeyCode::Numpad9},
    {"kpenter", KeyCode::NumpadEnter}, {"numpadenter", KeyCode::NumpadEnter},
    {"kpminus", KeyCode::NumpadSubtract}, {"numpadsubtract", KeyCode::NumpadSubtract},
    {"kpplus", KeyCode::NumpadAdd}, {"numpadadd", KeyCode::NumpadAdd},
    {"kpmultiply", KeyCode::NumpadMultiply}, {"numpadmultiply", KeyCode::NumpadMultiply},
    {"kpdivide", KeyCode::NumpadDivide}, {"numpaddivide", KeyCode::NumpadDivide},
    {"kpdecimal", KeyCode::NumpadDecimal}, {"numpaddecimal", KeyCode::NumpadDecimal},
    {"kpequal", KeyCode::NumpadEqual}, {"numpadequal", KeyCode::NumpadEqual},
    {"kpcomma", KeyCode::NumpadComma}, {"numpadcomma", KeyCode::NumpadComma},
    {"numlock", KeyCode::NumLock}, {"numpadclear", KeyCode::NumLock},
};

struct PunctuationKey {
  std::string_view word;
  std::string_view character;
  KeyCode fixed;
};
constexpr PunctuationKey kPunctuation[] = {
    {"minus", "-", KeyCode::Minus}, {"hyphen", "-", KeyCode::Minus}, {"equal", "=", KeyCode::Equal},
    {"equals", "=", KeyCode::Equal}, {"comma", ",", KeyCode::Comma}, {"period", ".", KeyCode::Period},
    {"dot", ".", KeyCode::Period}, {"slash", "/", KeyCode::Slash}, {"forwardslash", "/", KeyCode::Slash},
    {"backslash", "\\", KeyCode::Backslash}, {"semicolon", ";", KeyCode::Semicolon},
    {"quote", "'", KeyCode::Quote}, {"apostrophe", "'", KeyCode::Quote}, {"grave", "`", KeyCode::Backquote},
    {"tilde", "`", KeyCode::Backquote}, {"backquote", "`", KeyCode::Backquote},
    {"bracketleft", "[", KeyCode::BracketLeft}, {"leftbracket", "[", KeyCode::BracketLeft},
    {"leftsquarebracket", "[", KeyCode::BracketLeft}, {"bracketright", "]", KeyCode::BracketRight},
    {"rightbracket", "]", KeyCode::BracketRight}, {"rightsquarebracket", "]", KeyCode::BracketRight},
};

constexpr KeyCode kUsLetters[26] = {
    KeyCode::KeyA, KeyCode::KeyB, KeyCode::KeyC, KeyCode::KeyD, KeyCode::KeyE, KeyCode::KeyF, KeyCode::KeyG,
    KeyCode::KeyH, KeyCode::KeyI, KeyCode::KeyJ, KeyCode::KeyK, KeyCode::KeyL, KeyCode::KeyM, KeyCode::KeyN,
    KeyCode::KeyO, KeyCode::KeyP, KeyCode::KeyQ, KeyCode::KeyR, KeyCode::KeyS, KeyCode::KeyT, KeyCode::KeyU,
    KeyCode::KeyV, KeyCode::KeyW, KeyCode::KeyX, KeyCode::KeyY, KeyCode::KeyZ};
constexpr KeyCode kUsDigits[10] = {KeyCode::Digit0, KeyCode::Digit1, KeyCode::Digit2, KeyCode::Digit3,
                                   KeyCode::Digit4, KeyCode::Digit5, KeyCode::Digit6, KeyCode::Digit7,
                                   KeyCode::Digit8, KeyCode::Digit9};

}  // namespace

std::string normalize_token(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c >= 'A' && c <= 'Z') out += static_cast<char>(c - 'A' + 'a');
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out += c;
  }
  return out;
}

bool Modifiers::insert_from_token(std::string_view token) {
  std::string t = normalize_token(token);
  std::string_view rest = t;
  enum { kNone, kLeft, kRight } side = kNone;
  if (starts_with(rest, "left")) {
    side = kLeft;
    rest.remove_prefix(4);
  } else if (rest.size() != 4 && starts_with(rest, "right")) {
    side = kRight;
    rest.remove_prefix(5);
  } else if (rest.size() != 4 && ends_with(rest, "left")) {
    side = kLeft;
    rest.remove_suffix(4);
  } else if (rest.size() != 4 && ends_with(rest, "right")) {
    side = kRight;
    rest.remove_suffix(5);
  } else if (starts_with(rest, "l") || starts_with(rest, "r")) {
    // Four-letter words ("ctrl", "meta", "lalt") come here too.
    side = rest[0] == 'l' ? kLeft : kRight;
    rest.remove_prefix(1);
  }
  const ModifierKind* kind = nullptr;
  if (rest == "alt" || rest == "option") kind = &kModifierKinds[1];
  else if (rest == "cmd" || rest == "meta" || rest == "command") kind = &kModifierKinds[3];
  else if (rest == "ctrl" || rest == "control") kind = &kModifierKinds[0];
  else if (rest == "shift") kind = &kModifierKinds[2];
  if (!kind) return false;
  bits |= side == kLeft ? kind->left : side == kRight ? kind->right : kind->generic;
  return true;
}

std::vector<Modifiers> Modifiers::expand_to_specific() const {
  std::vector<uint8_t> sets{0};
  for (const auto& kind : kModifierKinds) {
    if ((bits & kind.generic) == kind.generic) {
      std::vector<uint8_t> next;
      for (uint8_t x : sets) {
        next.push_back(x | kind.left);
        next.push_back(x | kind.right);
        next.push_back(x | kind.left | kind.right);
      }
      sets = std::move(next);
    } else if (bits & kind.generic) {
      for (auto& x : sets) x |= bits & kind.generic;
    }
  }
  std::vector<Modifiers> out;
  for (uint8_t x : sets) out.push_back(Modifiers{x});
  return out;
}

Modifiers Modifiers::from_event_flags(uint64_t flags, const std::vector<KeyCode>& pressed) {
  auto is_pressed = [&](KeyCode k) {
    for (KeyCode p : pressed)
      if (p == k) return true;
    return false;
  };
  uint8_t out = 0;
  for (const auto& kind : kModifierKinds) {
    if (!(flags & (kind.event_flag | kind.left_device_bit | kind.right_device_bit))) continue;
    bool left = is_pressed(kind.left_key) || (flags & kind.left_device_bit);
    bool right = is_pressed(kind.right_key) || (flags & kind.right_device_bit);
    if (!left && !right) left = true;
    if (left) out |= kind.left;
    if (right) out |= kind.right;
  }
  return Modifiers{out};
}

std::string Modifiers::display() const {
  std::string out;
  for (const auto& kind : kModifierKinds) {
    uint8_t held = bits & kind.generic;
    if (!held) continue;
    if (!out.empty()) out += " + ";
    out += held == kind.generic ? kind.generic_name : held == kind.left ? kind.left_name : kind.right_name;
  }
  return out;
}

std::string Hotkey::display() const {
  std::string mods = modifiers.display();
  if (mods.empty()) return std::string(key_display(key_code));
  return mods + " + " + std::string(key_display(key_code));
}

std::optional<KeyCode> keycode_from_char(std::string_view character) {
  std::lock_guard lock(layout_mutex());
  std::string wanted;
  for (char32_t c : decode(character)) wanted += encode_utf8(to_lower(c));

  auto source = kb::current_ascii_capable_source();
  if (!source) {
    velmora::log::warn(kLogTarget, kNoInputSourceWarning);
  } else if (!source->layout) {
    velmora::log::warn(kLogTarget, kNoLayoutDataWarning);
  } else {
    // Built afresh on every call: the layout may have changed since the last one.
    std::vector<std::pair<std::string, uint16_t>> typed;
    for (uint16_t vk : kCandidateKeys) {
      std::u16string units = kb::translate_key(*source->layout, vk);
      if (units.empty()) continue;
      std::string text = utf16_to_lower_utf8(units.substr(0, 4));
      bool seen = false;
      for (const auto& [t, _] : typed) seen = seen || t == text;
      if (!seen) typed.emplace_back(std::move(text), vk);
    }
    for (const auto& [t, vk] : typed)
      if (t == wanted) return key_from_virtual_key(vk);
  }
  if (character.size() == 1) {
    char c = character[0];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c >= 'a' && c <= 'z') return kUsLetters[c - 'a'];
    if (c >= '0' && c <= '9') return kUsDigits[c - '0'];
  }
  return std::nullopt;
}

velmora::Result<KeyCode> keycode_from_str(std::string_view token) {
  std::string_view t = trim(token);
  if (t.empty()) return std::unexpected(std::string(kEmptyKeyToken));
  if (decode(t).size() == 1) {
    if (auto k = keycode_from_char(t)) return *k;
    return std::unexpected(std::string(kCarbonKeymapFailed));
  }
  std::string n = normalize_token(t);
  if (n.size() >= 2 && n[0] == 'f' && n.find_first_not_of("0123456789", 1) == std::string::npos) {
    // Leading zeros allowed; long digit runs must not overflow.
    std::string_view digits = std::string_view(n).substr(1);
    while (digits.size() > 1 && digits[0] == '0') digits.remove_prefix(1);
    if (digits.size() <= 2) {
      int number = std::stoi(std::string(digits));
      static constexpr KeyCode kF[20] = {KeyCode::F1,  KeyCode::F2,  KeyCode::F3,  KeyCode::F4,  KeyCode::F5,
                                         KeyCode::F6,  KeyCode::F7,  KeyCode::F8,  KeyCode::F9,  KeyCode::F10,
                                         KeyCode::F11, KeyCode::F12, KeyCode::F13, KeyCode::F14, KeyCode::F15,
                                         KeyCode::F16, KeyCode::F17, KeyCode::F18, KeyCode::F19, KeyCode::F20};
      if (number >= 1 && number <= 20) return kF[number - 1];
    }
  }
  for (const auto& named : kNamedKeys)
    if (named.word == n) return named.key;
  for (const auto& p : kPunctuation)
    if (p.word == n) return keycode_from_char(p.character).value_or(p.fixed);
  return std::unexpected(std::string(kUnrecognizedKeyToken) + n);
}

velmora::Result<ParsedHotkey> parse_mods_and_optional_key(std::string_view text) {
  ParsedHotkey out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t plus = text.find('+', start);
    std::string_view part = text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
    // An empty part (empty text, "++", a leading or trailing "+") is a key
    // token too, and fails as one.
    part = trim(part);
    if (!out.modifiers.insert_from_token(part)) {
      auto key = keycode_from_str(part);
      if (!key) return std::unexpected(key.error());
      out.key = *key;
    }
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  return out;
}

}  // namespace quarn_wm::sys::hotkey
