#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/layout_settings.hpp"
#include "velmora/json.hpp"
#include "velmora/serde.hpp"

namespace config_layout_read_test {
using namespace quarn_wm;
namespace serde = velmora::serde;

namespace {

// The [settings.layout] table as a document of its own.
serde::Decoded<LayoutSettings> read_toml(const std::string& text) { return serde::from_toml_text<LayoutSettings>(text); }

serde::Decoded<LayoutSettings> read_json(const std::string& text) {
  auto v = velmora::json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return serde::from_json_value<LayoutSettings>(*v, {.sorted_keys = true});
}

}  // namespace

TEST(LayoutSettingsRead, AbsentEmptyAndEmptySubTablesAllGiveDefaults) {
  for (const char* text : {"", "[traditional]\n[bsp]\n[stack]\n[master_stack]\n[gaps]\n[scrolling]\n[scrolling.gestures]\n"}) {
    auto s = read_toml(text);
    ASSERT_TRUE(s) << s.error().text();
    EXPECT_EQ(*s, LayoutSettings{}) << text;
  }
  const LayoutSettings d;
  EXPECT_EQ(d.mode, LayoutMode::traditional);
  EXPECT_FALSE(d.base.window_insertion_point || d.traditional.base.window_insertion_point ||
               d.scrolling.base.window_insertion_point);
  EXPECT_TRUE(d.traditional.equalize_nodes);
  EXPECT_FALSE(d.bsp.single_window_aspect_ratio);
  EXPECT_EQ(d.stack.stack_offset, 40.0);
  EXPECT_EQ(d.master_stack.master_ratio, 0.6);
  EXPECT_EQ(d.master_stack.master_count, 1u);
  EXPECT_EQ(d.scrolling.gestures.fingers, 3u);
  EXPECT_EQ(d.scrolling.gestures.vertical_tolerance, 0.4);
}

TEST(LayoutSettingsRead, ValuesInTheirAcceptedForms) {
  auto s = read_toml(
      "mode = 'floating'\n"
      "[stack]\nwindow_insertion_point = 'end_of_tree'\nstack_offset = 40\ndefault_orientation = 'same'\n"
      "[master_stack]\nmaster_count = 2\nmaster_side = { left = {} }\nnew_window_placement = { focused = [] }\n"
      "stack_arrangement = 'vertical'\n"
      "[bsp]\nsingle_window_aspect_ratio = 0\n"
      "[scrolling]\nwindow_insertion_point = 'end_of_tree'\ncolumn_width_ratio = 1\nalignment = { right = {} }\n"
      "focus_navigation_style = 'anchored'\nanimate = false\n"
      "[scrolling.gestures]\nspeed = 2\nfingers = 0\nvertical_tolerance = nan\n");
  ASSERT_TRUE(s) << s.error().text_with_key_path();
  EXPECT_EQ(s->mode, LayoutMode::floating);
  EXPECT_FALSE(s->base.window_insertion_point);
  EXPECT_EQ(s->stack.base.window_insertion_point, WindowInsertionPoint::end_of_tree);
  EXPECT_EQ(s->stack.stack_offset, 40.0);
  EXPECT_EQ(s->stack.default_orientation, StackDefaultOrientation::same);
  EXPECT_EQ(s->master_stack.master_count, 2u);
  EXPECT_EQ(s->master_stack.master_ratio, 0.6);  // other keys keep their defaults
  EXPECT_EQ(s->master_stack.master_side, MasterStackSide::left);
  EXPECT_EQ(s->master_stack.new_window_placement, MasterStackNewWindowPlacement::focused);
  EXPECT_FALSE(s->master_stack.master_arrangement);
  EXPECT_EQ(s->master_stack.stack_arrangement, Orientation::vertical);
  EXPECT_EQ(s->bsp.single_window_aspect_ratio, 0.0);
  EXPECT_EQ(s->scrolling.base.window_insertion_point, WindowInsertionPoint::end_of_tree);
  EXPECT_EQ(s->scrolling.column_width_ratio, 1.0);
  EXPECT_EQ(s->scrolling.alignment, ScrollingAlignment::right);
  EXPECT_EQ(s->scrolling.focus_navigation_style, ScrollingFocusNavigationStyle::anchored);
  EXPECT_EQ(s->scrolling.animate, false);
  EXPECT_EQ(s->scrolling.gestures.fingers, 0u);
  EXPECT_TRUE(std::isnan(s->scrolling.gestures.vertical_tolerance));
}

TEST(LayoutSettingsRead, GapForms) {
  auto s = read_toml(
      "[gaps.outer]\ntop = 10\n[gaps.inner]\nvertical = 2.5\n"
      "[gaps.per_display.D1.inner]\nhorizontal = 4\n[gaps.per_display.D2]\n");
  ASSERT_TRUE(s) << s.error().text_with_key_path();
  EXPECT_EQ(s->gaps.outer, (OuterGaps{10.0, 0.0, 0.0, 0.0}));
  EXPECT_EQ(s->gaps.inner, (InnerGaps{0.0, 2.5}));
  ASSERT_EQ(s->gaps.per_display.size(), 2u);
  EXPECT_EQ(s->gaps.per_display.at("D1"), (GapOverride{std::nullopt, InnerGaps{4.0, 0.0}}));
  EXPECT_EQ(s->gaps.per_display.at("D2"), GapOverride{});

  // Array forms by position, shorter arrays filled with defaults.
  auto a = read_toml("[gaps]\nouter = [1, 2]\ninner = [3]\n");
  ASSERT_TRUE(a) << a.error().text_with_key_path();
  EXPECT_EQ(a->gaps.outer, (OuterGaps{1.0, 2.0, 0.0, 0.0}));
  EXPECT_EQ(a->gaps.inner, (InnerGaps{3.0, 0.0}));
}

TEST(LayoutSettingsRead, TomlErrors) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"modes = 'bsp'\n", "unknown field `modes`"},
      {"[traditional]\nstack_offset = 1\n", "unknown field `stack_offset`"},
      {"[master_stack]\noffset = 1\n", "unknown field `offset`"},
      {"[scrolling]\nAnimate = true\n", "unknown field `Animate`"},
      {"[scrolling]\nzz_key = 1\nanimate = 1\n", "invalid type: integer `1`, expected a boolean"},
      {"[master_stack]\nmaster_side = 'center'\n",
       "unknown variant `center`, expected one of `left`, `right`, `top`, `bottom`"},
      {"[scrolling]\nalignment = 'Center'\n", "unknown variant `Center`, expected one of `left`, `center`, `right`"},
      {"[stack]\nwindow_insertion_point = 'end'\n",
       "unknown variant `end`, expected `next_to_selection` or `end_of_tree`"},
      {"[master_stack]\nmaster_count = -1\n", "invalid value: integer `-1`, expected usize"},
      {"[master_stack]\nmaster_count = 2.0\n", "invalid type: floating point `2.0`, expected usize"},
      {"[traditional]\nequalize_nodes = 'true'\n", "invalid type: string \"true\", expected a boolean"},
      {"[traditional]\nequalize_nodes = 1\n", "invalid type: integer `1`, expected a boolean"},
      {"[gaps]\ngap = 1\n", "unknown field `gap`, expected one of `outer`, `inner`, `per_display`"},
      {"[gaps.outer]\nup = 1\n", "unknown field `up`, expected one of `top`, `left`, `bottom`, `right`"},
      {"[gaps.outer]\ninner = 1\n", "unknown field `inner`, expected one of `top`, `left`, `bottom`, `right`"},
      {"[gaps.outer]\ntop = '10'\n", "invalid type: string \"10\", expected f64"},
      {"[gaps]\nouter = [1, 2, 3, 4, 5]\n", "invalid length 5, expected fewer elements in array"},
      {"[gaps.per_display.D]\nmiddle = {}\n", "unknown field `middle`, expected `outer` or `inner`"},
      {"[scrolling.per_display.D]\nwidth = 0.5\n",
       "unknown field `width`, expected one of `column_width_ratio`, `min_column_width_ratio`, "
       "`max_column_width_ratio`"},
      {"[scrolling.per_display]\nD = [0.5]\n", "invalid length 1, expected struct ScrollingWidthOverride with 3 elements"},
      {"[scrolling.per_display]\nD = [0.5, 0.1, 0.9, 1]\n", "invalid length 4, expected fewer elements in array"},
      {"[scrolling.gestures]\nfingers = -1\n", "invalid value: integer `-1`, expected usize"},
      {"[scrolling]\nalignment = {}\n", "wanted exactly 1 element, found 0 elements"},
      {"[master_stack]\nmaster_side = { left = 1 }\n", nullptr},
      {"traditional = [true]\n", "invalid type: sequence, expected struct TraditionalLayoutSettings"},
      {"scrolling = 1\n", "invalid type: integer `1`, expected struct ScrollingLayoutSettings"},
      {"gaps = 'x'\n", "invalid type: string \"x\", expected struct GapSettings"},
  };
  for (const Case& c : cases) {
    auto s = read_toml(c.text);
    ASSERT_FALSE(s) << c.text;
    if (c.message) {
      EXPECT_EQ(s.error().message, c.message) << c.text;
    }
  }
}

