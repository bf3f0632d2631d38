// The start-up restore against the simulated desktop: its one application
// (pid 812, com.example.editor) shows window-server window 40571.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "layout_engine/persistence/layout_restore.hpp"
#include "layout_engine_support.hpp"
#include "sim_fixture.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace layout_restore_startup_test {
namespace {

using namespace engine_test;
using quarn_wm::layout::persistence::window_can_come_back;

using StartupRestore = quarn_wm::testing::SimDesktopTest;

WindowFingerprint fingerprint(std::optional<std::string> app, std::optional<std::uint32_t> server) {
  return WindowFingerprint{"Untitled", std::move(app), server, 800, 600};
}

TEST_F(StartupRestore, AWindowCanComeBackWhileTheServerShowsItOrItsApplicationRuns) {
  struct Case {
    const char* what;
    WindowId window;
    WindowFingerprint saved;
    bool expected;
  } cases[] = {
      {"the window server shows it for its process", win(812, 1), fingerprint(std::nullopt, 40571), true},
      {"shown for another process", win(813, 1), fingerprint(std::nullopt, 40571), false},
      {"gone, but its application runs", win(813, 1), fingerprint("com.example.editor", 99), true},
      {"gone, and its application too", win(812, 1), fingerprint("com.example.gone", 99), false},
      {"no window-server id, its application runs", win(1, 1), fingerprint("com.example.editor", std::nullopt), true},
      {"no window-server id, no application", win(812, 1), fingerprint(std::nullopt, std::nullopt), false},
  };
  for (const Case& c : cases) EXPECT_EQ(window_can_come_back(c.window, c.saved), c.expected) << c.what;
}

TEST_F(StartupRestore, LoadingForgetsWhatCannotComeBackAndWaitsForTheScreens) {
  velmora::testing::TempDir dir;
  const std::filesystem::path file = dir / "layout.ron";
  EngineFixture saved;
  const SpaceId s = space(1);
  saved.expose(s);
  saved.add_tiled(s, {win(812, 1), win(900, 2)});
  saved.record_window(win(812, 1), "Untitled", "com.example.editor", 40571);
  saved.record_window(win(900, 2), "Untitled", "com.example.gone");
  ASSERT_TRUE(saved.engine.save_current_layout(file, saved.windows, s));

  auto loaded = LayoutEngine::load_for_startup_restore(file);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_TRUE(loaded->startup_restore_pending);
  EXPECT_EQ(loaded->restore_state.pending_restore_windows, (std::set<WindowId, WindowIdLess>{win(812, 1)}));
  EXPECT_FALSE(loaded->restore_state.persisted_windows.contains(win(900, 2)));

  std::lock_guard lock(sink->m);
  const auto line = std::find_if(sink->records.begin(), sink->records.end(), [](const auto& r) {
    return r.message == "Loaded persisted layout for startup restore";
  });
  ASSERT_NE(line, sink->records.end());
  const velmora::log::Fields expected = {
      {"path", file.string()},          {"schema_version", "2"},     {"native_spaces", "1"},
      {"virtual_workspaces", "2"},      {"saved_windows", "1"},      {"restore_candidates", "1"},
      {"unavailable_windows_ignored", "1"}};
  EXPECT_EQ(line->fields, expected);
}

TEST_F(StartupRestore, AFileThatCannotBeReadIsTheError) {
  velmora::testing::TempDir dir;
  std::ofstream(dir / "layout.ron") << "(schema_version:";
  EXPECT_FALSE(LayoutEngine::load_for_startup_restore(dir / "layout.ron"));
}

}  // namespace
}  // namespace layout_restore_startup_test
