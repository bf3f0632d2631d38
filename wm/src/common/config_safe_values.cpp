// The numbers of a configuration that validation refuses, put back to the
// values another configuration holds there. Every number is judged by the
// validation itself, so a value the start or a reload keeps out is exactly
// one that a change at run time is refused.
#include <algorithm>

#include <fmt/format.h>

#include "common/config.hpp"

namespace quarn_wm::config {
namespace {

std::string value_text(double v) { return validation_number(v); }
std::string value_text(std::uint64_t v) { return std::to_string(v); }
std::string value_text(const ScrollingWidths& w) {
  return fmt::format("column_width_ratio {}, min_column_width_ratio {}, max_column_width_ratio {}",
                     validation_number(w.column_width_ratio), validation_number(w.min_column_width_ratio),
                     validation_number(w.max_column_width_ratio));
}

class Keeper {
 public:
  // The lines that `lines_with` finds with `live` in place and not with
  // `kept`; when there are any, `live` takes the kept value.
  template <class T, class Lines>
  void keep(T& live, const T& kept, std::string_view setting, Lines lines_with) {
    std::vector<std::string> found = new_lines(lines_with(live), lines_with(kept));
    if (found.empty()) return;
    for (const std::string& line : found) lines.push_back(fmt::format("{}; {} stays {}", line, setting, value_text(kept)));
    live = kept;
  }
  // The same for a display's override, which goes when nothing is kept for
  // that display.
  template <class T>
  void keep_override(std::map<std::string, T>& live, const std::map<std::string, T>& kept, const std::string& display,
                     std::vector<std::string> found, std::string_view setting) {
    if (found.empty()) return;
    auto it = kept.find(display);
    for (const std::string& line : found)
      lines.push_back(fmt::format("{}; {}[{}] {}", line, setting, display,
                                  it == kept.end() ? "is left out" : "stays as it was"));
    if (it == kept.end())
      live.erase(display);
    else
      live[display] = it->second;
  }

  std::vector<std::string> lines;

