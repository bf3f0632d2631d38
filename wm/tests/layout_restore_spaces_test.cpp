#include <gtest/gtest.h>

#include "layout_engine/engine_state.hpp"
#include "model_test_support.hpp"

namespace layout_restore_spaces_test {
namespace {
using namespace quarn_wm::layout;
using namespace model_test;
using quarn_wm::model::VirtualWorkspaceId;
using quarn_wm::model::WindowWorkspaceInfo;

struct Saved {
  LayoutEngine e{quarn_wm::config::VirtualWorkspaceSettings{}, {}, std::nullopt};
  WindowStore windows;

  void show(SpaceId s, WindowId w, const std::string& display) {
    const VirtualWorkspaceId ws = *e.virtual_workspace_manager.ensure_active_workspace(s);
    e.workspace_layouts.ensure_active_layout(s, ws, e.workspace_tree(ws), {1440, 900});
    EXPECT_TRUE(e.workspace_tree(ws).add_window_after_selection(*e.workspace_layouts.active(s, ws), w));
    windows.assign_window_to_workspace(w, WindowWorkspaceInfo{ws, s});
    e.display_last_space[display] = s;
  }
};

TEST(LayoutRestoreSpaces, SavedSpacesFollowTheirDisplaysOnceEveryScreenReports) {
  Saved t;
  t.show(space(5), win(1, 1), "LEFT");
  t.show(space(7), win(2, 1), "RIGHT");
  t.e.startup_restore_pending = true;

  // One screen of two reported: too early, nothing moves and the restore still waits.
  t.e.reconcile_startup_spaces(t.windows, {{space(7), "LEFT"}}, 2);
  EXPECT_EQ(t.e.space_for_window(win(1, 1)), space(5));
  EXPECT_TRUE(t.e.startup_restore_pending);

  // The displays now show each other's old space: the two swap.
  t.e.reconcile_startup_spaces(t.windows, {{space(7), "LEFT"}, {space(5), "RIGHT"}}, 2);
  EXPECT_FALSE(t.e.startup_restore_pending);
  EXPECT_EQ(t.e.space_for_window(win(1, 1)), space(7));
  EXPECT_EQ(t.e.space_for_window(win(2, 1)), space(5));
  EXPECT_EQ(t.e.saved_spaces(), (std::set<SpaceId>{space(5), space(7)}));

  // Done once: a later report changes nothing.
  t.e.reconcile_startup_spaces(t.windows, {{space(5), "LEFT"}, {space(7), "RIGHT"}}, 2);
  EXPECT_EQ(t.e.space_for_window(win(1, 1)), space(7));
}

}  // namespace
}  // namespace layout_restore_spaces_test
