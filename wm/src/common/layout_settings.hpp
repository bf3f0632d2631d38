#pragma once
// [settings.layout]: the default layout system of a workspace, where new
// windows go, and the tuning of each layout system, gaps and scrolling.
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/base_layout_settings.hpp"
#include "common/gap_settings.hpp"
#include "common/scrolling_settings.hpp"
#include "quarn_protocol/arguments.hpp"
#include "quarn_protocol/serde_codecs.hpp"
#include "velmora/serde.hpp"

namespace quarn_wm {

using quarn_protocol::LayoutMode;
using quarn_protocol::Orientation;

enum class StackDefaultOrientation : std::uint8_t { perpendicular, same, horizontal, vertical };
enum class MasterStackSide : std::uint8_t { left, right, top, bottom };
enum class MasterStackNewWindowPlacement : std::uint8_t { master, stack, focused };

struct TraditionalLayoutSettings {
  BaseLayoutSettings base;
  bool equalize_nodes = true;
  bool operator==(const TraditionalLayoutSettings&) const = default;
};

struct BspLayoutSettings {
  BaseLayoutSettings base;
  std::optional<double> single_window_aspect_ratio;
  bool operator==(const BspLayoutSettings&) const = default;
};

struct StackSettings {
  BaseLayoutSettings base;
  double stack_offset = 40.0;
  StackDefaultOrientation default_orientation = StackDefaultOrientation::perpendicular;
  bool operator==(const StackSettings&) const = default;
};

struct MasterStackSettings {
  BaseLayoutSettings base;
  double master_ratio = 0.6;
  std::uint64_t master_count = 1;
  MasterStackSide master_side = MasterStackSide::left;
  MasterStackNewWindowPlacement new_window_placement = MasterStackNewWindowPlacement::master;
  std::optional<Orientation> master_arrangement;
  std::optional<Orientation> stack_arrangement;
  bool operator==(const MasterStackSettings&) const = default;

  std::vector<std::string> validate() const;
};

struct LayoutSettings {
  BaseLayoutSettings base;
  LayoutMode mode = LayoutMode::traditional;
  TraditionalLayoutSettings traditional;
  BspLayoutSettings bsp;
  StackSettings stack;
  MasterStackSettings master_stack;
  GapSettings gaps;
  ScrollingLayoutSettings scrolling;
  bool operator==(const LayoutSettings&) const = default;

  // Range problems, one line each, in this order: stack, master/stack, gaps, scrolling.
  std::vector<std::string> validate() const;
};

template <std::same_as<StackDefaultOrientation> O>
constexpr auto describe(velmora::serde::of<O>) {
  using namespace velmora::serde;
  return enumeration<O>("StackDefaultOrientation", name(O::perpendicular, "perpendicular"), name(O::same, "same"),
                        name(O::horizontal, "horizontal"), name(O::vertical, "vertical"));
}

template <std::same_as<MasterStackSide> S>
constexpr auto describe(velmora::serde::of<S>) {
  using namespace velmora::serde;
  return enumeration<S>("MasterStackSide", name(S::left, "left"), name(S::right, "right"), name(S::top, "top"),
                        name(S::bottom, "bottom"));
}

template <std::same_as<MasterStackNewWindowPlacement> P>
constexpr auto describe(velmora::serde::of<P>) {
  using namespace velmora::serde;
  return enumeration<P>("MasterStackNewWindowPlacement", name(P::master, "master"), name(P::stack, "stack"),
                        name(P::focused, "focused"));
}

// The records that embed the base refuse the array form and leftover keys
// with the short unknown-field message.
template <std::same_as<TraditionalLayoutSettings> T>
constexpr auto describe(velmora::serde::of<T>) {
  using namespace velmora::serde;
  return record<T>("TraditionalLayoutSettings", field("base", &T::base).flatten(),
                   field("equalize_nodes", &T::equalize_nodes))
      .by_position(false);
}

template <std::same_as<BspLayoutSettings> B>
constexpr auto describe(velmora::serde::of<B>) {
  using namespace velmora::serde;
  return record<B>("BspLayoutSettings", field("base", &B::base).flatten(),
                   field("single_window_aspect_ratio", &B::single_window_aspect_ratio))
      .by_position(false);
}

template <std::same_as<StackSettings> S>
constexpr auto describe(velmora::serde::of<S>) {
  using namespace velmora::serde;
  return record<S>("StackSettings", field("base", &S::base).flatten(), field("stack_offset", &S::stack_offset),
                   field("default_orientation", &S::default_orientation))
      .by_position(false);
}

template <std::same_as<MasterStackSettings> M>
constexpr auto describe(velmora::serde::of<M>) {
  using namespace velmora::serde;
  return record<M>("MasterStackSettings", field("base", &M::base).flatten(),
                   field("master_ratio", &M::master_ratio), field("master_count", &M::master_count),
                   field("master_side", &M::master_side), field("new_window_placement", &M::new_window_placement),
                   field("master_arrangement", &M::master_arrangement),
                   field("stack_arrangement", &M::stack_arrangement))
      .by_position(false);
}

template <std::same_as<LayoutSettings> L>
constexpr auto describe(velmora::serde::of<L>) {
  using namespace velmora::serde;
  return record<L>("LayoutSettings", field("base", &L::base).flatten(), field("mode", &L::mode),
                   field("traditional", &L::traditional), field("bsp", &L::bsp), field("stack", &L::stack),
                   field("master_stack", &L::master_stack), field("gaps", &L::gaps),
                   field("scrolling", &L::scrolling))
      .by_position(false);
}

}  // namespace quarn_wm
