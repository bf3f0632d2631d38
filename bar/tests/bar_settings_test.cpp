// bar.json and appearance.json: decoding, the folder watchers and the
// clock's date formats.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/application.hpp"
#include "settings/bar_appearance.hpp"
#include "settings/bar_settings.hpp"
#include "velmora/run_loop.hpp"
#include "velmora/serde.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora::bar {
namespace bar_settings_test {
namespace {

using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

BarSettings with(std::function<void(BarSettings&)> change) {
  BarSettings s;
  change(s);
  return s;
}

TEST(BarSettingsDecode, KeysDefaultsClampsAndRefusals) {
  struct Case {
    const char* json;
    std::optional<BarSettings> want;
  };
  const Case cases[] = {
      {"{}", BarSettings()},
      {R"({"unknown": [1, 2], "enabled": true})", BarSettings()},
      {R"({"showClock": null, "topOffset": null, "usageProviders": null, "position": null})", BarSettings()},
      {R"({"showCpu": false, "clockShowSeconds": true, "clockUse24Hour": false})", with([](BarSettings& s) {
         s.showCpu = false, s.clockShowSeconds = true, s.clockUse24Hour = false;
       })},
      {R"({"topOffset": 500, "verticalPadding": -2})", with([](BarSettings& s) { s.topOffset = 120, s.verticalPadding = 0; })},
      {R"({"topOffset": 7.5, "verticalPadding": 10})", with([](BarSettings& s) { s.topOffset = 7.5, s.verticalPadding = 10; })},
      {R"({"topOffset": 0, "verticalPadding": 10.5})", with([](BarSettings& s) { s.topOffset = 0, s.verticalPadding = 10; })},
      {R"({"usageProviders": ["GEMINI", "codex", "foo", "codex"]})",
       with([](BarSettings& s) { s.usageProviders = {"codex", "gemini"}; })},
      {R"({"usageProviders": ["Antigravity", "ZAI", "cursor", "Codex", "gemini"]})",
       with([](BarSettings& s) { s.usageProviders = defaultUsageProviders(); })},
      {R"({"usageProviders": []})", with([](BarSettings& s) { s.usageProviders = {}; })},
      {R"({"position": "edges"})", with([](BarSettings& s) { s.position = BarSettings::Position::edges; })},
      // A wrong type or value anywhere refuses the whole file.
      {R"({"showCpu": "false"})", std::nullopt},
      {R"({"showCpu": 1})", std::nullopt},
      {R"({"position": "Edges"})", std::nullopt},
      {R"({"position": 1})", std::nullopt},
      {R"({"topOffset": "5"})", std::nullopt},
      {R"({"verticalPadding": true})", std::nullopt},
      {R"({"usageProviders": "codex"})", std::nullopt},
      {R"({"usageProviders": ["codex", 1]})", std::nullopt},
      {R"({"usageProviders": ["codex", null]})", std::nullopt},
      {R"({"showCpu": false, "showMemory": "no"})", std::nullopt},
      {"[]", std::nullopt},
      {"null", std::nullopt},
      {"", std::nullopt},
      {"{", std::nullopt},
      {R"({"enabled": true} {})", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(decodeBarSettings(c.json), c.want) << c.json;
}

// Every key the record writes is one the bar reads back, with its value.
TEST(BarSettingsDecode, WhatTheRecordWritesReadsBack) {
  BarSettings s;
  s.enabled = s.showWorkspaces = s.showAppIcons = s.showCpu = s.showMemory = s.showNetwork = false;
  s.showBattery = s.showUsage = s.showFocusedApp = s.showClock = s.showMedia = s.showVolume = false;
  s.usageProviders = {"cursor", "gemini"};
  s.clockShowDate = s.clockUse24Hour = false;
  s.clockShowSeconds = true;
  s.position = BarSettings::Position::edges;
  s.topOffset = 12.5;
  s.verticalPadding = 2;
  auto text = serde::to_json_text(s);
  ASSERT_TRUE(text);
  EXPECT_EQ(decodeBarSettings(*text), s) << *text;
}

TEST(BarSettingsDecode, DefaultsAndUsageVisibility) {
  const BarSettings d;
  EXPECT_TRUE(d.enabled && d.showWorkspaces && d.showAppIcons && d.showCpu && d.showMemory && d.showNetwork &&
              d.showBattery && d.showUsage && d.showFocusedApp && d.showClock && d.showMedia && d.showVolume &&
              d.clockShowDate && d.clockUse24Hour);
  EXPECT_FALSE(d.clockShowSeconds);
  EXPECT_EQ(d.usageProviders, (Strings{"codex", "cursor", "zai", "antigravity"}));
  EXPECT_EQ(d.position, BarSettings::Position::automatic);
  EXPECT_EQ(d.topOffset, 0);
  EXPECT_EQ(d.verticalPadding, 5);
  EXPECT_TRUE(usageVisible(d));
  EXPECT_FALSE(usageVisible(*decodeBarSettings(R"({"usageProviders": [], "showUsage": true})")));
  EXPECT_FALSE(usageVisible(*decodeBarSettings(R"({"showUsage": false})")));
}

TEST(BarSettingsStore, MissingFileGivesDefaultsAndABadOneNothing) {
  velmora::testing::TempDir dir;
  BarSettingsStore store{dir.path()};
  EXPECT_EQ(store.read(), BarSettings());
  std::ofstream(dir / "bar.json") << R"({"showCpu": "yes"})";
  EXPECT_EQ(store.read(), std::nullopt);
  fs::remove(dir / "bar.json");
  fs::create_directory(dir / "bar.json");  // a folder cannot be read as the file
  EXPECT_EQ(store.read(), std::nullopt);
  BarSettingsObserver observer(store);
  EXPECT_EQ(observer.current(), BarSettings());

  // A link the user made is read through to the settings it leads to.
  fs::remove(dir / "bar.json");
  std::ofstream(dir / "dotfiles.json") << R"({"showCpu": false})";
  fs::create_symlink(dir / "dotfiles.json", dir / "bar.json");
  ASSERT_TRUE(store.read());
  EXPECT_FALSE(store.read()->showCpu);
}

TEST(BarSettingsStore, StandardFollowsTheSupportFolderVariable) {
  velmora::testing::ScopedEnv env("VELMORA_SUPPORT_DIR", "/some/where");
  EXPECT_EQ(BarSettingsStore::standard().fileURL(), fs::path("/some/where/bar.json"));
  EXPECT_EQ(BarAppearanceStore::standard().fileURL(), fs::path("/some/where/appearance.json"));
}

// ---- Watchers ----

class SupportFolder : public ::testing::Test {
 protected:
  // Runs the loop until `done` or about half a second has passed.
  void pump(const std::function<bool()>& done = [] { return false; }) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (!done() && std::chrono::steady_clock::now() < until) loop.run_once(std::chrono::milliseconds(10));
  }
  // Written beside the target, then renamed over it, as velmora_ui does.
  void replace(const char* name, const std::string& text) {
    const fs::path tmp = dir / (std::string(".") + name + ".tmp");
    std::ofstream(tmp) << text;
    fs::rename(tmp, dir / name);
  }
  void rewriteInPlace(const char* name, const std::string& text) {
    std::ofstream out(dir / name, std::ios::in | std::ios::out | std::ios::trunc);
    out << text;
  }

  // The watchers run on this thread's loop, which earlier tests may have
  // made already: pump that one.
  RunLoop& loop = RunLoop::current();
  velmora::testing::TempDir dir;
};

using BarSettingsWatch = SupportFolder;
using BarAppearanceWatchInPlace = SupportFolder;

TEST_F(BarSettingsWatch, ReportsEachNewValueOnce) {
  std::ofstream(dir / "bar.json") << R"({"showCpu": false})";
  BarSettingsObserver observer(BarSettingsStore{dir.path()});
  std::vector<BarSettings> seen;
  observer.start([&](const BarSettings& s) { seen.push_back(s); });
  ASSERT_TRUE(observer.watching());
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FALSE(seen[0].showCpu);

  // Renamed over the old file: one reload that changes something, one callback.
  replace("bar.json", R"({"showCpu": false, "topOffset": 30})");
  pump([&] { return seen.size() > 1; });
  pump();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].topOffset, 30);

