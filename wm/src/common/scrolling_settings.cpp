#include "common/scrolling_settings.hpp"

#include "common/gap_settings.hpp"

namespace quarn_wm {

ScrollingWidths ScrollingLayoutSettings::widths_for_display(std::optional<std::string_view> display) const {
  ScrollingWidths w{column_width_ratio, min_column_width_ratio, max_column_width_ratio};
  if (!display) return w;
  auto it = per_display.find(std::string(*display));
  if (it == per_display.end()) return w;
  const ScrollingWidthOverride& o = it->second;
  if (o.column_width_ratio) w.column_width_ratio = *o.column_width_ratio;
  if (o.min_column_width_ratio) w.min_column_width_ratio = *o.min_column_width_ratio;
  if (o.max_column_width_ratio) w.max_column_width_ratio = *o.max_column_width_ratio;
  return w;
}

ScrollingLayoutSettings ScrollingLayoutSettings::effective_for_display(
    std::optional<std::string_view> display) const {
  ScrollingWidths w = widths_for_display(display);
  ScrollingLayoutSettings out;
  out.base = base;
  out.animate = animate;
  out.column_width_ratio = w.column_width_ratio;
  out.preserve_window_sizes = preserve_window_sizes;
  out.min_column_width_ratio = w.min_column_width_ratio;
  out.max_column_width_ratio = w.max_column_width_ratio;
  out.alignment = alignment;
  out.focus_navigation_style = focus_navigation_style;
  out.gestures = gestures;
  return out;
}

// Written so that a nan ratio fails every check but the min/max order.
void ScrollingLayoutSettings::validate_width_ratios(std::vector<std::string>& problems, const std::string& prefix,
                                                    const ScrollingWidths& w) {
  auto in_unit = [&](std::string_view name, double v) {
    if (!(v >= 0.0 && v <= 1.0))
      problems.push_back(prefix + "." + std::string(name) + " must be between 0.0 and 1.0, got " +
                         validation_number(v));
  };
  in_unit("column_width_ratio", w.column_width_ratio);
  in_unit("min_column_width_ratio", w.min_column_width_ratio);
  in_unit("max_column_width_ratio", w.max_column_width_ratio);
  if (w.max_column_width_ratio < w.min_column_width_ratio)
    problems.push_back(prefix + ".min_column_width_ratio (" + validation_number(w.min_column_width_ratio) +
                       ") must be <= max_column_width_ratio (" + validation_number(w.max_column_width_ratio) + ")");
  if (!(w.min_column_width_ratio <= w.column_width_ratio && w.column_width_ratio <= w.max_column_width_ratio))
    problems.push_back(prefix + ".column_width_ratio (" + validation_number(w.column_width_ratio) +
                       ") must be within min/max bounds");
}

std::vector<std::string> ScrollingLayoutSettings::validate() const {
  std::vector<std::string> problems;
  validate_width_ratios(problems, "layout.scrolling", widths_for_display(std::nullopt));
  for (const auto& [display, over] : per_display)
    validate_width_ratios(problems, "layout.scrolling.per_display[" + display + "]", widths_for_display(display));
  if (gestures.vertical_tolerance < 0)
    problems.push_back("layout.scrolling.gestures.vertical_tolerance must be non-negative, got " +
                       validation_number(gestures.vertical_tolerance));
  return problems;
}

}  // namespace quarn_wm
