// active.json as this side reads, seeds and writes it, through the display
// and playback operations, and the performance rules stored with it.
#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "wallpaper_config/active_document.hpp"
#include "config_fixture.hpp"
#include "wallpaper_config/performance_rules.hpp"
#include "wallpaper_config/playback_settings.hpp"
#include "wallpaper_config/stored_config.hpp"

namespace velmora_ui::wallpaper_config {
namespace active_document_test {
namespace {

using testing::read_file;
using testing::substitute;
using testing::SupportDir;
using testing::write_file;

constexpr const char* kDefaultLine = R"({"spec":0.2,"active":"none","paused":false,"interactive":false})"
                                     "\n";

struct ConfigTest : ::testing::Test {
  SupportDir dir;
  std::string a = dir.add_package("a");
  std::string b = dir.add_package("b");
  const std::filesystem::path& root = dir.root;

  std::string paths(std::string text) const { return substitute(substitute(std::move(text), "A", a), "B", b); }
};

TEST_F(ConfigTest, EachKindOfChangeWritesExactlyTheseBytes) {
  // b has stored values; they follow b wherever it is selected.
  write_file(dir.stored_file(), R"({"perWallpaperProperties":{"b":{"n":2,"color":"#fff","f":1.50}}})");
  const std::string b_values = R"({"color":"#fff","f":1.5,"n":2})";
  struct Case {
    const char* what;
    const char* before;  // null: no active.json
    std::function<bool(ConfigTest&)> change;
    std::string after;  // with <A>, <B> and <BV> (b's values); empty: the file is left as it was
  };
  auto ok = [](auto r) { return bool(r); };
  const Case cases[] = {
      {"seeded by a mode change", nullptr, [&](ConfigTest& t) { return ok(set_display_mode_at(t.root, "clone")); },
       kDefaultLine},
      {"span follows interactive", nullptr, [&](ConfigTest& t) { return ok(set_display_mode_at(t.root, "span")); },
       R"({"spec":0.2,"active":"none","paused":false,"interactive":false,"displayMode":"span"})"},
      {"first selection", nullptr, [&](ConfigTest& t) { return ok(write_active_selection(t.root, t.a)); },
       R"({"spec":0.2,"active":"<A>","paused":false,"interactive":false})"},
      {"first selection takes the stored values", nullptr,
       [&](ConfigTest& t) { return ok(write_active_selection(t.root, t.b)); },
       R"({"spec":0.2,"active":"<B>","paused":false,"interactive":false,"properties":<BV>})"},
      {"another package drops gravity and values, keeps slots and mode",
       R"({"spec":0.2,"active":"<A>","paused":true,"gravity":"contain","interactive":true,"displayMode":"perDisplay",
           "displays":{"D1":{"active":"<A>"}},"volume":0.5,"properties":{"x":1}})",
       [&](ConfigTest& t) { return ok(write_active_selection(t.root, t.b)); },
       R"({"spec":0.2,"active":"<B>","paused":false,"interactive":false,"displayMode":"perDisplay",)"
       R"("displays":{"D1":{"active":"<A>"}},"volume":0.5,"properties":<BV>})"},
      {"the same package unpaused keeps gravity and values",
       R"({"spec":0.2,"active":"<A>","paused":true,"gravity":"contain","properties":{"x":1}})",
       [&](ConfigTest& t) { return ok(write_active_selection(t.root, t.a)); },
       R"({"spec":0.2,"active":"<A>","paused":false,"gravity":"contain","interactive":false,"properties":{"x":1}})"},
      {"the same package already shown writes nothing", "{ \"active\" : \"<A>\",\n  \"spec\" : 0.2 }",
       [&](ConfigTest& t) { return ok(write_active_selection(t.root, t.a)); }, ""},
      {"another spec is replaced by a fresh document", R"({"spec":0.1,"active":"<A>","paused":true})",
       [&](ConfigTest& t) { return ok(write_active_selection(t.root, t.a)); },
       R"({"spec":0.2,"active":"<A>","paused":false,"interactive":false})"},
      {"a display gets its own package under its upper-cased key", R"({"spec":0.2,"active":"<A>"})",
       [&](ConfigTest& t) { return ok(select_wallpaper_for_display_at(t.root, " abc-1\t", "b")); },
       R"({"spec":0.2,"active":"<A>","paused":false,"interactive":false,"displayMode":"perDisplay",)"
       R"("displays":{"ABC-1":{"active":"<B>","properties":<BV>}}})"},
      {"a display's package leaves the top level empty, so the other displays stay empty", nullptr,
       [&](ConfigTest& t) { return ok(select_wallpaper_for_display_at(t.root, "D2", "a")); },
       R"({"spec":0.2,"active":"none","paused":false,"interactive":false,"displayMode":"perDisplay",)"
       R"("displays":{"D2":{"active":"<A>"}}})"},
      {"a display without a package", nullptr,
       [&](ConfigTest& t) { return ok(select_wallpaper_for_display_at(t.root, "D2", " ")); },
       R"({"spec":0.2,"active":"none","paused":false,"interactive":false,"displayMode":"perDisplay",)"
       R"("displays":{"D2":{"active":"none"}}})"},
      {"a slot keeps its overrides for the same package, loses gravity for another",
       R"({"spec":0.2,"active":"<A>","displayMode":"perDisplay","displays":{"D1":{"active":"<A>","gravity":"stretch",
           "volume":0.25,"fpsLimit":0,"properties":{"x":true}}}})",
       [&](ConfigTest& t) { return ok(select_wallpaper_for_display_at(t.root, "d1", "b")); },
       R"({"spec":0.2,"active":"<A>","paused":false,"interactive":false,"displayMode":"perDisplay",)"
       R"("displays":{"D1":{"active":"<B>","volume":0.25,"fpsLimit":0,"properties":<BV>}}})"},
      {"per-display settings create a slot showing the top level, clamped",
       R"({"spec":0.2,"active":"<A>","displayMode":"perDisplay"})",
       [&](ConfigTest& t) {
         return ok(set_display_wallpaper_settings_at(t.root, "  x9 ", "contain", 1.5, 0.1, 0u));
       },
       R"({"spec":0.2,"active":"<A>","paused":false,"interactive":false,"displayMode":"perDisplay",)"
       R"("displays":{"X9":{"active":"<A>","gravity":"contain","volume":1.0,"playbackRate":0.25,"fpsLimit":0}}})"},
      {"per-display settings in clone mode change the top level", R"({"spec":0.2,"active":"<A>"})",
       [&](ConfigTest& t) {
         return ok(set_display_wallpaper_settings_at(t.root, "X9", "stretch", -1.0, 3.0, 500u));
       },
       R"({"spec":0.2,"active":"<A>","paused":false,"gravity":"stretch","interactive":false,"playbackRate":2.0,)"
       R"("fpsLimit":120})"},
      {"audio", nullptr, [&](ConfigTest& t) { return ok(set_wallpaper_audio_at(t.root, true, 0.75)); },
       R"({"spec":0.2,"active":"none","paused":false,"interactive":false,"volume":0.75,"muted":true})"},
      {"visualiser, rate and limit", nullptr,
       [&](ConfigTest& t) {
         return ok(set_audio_visualizer_at(t.root, true)) && ok(set_wallpaper_playback_rate_at(t.root, 0.5)) &&
                ok(set_wallpaper_fps_limit_at(t.root, 30));
       },
       R"({"spec":0.2,"active":"none","paused":false,"interactive":false,"playbackRate":0.5,"fpsLimit":30,)"
       R"("audioVisualizer":true})"},
      {"an integer volume comes back as a float, null gravity and unknown keys go",
       R"({"volume":1,"gravity":null,"x":{"y":[1]},"active":"<A>","spec":0.2,"fpsLimit":7})",
       [&](ConfigTest& t) { return ok(set_audio_visualizer_at(t.root, false)); },
       R"({"spec":0.2,"active":"<A>","paused":false,"interactive":false,"volume":1.0,"fpsLimit":7})"},
      {"pause keeps every other key", R"({"spec":0.2,"active":"<A>","gravity":"cover","muted":true})",
       [&](ConfigTest& t) { return ok(write_active_paused_preserving(t.root, true)); },
       R"({"spec":0.2,"active":"<A>","paused":true,"gravity":"cover","interactive":false,"muted":true})"},
      {"gravity of the paused package keeps it paused", R"({"spec":0.2,"active":"<A>","paused":true})",
       [&](ConfigTest& t) { return ok(write_active_gravity_preserving(t.root, t.a, "contain")); },
       R"({"spec":0.2,"active":"<A>","paused":true,"gravity":"contain","interactive":false})"},
      {"gravity of another package selects it", R"({"spec":0.2,"active":"<A>","paused":true,"interactive":true})",
       [&](ConfigTest& t) { return ok(write_active_gravity_preserving(t.root, t.b, "stretch")); },
       R"({"spec":0.2,"active":"<B>","paused":false,"gravity":"stretch","interactive":false,"properties":<BV>})"},
      {"interaction through a slot sets the top level",
       R"({"spec":0.2,"active":"<A>","displayMode":"perDisplay","displays":{"D1":{"active":"<B>"}}})",
       [&](ConfigTest& t) { return ok(write_active_interaction_preserving(t.root, t.b, true)); },
       R"({"spec":0.2,"active":"<A>","paused":false,"interactive":true,"displayMode":"perDisplay",)"
       R"("displays":{"D1":{"active":"<B>"}}})"},
      {"rules other than the defaults are written compactly", nullptr,
       [&](ConfigTest& t) {
         PerformanceRules r;
         r.onBattery = "mute";
         r.appRules.push_back({.bundleId = " com.x ", .appName = " ", .condition = "focused", .action = "keep"});
         r.appRules.push_back({.bundleId = "", .appName = "Zoom", .condition = "", .action = "throttle"});
         return ok(set_performance_rules_at(t.root, r));
       },
       R"({"spec":0.2,"active":"none","paused":false,"interactive":false,"rules":{"onFullscreen":"pause",)"
       R"("onMaximized":"keep","onBattery":"throttle","onOtherAudio":"keep","appRules":[{"bundleId":"com.x",)"
       R"("condition":"focused","action":"keep"},{"bundleId":"","appName":"Zoom","condition":"running",)"
       R"("action":"pause"}]}})"},
      {"default rules leave the member out",
       R"({"spec":0.2,"active":"none","rules":{"onFullscreen":"keep"}})",
       [&](ConfigTest& t) { return ok(set_performance_rules_at(t.root, PerformanceRules{})); }, kDefaultLine},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dir.active_file());
    if (c.before) write_file(dir.active_file(), paths(c.before));
    ASSERT_TRUE(c.change(*this));
    std::string expected = c.after.empty() ? paths(c.before) : substitute(paths(c.after), "BV", b_values);
    if (!c.after.empty() && !expected.ends_with('\n')) expected += '\n';
    EXPECT_EQ(read_file(dir.active_file()), expected);
  }
}

