#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "common/layout_settings.hpp"
#include "velmora/json.hpp"
#include "velmora/ron.hpp"
#include "velmora/serde.hpp"
#include "velmora/toml.hpp"

namespace config_layout_write_test {
using namespace quarn_wm;
namespace serde = velmora::serde;
namespace json = velmora::json;

namespace {

// The default layout table as saved, under its own root instead of [settings.layout].
constexpr const char* kDefaultToml = R"([traditional]
equalize_nodes = true

[bsp]

[stack]
stack_offset = 40.0
default_orientation = "perpendicular"

[master_stack]
master_ratio = 0.6
master_count = 1
master_side = "left"
new_window_placement = "master"

[gaps.outer]
top = 0.0
left = 0.0
bottom = 0.0
right = 0.0

[gaps.inner]
horizontal = 0.0
vertical = 0.0

[gaps.per_display]

[scrolling]
column_width_ratio = 0.7
preserve_window_sizes = true
min_column_width_ratio = 0.3
max_column_width_ratio = 0.9
alignment = "center"
focus_navigation_style = "niri"

[scrolling.per_display]

[scrolling.gestures]
enabled = false
invert_horizontal = false
vertical_tolerance = 0.4
fingers = 3
distance_pct = 0.08
propagate_to_workspace_swipe = false
workspace_switch_threshold = 0.15
)";

// Wraps the record the way the configuration does, so the table paths match.
struct Wrapped {
  LayoutSettings layout;
};
constexpr auto describe(serde::of<Wrapped>) {
  using namespace serde;
  return record<Wrapped>("Wrapped", field("layout", &Wrapped::layout));
}

LayoutSettings sample() {
  LayoutSettings s;
  s.base.window_insertion_point = WindowInsertionPoint::next_to_selection;
  s.mode = LayoutMode::scrolling;
  s.stack.base.window_insertion_point = WindowInsertionPoint::end_of_tree;
  s.stack.stack_offset = 12.0;
  s.master_stack.master_count = 2;
  s.master_stack.master_arrangement = Orientation::horizontal;
  s.bsp.single_window_aspect_ratio = 1.5;
  s.gaps.outer = {10, 10, 10, 10};
  s.gaps.per_display["37D8832A-2D66-02CA-B9F7-8F30A301B230"] = {OuterGaps{20, 0, 0, 0}, std::nullopt};
  s.gaps.per_display["D2"] = {std::nullopt, InnerGaps{4, 5}};
  s.scrolling.animate = true;
  s.scrolling.per_display["D1"] = {0.5, std::nullopt, std::nullopt};
  s.scrolling.per_display["D3"] = {};
  return s;
}

}  // namespace

TEST(LayoutSettingsWrite, DefaultTomlIsTheSavedText) {
  auto text = serde::to_toml_text(LayoutSettings{});
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, std::string("mode = \"traditional\"\n\n") + kDefaultToml);

  // Under its parent, the gaps table itself has no header.
  auto wrapped = serde::to_toml_text(Wrapped{});
  ASSERT_TRUE(wrapped) << wrapped.error();
  EXPECT_EQ(wrapped->find("[layout.gaps]\n"), std::string::npos);
  EXPECT_NE(wrapped->find("[layout.gaps.per_display]\n"), std::string::npos);
}

TEST(LayoutSettingsWrite, EveryFormReadsBackTheSameRecord) {
  const LayoutSettings s = sample();

  auto toml = serde::to_toml_text(s);
  ASSERT_TRUE(toml) << toml.error();
  EXPECT_NE(toml->find("[gaps.per_display.37D8832A-2D66-02CA-B9F7-8F30A301B230.outer]\ntop = 20.0\n"),
            std::string::npos)
      << *toml;
  EXPECT_NE(toml->find("[gaps.per_display.D2.inner]\n"), std::string::npos);
  EXPECT_EQ(toml->find("[gaps.per_display.D2.outer]"), std::string::npos);
  EXPECT_NE(toml->find("[scrolling.per_display.D3]\n"), std::string::npos);
  EXPECT_EQ(toml->find("stack_arrangement"), std::string::npos);
  auto from_toml = serde::from_toml_text<LayoutSettings>(*toml);
  ASSERT_TRUE(from_toml) << from_toml.error().text_with_key_path();
  EXPECT_EQ(*from_toml, s);

  auto value = serde::to_json_value(s, {.sorted_keys = true});
  ASSERT_TRUE(value) << value.error();
  auto from_value = serde::from_json_value<LayoutSettings>(*value, {.sorted_keys = true});
  ASSERT_TRUE(from_value) << from_value.error().text();
  EXPECT_EQ(*from_value, s);

  auto text = serde::to_json_text(s);
  ASSERT_TRUE(text) << text.error();
  auto from_text = serde::from_json_text<LayoutSettings>(*text);
  ASSERT_TRUE(from_text) << from_text.error().text();
  EXPECT_EQ(*from_text, s);

  auto ron = serde::to_ron_text(s);
  ASSERT_TRUE(ron) << ron.error();
  auto from_ron = serde::from_ron_text<LayoutSettings>(*ron);
  ASSERT_TRUE(from_ron) << from_ron.error().text();
  EXPECT_EQ(*from_ron, s);
}

