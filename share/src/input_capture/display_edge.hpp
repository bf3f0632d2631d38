#pragma once
// Edge geometry of the Mac's displays and the Mac's virtual key codes and
// modifier flags in the device-neutral key vocabulary.
#include <cstdint>
#include <optional>

#include "edge_switch/edge_switch.hpp"
#include "input_domain/input_events.hpp"
#include "platform/desktop_types.hpp"

namespace velmora::share {

using platform::Point;
using platform::Rect;

struct DisplayEdgeConfiguration {
  uint32_t displayID = 0;
  Rect frame;
  std::optional<ScreenEdge> configuredEdge;
  bool operator==(const DisplayEdgeConfiguration&) const = default;
};

struct DisplayEdgeResolver {
  static constexpr double kEdgeThreshold = 2;

  // Left, right, top, bottom: the first edge within `threshold` points wins.
  static std::optional<ScreenEdge> edge(Point at, const Rect& in, double threshold);
  // Where the pointer enters the device's display, as fractions of its width
  // and height: leaving the Mac through its left edge puts it at the right
  // side of the device at the same relative height.
  static Point androidEntryFractions(ScreenEdge edge, const Rect& in, Point at);
};

struct KeyCodeMapper {
  static input::InputModifiers semanticModifiers(uint64_t flags);
  static std::optional<input::SemanticKey> semanticKey(uint16_t virtualKey);
  // The one virtual key code of each semantic key.
  static uint16_t virtualKey(input::SemanticKey key);
};

}  // namespace velmora::share