  // Another file of the folder: a reload, the same settings, no callback.
  replace("appearance.json", R"({"mode": "dark"})");
  pump();
  EXPECT_EQ(seen.size(), 2u);

  // A bad file while watching: the last good settings stay.
  replace("bar.json", R"({"position": "middle"})");
  pump();
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_EQ(observer.current().topOffset, 30);

  // Removed: the defaults, once.
  fs::remove(dir / "bar.json");
  pump([&] { return seen.size() > 2; });
  pump();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[2], BarSettings());

  observer.stop();
  EXPECT_FALSE(observer.watching());
  replace("bar.json", R"({"showClock": false})");
  pump();
  EXPECT_EQ(seen.size(), 3u);
}

// Written over in place, not replaced: read again at once. A file seen
// half-written (created empty, then filled) is not taken for anything: the
// last settings stay until the whole file is there.
TEST_F(BarSettingsWatch, RewriteInPlaceAndHalfWrittenFiles) {
  std::ofstream(dir / "bar.json") << R"({"showMedia": true})";
  BarSettingsObserver observer(BarSettingsStore{dir.path()});
  std::vector<BarSettings> seen;
  observer.start([&](const BarSettings& s) { seen.push_back(s); });
  rewriteInPlace("bar.json", R"({"showMedia": false})");
  pump([&] { return seen.size() > 1; });
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_FALSE(seen[1].showMedia);

  {
    std::ofstream out(dir / "bar.json", std::ios::in | std::ios::out | std::ios::trunc);
    out << R"({"showMedia": false, "top)" << std::flush;
    pump();
    out << R"(Offset": 12})";
  }
  pump([&] { return seen.size() > 2; });
  pump();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_FALSE(seen[2].showMedia);
  EXPECT_EQ(seen[2].topOffset, 12);

  fs::remove(dir / "bar.json");
  pump([&] { return seen.size() > 3; });
  {
    std::ofstream out(dir / "bar.json");
    pump();
    out << R"({"showClock": false})";
  }
  pump([&] { return seen.size() > 4; });
  pump();
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[3], BarSettings());
  EXPECT_FALSE(seen[4].showClock);
}