TEST_F(ConfigTest, OddDocumentsReadAsAbsentAndNothingIsLogged) {
  testing::LogCapture log;
  const char* absent[] = {
      "",
      " \n\t",
      R"({"spec":0.1,"active":"/x"})",
      R"({"spec":1,"active":"/x"})",
      R"({"spec":"0.2","active":"/x"})",
      R"({"active":"/x"})",
      R"({"spec":0.2})",
      R"({"spec":0.2,"active":"/x","fpsLimit":30.0})",
      R"({"spec":0.2,"active":"/x","fpsLimit":-1})",
      R"({"spec":0.2,"active":"/x","fpsLimit":4294967296})",
      R"({"spec":0.2,"active":"/x","paused":1})",
      R"({"spec":0.2,"active":"/x","volume":"1"})",
      R"({"spec":0.2,"active":"/x","active":"/y"})",
      R"({"spec":0.2,"active":"/x"} x)",
      R"({"spec":0.2,"active":"/x"}{})",
      R"({"spec":0.2,"active":"/x","displays":{"D1":{"gravity":"cover"}}})",
      R"({"spec":0.2,"active":"/x","displays":{"D1":["/y"]}})",
      R"({"spec":0.2,"active":"/x","properties":[]})",
      R"({"spec":0.2,"active":"/x","rules":{"onBattery":1}})",
      R"({"spec":0.2,"active":"/x","rules":{"appRules":[{"appName":3}]}})",
      R"([0.2,"/x"])",
      "{\"spec\":0.2,\"active\":\"/x\"",
  };
  for (const char* text : absent) {
    SCOPED_TRACE(text);
    write_file(dir.active_file(), text);
    EXPECT_FALSE(read_active_doc_at(root));
    EXPECT_EQ(read_or_seed_doc(root), ActiveDocument{});
  }
  // Any layout and key order of the same object reads; values are taken as found.
  write_file(dir.active_file(), "\n {\"displayMode\": \"sideways\", \"volume\": 7,\n \"spec\": 0.2, \"active\": \"/x\",\n"
                                " \"gravity\": \"odd\", \"displays\": {\"b\": {\"active\": \"\"}, \"B\": {\"active\": \"/z\"}},"
                                " \"rules\": {\"appRules\": [{\"appName\": null}]}} \r\n");
  auto doc = read_active_doc_at(root);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->displayMode, "sideways");
  EXPECT_EQ(doc->volume, 7.0);
  EXPECT_EQ(doc->gravity, "odd");
  EXPECT_EQ(doc->displays.size(), 2u);
  EXPECT_EQ(doc->displays.begin()->first, "B");  // byte order
  ASSERT_EQ(doc->rules.appRules.size(), 1u);
  EXPECT_FALSE(doc->rules.appRules[0].appName);
  EXPECT_TRUE(log.sink->lines.empty());

  // A new document takes the stored rules, and nothing else of the stored file.
  write_file(dir.active_file(), "{");
  write_file(dir.stored_file(), R"({"perWallpaperProperties":{"a":{"k":1}},"rules":{"onMaximized":"Pause"}})");
  ActiveDocument seeded = read_or_seed_doc(root);
  EXPECT_EQ(seeded.rules.onMaximized, "Pause");  // read as written, not normalised
  seeded.rules = {};
  EXPECT_EQ(seeded, ActiveDocument{});
  EXPECT_TRUE(log.sink->lines.empty());
}

