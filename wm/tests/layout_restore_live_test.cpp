// The live restore: a running engine takes the layouts of a saved space from
// a layout file, and its live windows (new ids after a restart) find the
// places their saved identities had.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "layout_engine/persistence/layout_file.hpp"
#include "layout_engine_support.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace layout_restore_live_test {
namespace {

using namespace engine_test;
using quarn_protocol::RestoreScope;
using quarn_protocol::RestoreSource;
namespace model = quarn_wm::model;

constexpr const char* kApp = "com.example.mail";

struct Desk : EngineFixture {
  using EngineFixture::EngineFixture;

  // Recorded, assigned to the workspace and put in its layout.
  void tile(SpaceId s, VirtualWorkspaceId ws, WindowId w, const std::string& title,
            const std::string& app = kApp) {
    record_window(w, title, app);
    assign(w, s, ws);
    EXPECT_TRUE(engine.workspace_tree(ws).add_window_after_selection(*layout_of(s, ws), w));
  }
  void activate(SpaceId s, std::size_t index) {
    EXPECT_TRUE(engine.virtual_workspace_manager.set_active_workspace(s, workspace_at(s, index)));
  }
  std::string name_of(VirtualWorkspaceId ws) { return engine.workspace(ws).name; }
};

struct Restore : ::testing::Test {
  velmora::testing::TempDir dir;
  std::filesystem::path file = dir / "layout.ron";