 private:
  static std::vector<std::string> new_lines(std::vector<std::string> with, const std::vector<std::string>& before) {
    std::erase_if(with, [&](const std::string& l) { return std::find(before.begin(), before.end(), l) != before.end(); });
    return with;
  }
};

void keep_gaps(Keeper& k, GapSettings& live, const GapSettings& kept) {
  // One side of a group, judged in the kept group.
  const auto side = [&k](auto& live_group, const auto& kept_group, double std::decay_t<decltype(kept_group)>::*member,
                         std::string_view name) {
    k.keep(live_group.*member, kept_group.*member, name, [&](double v) {
      auto probe = kept_group;
      probe.*member = v;
      return probe.validate();
    });
  };
  side(live.outer, kept.outer, &OuterGaps::top, "layout.gaps.outer.top");
  side(live.outer, kept.outer, &OuterGaps::left, "layout.gaps.outer.left");
  side(live.outer, kept.outer, &OuterGaps::bottom, "layout.gaps.outer.bottom");
  side(live.outer, kept.outer, &OuterGaps::right, "layout.gaps.outer.right");
  side(live.inner, kept.inner, &InnerGaps::horizontal, "layout.gaps.inner.horizontal");
  side(live.inner, kept.inner, &InnerGaps::vertical, "layout.gaps.inner.vertical");
  for (auto it = live.per_display.begin(); it != live.per_display.end();) {
    const std::string display = it->first;
    ++it;  // the entry may go
    GapSettings probe;
    probe.per_display[display] = live.per_display.at(display);
    k.keep_override(live.per_display, kept.per_display, display, probe.validate(), "layout.gaps.per_display");
  }
}

void keep_scrolling(Keeper& k, ScrollingLayoutSettings& live, const ScrollingLayoutSettings& kept) {
  // The three ratios judge each other: they are kept or refused together.
  ScrollingWidths widths = live.widths_for_display(std::nullopt);
  k.keep(widths, kept.widths_for_display(std::nullopt), "layout.scrolling", [](const ScrollingWidths& w) {
    std::vector<std::string> found;
    ScrollingLayoutSettings::validate_width_ratios(found, "layout.scrolling", w);
    return found;
  });
  live.column_width_ratio = widths.column_width_ratio;
  live.min_column_width_ratio = widths.min_column_width_ratio;
  live.max_column_width_ratio = widths.max_column_width_ratio;
  for (auto it = live.per_display.begin(); it != live.per_display.end();) {
    const std::string display = it->first;
    ++it;
    std::vector<std::string> found;
    ScrollingLayoutSettings::validate_width_ratios(found, "layout.scrolling.per_display[" + display + "]",
                                                   live.widths_for_display(display));
    k.keep_override(live.per_display, kept.per_display, display, std::move(found), "layout.scrolling.per_display");
  }
  k.keep(live.gestures.vertical_tolerance, kept.gestures.vertical_tolerance,
         "layout.scrolling.gestures.vertical_tolerance", [&](double v) {
           ScrollingLayoutSettings probe;
           probe.gestures.vertical_tolerance = v;
           return probe.validate();
         });
}

void keep_layout(Keeper& k, LayoutSettings& live, const LayoutSettings& kept) {
  k.keep(live.stack.stack_offset, kept.stack.stack_offset, "layout.stack.stack_offset", [&](double v) {
    LayoutSettings probe;
    probe.stack.stack_offset = v;
    return probe.validate();
  });
  k.keep(live.master_stack.master_ratio, kept.master_stack.master_ratio, "layout.master_stack.master_ratio",
         [&](double v) {
           MasterStackSettings probe;
           probe.master_ratio = v;
           return probe.validate();
         });
  k.keep(live.master_stack.master_count, kept.master_stack.master_count, "layout.master_stack.master_count",
         [&](std::uint64_t v) {
           MasterStackSettings probe;
           probe.master_count = v;
           return probe.validate();
         });
  keep_gaps(k, live.gaps, kept.gaps);
  keep_scrolling(k, live.scrolling, kept.scrolling);
}

// The settings' own numbers, each judged in the kept settings.
void keep_settings(Keeper& k, Settings& live, const Settings& kept) {
  const auto own = [&](auto setter) {
    return [&kept, setter](double v) {
      Settings probe = kept;
      setter(probe, v);
      return probe.validate();
    };
  };
  k.keep(live.animation_duration, kept.animation_duration, "animation_duration",
         own([](Settings& s, double v) { s.animation_duration = v; }));
  k.keep(live.animation_fps, kept.animation_fps, "animation_fps",
         own([](Settings& s, double v) { s.animation_fps = v; }));
  keep_layout(k, live.layout, kept.layout);
  k.keep(live.drag_drop.drop_zone_fraction, kept.drag_drop.drop_zone_fraction, "drag_drop.drop_zone_fraction",
         own([](Settings& s, double v) { s.drag_drop.drop_zone_fraction = v; }));
  k.keep(live.gestures.swipe_vertical_tolerance, kept.gestures.swipe_vertical_tolerance,
         "gestures.swipe_vertical_tolerance", own([](Settings& s, double v) { s.gestures.swipe_vertical_tolerance = v; }));
}

// The count alone, then the default workspace against the count kept: the
// names and rules that validation also measures by the count are findings
// of their own and stay.
void keep_workspaces(Keeper& k, VirtualWorkspaceSettings& live, const VirtualWorkspaceSettings& kept) {
  k.keep(live.default_workspace_count, kept.default_workspace_count, "virtual_workspaces.default_workspace_count",
         [](std::uint64_t v) {
           VirtualWorkspaceSettings probe;
           probe.workspace_names.clear();
           probe.default_workspace = 0;
           probe.default_workspace_count = v;
           return probe.validate();
         });
  const std::uint64_t count = live.default_workspace_count;
  std::uint64_t fallback = kept.default_workspace < count ? kept.default_workspace : 0;
  k.keep(live.default_workspace, fallback, "virtual_workspaces.default_workspace", [count](std::uint64_t v) {
    VirtualWorkspaceSettings probe;
    probe.workspace_names.clear();
    probe.default_workspace_count = count;
    probe.default_workspace = v;
    return probe.validate();
  });
}

}  // namespace

std::vector<std::string> keep_safe_values(Config& config, const Config& kept) {
  Keeper k;
  keep_settings(k, config.settings, kept.settings);
  keep_workspaces(k, config.virtual_workspaces, kept.virtual_workspaces);
  return std::move(k.lines);
}

}  // namespace quarn_wm::config
