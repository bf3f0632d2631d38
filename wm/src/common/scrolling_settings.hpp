#pragma once
// The scrolling columns layout ([settings.layout.scrolling]): column widths
// with per-display overrides, alignment, focus navigation and gestures.
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <map>
#include <vector>

#include "common/base_layout_settings.hpp"
#include "common/positional_checked.hpp"
#include "velmora/serde.hpp"

namespace quarn_wm {

enum class ScrollingAlignment : std::uint8_t { left, center, right };
enum class ScrollingFocusNavigationStyle : std::uint8_t { niri, anchored };

// An absent ratio inherits the table's value on that display.
struct ScrollingWidthOverrideFields {
  std::optional<double> column_width_ratio;
  std::optional<double> min_column_width_ratio;
  std::optional<double> max_column_width_ratio;
  bool operator==(const ScrollingWidthOverrideFields&) const = default;
};
// A table may leave any ratio out, but by position all three must be given
// (null for none); the codec below adds that check.
struct ScrollingWidthOverride : ScrollingWidthOverrideFields {
  bool operator==(const ScrollingWidthOverride&) const = default;
};

struct ScrollingGestureSettings {
  bool enabled = false;
  bool invert_horizontal = false;
  double vertical_tolerance = 0.4;
  std::uint64_t fingers = 3;
  double distance_pct = 0.08;
  bool propagate_to_workspace_swipe = false;
  double workspace_switch_threshold = 0.15;
  bool operator==(const ScrollingGestureSettings&) const = default;
};

struct ScrollingWidths {
  double column_width_ratio = 0.7;
  double min_column_width_ratio = 0.3;
  double max_column_width_ratio = 0.9;
  bool operator==(const ScrollingWidths&) const = default;
};

struct ScrollingLayoutSettings {
  BaseLayoutSettings base;
  std::optional<bool> animate;
  double column_width_ratio = 0.7;
  bool preserve_window_sizes = true;
  double min_column_width_ratio = 0.3;
  double max_column_width_ratio = 0.9;
  // Keyed by the display's UUID text, compared byte for byte; in key order,
  // so saving and checking visit the displays the same way every time.
  std::map<std::string, ScrollingWidthOverride> per_display;
  ScrollingAlignment alignment = ScrollingAlignment::center;
  ScrollingFocusNavigationStyle focus_navigation_style = ScrollingFocusNavigationStyle::niri;
  ScrollingGestureSettings gestures;
  bool operator==(const ScrollingLayoutSettings&) const = default;

  // The three ratios on a display, each the override's when it sets one.
  ScrollingWidths widths_for_display(std::optional<std::string_view> display) const;
  // A copy with that display's ratios and no overrides.
  ScrollingLayoutSettings effective_for_display(std::optional<std::string_view> display) const;
  // Widths of the table, then of every display's effective widths, then gestures.
  std::vector<std::string> validate() const;
  // The five width checks under a prefix ("layout.scrolling"), appended to problems.
  static void validate_width_ratios(std::vector<std::string>& problems, const std::string& prefix,
                                    const ScrollingWidths& widths);
};

template <std::same_as<ScrollingAlignment> T>
constexpr auto describe(velmora::serde::of<T>) {
  using namespace velmora::serde;
  return enumeration<T>("ScrollingAlignment", name(T::left, "left"),
                        name(T::center, "center"),
                        name(T::right, "right"));
}

template <std::same_as<ScrollingFocusNavigationStyle> T>
constexpr auto describe(velmora::serde::of<T>) {
  using namespace velmora::serde;
  return enumeration<T>("ScrollingFocusNavigationStyle",
                        name(T::niri, "niri"),
                        name(T::anchored, "anchored"));
}

template <std::same_as<ScrollingWidthOverrideFields> O>
constexpr auto describe(velmora::serde::of<O>) {
  using namespace velmora::serde;
  return record<O>("ScrollingWidthOverride", field("column_width_ratio", &O::column_width_ratio),
                   field("min_column_width_ratio", &O::min_column_width_ratio),
                   field("max_column_width_ratio", &O::max_column_width_ratio));
}

// The one table here that skips keys it does not know.
template <std::same_as<ScrollingGestureSettings> G>
constexpr auto describe(velmora::serde::of<G>) {
  using namespace velmora::serde;
  return record<G>("ScrollingGestureSettings", field("enabled", &G::enabled),
                   field("invert_horizontal", &G::invert_horizontal),
                   field("vertical_tolerance", &G::vertical_tolerance), field("fingers", &G::fingers),
                   field("distance_pct", &G::distance_pct),
                   field("propagate_to_workspace_swipe", &G::propagate_to_workspace_swipe),
                   field("workspace_switch_threshold", &G::workspace_switch_threshold))
      .unknown_fields(Unknown::kIgnore);
}

template <std::same_as<ScrollingLayoutSettings> S>
constexpr auto describe(velmora::serde::of<S>) {
  using namespace velmora::serde;
  return record<S>("ScrollingLayoutSettings", field("base", &S::base).flatten(),
                   field("animate", &S::animate),
                   field("column_width_ratio", &S::column_width_ratio),
                   field("preserve_window_sizes", &S::preserve_window_sizes),
                   field("min_column_width_ratio", &S::min_column_width_ratio),
                   field("max_column_width_ratio", &S::max_column_width_ratio),
                   field("per_display", &S::per_display), field("alignment", &S::alignment),
                   field("focus_navigation_style", &S::focus_navigation_style),
                   field("gestures", &S::gestures))
      .by_position(false);
}

}  // namespace quarn_wm

template <>
struct velmora::serde::Codec<quarn_wm::ScrollingWidthOverride>
    : PositionalChecked<quarn_wm::ScrollingWidthOverride, quarn_wm::ScrollingWidthOverrideFields, 3,
                        detail::no_element_default> {};