TEST(LayoutSettingsRead, ErrorCarriesKeyPath) {
  auto s = read_toml("[scrolling.gestures]\nfingers = 1.5\n");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().key_path, (std::vector<std::string>{"scrolling", "gestures", "fingers"}));
}

TEST(LayoutSettingsRead, JsonValueNullsAndObjectEnums) {
  auto s = read_json(
      R"({"window_insertion_point":null,"mode":{"bsp":null},
          "master_stack":{"master_arrangement":null,"master_side":{"top":null}},
          "bsp":{"single_window_aspect_ratio":null},
          "scrolling":{"animate":null,"per_display":{"D":{"column_width_ratio":null,"max_column_width_ratio":0.5}}},
          "gaps":{"per_display":{"D":{"outer":null,"inner":{"horizontal":3}}}}})");
  ASSERT_TRUE(s) << s.error().text();
  EXPECT_EQ(s->mode, LayoutMode::bsp);
  EXPECT_EQ(s->master_stack.master_side, MasterStackSide::top);
  EXPECT_FALSE(s->master_stack.master_arrangement);
  EXPECT_EQ(s->scrolling.per_display.at("D"), (ScrollingWidthOverride{std::nullopt, std::nullopt, 0.5}));
  EXPECT_EQ(s->gaps.per_display.at("D"), (GapOverride{std::nullopt, InnerGaps{3.0, 0.0}}));

  struct Case {
    const char* text;
    const char* message;
  } errors[] = {
      {R"({"master_stack":{"master_side":{"left":1}}})", "invalid type: integer `1`, expected unit"},
      {R"({"master_stack":{"master_side":{}}})", "invalid value: map, expected map with a single key"},
      {R"({"stack":{"stack_offset":null}})", nullptr},
      {R"({"gaps":{"outer":null}})", nullptr},
      {R"({"gaps":{"outer":{"top":null}}})", nullptr},
      {R"({"scrolling":{"gestures":{"fingers":3.0}}})", nullptr},
      {R"({"mode":"Bsp"})", nullptr},
  };
  for (const Case& c : errors) {
    auto e = read_json(c.text);
    ASSERT_FALSE(e) << c.text;
    if (c.message) {
      EXPECT_EQ(e.error().message, c.message) << c.text;
    }
  }
}
}  // namespace config_layout_read_test
