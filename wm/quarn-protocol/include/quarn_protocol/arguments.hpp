#pragma once
// The small argument types that commands carry: directions, axes, layout
// modes, easing curves and the options of the floating toggle.
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "quarn_protocol/enum_names.hpp"

namespace quarn_protocol {

enum class Direction : std::uint8_t { left, right, up, down };
enum class Orientation : std::uint8_t { horizontal, vertical };
enum class ResizeOrientation : std::uint8_t { horizontal, vertical, smart };
// The container kind of the tree layout, not a workspace's layout system.
enum class LayoutKind : std::uint8_t { horizontal, vertical, horizontal_stack, vertical_stack };
// The layout system of a workspace.
enum class LayoutMode : std::uint8_t { traditional, bsp, stack, master_stack, scrolling, floating };
enum class FloatingWindowSizePreset : std::uint8_t { smart };
enum class AnimationEasing : std::uint8_t {
  ease_in_out, linear,
  ease_in_sine, ease_out_sine, ease_in_out_sine,
  ease_in_quad, ease_out_quad, ease_in_out_quad,
  ease_in_cubic, ease_out_cubic, ease_in_out_cubic,
  ease_in_quart, ease_out_quart, ease_in_out_quart,
  ease_in_quint, ease_out_quint, ease_in_out_quint,
  ease_in_expo, ease_out_expo, ease_in_out_expo,
  ease_in_circ, ease_out_circ, ease_in_out_circ,
};

template <>
struct EnumNames<Direction> {
  static constexpr std::string_view type_name = "Direction";
  static constexpr std::array<std::string_view, 4> names{"left", "right", "up", "down"};
  static constexpr std::array<std::string_view, 4> camel{"Left", "Right", "Up", "Down"};
};
template <>
struct EnumNames<Orientation> {
  static constexpr std::string_view type_name = "Orientation";
  static constexpr std::array<std::string_view, 2> names{"horizontal", "vertical"};
  static constexpr std::array<std::string_view, 2> camel{"Horizontal", "Vertical"};
};
template <>
struct EnumNames<ResizeOrientation> {
  static constexpr std::string_view type_name = "ResizeOrientation";
  static constexpr std::array<std::string_view, 3> names{"horizontal", "vertical", "smart"};
  static constexpr std::array<std::string_view, 3> camel{"Horizontal", "Vertical", "Smart"};
};
template <>
struct EnumNames<LayoutKind> {
  static constexpr std::string_view type_name = "LayoutKind";
  static constexpr std::array<std::string_view, 4> names{"horizontal", "vertical",
                                                          "horizontal_stack", "vertical_stack"};
  static constexpr std::array<std::string_view, 4> camel{"Horizontal", "Vertical",
                                                          "HorizontalStack", "VerticalStack"};
};
template <>
struct EnumNames<LayoutMode> {
  static constexpr std::string_view type_name = "LayoutMode";
  static constexpr std::array<std::string_view, 6> names{"traditional", "bsp",       "stack",
                                                          "master_stack", "scrolling", "floating"};
  static constexpr std::array<std::string_view, 6> camel{"Traditional", "Bsp",       "Stack",
                                                          "MasterStack", "Scrolling", "Floating"};
};
template <>
struct EnumNames<FloatingWindowSizePreset> {
  static constexpr std::string_view type_name = "FloatingWindowSizePreset";
  static constexpr std::array<std::string_view, 1> names{"smart"};
  static constexpr std::array<std::string_view, 1> camel{"Smart"};
};
template <>
struct EnumNames<AnimationEasing> {
  static constexpr std::string_view type_name = "AnimationEasing";
  static constexpr std::array<std::string_view, 23> names{
      "ease_in_out",      "linear",          "ease_in_sine",     "ease_out_sine",
      "ease_in_out_sine", "ease_in_quad",    "ease_out_quad",    "ease_in_out_quad",
      "ease_in_cubic",    "ease_out_cubic",  "ease_in_out_cubic", "ease_in_quart",
      "ease_out_quart",   "ease_in_out_quart", "ease_in_quint",  "ease_out_quint",
      "ease_in_out_quint", "ease_in_expo",   "ease_out_expo",    "ease_in_out_expo",
      "ease_in_circ",     "ease_out_circ",   "ease_in_out_circ"};
  static constexpr std::array<std::string_view, 23> camel{
      "EaseInOut",     "Linear",       "EaseInSine",     "EaseOutSine",   "EaseInOutSine",
      "EaseInQuad",    "EaseOutQuad",  "EaseInOutQuad",  "EaseInCubic",   "EaseOutCubic",
      "EaseInOutCubic", "EaseInQuart", "EaseOutQuart",   "EaseInOutQuart", "EaseInQuint",
      "EaseOutQuint",  "EaseInOutQuint", "EaseInExpo",   "EaseOutExpo",   "EaseInOutExpo",
      "EaseInCirc",    "EaseOutCirc",  "EaseInOutCirc"};
};

// Width and height in logical points.
struct FloatingWindowDimensions {
  double w = 0;
  double h = 0;
  bool operator==(const FloatingWindowDimensions&) const = default;
};

// Written and read without a tag: dimensions first, then the preset.
using FloatingWindowSize = std::variant<FloatingWindowDimensions, FloatingWindowSizePreset>;

struct ToggleWindowFloatingOptions {
  bool center = false;                      // centre the window on its display
  std::optional<FloatingWindowSize> size;   // none: the window keeps its size
  bool operator==(const ToggleWindowFloatingOptions&) const = default;
};

}  // namespace quarn_protocol