TEST_F(BarAppearanceWatchInPlace, RewriteInPlaceIsReadAtOnce) {
  std::ofstream(dir / "appearance.json") << R"({"mode": "light"})";
  BarAppearanceObserver observer(BarAppearanceStore{dir.path()});
  std::vector<BarAppearanceMode> seen;
  observer.start([&](BarAppearanceMode m) { seen.push_back(m); });
  rewriteInPlace("appearance.json", R"({"mode": "dark"})");
  pump([&] { return seen.size() > 1; });
  EXPECT_EQ(seen, (std::vector{BarAppearanceMode::light, BarAppearanceMode::dark}));
}

TEST_F(BarSettingsWatch, BadFileAtStartAndUnwatchableFolder) {
  std::ofstream(dir / "bar.json") << R"({"showCpu": 1})";
  BarSettingsObserver observer(BarSettingsStore{dir.path()});
  std::vector<BarSettings> seen;
  observer.start([&](const BarSettings& s) { seen.push_back(s); });
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], BarSettings());

  BarSettingsObserver nowhere(BarSettingsStore{dir / "missing"});
  int calls = 0;
  nowhere.start([&](const BarSettings&) { ++calls; });
  EXPECT_FALSE(nowhere.watching());
  EXPECT_EQ(calls, 0);
}

using BarAppearanceWatch = SupportFolder;

TEST_F(BarAppearanceWatch, ReportsModeChanges) {
  BarAppearanceObserver observer(BarAppearanceStore{dir.path()});
  std::vector<BarAppearanceMode> seen;
  observer.start([&](BarAppearanceMode m) { seen.push_back(m); });
  ASSERT_EQ(seen, std::vector{BarAppearanceMode::system});

  replace("appearance.json", R"({"mode": "dark"})");
  pump([&] { return seen.size() > 1; });
  replace("appearance.json", R"({"mode": "light", "other": 1})");
  pump([&] { return seen.size() > 2; });
  replace("appearance.json", R"({"mode": "light"})");  // the same mode again
  replace("appearance.json", R"({"mode": "Dark"})");    // refused: the last mode stays
  replace("appearance.json", R"({"theme": "dark"})");
  pump();
  EXPECT_EQ(seen, (std::vector{BarAppearanceMode::system, BarAppearanceMode::dark, BarAppearanceMode::light}));

  replace("appearance.json", R"({"mode": "dark"})");
  pump([&] { return seen.size() > 3; });
  fs::remove(dir / "appearance.json");
  pump([&] { return seen.size() > 4; });
  EXPECT_EQ(seen, (std::vector{BarAppearanceMode::system, BarAppearanceMode::dark, BarAppearanceMode::light,
                               BarAppearanceMode::dark, BarAppearanceMode::system}));
}

TEST_F(BarAppearanceWatch, StartReportsTheFileOrSystem) {
  struct Case {
    const char* text;
    BarAppearanceMode want;
  };
  const Case cases[] = {{R"({"mode": "dark"})", BarAppearanceMode::dark},
                        {R"({"mode": "light"})", BarAppearanceMode::light},
                        {R"({"mode": "Dark"})", BarAppearanceMode::system},
                        {R"({})", BarAppearanceMode::system},
                        {R"({"mode": null})", BarAppearanceMode::system},
                        {"dark", BarAppearanceMode::system}};
  for (const Case& c : cases) {
    std::ofstream(dir / "appearance.json") << c.text;
    BarAppearanceObserver observer(BarAppearanceStore{dir.path()});
    std::vector<BarAppearanceMode> seen;
    observer.start([&](BarAppearanceMode m) { seen.push_back(m); });
    EXPECT_EQ(seen, std::vector{c.want}) << c.text;
  }
  // Without a folder to watch the loaded mode is still reported, once.
  BarAppearanceObserver nowhere(BarAppearanceStore{dir / "missing"});
  std::vector<BarAppearanceMode> seen;
  nowhere.start([&](BarAppearanceMode m) { seen.push_back(m); });
  EXPECT_EQ(seen, std::vector{BarAppearanceMode::system});
  EXPECT_FALSE(nowhere.watching());
}