TEST_F(ConfigTest, SnapshotClampsAndFallsBackToTheStoredRules) {
  write_file(dir.active_file(),
             R"({"spec":0.2,"active":"/x","volume":3,"playbackRate":0.1,"fpsLimit":500,"displays":{"D":{"active":"/y","volume":9}}})");
  write_file(dir.stored_file(), R"({"rules":{"onOtherAudio":"mute"}})");
  velmora::testing::ScopedEnv no_home("HOME", nullptr);
  auto snap = read_wallpaper_config();
  ASSERT_TRUE(snap);
  // The slot's values are the document's, as written.
  EXPECT_EQ(*velmora::serde::to_json_text(*snap),
            R"({"displayMode":"clone","displays":{"D":{"active":"/y","volume":9.0}},"volume":1.0,"muted":false,)"
            R"("playbackRate":0.25,"fpsLimit":120,"audioVisualizer":false,"properties":{},"rules":{"onFullscreen":)"
            R"("pause","onMaximized":"keep","onBattery":"throttle","onOtherAudio":"mute","appRules":[]}})");
  // The document's own rules win once they are not the defaults.
  ActiveDocument doc;
  doc.rules.onFullscreen = "keep";
  EXPECT_EQ(snapshot_from_doc(doc, root).rules, doc.rules);
  std::filesystem::remove(dir.stored_file());
  EXPECT_EQ(snapshot_from_doc(ActiveDocument{}, root).rules, PerformanceRules{});

  velmora::testing::ScopedEnv no_support("VELMORA_SUPPORT_DIR", nullptr);
  EXPECT_EQ(read_wallpaper_config().error(), "사용자 홈 디렉터리를 확인할 수 없습니다");
}

