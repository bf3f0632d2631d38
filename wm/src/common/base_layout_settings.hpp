#pragma once
// The insertion point that [settings.layout] and every per-layout table may
// set; embedded (flattened) first in each of those records.
#include <concepts>
#include <cstdint>
#include <optional>

#include "velmora/serde.hpp"

namespace quarn_wm {

enum class WindowInsertionPoint : std::uint8_t { next_to_selection, end_of_tree };

struct BaseLayoutSettings {
  std::optional<WindowInsertionPoint> window_insertion_point;
  bool operator==(const BaseLayoutSettings&) const = default;
};

template <std::same_as<WindowInsertionPoint> T>
constexpr auto describe(velmora::serde::of<T>) {
  using namespace velmora::serde;
  return enumeration<T>("WindowInsertionPoint",
                        name(T::next_to_selection, "next_to_selection"),
                        name(T::end_of_tree, "end_of_tree"));
}

template <std::same_as<BaseLayoutSettings> T>
constexpr auto describe(velmora::serde::of<T>) {
  using namespace velmora::serde;
  return record<T>("BaseLayoutSettings",
                   field("window_insertion_point", &T::window_insertion_point));
}

}  // namespace quarn_wm
