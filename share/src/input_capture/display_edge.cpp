#include "input_capture/display_edge.hpp"

#include <algorithm>
#include <array>

#include "platform/input/event.hpp"

namespace velmora::share {

using input::SemanticKey;

std::optional<ScreenEdge> DisplayEdgeResolver::edge(Point at, const Rect& in, double threshold) {
  const double maxX = in.x + in.width, maxY = in.y + in.height;
  if (at.x <= in.x + threshold) return ScreenEdge::left;
  if (at.x >= maxX - threshold) return ScreenEdge::right;
  if (at.y <= in.y + threshold) return ScreenEdge::top;
  if (at.y >= maxY - threshold) return ScreenEdge::bottom;
  return std::nullopt;
}

Point DisplayEdgeResolver::androidEntryFractions(ScreenEdge edge, const Rect& in, Point at) {
  const double fx = std::max(0.0, in.width <= 1 ? 1.0 : (at.x - in.x) / in.width);
  const double fy = std::max(0.0, in.height <= 1 ? 1.0 : (at.y - in.y) / in.height);
  switch (edge) {
    case ScreenEdge::left: return {1, std::min(fy, 1.0)};
    case ScreenEdge::right: return {0, std::min(fy, 1.0)};
    case ScreenEdge::top: return {std::min(fx, 1.0), 1};
    case ScreenEdge::bottom: return {std::min(fx, 1.0), 0};
  }
  return {0, 0};
}

input::InputModifiers KeyCodeMapper::semanticModifiers(uint64_t flags) {
  namespace f = platform::input::flags;
  input::InputModifiers m;
  if (flags & f::shift) m.insert(input::InputModifiers::shift);
  if (flags & f::alternate) m.insert(input::InputModifiers::alt);
  if (flags & f::control) m.insert(input::InputModifiers::control);
  if (flags & f::command) m.insert(input::InputModifiers::meta);
  return m;
}

namespace {

struct CodeKey {
  uint16_t code;
  SemanticKey key;
};

// The ANSI layout's key positions.
constexpr CodeKey kCodes[] = {
    {0, SemanticKey::a},
    {1, SemanticKey::s},
    {2, SemanticKey::d},
    {3, SemanticKey::f},
    {4, SemanticKey::h},
    {5, SemanticKey::g},
    {6, SemanticKey::z},
    {7, SemanticKey::x},
    {8, SemanticKey::c},
    {9, SemanticKey::v},
    {11, SemanticKey::b},
    {12, SemanticKey::q},
    {13, SemanticKey::w},
    {14, SemanticKey::e},
    {15, SemanticKey::r},
    {16, SemanticKey::y},
    {17, SemanticKey::t},
    {18, SemanticKey::digit1},
    {19, SemanticKey::digit2},
    {20, SemanticKey::digit3},
    {21, SemanticKey::digit4},
    {22, SemanticKey::digit6},
    {23, SemanticKey::digit5},
    {24, SemanticKey::equal},
    {25, SemanticKey::digit9},
    {26, SemanticKey::digit7},
    {27, SemanticKey::minus},
    {28, SemanticKey::digit8},
    {29, SemanticKey::digit0},
    {30, SemanticKey::rightBracket},
    {31, SemanticKey::o},
    {32, SemanticKey::u},
    {33, SemanticKey::leftBracket},
    {34, SemanticKey::i},
    {35, SemanticKey::p},
    {36, SemanticKey::enter},
    {37, SemanticKey::l},
    {38, SemanticKey::j},
    {39, SemanticKey::apostrophe},
    {40, SemanticKey::k},
    {41, SemanticKey::semicolon},
    {42, SemanticKey::backslash},
    {43, SemanticKey::comma},
    {44, SemanticKey::slash},
    {45, SemanticKey::n},
    {46, SemanticKey::m},
    {47, SemanticKey::period},
    {48, SemanticKey::tab},
    {49, SemanticKey::space},
    {50, SemanticKey::grave},
    {51, SemanticKey::backspace},
    {53, SemanticKey::escape},
    {57, SemanticKey::capsLock},
    {96, SemanticKey::f5},
    {97, SemanticKey::f6},
    {98, SemanticKey::f7},
    {99, SemanticKey::f3},
    {100, SemanticKey::f8},
    {101, SemanticKey::f9},
    {103, SemanticKey::f11},
    {109, SemanticKey::f10},
    {111, SemanticKey::f12},
    {114, SemanticKey::insert},
    {115, SemanticKey::home},
    {116, SemanticKey::pageUp},
    {117, SemanticKey::deleteForward},
    {118, SemanticKey::f4},
    {119, SemanticKey::end},
    {120, SemanticKey::f2},
    {121, SemanticKey::pageDown},
    {122, SemanticKey::f1},
    {123, SemanticKey::arrowLeft},
    {124, SemanticKey::arrowRight},
    {125, SemanticKey::arrowDown},
    {126, SemanticKey::arrowUp},
};

struct Tables {
  std::array<std::optional<SemanticKey>, 127> byCode{};
  std::array<uint16_t, 75> byKey{};
  Tables() {
    for (const auto& c : kCodes) {
      byCode[c.code] = c.key;
      byKey[static_cast<size_t>(c.key)] = c.code;
    }
  }
};

const Tables& tables() {
  static const Tables t;
  return t;
}

}  // namespace

std::optional<SemanticKey> KeyCodeMapper::semanticKey(uint16_t virtualKey) {
  if (virtualKey > 126) return std::nullopt;
  return tables().byCode[virtualKey];
}

uint16_t KeyCodeMapper::virtualKey(SemanticKey key) { return tables().byKey[static_cast<size_t>(key)]; }

}  // namespace velmora::share
