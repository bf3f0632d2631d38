#include "delivery/android_key_codes.hpp"

namespace velmora::share::AndroidKeyCodeMapper {

using input::SemanticKey;

uint16_t keyCode(SemanticKey key) {
  const auto k = static_cast<uint8_t>(key);
  if (key <= SemanticKey::z) return static_cast<uint16_t>(29 + k);  // KEYCODE_A ...
  if (key >= SemanticKey::digit0 && key <= SemanticKey::digit9)
    return static_cast<uint16_t>(7 + (k - static_cast<uint8_t>(SemanticKey::digit0)));  // KEYCODE_0 ...
  if (key >= SemanticKey::f1 && key <= SemanticKey::f12)
    return static_cast<uint16_t>(131 + (k - static_cast<uint8_t>(SemanticKey::f1)));  // KEYCODE_F1 ...
  switch (key) {
    case SemanticKey::minus: return 69;
    case SemanticKey::equal: return 70;
    case SemanticKey::leftBracket: return 71;
    case SemanticKey::rightBracket: return 72;
    case SemanticKey::backslash: return 73;
    case SemanticKey::semicolon: return 74;
    case SemanticKey::apostrophe: return 75;
    case SemanticKey::grave: return 68;
    case SemanticKey::comma: return 55;
    case SemanticKey::period: return 56;
    case SemanticKey::slash: return 76;
    case SemanticKey::enter: return 66;
    case SemanticKey::tab: return 61;
    case SemanticKey::space: return 62;
    case SemanticKey::backspace: return 67;  // KEYCODE_DEL
    case SemanticKey::escape: return 111;
    case SemanticKey::capsLock: return 115;
    case SemanticKey::deleteForward: return 112;  // KEYCODE_FORWARD_DEL
    case SemanticKey::insert: return 124;
    case SemanticKey::home: return 122;
    case SemanticKey::end: return 123;
    case SemanticKey::pageUp: return 92;
    case SemanticKey::pageDown: return 93;
    case SemanticKey::arrowLeft: return 21;
    case SemanticKey::arrowRight: return 22;
    case SemanticKey::arrowDown: return 20;
    case SemanticKey::arrowUp: return 19;
    default: return 0;  // every key is covered above
  }
}

uint32_t metaState(input::InputModifiers m) {
  uint32_t state = 0;
  if (m.contains(input::InputModifiers::shift)) state |= 0x1;     // META_SHIFT_ON
  if (m.contains(input::InputModifiers::alt)) state |= 0x2;       // META_ALT_ON
  if (m.contains(input::InputModifiers::control)) state |= 0x1000;  // META_CTRL_ON
  if (m.contains(input::InputModifiers::meta)) state |= 0x10000;  // META_META_ON
  return state;
}

}  // namespace velmora::share::AndroidKeyCodeMapper
