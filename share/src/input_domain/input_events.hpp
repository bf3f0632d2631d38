#pragma once
// Device-neutral input as it travels from the Mac's capture to the helper:
// keys from a fixed vocabulary with modifiers, and four kinds of pointer action.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <variant>

namespace velmora::share::input {

enum class SemanticKey : uint8_t {
  a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, s, t, u, v, w, x, y, z,
  digit0, digit1, digit2, digit3, digit4, digit5, digit6, digit7, digit8, digit9,
  minus, equal, leftBracket, rightBracket, backslash, semicolon, apostrophe, grave, comma, period, slash,
  enter, tab, space, backspace, escape, capsLock, deleteForward, insert, home, end, pageUp, pageDown,
  arrowLeft, arrowRight, arrowDown, arrowUp,
  f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
};

// The 75 keys in declaration order.
std::span<const SemanticKey> allSemanticKeys();

// A set of modifier flags; any raw value is kept, unknown bits included.
struct InputModifiers {
  uint8_t rawValue = 0;

  static constexpr uint8_t shift = 1, alt = 2, control = 4, meta = 8;

  constexpr InputModifiers() = default;
  constexpr explicit InputModifiers(uint8_t raw) : rawValue(raw) {}
  constexpr InputModifiers(std::initializer_list<uint8_t> members) {
    for (uint8_t m : members) rawValue |= m;
  }

  constexpr bool contains(uint8_t members) const { return (rawValue & members) == members; }
  constexpr bool isEmpty() const { return rawValue == 0; }
  constexpr void insert(uint8_t members) { rawValue |= members; }
  constexpr void remove(uint8_t members) { rawValue &= static_cast<uint8_t>(~members); }
  constexpr InputModifiers unionWith(InputModifiers o) const { return InputModifiers(rawValue | o.rawValue); }
  constexpr InputModifiers intersection(InputModifiers o) const { return InputModifiers(rawValue & o.rawValue); }
  constexpr InputModifiers symmetricDifference(InputModifiers o) const { return InputModifiers(rawValue ^ o.rawValue); }
  constexpr bool isSubset(InputModifiers o) const { return (rawValue & ~o.rawValue) == 0; }
  constexpr bool isSuperset(InputModifiers o) const { return o.isSubset(*this); }
  constexpr bool operator==(const InputModifiers&) const = default;
};

enum class KeyTransition : uint8_t { down = 0, up = 1 };

struct SemanticKeyEvent {
  SemanticKey key = SemanticKey::a;
  InputModifiers modifiers;
  KeyTransition transition = KeyTransition::down;
  uint8_t repeatCount = 0;
  bool operator==(const SemanticKeyEvent&) const = default;
};

struct SemanticPointerEvent {
  struct Move {
    int32_t dx = 0, dy = 0;
    bool operator==(const Move&) const = default;
  };
  struct Button {
    uint32_t button = 0;
    bool down = false;
    bool operator==(const Button&) const = default;
  };
  // Floats compare by value: 0.0 equals -0.0, NaN equals nothing.
  struct Scroll {
    float horizontal = 0, vertical = 0;
    bool operator==(const Scroll&) const = default;
  };
  struct Place {
    float u = 0, v = 0;
    bool operator==(const Place&) const = default;
  };
  using Kind = std::variant<Move, Button, Scroll, Place>;

  Kind kind;
  bool operator==(const SemanticPointerEvent&) const = default;
};

}  // namespace velmora::share::input
