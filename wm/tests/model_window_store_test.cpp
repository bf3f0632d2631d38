#include <gtest/gtest.h>

#include "model/window_store.hpp"
#include "model_test_support.hpp"

namespace model_window_store_test {
namespace {
using namespace quarn_wm::model;
using namespace model_test;

const VirtualWorkspaceId kWs1{1, 1};
const VirtualWorkspaceId kWs2{2, 1};

// Checks that every window's assignment and the workspace sets agree.
void expect_sets_consistent(const WindowStore& s) {
  for (const auto& [info, set] : s.windows_by_workspace) {
    EXPECT_FALSE(set.empty());
    for (WindowId w : set) {
      ASSERT_TRUE(s.windows.contains(w));
      EXPECT_EQ(s.windows.at(w).workspace, info);
    }
  }
  for (const auto& [w, r] : s.windows)
    if (r.workspace) {
      EXPECT_TRUE(s.windows_by_workspace.at(*r.workspace).contains(w));
    }
}

TEST(WindowStore, LinkingKeepsOneLinkPerSide) {
  WindowStore s;
  const WindowId a = win(10, 1), b = win(10, 2);

  EXPECT_EQ(s.track_window_server_id(wsid(7), a), std::nullopt);
  EXPECT_EQ(s.track_window_server_id(wsid(7), b), a);
  EXPECT_EQ(s.windows.at(a).window_server_id, std::nullopt);
  EXPECT_EQ(s.windows.at(b).window_server_id, wsid(7));

  // b moves to a second window-server id: the first one no longer tracks it.
  s.track_window_server_id(wsid(8), b);
  EXPECT_EQ(s.tracked_window_id(wsid(7)), std::nullopt);
  EXPECT_FALSE(s.window_server_records.contains(wsid(7))) << "an empty record is pruned";
  EXPECT_EQ(s.tracked_window_id(wsid(8)), b);

  EXPECT_EQ(s.remove_window_server_state(wsid(8)), b);
  EXPECT_FALSE(s.window_server_records.contains(wsid(8)));
  EXPECT_EQ(s.windows.at(b).window_server_id, std::nullopt);
}

TEST(WindowStore, VisibilityFollowsTheWindowServer) {
  WindowStore s;
  EXPECT_FALSE(s.mark_window_hidden(wsid(3)));
  EXPECT_TRUE(s.window_server_records.empty()) << "hiding an unknown id makes nothing";

  s.track_window_server_id(wsid(3), win(5, 1));
  EXPECT_TRUE(s.mark_window_visible(wsid(3)));
  EXPECT_FALSE(s.mark_window_visible(wsid(3)));
  EXPECT_EQ(s.windows.at(win(5, 1)).visibility, WindowVisibility::Visible);
  EXPECT_TRUE(s.mark_window_hidden(wsid(3)));
  EXPECT_EQ(s.windows.at(win(5, 1)).visibility, WindowVisibility::Hidden);

  // An announced window nobody claimed disappears once hidden.
  s.window_server_record_mut(wsid(4)).appeared = true;
  s.mark_window_visible(wsid(4));
  s.clear_visible_windows();
  EXPECT_FALSE(s.window_server_records.at(wsid(4)).visible);
  EXPECT_FALSE(s.mark_window_hidden(wsid(4))) << "it was not visible any more";
  EXPECT_FALSE(s.window_server_records.contains(wsid(4)));
}

TEST(WindowStore, AssignmentsAndPruning) {
  WindowStore s;
  const WindowId late = win(12, 1), early = win(7, 9), middle = win(7, 30);
  for (WindowId w : {late, middle, early}) s.assign_window_to_workspace(w, {kWs1, space(1)});
  EXPECT_EQ(s.workspace_windows(space(1), kWs1), (std::vector<WindowId>{early, middle, late}));
  EXPECT_EQ(s.workspaces_for_window(early), std::vector<VirtualWorkspaceId>{kWs1});

  EXPECT_EQ(s.assign_window_to_workspace(early, {kWs2, space(1)}), (WindowWorkspaceInfo{kWs1, space(1)}));
  expect_sets_consistent(s);

  EXPECT_EQ(s.remove_window_assignment(late), (WindowWorkspaceInfo{kWs1, space(1)}));
  EXPECT_FALSE(s.windows.contains(late));
  EXPECT_FALSE(s.windows_by_pid.contains(12));
  s.remove_window_assignment(middle);
  EXPECT_FALSE(s.windows_by_workspace.contains(WindowWorkspaceInfo{kWs1, space(1)}))
      << "an empty workspace set goes";

  // A record held only by its rule-floating flag goes with the flag.
  EXPECT_FALSE(s.replace_rule_floating(win(9, 1), true));
  EXPECT_EQ(s.windows.at(win(9, 1)).rule_floating_state, RuleFloatingState::Floating);
  EXPECT_TRUE(s.replace_rule_floating(win(9, 1), false));
  EXPECT_FALSE(s.windows.contains(win(9, 1)));
  expect_sets_consistent(s);
}

TEST(WindowStore, RemovingWindowsAndApplications) {
  WindowStore s;
  const WindowId a = win(20, 1), b = win(20, 2), other = win(21, 1);
  s.track_window_server_id(wsid(1), a);
  s.assign_window_to_workspace(a, {kWs1, space(1)});
  s.assign_window_to_workspace(b, {kWs1, space(1)});
  s.assign_window_to_workspace(other, {kWs1, space(1)});
  s.suspend_window_to_native_fullscreen(b, wsid(2), std::nullopt, space(9), true);
  s.window_server_record_mut(wsid(5)).pending_native_fullscreen = PendingNativeFullscreen{{}, space(9), 20, true};

  s.remove_window(a);
  EXPECT_FALSE(s.windows.contains(a));
  EXPECT_FALSE(s.window_server_records.contains(wsid(1))) << "its window-server state goes with it";
  EXPECT_EQ(s.workspace_windows(space(1), kWs1), (std::vector<WindowId>{b, other}));

  s.remove_windows_for_app(20);
  EXPECT_FALSE(s.windows_by_pid.contains(20));
  EXPECT_TRUE(s.native_fullscreen.empty());
  EXPECT_TRUE(s.native_fullscreen_by_window.empty());
  EXPECT_TRUE(s.native_fullscreen_by_window_server_id.empty());
  EXPECT_FALSE(s.window_server_records.contains(wsid(5))) << "the pending entry of the app goes";
  EXPECT_EQ(s.workspace_windows(space(1), kWs1), std::vector<WindowId>{other});
  expect_sets_consistent(s);
}

TEST(WindowStore, NativeFullscreenRoundTrip) {
  WindowStore s;
  const WindowId w = win(30, 1);
  s.assign_window_to_workspace(w, {kWs2, space(1)});
  s.replace_rule_floating(w, true);

  NativeFullscreenRecord r = s.suspend_window_to_native_fullscreen(w, wsid(40), space(3), space(9), true);
  EXPECT_EQ(r.previous_space, space(1)) << "the assignment's space wins over the given one";
  EXPECT_EQ(r.workspace, (WindowWorkspaceInfo{kWs2, space(1)}));
  EXPECT_EQ(s.windows.at(w).rule_floating_state, RuleFloatingState::SuspendedForNativeFullscreen);
  EXPECT_EQ(s.windows.at(w).workspace, (WindowWorkspaceInfo{kWs2, space(1)})) << "the assignment stays";

  // The window comes back with a new window-server id: the index follows.
  s.set_window_server_space(wsid(41), space(9));
  s.track_window_server_id(wsid(41), w);
  EXPECT_FALSE(s.native_fullscreen_by_window_server_id.contains(wsid(40)));
  ASSERT_TRUE(s.native_fullscreen_record_for_window_server_id(wsid(41)));
  EXPECT_EQ(s.current_window_server_space_for_window(w), space(9));

  auto restored = s.restore_window_from_native_fullscreen_by_window_server_id(wsid(41));
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->window, w);
  EXPECT_EQ(s.windows.at(w).rule_floating_state, RuleFloatingState::Floating);
  EXPECT_TRUE(s.native_fullscreen.empty());
  EXPECT_TRUE(s.native_fullscreen_by_window.empty());
  EXPECT_TRUE(s.native_fullscreen_by_window_server_id.empty());