TEST(LayoutSettingsWrite, JsonShapes) {
  auto text = serde::to_json_text(LayoutSettings{});
  ASSERT_TRUE(text) << text.error();
  // Declaration order, the embedded key first, unset values as null.
  EXPECT_TRUE(text->starts_with(
      R"({"window_insertion_point":null,"mode":"traditional","traditional":{"window_insertion_point":null,"equalize_nodes":true},"bsp":{"window_insertion_point":null,"single_window_aspect_ratio":null},)"))
      << *text;
  EXPECT_NE(text->find(
                R"("gaps":{"outer":{"top":0.0,"left":0.0,"bottom":0.0,"right":0.0},"inner":{"horizontal":0.0,"vertical":0.0},"per_display":{}})"),
            std::string::npos)
      << *text;
  EXPECT_NE(text->find(R"("scrolling":{"window_insertion_point":null,"animate":null,"column_width_ratio":0.7,)"),
            std::string::npos)
      << *text;
  EXPECT_NE(text->find(R"("master_arrangement":null,"stack_arrangement":null)"), std::string::npos);

  // The value keeps members by name; a gap that is not finite is null.
  LayoutSettings s;
  s.gaps.outer.top = std::numeric_limits<double>::quiet_NaN();
  s.gaps.per_display["D"] = {std::nullopt, InnerGaps{1, 2}};
  auto v = serde::to_json_value(s, {.sorted_keys = true});
  ASSERT_TRUE(v) << v.error();
  const json::Value* gaps = v->find("gaps");
  ASSERT_TRUE(gaps);
  EXPECT_EQ(json::write(*gaps),
            R"({"inner":{"horizontal":0.0,"vertical":0.0},"outer":{"bottom":0.0,"left":0.0,"right":0.0,"top":null},"per_display":{"D":{"inner":{"horizontal":1.0,"vertical":2.0},"outer":null}}})");
}

TEST(LayoutSettingsWrite, RonAndDebugText) {
  LayoutSettings s;
  s.stack.base.window_insertion_point = WindowInsertionPoint::end_of_tree;
  auto ron = serde::to_ron_text(s);
  ASSERT_TRUE(ron) << ron.error();
  EXPECT_TRUE(ron->starts_with(
      R"({"window_insertion_point":None,"mode":traditional,"traditional":{"window_insertion_point":None,"equalize_nodes":true},"bsp":{"window_insertion_point":None,"single_window_aspect_ratio":None},"stack":{"window_insertion_point":Some(end_of_tree),"stack_offset":40.0,"default_orientation":perpendicular},)"))
      << *ron;
  EXPECT_NE(ron->find(
                R"("gaps":(outer:(top:0.0,left:0.0,bottom:0.0,right:0.0),inner:(horizontal:0.0,vertical:0.0),per_display:{}))"),
            std::string::npos)
      << *ron;
  EXPECT_NE(ron->find(R"("gestures":(enabled:false,invert_horizontal:false,vertical_tolerance:0.4,fingers:3,)"),
            std::string::npos)
      << *ron;

  EXPECT_EQ(serde::to_debug_text(OuterGaps{1, 2, 3, 4}),
            "OuterGaps { top: 1.0, left: 2.0, bottom: 3.0, right: 4.0 }");
  EXPECT_NE(serde::to_debug_text(s).find("stack: StackSettings { base: BaseLayoutSettings { window_insertion_point: Some(EndOfTree) }, "),
            std::string::npos)
      << serde::to_debug_text(s);
}
}  // namespace config_layout_write_test
