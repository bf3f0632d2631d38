#pragma once
// The insertion point that [settings.layout] and every per-layout table may
// set; embedded (flattened) first in each of those records.
#include <cstdint>
#include <optional>

#include "velmora/serde.hpp"

namespace quarn_wm {

enum class WindowInsertionPoint : std::uint8_t { next_to_selection, end_of_tree };

struct BaseLayoutSettings {
  std::optional<WindowInsertionPoint> window_insertion_point;
  bool operator==(const BaseLayoutSettings&) const = default;
};

constexpr auto describe(velmora::serde::of<WindowInsertionPoint>) {
  using namespace velmora::serde;
  return enumeration<WindowInsertionPoint>("WindowInsertionPoint",
                                           name(WindowInsertionPoint::next_to_selection, "next_to_selection"),
                                           name(WindowInsertionPoint::end_of_tree, "end_of_tree"));
}

constexpr auto describe(velmora::serde::of<BaseLayoutSettings>) {
  using namespace velmora::serde;
  return record<BaseLayoutSettings>("BaseLayoutSettings",
                                    field("window_insertion_point", &BaseLayoutSettings::window_insertion_point));
}

}  // namespace quarn_wm
