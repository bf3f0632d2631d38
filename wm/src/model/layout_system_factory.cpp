#include "model/layout_system_factory.hpp"

#include <cmath>

namespace quarn_wm::model {

using namespace quarn_wm::layout;

namespace {

std::optional<WindowInsertionPoint> section_point(LayoutMode mode, const LayoutSettings& s) {
  switch (mode) {
    case LayoutMode::traditional: return s.traditional.base.window_insertion_point;
    case LayoutMode::bsp: return s.bsp.base.window_insertion_point;
    case LayoutMode::stack: return s.stack.base.window_insertion_point;
    case LayoutMode::master_stack: return s.master_stack.base.window_insertion_point;
    case LayoutMode::scrolling: return s.scrolling.base.window_insertion_point;
    case LayoutMode::floating: return std::nullopt;
  }
  return std::nullopt;
}

std::optional<double> usable_aspect_ratio(const std::optional<double>& a) {
  return a && *a > 0 && std::isfinite(*a) ? a : std::nullopt;
}

ScrollingLayoutSettings scrolling_settings(const LayoutSettings& s, std::optional<std::string_view> display,
                                           WindowInsertionPoint point) {
  ScrollingLayoutSettings out = s.scrolling.effective_for_display(display);
  out.base.window_insertion_point = point;
  return out;
}

FloatingLayoutSystem make_floating(WindowInsertionPoint point) { return FloatingLayoutSystem(point); }

void set_floating_tree_point(FloatingLayoutSystem& floating, WindowInsertionPoint point) {
  floating.set_insertion_point(point);
}

}  // namespace

WindowInsertionPoint effective_insertion_point(LayoutMode mode, const LayoutSettings& settings) {
  return section_point(mode, settings)
      .value_or(settings.base.window_insertion_point.value_or(WindowInsertionPoint::next_to_selection));
}

LayoutSystemKind create_layout_system(LayoutMode mode, const LayoutSettings& s) {
  const WindowInsertionPoint point = effective_insertion_point(mode, s);
  switch (mode) {
    case LayoutMode::traditional: return {TraditionalLayoutSystem(point, s.traditional.equalize_nodes)};
    case LayoutMode::bsp: {
      BspLayoutSystem bsp;
      bsp.window_insertion_point = point;
      bsp.single_window_aspect_ratio = usable_aspect_ratio(s.bsp.single_window_aspect_ratio);
      return {std::move(bsp)};
    }
    case LayoutMode::stack: return {StackLayoutSystem(point, s.stack.default_orientation)};
    case LayoutMode::master_stack: {
      MasterStackSettings ms = s.master_stack;
      ms.base.window_insertion_point = point;
      return {MasterStackLayoutSystem(std::move(ms))};
    }
    case LayoutMode::scrolling: return {ScrollingLayoutSystem(scrolling_settings(s, std::nullopt, point))};
    case LayoutMode::floating: return {make_floating(point)};
  }
  return {TraditionalLayoutSystem(point, s.traditional.equalize_nodes)};
}

bool apply_layout_settings(LayoutSystemKind& system, LayoutMode mode, const LayoutSettings& s,
                           std::optional<std::string_view> display_uuid) {
  const WindowInsertionPoint point = effective_insertion_point(mode, s);
  if (auto* t = system.get<TraditionalLayoutSystem>()) {
    t->insertion_point = point;
    t->equalize_nodes = s.traditional.equalize_nodes;
  } else if (auto* b = system.get<BspLayoutSystem>()) {
    b->window_insertion_point = point;
    b->single_window_aspect_ratio = usable_aspect_ratio(s.bsp.single_window_aspect_ratio);
  } else if (auto* m = system.get<MasterStackLayoutSystem>()) {
    MasterStackSettings ms = s.master_stack;
    ms.base.window_insertion_point = point;
    return m->update_settings(ms);
  } else if (auto* sc = system.get<ScrollingLayoutSystem>()) {
    sc->update_settings(scrolling_settings(s, display_uuid, point));
  } else if (auto* st = system.get<StackLayoutSystem>()) {
    st->update_settings(point, s.stack.default_orientation);
  } else if (auto* f = system.get<FloatingLayoutSystem>()) {
    set_floating_tree_point(*f, point);
  }
  return false;
}

}  // namespace quarn_wm::model
