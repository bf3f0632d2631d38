#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <mutex>

#include "actor/config_actor.hpp"
#include "common/default_config.hpp"
#include "quarn_protocol/codec.hpp"
#include "sys/hotkey_text.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace config_actor_test {
namespace {
using namespace quarn_wm::actor::config;
using velmora::testing::TempDir;
namespace json = velmora::json;
using C = ConfigCommand;

Config base() { return *Config::parse("[settings]\n[keys]\n\"Alt + H\" = { move_focus = \"left\" }\n"); }

struct Fixture {
  TempDir dir;
  std::vector<Config> sent;
  ConfigActor actor{base(), [this](Config c) {
                      sent.push_back(std::move(c));
                      return true;
                    },
                    dir / "config.toml"};
};

TEST(ConfigActor, SettersAndTheirChecks) {
  struct Case {
    C command;
    const char* error;  // none: accepted
  };
  const Case cases[] = {
      {C::SetAnimate{true}, nullptr},
      {C::SetAnimationDuration{5}, nullptr},
      {C::SetAnimationDuration{0}, nullptr},
      {C::SetAnimationDuration{5.01}, "Invalid animation_duration value: 5.01. Must be between 0 and 5"},
      {C::SetAnimationFps{std::nan("")}, "Invalid animation_fps value: NaN. Must be between 0 and 240"},
      {C::SetAnimationFps{0}, "animation_fps must be positive, got 0"},
      {C::SetStackOffset{-1}, "Invalid stack_offset value: -1. Must be between 0 and 200"},
      {C::SetOuterGaps{1, 2, -3, 4}, "Invalid outer gap values. All values must be >= 0.0"},
      {C::SetOuterGaps{1, std::nan(""), 3, 4}, "Invalid outer gap values. All values must be >= 0.0"},
      {C::SetInnerGaps{-1, 0}, "Invalid inner gap values. All values must be >= 0.0"},
      {C::SetWorkspaceNames{{"a", "b", "c", "d", "e"}}, "More workspace names provided than default_workspace_count"},
      {C::SetWorkspaceNames{std::vector<std::string>(129, "x")}, "Too many workspace names provided. Maximum is 128"},
      {C::Set{"settings.animate.x", true}, "Invalid config path: settings.animate.x"},
      {C::Set{"keys.0", true}, "Invalid config path: keys.0"},
      {C::Set{"settings.animation_fps", "fast"},
       "Failed to deserialize config after setting 'settings.animation_fps': invalid type: string \"fast\", "
       "expected f64"},
      {C::Set{"settings.animation_fps", 1000}, nullptr},
      {C::Set{"settings.nothing.here", 1}, "Failed to deserialize config after setting 'settings.nothing.here': "
                                           "unknown field `nothing`, expected one of `animate`, `animation_duration`, "
                                           "`animation_fps`, `animation_easing`, `default_disable`, `mouse_follows_focus`, "
                                           "`mouse_hides_on_focus`, `focus_follows_mouse`, `horizontal_mouse_warp`, "
                                           "`focus_follows_mouse_disable_hotkey`, `auto_focus_blacklist`, `layout`, `ui`, "
                                           "`gestures`, `drag_drop`, `run_on_start`, `hot_reload`"},
      // A path that names no setting is refused, with the nearest name where one is near.
      {C::Set{"ignored", 1}, "Invalid config path: ignored: unknown field `ignored`, expected one of "
                             "`binding_mode_specs`, `keys`, `settings`, `virtual_workspaces`"},
      {C::Set{"settigns.animate", true}, "Invalid config path: settigns.animate: unknown field `settigns`, expected "
                                         "one of `binding_mode_specs`, `keys`, `settings`, `virtual_workspaces`\n"
                                         "Did you mean `settings`?"},
      {C::Set{"settings.layout.gaps.outer.topp", 1}, "Failed to deserialize config after setting "
                                                     "'settings.layout.gaps.outer.topp': unknown field `topp`, "
                                                     "expected one of `top`, `left`, `bottom`, `right`\n"
                                                     "Did you mean `top`?"},
      // A map takes new keys.
      {C::Set{"settings.layout.gaps.per_display.DISPLAY-1", json::Object{}}, nullptr},
      {C::ReloadConfig{}, "Failed to reload config: Config file not found"},
  };
  for (const auto& [command, error] : cases) {
    Fixture f;
    const Config before = f.actor.config();
    auto reply = f.actor.apply_command(command);
    const std::string what = quarn_protocol::debug_string(command);
    if (!error) {
      EXPECT_TRUE(reply) << what << ": " << reply.error();
      EXPECT_EQ(f.sent.size(), 1u) << what;
      continue;
    }
    ASSERT_FALSE(reply) << what;
    EXPECT_EQ(reply.error(), error) << what;
    EXPECT_TRUE(f.sent.empty()) << what;
    EXPECT_EQ(f.actor.config(), before) << what;
  }
}

TEST(ConfigActor, ChangesReachTheCopyOnlyWhenAccepted) {
  Fixture f;
  ASSERT_TRUE(f.actor.apply_command(C::SetOuterGaps{1, 2, 3, 4}));
  ASSERT_TRUE(f.actor.apply_command(C::SetAnimationEasing{quarn_protocol::AnimationEasing{}}));
  ASSERT_TRUE(f.actor.apply_command(C::Set{"settings.layout.gaps.inner", json::Object{{"horizontal", 5}, {"vertical", 6}}}));
  ASSERT_EQ(f.sent.size(), 3u);
  EXPECT_EQ(f.sent[0].settings.layout.gaps.outer, (quarn_wm::OuterGaps{1, 2, 3, 4}));
  EXPECT_EQ(f.actor.config().settings.layout.gaps.inner, (quarn_wm::InnerGaps{5, 6}));
  EXPECT_EQ(f.sent.back(), f.actor.config());
  // Several validation problems come back joined.
  auto two = f.actor.apply_command(C::Set{"settings", json::Object{{"animation_fps", 0}, {"animation_duration", -1}}});
  ASSERT_FALSE(two);
  EXPECT_EQ(two.error(), "animation_duration must be non-negative, got -1; animation_fps must be positive, got 0");
  EXPECT_EQ(f.sent.size(), 3u);
}

// What the file may hold and the JSON value cannot (nan and the infinities
// become null there) survives every later change by key path.
TEST(ConfigActor, NonFiniteNumbersSurviveAChangeByKeyPath) {
  struct Case {
    const char* toml;
    bool (*kept)(const Config&);
  };
  const Case cases[] = {
      {"[settings]\nanimation_duration = nan\n[keys]\n",
       [](const Config& c) { return std::isnan(c.settings.animation_duration); }},
      {"[settings]\n[settings.layout.gaps.outer]\ntop = inf\n[keys]\n",
       [](const Config& c) { return std::isinf(c.settings.layout.gaps.outer.top); }},
      {"[settings]\n[settings.layout.gaps.per_display.D1.inner]\nhorizontal = 1\nvertical = nan\n[keys]\n",
       [](const Config& c) { return std::isnan(c.settings.layout.gaps.per_display.at("D1").inner->vertical); }},
  };
  for (const Case& c : cases) {
    auto config = Config::parse(c.toml);
    ASSERT_TRUE(config) << c.toml << config.error();
    TempDir dir;
    ConfigActor actor{*config, [](Config) { return true; }, dir / "config.toml"};
    for (const char* key : {"settings.animate", "settings.mouse_follows_focus"}) {
      auto reply = actor.apply_command(C::Set{key, true});
      ASSERT_TRUE(reply) << c.toml << key << ": " << reply.error();
    }
    EXPECT_TRUE(actor.config().settings.animate) << c.toml;
    EXPECT_TRUE(c.kept(actor.config())) << c.toml;
  }
}

TEST(ConfigActor, GetSaveAndReload) {
  Fixture f;
  EXPECT_TRUE(f.actor.apply_command(C::GetConfig{}));
  ASSERT_TRUE(f.actor.apply_command(C::SaveConfig{}));
  EXPECT_TRUE(f.sent.empty());
  std::ifstream saved(f.dir / "config.toml");
  std::string text((std::istreambuf_iterator<char>(saved)), {});
  EXPECT_EQ(text, *f.actor.config().to_toml_text());

  {
    std::ofstream out(f.dir / "config.toml", std::ios::trunc);
    out << "[settings]\nanimate = true\n[keys]\n";
  }
  ASSERT_TRUE(f.actor.apply_command(C::ReloadConfig{}));
  EXPECT_TRUE(f.actor.config().settings.animate);
  EXPECT_TRUE(f.actor.config().keys.empty());
  ASSERT_EQ(f.sent.size(), 1u);
  {
    std::ofstream out(f.dir / "config.toml", std::ios::trunc);
    out << "[settings]\nanimation_fps = -1\n[keys]\n";
  }
  // Read but refused by the checks: nothing changes.
  auto refused = f.actor.apply_command(C::ReloadConfig{});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "animation_fps must be positive, got -1");
  {
    std::ofstream out(f.dir / "config.toml", std::ios::trunc);
    out << "[settings]\n";
  }
  EXPECT_EQ(f.actor.apply_command(C::ReloadConfig{}).error(), "Failed to reload config: missing field `keys`");
  EXPECT_EQ(f.sent.size(), 1u);

