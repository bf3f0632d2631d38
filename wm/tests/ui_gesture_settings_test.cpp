// The ui, gesture and drag-and-drop sections of [settings]: the forms and
// messages particular to them, through the settings readers and writers.
#include <gtest/gtest.h>

#include <cmath>

#include "common/config_settings.hpp"
#include "velmora/toml.hpp"

namespace ui_gesture_settings_test {
namespace {
using namespace quarn_wm::config;
namespace json = velmora::json;
namespace serde = velmora::serde;

serde::Decoded<Settings> read_toml(std::string_view body) {
  auto tree = velmora::toml::parse(body);
  EXPECT_TRUE(tree) << body;
  if (!tree) return std::unexpected(serde::Error{"toml syntax", {}, {}, {}});
  return settings_from_toml_value(std::move(*tree));
}

serde::Decoded<Settings> read_json(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return settings_from_json_value(*v);
}

constexpr const char* kMenuBarKeys =
    "one of `enabled`, `show_empty`, `mode`, `active_label`, `display_style`, `layout_folder`";

TEST(UiGestureSettings, TomlValuesAndMessages) {
  struct Case {
    const char* toml;
    bool (*check)(const Settings&);
  };
  const Case good[] = {
      {"[ui.menu_bar]\nmode = \"active\"", [](const Settings& s) { return s.ui.menu_bar.mode == MenuBarDisplayMode::Active; }},
      {"[ui.menu_bar]\nmode = { active = [] }", [](const Settings& s) { return s.ui.menu_bar.mode == MenuBarDisplayMode::Active; }},
      {"[ui.menu_bar]\nlayout_folder = \"\"", [](const Settings& s) { return s.ui.menu_bar.layout_folder.empty(); }},
      {"[ui.menu_bar]\nlayout_folder = \"~/x\"", [](const Settings& s) { return s.ui.menu_bar.layout_folder == "~/x"; }},
      {"[ui]\nmenu_bar = [true]",
       [](const Settings& s) {
         MenuBarSettings expected;
         expected.enabled = true;
         return s.ui.menu_bar == expected;
       }},
      {"[ui]\nmenu_bar = [false, true, \"active\", \"name\", \"label\", \"/l\"]",
       [](const Settings& s) {
         const auto& m = s.ui.menu_bar;
         return m.show_empty && m.mode == MenuBarDisplayMode::Active && m.active_label == ActiveWorkspaceLabel::Name &&
                m.display_style == WorkspaceDisplayStyle::Label && m.layout_folder == "/l";
       }},
      {"ui = [[true]]",
       [](const Settings& s) { return s.ui.menu_bar.enabled && s.ui.stack_line == StackLineSettings::record_default(); }},
      {"[ui.stack_line]\nhover = { click = {} }", [](const Settings& s) { return s.ui.stack_line.hover == StackLineHoverMode::Click; }},
      {"[ui]\nstack_line = [true, \"click\"]",
       [](const Settings& s) {
         return s.ui.stack_line.enabled && s.ui.stack_line.hover == StackLineHoverMode::Click &&
                s.ui.stack_line.thickness == 20.0;
       }},
      {"[ui.mission_control]\nfade_duration_ms = 250", [](const Settings& s) { return s.ui.mission_control.fade_duration_ms == 250.0; }},
      {"[drag_drop]\naction2 = { move = {} }", [](const Settings& s) { return s.drag_drop.action2 == MouseAction::Move; }},
      {"[gestures]\nswipe_vertical_tolerance = 1", [](const Settings& s) { return s.gestures.swipe_vertical_tolerance == 1.0; }},
      {"gestures = [true]", [](const Settings& s) { return s.gestures.enabled && !s.gestures.skip_empty; }},
  };
  for (const auto& c : good) {
    auto s = read_toml(c.toml);
    ASSERT_TRUE(s) << c.toml << ": " << s.error().text();
    EXPECT_TRUE(c.check(*s)) << c.toml;
  }
  const std::pair<const char*, std::string> bad[] = {
      {"[ui.menu_bar]\nmode = \"Active\"", "unknown variant `Active`, expected `all` or `active`"},
      {"[ui.menu_bar]\nmode = 1", "invalid type: unit variant, expected string only"},
      {"[ui.menu_bar]\nmode = {}", "wanted exactly 1 element, found 0 elements"},
      {"[ui.menu_bar]\nactive_label = \"label\"", "unknown variant `label`, expected `index` or `name`"},
      {"[ui.menu_bar]\ndisplay_style = \"name\"", "unknown variant `name`, expected `layout` or `label`"},
      {"[ui.menu_bar]\nenabled = \"true\"", "invalid type: string \"true\", expected a boolean"},
      {"[ui.menu_bar]\nlayout_folder = 5", "invalid type: integer `5`, expected path string"},
      {"[ui.menu_bar]\nhover = \"click\"", std::string("unknown field `hover`, expected ") + kMenuBarKeys},
      {"[ui]\nhover = \"click\"", "unknown field `hover`, expected one of `menu_bar`, `stack_line`, `mission_control`"},
      {"[ui]\nmenu_bar = [false, false, \"all\", \"index\", \"layout\", \"/l\", 1]",
       "invalid length 7, expected fewer elements in array"},
      {"[ui]\nmenu_bar = \"x\"", "invalid type: string \"x\", expected struct MenuBarSettings"},
      {"ui = \"x\"", "invalid type: string \"x\", expected struct UiSettings"},
      {"[ui.stack_line]\nhover = \"Hover\"", "unknown variant `Hover`, expected `click` or `hover`"},
      {"[ui.stack_line]\nplacement = \"top\"",
       "unknown field `placement`, expected one of `enabled`, `hover`, `thickness`, `horiz_placement`, "
       "`vert_placement`, `spacing`, `selected_color`, `unselected_color`, `border_color`"},
      {"[ui.stack_line]\nhoriz_placement = \"left\"", "unknown variant `left`, expected `top` or `bottom`"},
      {"[ui.stack_line]\nvert_placement = \"top\"", "unknown variant `top`, expected `left` or `right`"},
      {"[ui.stack_line]\nborder_color = \"#ffffff\"", "invalid type: string \"#ffffff\", expected struct Color"},
      {"[ui.stack_line]\nthickness = true", "invalid type: boolean `true`, expected f64"},
      {"[ui]\nstack_line = [true, \"click\", 1, \"top\", \"left\", 1, [], [], [], 0]",
       "invalid length 10, expected fewer elements in array"},
      {"[ui]\nmission_control = 1", "invalid type: integer `1`, expected struct MissionControlSettings"},
      {"[ui.mission_control]\nfade = true", "unknown field `fade`, expected one of `enabled`, `fade_enabled`, `fade_duration_ms`"},
      {"[drag_drop]\nmodifier = \"Option\"",
       "unknown variant `Option`, expected one of `cmd`, `command`, `alt`, `option`, `shift`, `control`, `ctrl`, `fn`"},
      {"[drag_drop]\naction1 = \"drag\"", "unknown variant `drag`, expected `none` or `move`"},
      {"[drag_drop]\ndrop_action = \"insert\"", "unknown variant `insert`, expected `swap` or `stack`"},
      {"[drag_drop]\naction2 = {}", "wanted exactly 1 element, found 0 elements"},
      {"[drag_drop]\nzone = 1",
       "unknown field `zone`, expected one of `enabled`, `modifier`, `action1`, `action2`, `drop_action`, "
       "`drop_zone_fraction`, `preview`"},
      {"drag_drop = 1", "invalid type: integer `1`, expected struct DragDropSettings"},
      {"[gestures]\nhaptic_pattern = \"buzz\"", "unknown variant `buzz`, expected one of `generic`, `alignment`, `level_change`"},
      {"[gestures]\nswipe = true",
       "unknown field `swipe`, expected one of `enabled`, `consume_dock_swipe`, `invert_horizontal_swipe`, "
       "`swipe_vertical_tolerance`, `skip_empty`, `fingers`, `distance_pct`, `haptics_enabled`, `haptic_pattern`"},
      {"gestures = [true, true, true, 0.4, true, 3, 0.08, true, \"generic\", 1]",
       "invalid length 10, expected fewer elements in array"},
      {"gestures = \"on\"", "invalid type: string \"on\", expected struct GestureSettings"},
  };
  for (const auto& [toml, message] : bad) {
    auto s = read_toml(toml);
    ASSERT_FALSE(s) << toml;
    EXPECT_EQ(s.error().message, message) << toml;
  }
  auto deep = read_toml("[ui.menu_bar]\nmode = \"x\"");
  EXPECT_EQ(deep.error().key_path, (std::vector<std::string>{"ui", "menu_bar", "mode"}));
}

TEST(UiGestureSettings, JsonValueForms) {
  EXPECT_EQ(read_json(R"({"ui":{"menu_bar":{"mode":{"active":null}}}})")->ui.menu_bar.mode, MenuBarDisplayMode::Active);
  EXPECT_EQ(read_json(R"({"ui":{"menu_bar":{"display_style":{"label":null}}}})")->ui.menu_bar.display_style,
            WorkspaceDisplayStyle::Label);
  EXPECT_EQ(read_json(R"({"drag_drop":{"action2":{"move":null}}})")->drag_drop.action2, MouseAction::Move);
  const std::pair<const char*, const char*> bad[] = {
      {R"({"ui":{"menu_bar":{"mode":"label"}}})", "unknown variant `label`, expected `all` or `active`"},
      {R"({"ui":{"menu_bar":{"display_style":{"label":1}}}})", "invalid type: integer `1`, expected unit"},
      {R"({"ui":{"menu_bar":{"enabled":1}}})", "invalid type: integer `1`, expected a boolean"},
      {R"({"ui":{"menu_bar":{"bogus":true}}})", "unknown field `bogus`, expected one of `enabled`, `show_empty`, "
                                                 "`mode`, `active_label`, `display_style`, `layout_folder`"},
      {R"({"drag_drop":{"action2":{"move":1}}})", "invalid type: integer `1`, expected unit"},
      {R"({"ui":{"stack_line":{"selected_color":{"r":null}}}})", "invalid type: null, expected f64"},
  };
  for (const auto& [text, message] : bad) {
    auto s = read_json(text);
    ASSERT_FALSE(s) << text;
    EXPECT_EQ(s.error().message, message) << text;
  }

  // The value the configuration actor edits: members by name, colours as objects.
  Settings s;
  s.ui.stack_line = StackLineSettings{};
  s.ui.stack_line.border_color.g = std::nan("");
  const json::Value v = *settings_to_json_value(s);
  EXPECT_EQ(json::write(*v.find("ui")->find("stack_line")),
            R"({"border_color":{"a":1.0,"b":0.6,"g":null,"r":0.6},"enabled":false,"horiz_placement":"top",)"
            R"("hover":"hover","selected_color":{"a":1.0,"b":1.0,"g":0.5,"r":0.0},"spacing":1.0,"thickness":20.0,)"
            R"("unselected_color":{"a":1.0,"b":0.8,"g":0.8,"r":0.8},"vert_placement":"left"})");
  // A colour component that is not finite has no JSON number and does not read back.
  EXPECT_FALSE(settings_from_json_value(v));

  Settings bad_path;
  bad_path.ui.menu_bar.layout_folder = std::string("/tmp/\xff");
  EXPECT_EQ(settings_to_json_value(bad_path).error(), "path contains invalid UTF-8 characters");
  EXPECT_EQ(serde::to_json_text(bad_path).error(), "path contains invalid UTF-8 characters");
}

TEST(UiGestureSettings, WrittenForms) {
  EXPECT_EQ(*serde::to_ron_text(StackLineSettings{}),
            "(enabled:false,hover:hover,thickness:20.0,horiz_placement:top,vert_placement:left,spacing:1.0,"
            "selected_color:(r:0.0,g:0.5,b:1.0,a:1.0),unselected_color:(r:0.8,g:0.8,b:0.8,a:1.0),"
            "border_color:(r:0.6,g:0.6,b:0.6,a:1.0))");
  EXPECT_EQ(*serde::to_ron_text(MissionControlSettings{}), "(enabled:false,fade_enabled:false,fade_duration_ms:180.0)");
  EXPECT_EQ(*serde::to_ron_text(GestureSettings::record_default()),
            "(enabled:false,consume_dock_swipe:true,invert_horizontal_swipe:false,swipe_vertical_tolerance:0.4,"
            "skip_empty:true,fingers:3,distance_pct:0.08,haptics_enabled:true,haptic_pattern:level_change)");
  EXPECT_EQ(*serde::to_ron_text(DragDropSettings{}),
            "(enabled:true,modifier:fn,action1:move,action2:none,drop_action:swap,drop_zone_fraction:0.25,preview:true)");
  EXPECT_EQ(serde::to_debug_text(StackLineHoverMode::Click), "Click");

  Settings s;
  s.ui.stack_line = StackLineSettings{};
  s.ui.mission_control.fade_enabled = true;
  s.drag_drop.modifier = MouseModifier::Alt;
  const std::string toml = *settings_to_toml(s);
  for (const char* part :
       {"[settings.ui.menu_bar]\nenabled = false\nshow_empty = false\nmode = \"all\"\nactive_label = \"index\"\n"
        "display_style = \"layout\"\nlayout_folder = \"~/.config/quarn/layouts\"\n",
        "[settings.ui.stack_line]\nenabled = false\nhover = \"hover\"\nthickness = 20.0\nhoriz_placement = \"top\"\n"
        "vert_placement = \"left\"\nspacing = 1.0\n\n[settings.ui.stack_line.selected_color]\nr = 0.0\ng = 0.5\n",
        "[settings.ui.stack_line.border_color]\nr = 0.6\ng = 0.6\nb = 0.6\na = 1.0\n",
        "[settings.ui.mission_control]\nenabled = false\nfade_enabled = true\nfade_duration_ms = 0.0\n",
        "[settings.gestures]\nenabled = false\nconsume_dock_swipe = true\n",
        "haptic_pattern = \"level_change\"\n", "[settings.drag_drop]\nenabled = true\nmodifier = \"alt\"\n"})
    EXPECT_NE(toml.find(part), std::string::npos) << part << "\n" << toml;
  const std::string text = *serde::to_json_text(s);
  EXPECT_NE(text.find(R"("menu_bar":{"enabled":false,"show_empty":false,"mode":"all","active_label":"index",)"
                      R"("display_style":"layout","layout_folder":"~/.config/quarn/layouts"})"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace ui_gesture_settings_test
