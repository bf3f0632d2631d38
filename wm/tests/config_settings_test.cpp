#include <gtest/gtest.h>

#include <cmath>

#include "common/config_settings.hpp"
#include "velmora/toml.hpp"

namespace config_settings_test {
namespace {
using namespace quarn_wm::config;
using quarn_wm::sys::hotkey::Hotkey;
using quarn_wm::sys::hotkey::KeyCode;
using quarn_wm::sys::hotkey::Modifiers;
using quarn_wm::sys::hotkey::ModifiersOnly;
namespace json = velmora::json;
namespace serde = velmora::serde;

velmora::serde::Decoded<Settings> read_toml(std::string_view body) {
  auto tree = velmora::toml::parse(body);
  EXPECT_TRUE(tree) << body;
  if (!tree) {
    serde::Error e;
    e.message = "toml syntax";
    return std::unexpected(e);
  }
  return settings_from_toml_value(std::move(*tree));
}

TEST(ConfigSettings, EmptyTableTakesKeyDefaults) {
  auto s = read_toml("");
  ASSERT_TRUE(s) << s.error().text();
  EXPECT_EQ(*s, Settings{});
  EXPECT_TRUE(s->default_disable);
  EXPECT_EQ(s->animation_easing, AnimationEasing::EaseInOut);
  EXPECT_FALSE(s->horizontal_mouse_warp);
}

TEST(ConfigSettings, ValidValues) {
  struct Case {
    const char* toml;
    bool (*check)(const Settings&);
  };
  const Case cases[] = {
      {"animation_fps = 60", [](const Settings& s) { return s.animation_fps == 60.0; }},
      {"animation_easing = \"ease_in_out_circ\"",
       [](const Settings& s) { return s.animation_easing == AnimationEasing::EaseInOutCirc; }},
      {"animation_easing = { linear = {} }",
       [](const Settings& s) { return s.animation_easing == AnimationEasing::Linear; }},
      {"horizontal_mouse_warp = { bottom-to-top = {} }",
       [](const Settings& s) { return s.horizontal_mouse_warp == HorizontalMouseWarp::BottomToTop; }},
      {"horizontal_mouse_warp = \"top-to-bottom\"",
       [](const Settings& s) { return s.horizontal_mouse_warp == HorizontalMouseWarp::TopToBottom; }},
      {"window_snapping = true", [](const Settings& s) { return s == Settings{}; }},
      {"run_on_start = [\"a\", \"b c\"]", [](const Settings& s) { return s.run_on_start.size() == 2; }},
      {"focus_follows_mouse_disable_hotkey = \"Fn\"",
       [](const Settings& s) {
         return s.focus_follows_mouse_disable_hotkey->value == decltype(HotkeySpec::value){Hotkey{{}, KeyCode::Fn}};
       }},
      {"focus_follows_mouse_disable_hotkey = \"Alt + Shift\"",
       [](const Settings& s) {
         return s.focus_follows_mouse_disable_hotkey->value == decltype(HotkeySpec::value){ModifiersOnly{{0x33}}};
       }},
      {"focus_follows_mouse_disable_hotkey = \"MetaRight\"",
       [](const Settings& s) {
         return s.focus_follows_mouse_disable_hotkey->value == decltype(HotkeySpec::value){ModifiersOnly{{0x80}}};
       }},
      {"focus_follows_mouse_disable_hotkey = { key_code = \"MetaRight\", other = 1 }",
       [](const Settings& s) {
         return s.focus_follows_mouse_disable_hotkey->value ==
                decltype(HotkeySpec::value){Hotkey{{}, KeyCode::MetaRight}};
       }},
      {"focus_follows_mouse_disable_hotkey = { modifiers = 48 }",
       [](const Settings& s) {
         return s.focus_follows_mouse_disable_hotkey->value == decltype(HotkeySpec::value){ModifiersOnly{{48}}};
       }},
  };
  for (const auto& c : cases) {
    auto s = read_toml(c.toml);
    ASSERT_TRUE(s) << c.toml << ": " << s.error().text();
    EXPECT_TRUE(c.check(*s)) << c.toml;
  }
}

TEST(ConfigSettings, InvalidValuesAndTheirMessages) {
  const std::pair<const char*, const char*> cases[] = {
      {"animate = 1", "invalid type: integer `1`, expected a boolean"},
      {"zz_key = 1\nanimate = 1", "invalid type: integer `1`, expected a boolean"},
      {"animation_duration = \"x\"", "invalid type: string \"x\", expected f64"},
      {"window_snap = true",
       "unknown field `window_snap`, expected one of `animate`, `animation_duration`, `animation_fps`, "
       "`animation_easing`, `default_disable`, `mouse_follows_focus`, `mouse_hides_on_focus`, "
       "`focus_follows_mouse`, `horizontal_mouse_warp`, `focus_follows_mouse_disable_hotkey`, "
       "`auto_focus_blacklist`, `layout`, `ui`, `gestures`, `drag_drop`, `run_on_start`, `hot_reload`"},
      {"horizontal_mouse_warp = \"top_to_bottom\"",
       "unknown variant `top_to_bottom`, expected `top-to-bottom` or `bottom-to-top`"},
      {"animation_easing = \"ease-in\"",
       "unknown variant `ease-in`, expected one of `ease_in_out`, `linear`, `ease_in_sine`, `ease_out_sine`, "
       "`ease_in_out_sine`, `ease_in_quad`, `ease_out_quad`, `ease_in_out_quad`, `ease_in_cubic`, "
       "`ease_out_cubic`, `ease_in_out_cubic`, `ease_in_quart`, `ease_out_quart`, `ease_in_out_quart`, "
       "`ease_in_quint`, `ease_out_quint`, `ease_in_out_quint`, `ease_in_expo`, `ease_out_expo`, "
       "`ease_in_out_expo`, `ease_in_circ`, `ease_out_circ`, `ease_in_out_circ`"},
      {"animation_easing = {}", "wanted exactly 1 element, found 0 elements"},
      {"animation_easing = 3", "invalid type: unit variant, expected string only"},
      {"run_on_start = \"x\"", "invalid type: string \"x\", expected a sequence"},
      {"run_on_start = [1]", "invalid type: integer `1`, expected a string"},
      {"focus_follows_mouse_disable_hotkey = \"Alt + Foo\"", "Unrecognized key token: foo"},
      {"focus_follows_mouse_disable_hotkey = \"\"", "Unrecognized key token: <empty>"},
      {"focus_follows_mouse_disable_hotkey = \"Alt +\"", "Unrecognized key token: <empty>"},
      {"focus_follows_mouse_disable_hotkey = {}", "No key specified in hotkey map"},
      {"focus_follows_mouse_disable_hotkey = { modifiers = 0 }", "No key specified in hotkey map"},
      {"focus_follows_mouse_disable_hotkey = { modifiers = 256 }",
       "data did not match any variant of untagged enum HotkeyRepr"},
      {"focus_follows_mouse_disable_hotkey = { key_code = \"keya\" }",
       "data did not match any variant of untagged enum HotkeyRepr"},
      {"focus_follows_mouse_disable_hotkey = { Hotkey = { modifiers = 48, key_code = \"KeyH\" } }",
       "No key specified in hotkey map"},
      {"focus_follows_mouse_disable_hotkey = 5", "data did not match any variant of untagged enum HotkeyRepr"},
  };
  for (const auto& [toml, message] : cases) {
    auto s = read_toml(toml);
    ASSERT_FALSE(s) << toml;
    EXPECT_EQ(s.error().message, message) << toml;
  }
  // The array form: every member by position; one value too many is refused.
  Settings custom;
  custom.animate = true;
  custom.run_on_start = {"x"};
  json::Array by_position;
  const json::Value members = *serde::to_json_value(custom);
  for (const auto& m : members.as_object()) by_position.push_back(m.value);
  auto exact = serde::from_json_value<Settings>(json::Value(by_position));
  ASSERT_TRUE(exact) << exact.error().text();
  EXPECT_EQ(*exact, custom);
  by_position.push_back(json::Value(true));
  auto arr = serde::from_json_value<Settings>(json::Value(by_position));
  ASSERT_FALSE(arr);
  EXPECT_EQ(arr.error().message,
            "invalid length " + std::to_string(by_position.size()) + ", expected fewer elements in array");
}

TEST(ConfigSettings, WrittenForms) {
  Settings s;
  s.animation_fps = 60;
  s.horizontal_mouse_warp = HorizontalMouseWarp::BottomToTop;
  s.focus_follows_mouse_disable_hotkey = HotkeySpec{Hotkey{Modifiers{48}, KeyCode::KeyH}};
  s.run_on_start = {"echo hi"};

  const std::string json_text = *serde::to_json_text(s);
  for (const char* part : {
           R"({"animate":false,"animation_duration":0.3,"animation_fps":60.0,"animation_easing":"ease_in_out",)",
           R"("focus_follows_mouse":true,"horizontal_mouse_warp":"bottom-to-top",)",
           R"("focus_follows_mouse_disable_hotkey":{"Hotkey":{"modifiers":48,"key_code":"KeyH"}},)",
           R"("auto_focus_blacklist":[],"layout":{"window_insertion_point":null,"mode":"traditional",)",
           R"("workspace_switch_threshold":0.15}}},"ui":{"menu_bar":{"enabled":false,"show_empty":false,"mode":"all",)",
           R"("layout_folder":"~/.config/quarn/layouts"},"stack_line":{"enabled":false,"hover":"hover",)",
           R"("thickness":0.0,)",
           R"("selected_color":{"r":0.0,"g":0.0,"b":0.0,"a":1.0},)",
           R"("mission_control":{"enabled":false,"fade_enabled":false,"fade_duration_ms":0.0}},)",
           R"("fingers":3,)",
           R"("drag_drop":{"enabled":true,"modifier":"fn","action1":"move","action2":"none",)",
           R"("run_on_start":["echo hi"],"hot_reload":true})"})
    EXPECT_NE(json_text.find(part), std::string::npos) << part << "\n" << json_text;
  const std::string ron = *serde::to_ron_text(s);
  for (const char* part : {
           "(animate:false,animation_duration:0.3,animation_fps:60.0,animation_easing:ease_in_out,",
           "horizontal_mouse_warp:Some(r#bottom-to-top),",
           "focus_follows_mouse_disable_hotkey:Some(Hotkey((modifiers:(48),key_code:KeyH))),",
           "auto_focus_blacklist:[],layout:{\"window_insertion_point\":None,\"mode\":traditional,",
           "workspace_switch_threshold:0.15)}},ui:(menu_bar:(enabled:false,show_empty:false,mode:all,active_label:index,display_style:layout,"
           "layout_folder:\"~/.config/quarn/layouts\"),stack_line:(enabled:false,hover:hover,thickness:0.0,"
           "horiz_placement:top,vert_placement:left,",
           "selected_color:(r:0.0,g:0.0,b:0.0,a:1.0)",
           "haptic_pattern:level_change),drag_drop:(enabled:true,modifier:fn,",
           "run_on_start:[\"echo hi\"],hot_reload:true)"})
    EXPECT_NE(ron.find(part), std::string::npos) << part << "\n" << ron;
  Settings only_mods;
  only_mods.focus_follows_mouse_disable_hotkey = HotkeySpec{ModifiersOnly{Modifiers{240}}};
  EXPECT_NE(serde::to_ron_text(only_mods)->find("Some(ModifiersOnly(modifiers:(240)))"), std::string::npos);

  // Saving and the JSON value both read back to the same record.
  for (const Settings& x : {s, only_mods, Settings{}}) {
    auto toml = settings_to_toml(x);
    ASSERT_TRUE(toml) << toml.error();
    auto tree = velmora::toml::parse(*toml);
    ASSERT_TRUE(tree) << *toml;
    auto back = settings_from_toml_value(*tree->find("settings"));
    ASSERT_TRUE(back) << *toml << back.error().text();
    EXPECT_EQ(*back, x) << *toml;

    auto value = settings_to_json_value(x);
    ASSERT_TRUE(value);
    auto again = settings_from_json_value(*value);
    ASSERT_TRUE(again) << again.error().text();
    EXPECT_EQ(*again, x);
  }
  auto toml = *settings_to_toml(s);
  EXPECT_NE(toml.find("[settings.focus_follows_mouse_disable_hotkey]\nmodifiers = 48\nkey_code = \"KeyH\"\n"),
            std::string::npos)
      << toml;
  EXPECT_EQ(settings_to_toml(Settings{})->find("horizontal_mouse_warp"), std::string::npos);
}

TEST(ConfigSettings, SectionDefaults) {
  struct Case {
    const char* toml;
    bool (*check)(const Settings&);
  };
  const Case cases[] = {
      {"", [](const Settings& s) {
         return s.ui.stack_line.thickness == 0.0 && s.ui.stack_line.selected_color == Color{} &&
                s.ui.mission_control.fade_duration_ms == 0.0 && s.gestures.skip_empty &&
                s.drag_drop == DragDropSettings{};
       }},
      {"[gestures]", [](const Settings& s) { return !s.gestures.skip_empty; }},
      {"[ui.stack_line]", [](const Settings& s) {
         return s.ui.stack_line.thickness == 20.0 && s.ui.stack_line.spacing == 1.0 &&
                s.ui.stack_line.selected_color == Color{0, 0.5, 1, 1} &&
                s.ui.stack_line.unselected_color == Color{0.8, 0.8, 0.8, 1} &&
                s.ui.stack_line.border_color == Color{0.6, 0.6, 0.6, 1};
       }},
      {"[ui.menu_bar]", [](const Settings& s) {
         return s.ui.stack_line.thickness == 0.0 && s.ui.stack_line.spacing == 0.0 &&
                s.ui.stack_line.border_color == Color{0, 0, 0, 1};
       }},
      {"[ui.mission_control]", [](const Settings& s) { return s.ui.mission_control.fade_duration_ms == 180.0; }},
      {"[ui.stack_line]\nselected_color = { r = 1.0 }",
       [](const Settings& s) { return s.ui.stack_line.selected_color == Color{1, 0, 0, 1}; }},
      {"[ui.stack_line]\nselected_color = [0.2, 0.4]\nthickness = 20",
       [](const Settings& s) {
         return s.ui.stack_line.selected_color == Color{0.2, 0.4, 0, 1} && s.ui.stack_line.thickness == 20.0;
       }},
      {"[drag_drop]\nmodifier = \"command\"", [](const Settings& s) { return s.drag_drop.modifier == MouseModifier::Cmd; }},
      {"[drag_drop]\nmodifier = \"option\"", [](const Settings& s) { return s.drag_drop.modifier == MouseModifier::Alt; }},
      {"[drag_drop]\nmodifier = \"control\"", [](const Settings& s) { return s.drag_drop.modifier == MouseModifier::Ctrl; }},
      {"[gestures]\nfingers = 0\nhaptic_pattern = { generic = {} }",
       [](const Settings& s) { return s.gestures.fingers == 0 && s.gestures.haptic_pattern == HapticPattern::Generic; }},
  };
  for (const auto& c : cases) {
    auto s = read_toml(c.toml);
    ASSERT_TRUE(s) << c.toml << ": " << s.error().text();
    EXPECT_TRUE(c.check(*s)) << c.toml;
  }
  const std::pair<const char*, const char*> bad[] = {
      {"[ui.stack_line]\nselected_color = { r = 1.0, x = 2 }", "unknown field `x`, expected one of `r`, `g`, `b`, `a`"},
      {"[drag_drop]\nmodifier = \"Cmd\"",
       "unknown variant `Cmd`, expected one of `cmd`, `command`, `alt`, `option`, `shift`, `control`, `ctrl`, `fn`"},
      {"[gestures]\nfingers = 3.0", "invalid type: floating point `3.0`, expected usize"},
      {"[gestures]\nfingers = -1", "invalid value: integer `-1`, expected usize"},
      {"[ui]\nmenu_bar = 1", "invalid type: integer `1`, expected struct MenuBarSettings"},
  };
  for (const auto& [toml, message] : bad) {
    auto s = read_toml(toml);
    ASSERT_FALSE(s) << toml;
    EXPECT_EQ(s.error().message, message) << toml;
  }
  // The key path names the failing value from the settings table down.
  auto deep = read_toml("[gestures]\nfingers = true");
  EXPECT_EQ(deep.error().key_path, (std::vector<std::string>{"gestures", "fingers"}));

  Settings mods;
  mods.drag_drop.modifier = MouseModifier::Ctrl;
  EXPECT_NE(settings_to_toml(mods)->find("modifier = \"ctrl\""), std::string::npos);
}

TEST(ConfigSettings, JsonValueReading) {
  auto read = [](const char* text) { return settings_from_json_value(*json::parse(text)); };
  EXPECT_FALSE(read(R"({"horizontal_mouse_warp":null})")->horizontal_mouse_warp);
  EXPECT_EQ(read(R"({"horizontal_mouse_warp":{"bottom-to-top":null}})")->horizontal_mouse_warp,
            HorizontalMouseWarp::BottomToTop);
  EXPECT_EQ(read(R"({"animation_easing":{"linear":1}})").error().message,
            "invalid type: integer `1`, expected unit");
  EXPECT_EQ(read(R"({"animation_easing":{}})").error().message, "invalid value: map, expected map with a single key");
  EXPECT_EQ(read(R"({"focus_follows_mouse_disable_hotkey":{"modifiers":null,"key_code":{"KeyH":null}}})")
                ->focus_follows_mouse_disable_hotkey,
            (HotkeySpec{Hotkey{{}, KeyCode::KeyH}}));
  EXPECT_EQ(read(R"({"animate":null})").error().message, "invalid type: null, expected a boolean");
}

TEST(ConfigSettings, Validation) {
  Settings s;
  EXPECT_TRUE(s.validate().empty());
  s.animation_duration = 0;
  EXPECT_TRUE(s.validate().empty());
  s.animation_duration = -0.5;
  s.animation_fps = 0;
  EXPECT_EQ(s.validate(), (std::vector<std::string>{"animation_duration must be non-negative, got -0.5",
                                                     "animation_fps must be positive, got 0"}));
  s = Settings{};
  s.drag_drop.drop_zone_fraction = 0.1;
  EXPECT_TRUE(s.validate().empty());
  s.drag_drop.drop_zone_fraction = 0.45;
  EXPECT_TRUE(s.validate().empty());
  s.drag_drop.drop_zone_fraction = 0.05;
  s.gestures.swipe_vertical_tolerance = -0.1;
  EXPECT_EQ(s.validate(),
            (std::vector<std::string>{"drag_drop.drop_zone_fraction must be between 0.10 and 0.45, got 0.05",
                                      "gestures.swipe_vertical_tolerance must be non-negative, got -0.1"}));
  s = Settings{};
  s.drag_drop.drop_zone_fraction = 0.5;
  EXPECT_EQ(s.validate(),
            (std::vector<std::string>{"drag_drop.drop_zone_fraction must be between 0.10 and 0.45, got 0.5"}));
  s = Settings{};
  s.animation_fps = std::nan("");
  ASSERT_EQ(s.validate().size(), 1u);
  EXPECT_TRUE(s.validate()[0].starts_with("animation_fps must be positive, got "));
}

}  // namespace
}  // namespace config_settings_test