  // A save that cannot be written is answered as a failure.
  ConfigActor nowhere(base(), nullptr, f.dir.path());
  auto failed = nowhere.apply_command(C::SaveConfig{});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().rfind("Failed to save config: ", 0), 0u) << failed.error();
}

// Bindings set by key path, through either view of them: the other view, the
// hotkeys' list, follows, and a save reads back with the same bindings.
TEST(ConfigActor, BindingsSetByKeyPathKeepBothViewsAndSurviveASave) {
  using quarn_wm::sys::hotkey::parse_mods_and_optional_key;
  const auto key_set = [](const Config& c) {
    std::vector<std::string> out;
    for (const auto& [hotkey, command] : c.keys) out.push_back(hotkey.display() + " -> " + quarn_protocol::debug_string(command));
    std::sort(out.begin(), out.end());
    return out;
  };
  const auto mode_set = [](const Config& c) {
    std::vector<std::string> out;
    for (const auto& [text, command] : c.binding_mode_specs.at(0).second) {
      auto parsed = parse_mods_and_optional_key(text);
      out.push_back((parsed ? quarn_wm::config::Hotkey{parsed->modifiers, *parsed->key}.display() : text) + " -> " +
                    quarn_protocol::debug_string(command));
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  const json::Value b_to_stack = json::Array{"Alt + B", json::Object{{"set_workspace_layout", json::Object{{"mode", "stack"}}}}};
  const json::Value z_toggles = json::Array{"Alt + Shift + Z", "toggle_space_activated"};
  struct Case {
    const char* name;
    C command;
    std::vector<std::string> bindings;
  };
  const Case cases[] = {
      {"the default mode", C::Set{"binding_mode_specs", json::Array{json::Array{"default", json::Array{b_to_stack, z_toggles}}}},
       {"Alt + B", "Alt + Shift + Z"}},
      {"the parsed keys",
       C::Set{"keys", json::Array{json::Array{json::Object{{"key_code", "KeyN"}, {"modifiers", 48}}, "toggle_stack"}}},
       {"Alt + N"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    ASSERT_TRUE(f.actor.apply_command(c.command));
    std::vector<std::string> want = c.bindings;
    std::sort(want.begin(), want.end());
    const std::vector<std::string> keys = key_set(f.actor.config());
    std::vector<std::string> hotkeys;
    for (const std::string& k : keys) hotkeys.push_back(k.substr(0, k.find(" -> ")));
    EXPECT_EQ(hotkeys, want);
    EXPECT_EQ(mode_set(f.actor.config()), keys);
    ASSERT_EQ(f.sent.size(), 1u);
    EXPECT_EQ(mode_set(f.sent[0]), keys);  // what the hotkeys run
    ASSERT_TRUE(f.actor.apply_command(C::SaveConfig{}));
    auto again = Config::read(f.dir / "config.toml");
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(key_set(*again), keys);
  }
  // A default mode whose text names no hotkey is refused; nothing changes.
  Fixture f;
  auto refused = f.actor.apply_command(
      C::Set{"binding_mode_specs", json::Array{json::Array{"default", json::Array{json::Array{"Alt + Nope", "debug"}}}}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "Failed to deserialize config after setting 'binding_mode_specs': Could not parse hotkey `Alt + Nope` in "
            "binding mode `default`");
  EXPECT_EQ(key_set(f.actor.config()), key_set(base()));
}

TEST(ConfigActor, ThreadAnswersInArrivalOrder) {
  std::vector<Config> sent;
  std::mutex m;
  auto tx = ConfigActor::spawn_with_path(base(),
                                         [&](Config c) {
                                           std::lock_guard lock(m);
                                           sent.push_back(std::move(c));
                                           return true;
                                         },
                                         "/nonexistent/config.toml");
  EXPECT_TRUE(apply(tx, C::SetAnimate{true}));
  auto now = query_config(tx);
  ASSERT_TRUE(now);
  EXPECT_TRUE(now->settings.animate);
  EXPECT_EQ(apply(tx, C::ReloadConfig{}).error(), "Failed to reload config: Config file not found");
  {
    std::lock_guard lock(m);
    EXPECT_EQ(sent.size(), 1u);
  }

  // An actor that has gone.
  auto [closed_tx, closed_rx] = velmora::channel<Event>();
  { auto drop = std::move(closed_rx); }
  EXPECT_EQ(apply(closed_tx, C::GetConfig{}).error(), kActorUnavailable);
  EXPECT_FALSE(query_config(closed_tx));
}

namespace safe_values {

using quarn_wm::config::default_config;
using quarn_wm::config::keep_safe_values;

// One verdict on a number wherever it comes from: a change at run time that
// validation refuses is refused, and the same number read at the start is
// put back to the default the refused change keeps, with the line that says
// so. Numbers that pass either way are kept either way.
TEST(ConfigSafeValues, ARefusedChangeAndTheStartKeepTheSameValue) {
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    void (*change)(Config&);
    const char* key;  // the same change at run time; none: the JSON value has no form for it
    json::Value value;
    const char* line;  // the validation's line; none: the number passes
  };
  const Case cases[] = {
      {"min above max", [](Config& c) { c.settings.layout.scrolling.min_column_width_ratio = 0.8;
                                        c.settings.layout.scrolling.max_column_width_ratio = 0.6; },
       "settings.layout.scrolling", json::Object{{"min_column_width_ratio", 0.8}, {"max_column_width_ratio", 0.6}},
       "layout.scrolling.min_column_width_ratio (0.8) must be <= max_column_width_ratio (0.6)"},
      {"nan minimum", [](Config& c) { c.settings.layout.scrolling.min_column_width_ratio = kNan; }, nullptr, nullptr,
       "layout.scrolling.min_column_width_ratio must be between 0.0 and 1.0, got NaN"},
      {"column ratio above 1", [](Config& c) { c.settings.layout.scrolling.column_width_ratio = 1.5; },
       "settings.layout.scrolling.column_width_ratio", 1.5,
       "layout.scrolling.column_width_ratio must be between 0.0 and 1.0, got 1.5"},
      {"a display's maximum under the minimum",
       [](Config& c) { c.settings.layout.scrolling.per_display["D1"].max_column_width_ratio = 0.2; },
       "settings.layout.scrolling.per_display", json::Object{{"D1", json::Object{{"max_column_width_ratio", 0.2}}}},
       "layout.scrolling.per_display[D1].min_column_width_ratio (0.3) must be <= max_column_width_ratio (0.2)"},
      {"ratios at the ends of their range", [](Config& c) { c.settings.layout.scrolling.min_column_width_ratio = 0;
                                                            c.settings.layout.scrolling.max_column_width_ratio = 1; },
       "settings.layout.scrolling", json::Object{{"min_column_width_ratio", 0}, {"max_column_width_ratio", 1}}, nullptr},
      {"fps 0", [](Config& c) { c.settings.animation_fps = 0; }, "settings.animation_fps", 0,
       "animation_fps must be positive, got 0"},
      {"fps nan", [](Config& c) { c.settings.animation_fps = kNan; }, nullptr, nullptr,
       "animation_fps must be positive, got NaN"},
      {"negative duration", [](Config& c) { c.settings.animation_duration = -1; }, "settings.animation_duration", -1,
       "animation_duration must be non-negative, got -1"},
      {"negative outer gap", [](Config& c) { c.settings.layout.gaps.outer.top = -3; },
       "settings.layout.gaps.outer.top", -3, "outer.top gap must be non-negative, got -3"},
      {"negative inner gap", [](Config& c) { c.settings.layout.gaps.inner.vertical = -1; },
       "settings.layout.gaps.inner.vertical", -1, "inner.vertical gap must be non-negative, got -1"},
      {"a display's negative gap",
       [](Config& c) { c.settings.layout.gaps.per_display["D2"].outer = quarn_wm::OuterGaps{0, -2, 0, 0}; },
       "settings.layout.gaps.per_display", json::Object{{"D2", json::Object{{"outer", json::Object{{"left", -2}}}}}},
       "per_display[D2] outer.left gap must be non-negative, got -2"},
      {"huge gap", [](Config& c) { c.settings.layout.gaps.outer.left = 1e300; }, "settings.layout.gaps.outer.left",
       1e300, nullptr},
      {"master ratio above its range", [](Config& c) { c.settings.layout.master_stack.master_ratio = 0.99; },
       "settings.layout.master_stack.master_ratio", 0.99,
       "master_stack.master_ratio must be between 0.05 and 0.95, got 0.99"},
      {"no master", [](Config& c) { c.settings.layout.master_stack.master_count = 0; },
       "settings.layout.master_stack.master_count", 0, "master_stack.master_count must be at least 1"},
      {"negative stack offset", [](Config& c) { c.settings.layout.stack.stack_offset = -10; },
       "settings.layout.stack.stack_offset", -10, "stack_offset must be non-negative, got -10"},
      {"drop zone too wide", [](Config& c) { c.settings.drag_drop.drop_zone_fraction = 0.9; },
       "settings.drag_drop.drop_zone_fraction", 0.9, "drag_drop.drop_zone_fraction must be between 0.10 and 0.45, got 0.9"},
      {"negative swipe tolerance", [](Config& c) { c.settings.gestures.swipe_vertical_tolerance = -1; },
       "settings.gestures.swipe_vertical_tolerance", -1, "gestures.swipe_vertical_tolerance must be non-negative, got -1"},
      {"negative scrolling tolerance", [](Config& c) { c.settings.layout.scrolling.gestures.vertical_tolerance = -0.5; },
       "settings.layout.scrolling.gestures.vertical_tolerance", -0.5,
       "layout.scrolling.gestures.vertical_tolerance must be non-negative, got -0.5"},
      {"no workspace", [](Config& c) { c.virtual_workspaces.default_workspace_count = 0; },
       "virtual_workspaces.default_workspace_count", 0, "default_workspace_count must be at least 1"},
      {"too many workspaces", [](Config& c) { c.virtual_workspaces.default_workspace_count = 500; },
       "virtual_workspaces.default_workspace_count", 500, "default_workspace_count should not exceed 128 for performance reasons"},
      {"a default workspace past the count", [](Config& c) { c.virtual_workspaces.default_workspace = 9; },
       "virtual_workspaces.default_workspace", 9, "default_workspace (9) must be less than default_workspace_count (4)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Config changed = default_config();
    c.change(changed);
    const Config as_read = changed;
    const std::vector<std::string> lines = keep_safe_values(changed, default_config());
    if (c.line) {
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.front().rfind(std::string(c.line) + "; ", 0), 0u) << lines.front();
      EXPECT_EQ(changed, default_config());
      EXPECT_TRUE(changed.validate().empty());
    } else {
      EXPECT_TRUE(lines.empty()) << lines.front();
      EXPECT_EQ(changed.debug_text(), as_read.debug_text());
    }
    if (!c.key) continue;
    TempDir dir;
    ConfigActor actor{default_config(), nullptr, dir / "config.toml"};
    auto reply = actor.apply_command(C::Set{c.key, c.value});
    if (c.line) {
      ASSERT_FALSE(reply);
      EXPECT_NE(reply.error().find(c.line), std::string::npos) << reply.error();
      EXPECT_EQ(actor.config(), default_config());
    } else {
      EXPECT_TRUE(reply) << reply.error();
    }
  }
}

// What the start keeps of a file: the sound numbers as written, each
// refused one at its default, and the line names what it stays at.
TEST(ConfigSafeValues, OnlyTheRefusedNumbersGoBack) {
  Config read = default_config();
  read.settings.layout.scrolling.column_width_ratio = 0.5;
  read.settings.layout.scrolling.per_display["D1"].column_width_ratio = 0.4;
  read.settings.layout.scrolling.per_display["D2"].min_column_width_ratio = 0.95;
  read.settings.layout.gaps.inner.horizontal = 8;
  read.settings.layout.gaps.outer.bottom = -1;
  read.settings.animation_fps = 60;
  const std::vector<std::string> lines = keep_safe_values(read, default_config());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "outer.bottom gap must be non-negative, got -1; layout.gaps.outer.bottom stays 0",
                       "layout.scrolling.per_display[D2].min_column_width_ratio (0.95) must be <= "
                       "max_column_width_ratio (0.9); layout.scrolling.per_display[D2] is left out",
                       "layout.scrolling.per_display[D2].column_width_ratio (0.5) must be within min/max bounds; "
                       "layout.scrolling.per_display[D2] is left out",
                   }));
  EXPECT_EQ(read.settings.layout.scrolling.column_width_ratio, 0.5);
  EXPECT_EQ(read.settings.layout.scrolling.per_display.count("D1"), 1u);
  EXPECT_EQ(read.settings.layout.scrolling.per_display.count("D2"), 0u);
  EXPECT_EQ(read.settings.layout.gaps.inner.horizontal, 8);
  EXPECT_EQ(read.settings.layout.gaps.outer.bottom, 0);
  EXPECT_EQ(read.settings.animation_fps, 60);
  EXPECT_TRUE(read.validate().empty());
}

}  // namespace safe_values

}  // namespace
}  // namespace config_actor_test
