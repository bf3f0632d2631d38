#include "quarn_protocol/config_command.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

using namespace quarn_protocol;
using quarn_protocol::testing::expect_round_trips;
using quarn_protocol::testing::from_json;
using quarn_protocol::testing::from_toml_text;
using C = ConfigCommand;
using M = MetricsCommand;

TEST(ConfigCommand, AcceptedForms) {
  struct Case {
    const char* json;
    C expected;
  } cases[] = {
      {R"({"set_animate": true})", C::SetAnimate{true}},
      {R"({"set_animation_duration": 0.25})", C::SetAnimationDuration{0.25}},
      {R"({"set_animation_duration": 1})", C::SetAnimationDuration{1.0}},
      {R"({"set_animation_fps": 60})", C::SetAnimationFps{60.0}},
      {R"({"set_animation_easing": "ease_in_out_cubic"})", C::SetAnimationEasing{AnimationEasing::ease_in_out_cubic}},
      {R"({"set_animation_easing": {"linear": null}})", C::SetAnimationEasing{AnimationEasing::linear}},
      {R"({"set_mouse_follows_focus": false})", C::SetMouseFollowsFocus{false}},
      {R"({"set_mouse_hides_on_focus": true})", C::SetMouseHidesOnFocus{true}},
      {R"({"set_focus_follows_mouse": true})", C::SetFocusFollowsMouse{true}},
      {R"({"set_stack_offset": 12.5})", C::SetStackOffset{12.5}},
      {R"({"set_outer_gaps": {"top": 8, "left": 8, "bottom": 8, "right": 8}})", C::SetOuterGaps{8, 8, 8, 8}},
      {R"({"set_outer_gaps": [1, 2, 3, 4]})", C::SetOuterGaps{1, 2, 3, 4}},
      {R"({"set_inner_gaps": {"horizontal": 6, "vertical": 4.5, "x": 0}})", C::SetInnerGaps{6, 4.5}},
      {R"({"set_workspace_names": ["Main", "Development"]})", C::SetWorkspaceNames{{"Main", "Development"}}},
      {R"({"set_workspace_names": []})", C::SetWorkspaceNames{}},
      {R"({"set": {"key": "settings.animate", "value": true}})", C::Set{"settings.animate", true}},
      {R"({"set": {"key": "settings.animate", "value": null}})", C::Set{"settings.animate", nullptr}},
      {R"({"set": ["a.b", {"x": [1, 2.5]}]})",
       C::Set{"a.b", velmora::json::Object{{"x", velmora::json::Array{1, 2.5}}}}},
      {R"("get_config")", C::GetConfig{}},
      {R"({"get_config": null})", C::GetConfig{}},
      {R"("save_config")", C::SaveConfig{}},
      {R"("reload_config")", C::ReloadConfig{}},
  };
  for (const auto& c : cases) EXPECT_EQ(from_json<C>(c.json), c.expected) << c.json;
}

TEST(ConfigCommand, RefusedFormsWithTheirTexts) {
  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"set_outer_gaps": {"top": 8, "left": 8, "bottom": 8}})", "missing field `right`"},
      {R"({"set_outer_gaps": {}})", "missing field `top`"},
      {R"({"set_outer_gaps": [8, 8, 8]})",
       "invalid length 3, expected struct variant ConfigCommand::SetOuterGaps with 4 elements"},
      {R"({"set_outer_gaps": [8, 8, 8, 8, 8]})", "invalid length 5, expected 4 elements in sequence"},
      {R"({"set_outer_gaps": 8})", "invalid type: integer `8`, expected struct variant"},
      {R"({"set_inner_gaps": {"vertical": 4}})", "missing field `horizontal`"},
      {R"({"set_inner_gaps": [4]})",
       "invalid length 1, expected struct variant ConfigCommand::SetInnerGaps with 2 elements"},
      {R"({"set_animation_fps": "60"})", "invalid type: string \"60\", expected f64"},
      {R"({"set_animate": 1})", "invalid type: integer `1`, expected a boolean"},
      {R"("set_animate")", "invalid type: unit variant, expected newtype variant"},
      {R"("set")", "invalid type: unit variant, expected struct variant"},
      {R"({"set": {"key": "settings.animate"}})", "missing field `value`"},
      {R"({"set": {"value": 1}})", "missing field `key`"},
      {R"({"set": {"key": 1, "value": 1}})", "invalid type: integer `1`, expected a string"},
      {R"({"set": []})", "invalid length 0, expected struct variant ConfigCommand::Set with 2 elements"},
      {R"({"set_animation_easing": "ease_in_out_back"})",
       "unknown variant `ease_in_out_back`, expected one of `ease_in_out`, `linear`, `ease_in_sine`, "
       "`ease_out_sine`, `ease_in_out_sine`, `ease_in_quad`, `ease_out_quad`, `ease_in_out_quad`, "
       "`ease_in_cubic`, `ease_out_cubic`, `ease_in_out_cubic`, `ease_in_quart`, `ease_out_quart`, "
       "`ease_in_out_quart`, `ease_in_quint`, `ease_out_quint`, `ease_in_out_quint`, `ease_in_expo`, "
       "`ease_out_expo`, `ease_in_out_expo`, `ease_in_circ`, `ease_out_circ`, `ease_in_out_circ`"},
      {R"({"set_workspace_names": "Main"})", "invalid type: string \"Main\", expected a sequence"},
      {R"({"set_workspace_names": ["Main", 2]})", "invalid type: integer `2`, expected a string"},
      {R"({"get_config": {}})", "invalid type: map, expected unit"},
      {R"("show_timing")",
       "unknown variant `show_timing`, expected one of `set_animate`, `set_animation_duration`, "
       "`set_animation_fps`, `set_animation_easing`, `set_mouse_follows_focus`, "
       "`set_mouse_hides_on_focus`, `set_focus_follows_mouse`, `set_stack_offset`, "
       "`set_outer_gaps`, `set_inner_gaps`, `set_workspace_names`, `set`, `get_config`, "
       "`save_config`, `reload_config`"},
  };
  for (const auto& c : cases) {
    auto r = from_json<C>(c.json);
    ASSERT_FALSE(r) << c.json;
    EXPECT_EQ(r.error(), c.error) << c.json;
  }
}