  // A record outlives its window's store record and is still handed back.
  s.suspend_window_to_native_fullscreen(win(31, 1), std::nullopt, space(2), space(9), true);
  s.remove_window(win(31, 1));
  auto orphan = s.restore_window_from_native_fullscreen(win(31, 1));
  ASSERT_TRUE(orphan);
  EXPECT_EQ(orphan->previous_space, space(2));
}

TEST(WindowStore, PendingNativeFullscreenAppliesToItsOwnProcessOnly) {
  WindowStore s;
  s.window_server_record_mut(wsid(50)).pending_native_fullscreen = PendingNativeFullscreen{space(1), space(9), 60, true};
  s.window_server_record_mut(wsid(51)).pending_native_fullscreen = PendingNativeFullscreen{space(1), space(9), 60, true};

  s.track_window_server_id(wsid(50), win(60, 1));
  auto r = s.native_fullscreen_record_for_window_server_id(wsid(50));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->previous_space, space(1));
  EXPECT_EQ(r->fullscreen_space, space(9));
  EXPECT_FALSE(s.window_server_records.at(wsid(50)).pending_native_fullscreen);

  s.track_window_server_id(wsid(51), win(61, 1));
  EXPECT_FALSE(s.native_fullscreen_record_for_window_server_id(wsid(51)));
  EXPECT_FALSE(s.window_server_records.at(wsid(51)).pending_native_fullscreen) << "dropped";
}

