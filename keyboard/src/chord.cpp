#include "chord.hpp"

#include <array>
#include <vector>

namespace velmora::keyboard {
namespace {

constexpr std::array<std::pair<std::string_view, uint16_t>, 64> kKeyCodes{{
    {"a", 0},       {"s", 1},      {"d", 2},      {"f", 3},     {"h", 4},      {"g", 5},      {"z", 6},
    {"x", 7},       {"c", 8},      {"v", 9},      {"b", 11},    {"q", 12},     {"w", 13},     {"e", 14},
    {"r", 15},      {"y", 16},     {"t", 17},     {"1", 18},    {"2", 19},     {"3", 20},     {"4", 21},
    {"6", 22},      {"5", 23},     {"=", 24},     {"9", 25},    {"7", 26},     {"-", 27},     {"8", 28},
    {"0", 29},      {"o", 31},     {"u", 32},     {"i", 34},    {"p", 35},     {"enter", 36}, {"l", 37},
    {"j", 38},      {"k", 40},     {"n", 45},     {"m", 46},    {"tab", 48},   {"space", 49}, {"backspace", 51},
    {"escape", 53}, {"grave", 50}, {"left", 123}, {"down", 125}, {"up", 126},  {"right", 124}, {"f1", 122},
    {"f2", 120},    {"f3", 99},    {"f4", 118},   {"f5", 96},   {"f6", 97},    {"f7", 98},    {"f8", 100},
    {"f9", 101},    {"f10", 109},  {"f11", 103},  {"f12", 111}, {"f13", 105},  {"f14", 107},  {"f17", 64},
    {"f18", 79},
}};

struct ModifierName {
  std::string_view name;
  uint8_t bit;
  uint64_t flag;
};
// Canonical order.
constexpr std::array<ModifierName, 5> kModifiers{{
    {"caps", Chord::kCaps, 0},
    {"ctrl", Chord::kCtrl, Chord::kCtrlFlag},
    {"alt", Chord::kAlt, Chord::kAltFlag},
    {"shift", Chord::kShift, Chord::kShiftFlag},
    {"cmd", Chord::kCmd, Chord::kCmdFlag},
}};

}  // namespace

std::span<const std::pair<std::string_view, uint16_t>> Chord::keyCodes() { return kKeyCodes; }

std::optional<uint16_t> Chord::keyCode(std::string_view name) {
  for (const auto& [n, c] : kKeyCodes)
    if (n == name) return c;
  return std::nullopt;
}

std::optional<std::string_view> Chord::keyName(uint16_t code) {
  for (const auto& [n, c] : kKeyCodes)
    if (c == code) return n;
  return std::nullopt;
}

uint64_t Chord::modifierFlag(std::string_view name) {
  for (const auto& m : kModifiers)
    if (m.name == name) return m.flag;
  return 0;
}

std::expected<Chord, ConfigurationError> Chord::parse(std::string_view text, bool output) {
  // Split on every "+", keeping empty parts.
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t plus = text.find('+', start);
    if (plus == std::string_view::npos) {
      parts.push_back(text.substr(start));
      break;
    }
    parts.push_back(text.substr(start, plus - start));
    start = plus + 1;
  }
  const std::string_view key = parts.back();
  if (!keyCode(key)) return std::unexpected(ConfigurationError{"Unknown key in chord: " + std::string(text)});
  Chord chord;
  chord.key = std::string(key);
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    uint8_t bit = 0;
    for (const auto& m : kModifiers)
      if (m.name == parts[i] && !(output && m.bit == kCaps)) bit = m.bit;
    if (bit == 0 || (chord.modifiers & bit))
      return std::unexpected(ConfigurationError{"Invalid or duplicate modifier: " + std::string(text)});
    chord.modifiers |= bit;
  }
  return chord;
}

std::string Chord::canonical() const {
  std::string out;
  for (const auto& m : kModifiers)
    if (modifiers & m.bit) {
      out += m.name;
      out += '+';
    }
  out += key;
  return out;
}

uint64_t Chord::flags() const {
  uint64_t f = 0;
  for (const auto& m : kModifiers)
    if (modifiers & m.bit) f |= m.flag;
  return f;
}

std::optional<std::string> Chord::input(uint16_t code, uint64_t flags, bool caps) {
  const auto name = keyName(code);
  if (!name) return std::nullopt;
  Chord chord;
  chord.key = std::string(*name);
  if (caps) chord.modifiers |= kCaps;
  for (const auto& m : kModifiers)
    if (m.flag != 0 && (flags & m.flag)) chord.modifiers |= m.bit;
  return chord.canonical();
}

}  // namespace velmora::keyboard