TEST(ConfigCommand, WrittenAsClientsSendIt) {
  EXPECT_EQ(to_json_text(C{C::SetOuterGaps{8, 8, 8, 8}}),
            R"({"set_outer_gaps":{"top":8.0,"left":8.0,"bottom":8.0,"right":8.0}})");
  EXPECT_EQ(to_json_text(C{C::Set{"settings.animate", true}}),
            R"({"set":{"key":"settings.animate","value":true}})");
  EXPECT_EQ(to_json_text(C{C::GetConfig{}}), R"("get_config")");
  EXPECT_EQ(debug_string(C{C::SetInnerGaps{6, 4}}), "SetInnerGaps { horizontal: 6.0, vertical: 4.0 }");
  EXPECT_EQ(debug_string(C{C::Set{"a", velmora::json::Object{{"x", velmora::json::Array{1, "y"}}, {"z", velmora::json::Object{}}}}}),
            R"(Set { key: "a", value: { x: [1, "y"], z: {} } })");
  const C all[] = {
      C::SetAnimate{true}, C::SetAnimationDuration{0.25}, C::SetAnimationFps{120},
      C::SetAnimationEasing{AnimationEasing::ease_out_expo}, C::SetMouseFollowsFocus{true},
      C::SetMouseHidesOnFocus{false}, C::SetFocusFollowsMouse{true}, C::SetStackOffset{30},
      C::SetOuterGaps{1, 2, 3, 4}, C::SetInnerGaps{5, 6}, C::SetWorkspaceNames{{"A", "B"}},
      C::Set{"settings.layout.gaps.outer.top", 12}, C::GetConfig{}, C::SaveConfig{}, C::ReloadConfig{},
  };
  static_assert(std::size(all) == std::variant_size_v<C::Value>);
  for (const auto& c : all) {
    auto text = to_json_text(c);
    ASSERT_TRUE(text);
    EXPECT_EQ(from_json_text<C>(*text), c) << *text;
  }
}

TEST(MetricsCommand, OneUnitVariant) {
  EXPECT_EQ(from_json<M>(R"("show_timing")"), M{});
  EXPECT_EQ(from_json<M>(R"({"show_timing": null})"), M{});
  EXPECT_EQ(from_toml_text<M>(R"("show_timing")"), M{});
  EXPECT_EQ(from_json<M>(R"({"show_timing": 1})").error(), "invalid type: integer `1`, expected unit");
  EXPECT_EQ(from_json<M>(R"("show_timings")").error(),
            "unknown variant `show_timings`, expected `show_timing`");
  EXPECT_EQ(to_json_text(M{}), R"("show_timing")");
  EXPECT_EQ(to_ron(M{}), "show_timing");
  EXPECT_EQ(to_toml(M{}), R"("show_timing")");
  EXPECT_EQ(debug_string(M{}), "ShowTiming");
  expect_round_trips(M{});
}

TEST(ConfigCommand, ReadFromTextFollowsTheTextReader) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"set_outer_gaps": 8})",
       "invalid type: integer `8`, expected struct variant ConfigCommand::SetOuterGaps at line 1 column 20"},
      {R"({"set_inner_gaps": "x"})",
       "invalid type: string \"x\", expected struct variant ConfigCommand::SetInnerGaps at line 1 column 22"},
      {R"({"set": true})", "invalid type: boolean `true`, expected struct variant ConfigCommand::Set at line 1 column 12"},
      {R"({"set_outer_gaps": [8, 8, 8]})",
       "invalid length 3, expected struct variant ConfigCommand::SetOuterGaps with 4 elements at line 1 column 28"},
      {R"({"set_outer_gaps": [8, 8, 8, 8, 8]})", "trailing characters at line 1 column 33"},
      {R"({"set": {"key": "a"}})", "missing field `value` at line 1 column 20"},
      {R"({"set": {"key": "a", "key": "b"}})", "duplicate field `key` at line 1 column 26"},
      {R"({"set_animate": 1})", "invalid type: integer `1`, expected a boolean at line 1 column 17"},
      {R"({"no_such": 1})", nullptr},
      {"5", "expected value at line 1 column 1"},
      {"{}", "expected value at line 1 column 2"},
      {R"({"get_config": null, "save_config": null})", "expected value at line 1 column 19"},
      {R"({"set_animation_easing": 3})", "expected value at line 1 column 26"},
  };
  for (const auto& c : cases) {
    auto r = from_json_text<C>(c.text);
    ASSERT_FALSE(r) << c.text;
    if (c.error) {
      EXPECT_EQ(r.error(), c.error) << c.text;
    }
  }
  EXPECT_EQ(from_json_text<C>(R"({"no_such": 1})").error().substr(0, 28), "unknown variant `no_such`, e");
  EXPECT_TRUE(from_json_text<C>(R"( {"set_animate": true} )"));
}
