#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/layout_settings.hpp"
#include "velmora/serde.hpp"

namespace config_layout_display_test {
using namespace quarn_wm;

namespace {
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

std::vector<std::string> problems_of(const LayoutSettings& s) { return s.validate(); }
}  // namespace

TEST(LayoutPerDisplay, GapOverridesReplaceWholeGroups) {
  GapSettings g;
  g.outer = {10, 10, 10, 10};
  g.inner = {5, 6};
  g.per_display["D"] = {OuterGaps{.top = 20}, std::nullopt};
  g.per_display["E"] = {std::nullopt, InnerGaps{1, 2}};

  struct Case {
    std::optional<std::string_view> display;
    OuterGaps outer;
    InnerGaps inner;
  } cases[] = {
      {std::nullopt, {10, 10, 10, 10}, {5, 6}},
      {"D", {20, 0, 0, 0}, {5, 6}},  // absent sides are the group's defaults, not the table's
      {"E", {10, 10, 10, 10}, {1, 2}},
      {"d", {10, 10, 10, 10}, {5, 6}},  // case matters
      {"other", {10, 10, 10, 10}, {5, 6}},
  };
  for (const Case& c : cases) {
    GapSettings e = g.effective_for_display(c.display);
    EXPECT_EQ(e.outer, c.outer) << c.display.value_or("none");
    EXPECT_EQ(e.inner, c.inner) << c.display.value_or("none");
    EXPECT_TRUE(e.per_display.empty());
  }
  EXPECT_EQ(g.per_display.size(), 2u);
}

TEST(LayoutPerDisplay, WidthOverridesReplaceSingleFields) {
  ScrollingLayoutSettings s;
  s.animate = true;
  s.alignment = ScrollingAlignment::left;
  s.per_display["D"] = {0.5, std::nullopt, std::nullopt};
  s.per_display["M"] = {std::nullopt, std::nullopt, 0.5};

  EXPECT_EQ(s.widths_for_display(std::nullopt), (ScrollingWidths{0.7, 0.3, 0.9}));
  EXPECT_EQ(s.widths_for_display("D"), (ScrollingWidths{0.5, 0.3, 0.9}));
  EXPECT_EQ(s.widths_for_display("M"), (ScrollingWidths{0.7, 0.3, 0.5}));  // not corrected
  EXPECT_EQ(s.widths_for_display("m"), (ScrollingWidths{0.7, 0.3, 0.9}));

  ScrollingLayoutSettings e = s.effective_for_display("D");
  EXPECT_EQ(e.column_width_ratio, 0.5);
  EXPECT_TRUE(e.per_display.empty());
  EXPECT_EQ(e.animate, true);
  EXPECT_EQ(e.alignment, ScrollingAlignment::left);
  e.per_display = s.per_display;
  e.column_width_ratio = 0.7;
  EXPECT_EQ(e, s);
}

TEST(LayoutValidation, Messages) {
  struct Case {
    const char* name;
    void (*change)(LayoutSettings&);
    std::vector<std::string> problems;
  } cases[] = {
      {"defaults", [](LayoutSettings&) {}, {}},
      {"edges pass",
       [](LayoutSettings& s) {
         s.stack.stack_offset = 0;
         s.master_stack.master_ratio = 0.95;
         s.gaps.outer.top = kNan;
         s.gaps.outer.left = -0.0;
         s.scrolling.gestures.vertical_tolerance = kNan;
       },
       {}},
      {"layout ranges",
       [](LayoutSettings& s) {
         s.stack.stack_offset = -1;
         s.master_stack.master_ratio = 1;
         s.master_stack.master_count = 0;
       },
       {"stack_offset must be non-negative, got -1", "master_stack.master_ratio must be between 0.05 and 0.95, got 1",
        "master_stack.master_count must be at least 1"}},
      {"nan master ratio", [](LayoutSettings& s) { s.master_stack.master_ratio = kNan; },
       {"master_stack.master_ratio must be between 0.05 and 0.95, got NaN"}},
      {"gaps",
       [](LayoutSettings& s) {
         s.gaps.outer.top = -5;
         s.gaps.inner.vertical = -2.5;
         s.gaps.per_display["D"] = {OuterGaps{.top = -5}, InnerGaps{.horizontal = -1}};
       },
       {"outer.top gap must be non-negative, got -5", "inner.vertical gap must be non-negative, got -2.5",
        "per_display[D] outer.top gap must be non-negative, got -5",
        "per_display[D] inner.horizontal gap must be non-negative, got -1"}},
      {"column width out of range", [](LayoutSettings& s) { s.scrolling.column_width_ratio = 1.5; },
       {"layout.scrolling.column_width_ratio must be between 0.0 and 1.0, got 1.5",
        "layout.scrolling.column_width_ratio (1.5) must be within min/max bounds"}},
      {"override checked on its effective widths",
       [](LayoutSettings& s) {
         s.scrolling.column_width_ratio = 0.5;
         s.scrolling.per_display["D"] = {std::nullopt, 0.6, std::nullopt};
       },
       {"layout.scrolling.per_display[D].column_width_ratio (0.5) must be within min/max bounds"}},
      {"min above max", [](LayoutSettings& s) { s.scrolling.min_column_width_ratio = 0.95; },
       {"layout.scrolling.min_column_width_ratio (0.95) must be <= max_column_width_ratio (0.9)",
        "layout.scrolling.column_width_ratio (0.7) must be within min/max bounds"}},
      {"nan width fails all but the order check", [](LayoutSettings& s) { s.scrolling.max_column_width_ratio = kNan; },
       {"layout.scrolling.max_column_width_ratio must be between 0.0 and 1.0, got NaN",
        "layout.scrolling.column_width_ratio (0.7) must be within min/max bounds"}},
      {"gesture tolerance", [](LayoutSettings& s) { s.scrolling.gestures.vertical_tolerance = -0.1; },
       {"layout.scrolling.gestures.vertical_tolerance must be non-negative, got -0.1"}},
  };
  for (const Case& c : cases) {
    LayoutSettings s;
    c.change(s);
    EXPECT_EQ(problems_of(s), c.problems) << c.name;
  }
}

TEST(LayoutValidation, ReadGapsAreNotRefusedWhileReading) {
  auto s = velmora::serde::from_toml_text<LayoutSettings>("[gaps.outer]\ntop = -5\nleft = nan\nbottom = -0.0\n");
  ASSERT_TRUE(s) << s.error().text_with_key_path();
  EXPECT_EQ(s->gaps.outer.top, -5.0);
  EXPECT_TRUE(std::isnan(s->gaps.outer.left));
  EXPECT_TRUE(std::signbit(s->gaps.outer.bottom));
  EXPECT_EQ(problems_of(*s), (std::vector<std::string>{"outer.top gap must be non-negative, got -5"}));
}
}  // namespace config_layout_display_test