TEST(WindowStore, TransferCarriesMetadataToTheNewIdentity) {
  WindowStore s;
  const WindowId old_id = win(70, 1), new_id = win(70, 2);
  s.assign_window_to_workspace(old_id, {kWs1, space(1)});
  s.replace_rule_floating(old_id, true);
  s.set_visibility(old_id, WindowVisibility::Minimized);
  s.suspend_window_to_native_fullscreen(old_id, wsid(5), std::nullopt, space(9), true);
  s.assign_window_to_workspace(new_id, {kWs2, space(1)});

  s.transfer_persistent_window_metadata(old_id, new_id);
  const WindowRecord& n = s.windows.at(new_id);
  EXPECT_EQ(n.workspace, (WindowWorkspaceInfo{kWs1, space(1)})) << "moved to the old window's workspace";
  EXPECT_TRUE(n.rule_floating);
  EXPECT_EQ(n.rule_floating_state, RuleFloatingState::SuspendedForNativeFullscreen);
  EXPECT_EQ(n.visibility, WindowVisibility::Minimized);
  EXPECT_FALSE(s.windows.contains(old_id)) << "nothing left to hold the old record";
  EXPECT_TRUE(s.workspace_windows(space(1), kWs2).empty());
  EXPECT_EQ(s.native_fullscreen.at(old_id).window, new_id) << "filed under its first identity";
  auto restored = s.restore_window_from_native_fullscreen(new_id);
  ASSERT_TRUE(restored);
  EXPECT_EQ(s.windows.at(new_id).rule_floating_state, RuleFloatingState::Floating);
  expect_sets_consistent(s);
}

TEST(WindowStore, RemapSpaceMovesAssignmentsAndSpaces) {
  WindowStore s;
  const WindowId a = win(80, 1), b = win(80, 2);
  s.assign_window_to_workspace(a, {kWs1, space(1)});
  s.assign_window_to_workspace(b, {kWs1, space(2)});
  s.track_window_server_id(wsid(9), a);
  s.set_window_server_space(wsid(9), space(1));

  s.remap_space(space(1), space(5));
  EXPECT_EQ(s.windows.at(a).workspace, (WindowWorkspaceInfo{kWs1, space(5)}));
  EXPECT_EQ(s.windows.at(a).window_server_space, space(5));
  EXPECT_EQ(s.window_server_records.at(wsid(9)).space, space(5));
  EXPECT_EQ(s.workspace_windows(space(5), kWs1), std::vector<WindowId>{a});
  EXPECT_EQ(s.workspace_windows(space(2), kWs1), std::vector<WindowId>{b});
  expect_sets_consistent(s);
}

TEST(WindowStore, PendingWindowsOfAProcess) {
  WindowStore s;
  WindowServerRecord& r = s.window_server_record_mut(wsid(3));
  r.appeared = true;
  r.visible = true;
  r.info = WindowServerInfo{wsid(3), 44, 0, {}, {}, {}};
  EXPECT_TRUE(s.has_pending_window_for_pid(44));
  EXPECT_FALSE(s.has_pending_window_for_pid(45));
  s.track_window_server_id(wsid(3), win(44, 1));
  EXPECT_FALSE(s.has_pending_window_for_pid(44)) << "claimed";
}

}  // namespace
}  // namespace model_window_store_test