TEST(ValueRules, ClampAtTheirEdges) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  const std::pair<double, double> volumes[] = {{-1, 0},   {-0.0, -0.0}, {0, 0},      {1e-300, 1e-300}, {1, 1},
                                               {1.0000000000000002, 1}, {nan, 0}, {inf, 0}, {-inf, 0}};
  for (auto [in, out] : volumes) EXPECT_EQ(clamp_volume(in), out) << in;
  const std::pair<double, double> rates[] = {{0.25, 0.25}, {0.24999999999999997, 0.25}, {0, 0.25}, {2, 2},
                                             {2.0000000000000004, 2}, {nan, 1}, {inf, 1}, {-inf, 1}};
  for (auto [in, out] : rates) EXPECT_EQ(clamp_rate(in), out) << in;
  const std::pair<uint32_t, uint32_t> limits[] = {{0, 0}, {120, 120}, {121, 120}, {UINT32_MAX, 120}};
  for (auto [in, out] : limits) EXPECT_EQ(clamp_fps(in), out) << in;

  // playbackRate is written once it differs from 1 by the machine epsilon.
  ActiveDocument doc;
  doc.playbackRate = 1 + DBL_EPSILON;
  EXPECT_NE(active_doc_bytes(doc).find(R"("playbackRate":1.0000000000000002)"), std::string::npos);
  doc.playbackRate = 1 - DBL_EPSILON / 2;
  EXPECT_EQ(active_doc_bytes(doc), kDefaultLine);
}