TEST_F(BarAppearanceWatch, EventsWaitingAtAStopAreDropped) {
  BarAppearanceObserver observer(BarAppearanceStore{dir.path()});
  std::vector<BarAppearanceMode> seen;
  observer.start([&](BarAppearanceMode m) { seen.push_back(m); });
  const int64_t generation = observer.generation();
  replace("appearance.json", R"({"mode": "dark"})");  // queued, not yet read
  observer.stop();
  EXPECT_GT(observer.generation(), generation);
  pump();
  EXPECT_EQ(seen, std::vector{BarAppearanceMode::system});

  // A restart reads the file anew; the old watch's events stay dropped.
  observer.start([&](BarAppearanceMode m) { seen.push_back(m); });
  pump();
  EXPECT_EQ(seen, (std::vector{BarAppearanceMode::system, BarAppearanceMode::dark}));
}

TEST(BarAppearanceMode, AppearancesOfTheModes) {
  EXPECT_EQ(appearanceOf(BarAppearanceMode::system), std::nullopt);
  EXPECT_EQ(appearanceOf(BarAppearanceMode::light)->name(), ui::Appearance::aqua);
  EXPECT_EQ(appearanceOf(BarAppearanceMode::dark)->name(), ui::Appearance::darkAqua);
  auto& app = ui::Application::shared();
  const auto before = app.appearance();
  app.setAppearance(*ui::Appearance::named(ui::Appearance::vibrantDark));
  EXPECT_EQ(resolvedAppearanceOf(BarAppearanceMode::system).name(), ui::Appearance::darkAqua);
  EXPECT_EQ(resolvedAppearanceOf(BarAppearanceMode::light).name(), ui::Appearance::aqua);
  app.setAppearance(ui::Appearance::light());
  EXPECT_EQ(resolvedAppearanceOf(BarAppearanceMode::system).name(), ui::Appearance::aqua);
  app.setAppearance(before);
}

// ---- Clock ----

TEST(BarClockFormat, PatternsAndTimeZone) {
  // Saturday 2 May 2026, 14:05:09 UTC.
  const auto t = std::chrono::system_clock::time_point(std::chrono::seconds(1777730709));
  struct Case {
    bool date, seconds, use24;
    const char* pattern;
    const char* text;
  };
  const Case cases[] = {
      {true, false, true, "M월 d일(EEE) HH:mm", "5월 2일(토) 14:05"},
      {true, true, false, "M월 d일(EEE) a h:mm:ss", "5월 2일(토) 오후 2:05:09"},
      {false, true, false, "a h:mm:ss", "오후 2:05:09"},
      {false, false, true, "HH:mm", "14:05"},
  };
  for (const Case& c : cases) {
    BarSettings s;
    s.clockShowDate = c.date, s.clockShowSeconds = c.seconds, s.clockUse24Hour = c.use24;
    const DateFormatter f = BarClockFormat::makeFormatter(s, "UTC");
    EXPECT_EQ(f.dateFormat(), c.pattern);
    EXPECT_EQ(f.locale(), "ko_KR");
    EXPECT_EQ(f.format(t), c.text) << c.pattern;
  }
  EXPECT_EQ(BarClockFormat::makeFormatter(BarSettings(), "Asia/Seoul").format(t), "5월 2일(토) 23:05");
  EXPECT_FALSE(BarClockFormat::makeFormatter(BarSettings()).timeZone().empty());
}

// The reset times of the usage tooltips: each locale's own short date and
// time, not one fixed form.
TEST(DateFormatterShort, FollowsTheLocaleAndZone) {
  // Wednesday 11 November 2026, 02:05 UTC.
  const auto t = std::chrono::system_clock::time_point(std::chrono::seconds(1794362700));
  struct Case {
    const char* locale;
    const char* zone;
    const char* text;
  };
  for (const Case& c : {Case{"ko_KR", "UTC", "26. 11. 11. 오전 2:05"}, Case{"ko_KR", "Asia/Seoul", "26. 11. 11. 오전 11:05"},
                        Case{"de_DE", "UTC", "11.11.26, 02:05"}, Case{"ja_JP", "UTC", "2026/11/11 2:05"}}) {
    const DateFormatter f = DateFormatter::localizedShort(std::string(c.locale), std::string(c.zone));
    EXPECT_EQ(f.format(t), c.text) << c.locale << " " << c.zone;
    EXPECT_EQ(f.locale(), c.locale);
    EXPECT_EQ(f.timeZone(), c.zone);
  }
  EXPECT_FALSE(DateFormatter::localizedShort().timeZone().empty());
}

}  // namespace
}  // namespace bar_settings_test
}  // namespace velmora::bar