  void save(Desk& saved, std::optional<SpaceId> active) {
    ASSERT_TRUE(saved.engine.save_current_layout(file, saved.windows, active));
  }
  // Written as it stands, past the checks a save makes (a hand-edited file).
  void write(const Desk& saved) {
    ASSERT_TRUE(quarn_wm::layout::persistence::write_layout_text(file, saved.engine.serialize_to_string()));
  }
  velmora::Result<RestoreReport> restore(Desk& live, SpaceId current, RestoreScope scope, RestoreSource source) {
    return live.engine.restore_layout(file, RestoreRequest{current, scope, source}, live.windows, LayoutSettings{});
  }
};

TEST_F(Restore, TheCurrentWorkspaceTakesTheSavedOneAndItsWindowsTheirSavedPlaces) {
  const SpaceId s = space(1);
  Desk saved(with_mode(LayoutMode::stack));
  saved.expose(s);
  const VirtualWorkspaceId first = saved.workspace_at(s, 0);
  saved.tile(s, first, win(1, 1), "Inbox");
  saved.tile(s, first, win(1, 2), "Draft");
  saved.tile(s, saved.workspace_at(s, 1), win(1, 3), "Report");
  save(saved, s);

  // After a restart: new process, new ids, another order, a window the file
  // never saw, and a renamed workspace.
  Desk live;
  live.expose(s);
  const VirtualWorkspaceId target = live.workspace_at(s, 0), other = live.workspace_at(s, 1);
  live.engine.workspace(target).name = "Desk";
  live.tile(s, target, win(2, 9), "Notes");
  live.tile(s, target, win(2, 2), "Draft");
  live.tile(s, target, win(2, 1), "Inbox");
  live.tile(s, other, win(2, 5), "Music");

  const auto report = restore(live, s, RestoreScope::workspace, RestoreSource::current_space);
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(*report, (RestoreReport{2, 0, 0, 1}));
  EXPECT_EQ(report->summary(), "Restored 1 workspace(s); matched 2 window(s)");

  const std::vector<WindowId> restored = live.windows_in(s, target);
  ASSERT_EQ(restored.size(), 3u);
  EXPECT_EQ(restored[0], win(2, 1));  // the saved order
  EXPECT_EQ(restored[1], win(2, 2));
  EXPECT_EQ(restored[2], win(2, 9));  // the new window is kept too
  EXPECT_EQ(live.engine.workspace(target).layout_mode, LayoutMode::stack);
  EXPECT_EQ(live.name_of(target), "Desk");
  EXPECT_EQ(live.windows_in(s, other), std::vector<WindowId>{win(2, 5)});  // not restored: untouched

  // The saved identities went over to the live windows.
  const auto& state = live.engine.restore_state;
  EXPECT_TRUE(state.pending_restore_windows.empty());
  EXPECT_FALSE(state.persisted_windows.contains(win(1, 1)));
  EXPECT_FALSE(state.persisted_windows.contains(win(1, 2)));
  EXPECT_EQ(state.persisted_windows.at(win(2, 1)).title, "Inbox");
  // Nothing of the saved engine's other workspace came along.
  EXPECT_FALSE(state.persisted_windows.contains(win(1, 3)));
}

TEST_F(Restore, TheWholeSpaceIsReplacedWithTheSavedActiveWorkspaceActivated) {
  const SpaceId s = space(1);
  Desk saved;
  saved.expose(s);
  const VirtualWorkspaceId s0 = saved.workspace_at(s, 0), s1 = saved.workspace_at(s, 1);
  saved.tile(s, s0, win(1, 1), "Inbox");
  saved.tile(s, s0, win(1, 4), "Calendar");
  saved.tile(s, s1, win(1, 3), "Report");
  saved.tile(s, s1, win(1, 5), "Closed since");
  saved.record_window(win(1, 6), "Palette", kApp);
  saved.assign(win(1, 6), s, s0);
  saved.engine.floating.add_floating(win(1, 6));
  saved.activate(s, 1);
  save(saved, s);

  Desk live;
  live.expose(s);
  const VirtualWorkspaceId t0 = live.workspace_at(s, 0), t1 = live.workspace_at(s, 1);
  live.tile(s, t0, win(2, 1), "Inbox");
  live.tile(s, t0, win(2, 3), "Report");      // saved in the other workspace
  live.tile(s, t0, win(1, 4), "Terminal", "com.example.term");  // reuses a saved id
  live.tile(s, t0, win(2, 6), "Palette");     // floating in the file

  const auto report = restore(live, s, RestoreScope::space, RestoreSource::saved_active_space);
  ASSERT_TRUE(report) << report.error();
  // Matched: Inbox, Report, Palette; unmatched: the closed window and the
  // saved Calendar, whose id a different window now has.
  EXPECT_EQ(*report, (RestoreReport{3, 2, 0, 2}));
  EXPECT_EQ(report->summary(),
            "Restored 2 workspace(s); matched 3 window(s); ignored 2 saved window(s) that are not currently available");

  EXPECT_EQ(live.active(s), t1);
  const std::vector<WindowId> first = live.windows_in(s, t0);
  EXPECT_EQ(first, (std::vector<WindowId>{win(2, 1), win(1, 4)}));
  EXPECT_EQ(live.windows_in(s, t1), std::vector<WindowId>{win(2, 3)});
  EXPECT_EQ(live.windows.windows.at(win(2, 3)).workspace, (model::WindowWorkspaceInfo{t1, s}));

  EXPECT_TRUE(live.engine.floating.is_floating(win(2, 6)));
  EXPECT_FALSE(live.engine.floating.is_floating(win(1, 6)));
  const auto& state = live.engine.restore_state;
  EXPECT_EQ(state.persisted_windows.at(win(1, 4)).title, "Terminal");  // the live window's, not the saved
  EXPECT_FALSE(state.persisted_windows.contains(win(1, 5)));
  EXPECT_TRUE(state.pending_restore_windows.empty());
}

// Saved on a wider display, after an earlier spell at the live display's
// size that left a layout for that size without these windows: the restored
// workspaces keep their windows when the space is next exposed at the live size.
TEST_F(Restore, ALayoutSavedOnAnotherDisplaySizeKeepsItsWindowsAtTheLiveSize) {
  const SpaceId s = space(1);
  constexpr PointsSize kWide{1920, 811}, kLive{1440, 811};
  for (const RestoreScope scope : {RestoreScope::workspace, RestoreScope::space}) {
    SCOPED_TRACE(scope == RestoreScope::workspace ? "workspace" : "space");
    Desk saved;
    saved.expose(s, kLive);
    saved.expose(s, kWide);
    const VirtualWorkspaceId first = saved.workspace_at(s, 0);
    saved.tile(s, first, win(1, 1), "Inbox");
    saved.tile(s, first, win(1, 2), "Draft");
    save(saved, s);

    Desk live;
    live.expose(s, kLive);
    const VirtualWorkspaceId target = live.workspace_at(s, 0);
    live.tile(s, target, win(2, 2), "Draft");
    live.tile(s, target, win(2, 1), "Inbox");

    const auto report = restore(live, s, scope, RestoreSource::current_space);
    ASSERT_TRUE(report) << report.error();
    const std::vector<WindowId> restored{win(2, 1), win(2, 2)};
    EXPECT_EQ(live.windows_in(s, target), restored);
    live.expose(s, kLive);
    EXPECT_EQ(live.windows_in(s, target), restored);
    EXPECT_FALSE(live.engine.validate_workspace_layouts()) << *live.engine.validate_workspace_layouts();
  }
}

TEST_F(Restore, ARefusedRestoreLeavesTheRunningEngineAsItWas) {
  const SpaceId s = space(1);
  struct Case {
    const char* expected;
    std::uint64_t saved_workspaces;
    std::function<void(Desk&)> saved;  // then written as it stands
    std::optional<SpaceId> saved_active;
    std::function<void(Desk&)> live;
    SpaceId current;
    RestoreScope scope;
    RestoreSource source;
  } cases[] = {
      {"saved layout contains no macOS spaces", 2, [](Desk&) {}, std::nullopt, [&](Desk& d) { d.expose(s); }, s,
       RestoreScope::workspace, RestoreSource::saved_active_space},
      {"cannot choose a source from 2 saved macOS spaces; save the layout again to record its active space", 2,
       [](Desk& d) { d.expose(space(5)), d.expose(space(7)); }, std::nullopt, [&](Desk& d) { d.expose(space(9)); },
       space(9), RestoreScope::workspace, RestoreSource::saved_active_space},
      {"saved and current spaces have different workspace counts", 3, [&](Desk& d) { d.expose(s); }, s,
       [&](Desk& d) { d.expose(s); }, s, RestoreScope::space, RestoreSource::current_space},
      {"saved space has no workspace at target index 1", 1, [&](Desk& d) { d.expose(s); }, s,
       [&](Desk& d) { d.expose(s), d.activate(s, 1); }, s, RestoreScope::workspace, RestoreSource::current_space},
      {"current space has no active workspace", 2, [&](Desk& d) { d.expose(s); }, s, [](Desk&) {}, s,
       RestoreScope::workspace, RestoreSource::saved_active_space},
      // The file's own checks refuse these before the restore looks for a source.
      {"invalid workspace topology: native space 1 has no active workspace", 2,
       [&](Desk& d) { d.expose(s), d.engine.virtual_workspace_manager.active_workspace_per_space.erase(s); }, s,
       [&](Desk& d) { d.expose(s); }, s, RestoreScope::workspace, RestoreSource::saved_active_space},
      {"invalid workspace layouts: workspace VirtualWorkspaceId(2v1) on native space 1 has no layout state", 2,
       [&](Desk& d) { d.expose(s), d.engine.workspace_layouts.layouts.erase({s, d.workspace_at(s, 1)}); }, s,
       [&](Desk& d) { d.expose(s); }, s, RestoreScope::space, RestoreSource::current_space},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    Desk saved(LayoutSettings{}, workspaces(c.saved_workspaces));
    c.saved(saved);
    saved.engine.restore_state.saved_active_space = c.saved_active;
    write(saved);

    Desk live;
    c.live(live);
    if (live.engine.active_workspace(c.current)) live.tile(c.current, live.active(c.current), win(2, 1), "Inbox");
    live.engine.refresh_window_fingerprints(live.windows);
    const std::string before = live.engine.serialize_to_string();

    const auto report = restore(live, c.current, c.scope, c.source);
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error(), c.expected);
    EXPECT_EQ(live.engine.serialize_to_string(), before);
  }

  // A file that cannot be read is refused the same way.
  Desk live;
  live.expose(s);
  std::filesystem::remove(file);
  EXPECT_FALSE(restore(live, s, RestoreScope::workspace, RestoreSource::current_space));
}

}  // namespace
}  // namespace layout_restore_live_test