TEST(PerformanceRulesNormalisation, KeepsOnlyTheWordsTheEngineKnows) {
  struct Case {
    const char* in;   // the rules as the page sends them
    const char* out;  // normalised, compact
  };
  const Case cases[] = {
      {"{}", R"({"onFullscreen":"pause","onMaximized":"keep","onBattery":"throttle","onOtherAudio":"keep","appRules":[]})"},
      {R"({"onFullscreen":"throttle","onMaximized":"Pause","onOtherAudio":"pause ","onBattery":"mute"})",
       R"({"onFullscreen":"keep","onMaximized":"keep","onBattery":"throttle","onOtherAudio":"keep","appRules":[]})"},
      {R"({"onFullscreen":"mute","onMaximized":"pause","onOtherAudio":"mute","onBattery":"pause"})",
       R"({"onFullscreen":"mute","onMaximized":"pause","onBattery":"pause","onOtherAudio":"mute","appRules":[]})"},
      {R"({"onBattery":"keep","appRules":[{"bundleId":" ","appName":" Zoom\u3000"},{"bundleId":"\t","appName":" "},)"
       R"({"appName":null},{"bundleId":"a.B","appName":"","condition":"Focused","action":"throttle"},)"
       R"({"bundleId":"a.B","condition":"focused","action":"mute"},{"bundleId":"a.B","condition":"focused","action":"mute"}]})",
       R"({"onFullscreen":"pause","onMaximized":"keep","onBattery":"keep","onOtherAudio":"keep","appRules":[)"
       R"({"bundleId":"","appName":"Zoom","condition":"running","action":"pause"},)"
       R"({"bundleId":"a.B","condition":"running","action":"pause"},)"
       R"({"bundleId":"a.B","condition":"focused","action":"mute"},)"
       R"({"bundleId":"a.B","condition":"focused","action":"mute"}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto rules = velmora::serde::from_json_text<PerformanceRules>(c.in);
    ASSERT_TRUE(rules) << rules.error().text();
    PerformanceRules n = normalized(*rules);
    EXPECT_EQ(*velmora::serde::to_json_text(n), c.out);
    EXPECT_EQ(normalized(n), n);
  }
  EXPECT_TRUE(is_default(PerformanceRules{}));
  PerformanceRules r;
  r.appRules.push_back({});
  EXPECT_FALSE(is_default(r));
  // What a reader refuses.
  for (const char* bad : {R"({"onBattery":"keep","onBattery":"pause"})", R"({"appRules":{}})", R"({"appRules":[1]})",
                          R"({"onFullscreen":null})", R"({"appRules":[{"condition":true}]})", "[]"})
    EXPECT_FALSE(velmora::serde::from_json_text<PerformanceRules>(bad)) << bad;
}

TEST_F(ConfigTest, RulesAreStoredPrettyBesideTheOtherMembers) {
  write_file(dir.stored_file(), R"({"presets":{"a":[{"id":"p1","name":"밤","extra":0}]},"perWallpaperProperties":{"a":{"z":[1,2],"k":{"y":1,"x":2.0}}},"later":1})");
  PerformanceRules r;
  r.onFullscreen = "mute";
  r.appRules.push_back({.bundleId = "com.app", .appName = "App", .condition = "running", .action = "mute"});
  ASSERT_TRUE(set_performance_rules_at(root, r));
  EXPECT_EQ(read_file(dir.stored_file()), R"({
  "perWallpaperProperties": {
    "a": {
      "k": {
        "y": 1,
        "x": 2.0
      },
      "z": [
        1,
        2
      ]
    }
  },
  "presets": {
    "a": [
      {
        "id": "p1",
        "name": "밤",
        "properties": {}
      }
    ]
  },
  "rules": {
    "onFullscreen": "mute",
    "onMaximized": "keep",
    "onBattery": "throttle",
    "onOtherAudio": "keep",
    "appRules": [
      {
        "bundleId": "com.app",
        "appName": "App",
        "condition": "running",
        "action": "mute"
      }
    ]
  }
})");
  // A repeated record member, or a preset without a name, makes the whole file the defaults.
  for (const char* damaged : {R"({"presets":{},"presets":{}})", R"({"presets":{"a":[{"id":"p"}]}})",
                              R"({"rules":{"appRules":[{"action":"keep","action":"mute"}]}})", "{} {}"}) {
    write_file(dir.stored_file(), damaged);
    EXPECT_FALSE(read_stored_config_if_exists(root)) << damaged;
    EXPECT_EQ(read_stored_config_at(root), StoredWallpaperConfig{});
  }
  // Repeated keys of the maps are no error: the later entry counts.
  write_file(dir.stored_file(), R"({"perWallpaperProperties":{"a":{"k":1,"k":2},"a":{"k":3}}})");
  auto stored = read_stored_config_if_exists(root);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->perWallpaperProperties.at("a").at("k"), velmora::json::Value(3));
}

