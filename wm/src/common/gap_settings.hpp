#pragma once
// The gaps that tiling layouts leave around and between windows
// ([settings.layout.gaps]), with overrides for single displays.
#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <map>
#include <vector>

#include "velmora/serde.hpp"

namespace quarn_wm {

struct OuterGaps {
  double top = 0.0;
  double left = 0.0;
  double bottom = 0.0;
  double right = 0.0;
  bool operator==(const OuterGaps&) const = default;

  // One line per negative gap; nan and -0.0 pass.
  std::vector<std::string> validate() const;
};

struct InnerGaps {
  double horizontal = 0.0;
  double vertical = 0.0;
  bool operator==(const InnerGaps&) const = default;

  std::vector<std::string> validate() const;
};

// A group given here replaces the table's whole group on that display.
struct GapOverride {
  std::optional<OuterGaps> outer;
  std::optional<InnerGaps> inner;
  bool operator==(const GapOverride&) const = default;
};

struct GapSettings {
  OuterGaps outer;
  InnerGaps inner;
  // Keyed by the display's UUID text, compared byte for byte; in key order,
  // so saving and checking visit the displays the same way every time.
  std::map<std::string, GapOverride> per_display;
  bool operator==(const GapSettings&) const = default;

  // The gaps that apply on a display (none: the table's own), with no overrides.
  GapSettings effective_for_display(std::optional<std::string_view> display) const;
  // The table's groups, then each override's, prefixed "per_display[<display>] ".
  std::vector<std::string> validate() const;
};

template <std::same_as<OuterGaps> T>
constexpr auto describe(velmora::serde::of<T>) {
  using namespace velmora::serde;
  return record<T>("OuterGaps", field("top", &T::top), field("left", &T::left),
                   field("bottom", &T::bottom), field("right", &T::right));
}

template <std::same_as<InnerGaps> T>
constexpr auto describe(velmora::serde::of<T>) {
  using namespace velmora::serde;
  return record<T>("InnerGaps", field("horizontal", &T::horizontal),
                   field("vertical", &T::vertical));
}

template <std::same_as<GapOverride> T>
constexpr auto describe(velmora::serde::of<T>) {
  using namespace velmora::serde;
  return record<T>("GapOverride", field("outer", &T::outer),
                   field("inner", &T::inner));
}

template <std::same_as<GapSettings> T>
constexpr auto describe(velmora::serde::of<T>) {
  using namespace velmora::serde;
  return record<T>("GapSettings", field("outer", &T::outer),
                   field("inner", &T::inner),
                   field("per_display", &T::per_display));
}

// A number as validation messages show it: shortest form, no ".0" on whole
// numbers, nan as NaN.
std::string validation_number(double d);

}  // namespace quarn_wm
