#include "modifier_remaps.hpp"

#include <array>
#include <utility>

#include "chord.hpp"

namespace velmora::keyboard::ModifierRemaps {
namespace {

constexpr std::array<std::pair<uint16_t, std::string_view>, 8> kPhysical{{
    {54, "right_command"},
    {55, "left_command"},
    {56, "left_shift"},
    {58, "left_option"},
    {59, "left_control"},
    {60, "right_shift"},
    {61, "right_option"},
    {62, "right_control"},
}};

struct Family {
  std::string_view word;
  uint16_t code;
  std::string_view left, right;
};
constexpr std::array<Family, 4> kFamilies{{
    {"cmd", 55, "left_command", "right_command"},
    {"ctrl", 59, "left_control", "right_control"},
    {"alt", 58, "left_option", "right_option"},
    {"shift", 56, "left_shift", "right_shift"},
}};

constexpr std::string_view kModPrefix = "mod:";

bool isModTarget(const std::string& target) { return target.starts_with(kModPrefix); }
std::string_view modWord(const std::string& target) { return std::string_view(target).substr(kModPrefix.size()); }

}  // namespace

std::optional<std::string_view> nameForCode(uint16_t code) {
  for (const auto& [c, n] : kPhysical)
    if (c == code) return n;
  return std::nullopt;
}

std::optional<uint16_t> codeForName(std::string_view name) {
  for (const auto& [c, n] : kPhysical)
    if (n == name) return c;
  return std::nullopt;
}

uint64_t bitForName(std::string_view name) {
  for (const auto& f : kFamilies)
    if (f.left == name || f.right == name) return Chord::modifierFlag(f.word);
  return 0;
}

uint64_t bitForModifier(std::string_view word) { return Chord::modifierFlag(word); }

uint16_t codeForModifier(std::string_view word) {
  for (const auto& f : kFamilies)
    if (f.word == word) return f.code;
  return 0;
}

bool isDown(std::string_view name, uint64_t flags) { return (flags & bitForName(name)) != 0; }

bool State::hasHeld() const {
  for (const auto& [name, held] : held_)
    if (held) return true;
  return false;
}

void State::reload(std::map<std::string, std::string> configuration) {
  configuration_ = std::move(configuration);
  reset();
}

void State::reset() {
  held_.clear();
  solo_.clear();
}

bool State::siblingHeld(const std::string& name) const {
  const uint64_t bit = bitForName(name);
  for (const auto& [other, held] : held_)
    if (held && other != name && bitForName(other) == bit) return true;
  return false;
}

ModifierDecision State::down(const std::string& name, uint64_t flags) {
  const auto target = configuration_.find(name);
  if (target == configuration_.end()) return ModifierDecision::none();
  if (held_[name]) return ModifierDecision::none();
  // The first key of a family that was pressed keeps the family.
  if (siblingHeld(name)) return ModifierDecision::none();
  held_[name] = true;
  solo_[name] = true;
  if (isModTarget(target->second))
    return {true, bitForModifier(modWord(target->second)) | (flags & ~bitForName(name)), std::nullopt};
  return ModifierDecision::none();
}

ModifierDecision State::up(const std::string& name, uint64_t flags) {
  const auto h = held_.find(name);
  if (h == held_.end() || !h->second) return ModifierDecision::none();
  h->second = false;
  bool solo = false;
  if (auto s = solo_.find(name); s != solo_.end()) {
    solo = s->second;
    s->second = false;
  }
  const auto target = configuration_.find(name);
  if (target == configuration_.end()) return ModifierDecision::none();
  if (isModTarget(target->second)) return {true, flags & ~bitForModifier(modWord(target->second)), std::nullopt};
  if (solo) return {false, 0, target->second};
  return ModifierDecision::none();
}

void State::otherActivity() {
  for (auto& [name, solo] : solo_) solo = false;
}

uint64_t State::logicalFlags(uint64_t flags) const {
  // Names in ascending order: a later remap may clear a bit an earlier one set.
  for (const auto& [name, target] : configuration_) {
    const auto h = held_.find(name);
    if (h == held_.end() || !h->second || !isModTarget(target)) continue;
    flags = bitForModifier(modWord(target)) | (flags & ~bitForName(name));
  }
  return flags;
}

}  // namespace velmora::keyboard::ModifierRemaps