TEST_F(ConfigTest, FailuresLeaveTheFilesAsTheyWere) {
  write_file(dir.active_file(), paths(R"({"spec":0.2,"active":"<A>"})"));
  // The library folder cannot be made: the write fails before touching active.json.
  SupportDir other;
  write_file(other.root / "library", "not a folder");
  write_file(other.active_file(), "old");
  EXPECT_FALSE(set_audio_visualizer_at(other.root, true));
  EXPECT_EQ(read_file(other.active_file()), "old");

  const std::string before = read_file(dir.active_file());
  EXPECT_EQ(set_display_mode_at(root, "Span").error(), "지원하지 않는 디스플레이 모드입니다: Span");
  EXPECT_EQ(select_wallpaper_for_display_at(root, " \u00a0", "a").error(), "디스플레이 식별자가 비어 있습니다");
  EXPECT_EQ(select_wallpaper_for_display_at(root, "D", "A").error(), "유효한 wallpkg를 찾을 수 없습니다: A");
  EXPECT_EQ(set_display_wallpaper_settings_at(root, std::nullopt, "fill", 1.0, {}, {}).error(), kBadGravityText);
  EXPECT_EQ(write_active_gravity_preserving(root, a, "Cover").error(), kBadGravityText);
  EXPECT_EQ(write_active_interaction_preserving(root, b, true).error(), kSelectFirstText);
  EXPECT_EQ(read_file(dir.active_file()), before);

  // Without a document the single-key writers refuse and create nothing.
  std::filesystem::remove(dir.active_file());
  EXPECT_EQ(write_active_paused_preserving(root, true).error(), kNoSelectionText);
  EXPECT_EQ(write_active_interaction_preserving(root, a, true).error(), kSelectFirstText);
  EXPECT_FALSE(std::filesystem::exists(dir.active_file()));

  // A broken lock refuses every change until the process ends.
  { active_config_lock().lock().poison(); }
  EXPECT_EQ(set_display_mode_at(root, "span").error(), kLockBrokenText);
  EXPECT_EQ(write_active_selection(root, a).error(), kLockBrokenText);
  EXPECT_EQ(write_active_paused_preserving(root, true).error(), kLockBrokenText);
  EXPECT_EQ(set_performance_rules_at(root, {}).error(), kLockBrokenText);
  EXPECT_FALSE(std::filesystem::exists(dir.active_file()));
  EXPECT_FALSE(std::filesystem::exists(dir.stored_file()));
  active_config_lock().clear_poison();
}

}  // namespace
}  // namespace active_document_test
}  // namespace velmora_ui::wallpaper_config
