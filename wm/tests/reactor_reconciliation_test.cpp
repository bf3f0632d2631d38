// Workspace reconciliation against the window server's account, and one
// window's reassignment with the veto of transient cross-display reports.
#include <functional>

#include "reactor_topology_world.hpp"

namespace reactor_test {
namespace reactor_reconciliation_test {
namespace {

using quarn_wm::model::TxRecord;
using Snapshot = std::vector<std::pair<WindowServerId, std::optional<SpaceId>>>;

class Reconcile : public TopologyWorld {
 protected:
  // App 501's window tiled on space 11 of display A, recorded there.
  void tiled_window() {
    desktop({display(1, "UUID-A", {0, 0, 1000, 800}, {11, 13})}, {{501, "com.example.mail"}});
    launch(501, "com.example.mail");
    show({screen(0, 0, 1000, 800, 11, "UUID-A")});
    tile(win(501, 1), wsid(901), space(11), {100, 100, 400, 300});
    reactor().window_store.set_window_server_space(wsid(901), space(11));
  }
  bool laid_out(WindowId w) { return reactor().layout_engine.space_for_window(w).has_value(); }
  std::optional<SpaceId> recorded_space(std::uint32_t ws) {
    return reactor().window_store.window_server_records.at(wsid(ws)).space;
  }
  bool visible(std::uint32_t ws) {
    auto& records = reactor().window_store.window_server_records;
    auto it = records.find(wsid(ws));
    return it != records.end() && it->second.visible;
  }
};

TEST_F(Reconcile, AWindowMissingFromAPartialAccountKeepsItsPlace) {
  tiled_window();
  reactor().reconcile_workspace_assignments({{wsid(999), space(11)}}, true);
  EXPECT_EQ(assigned_space(win(501, 1)), space(11));
  EXPECT_EQ(recorded_space(901), space(11));
  EXPECT_TRUE(laid_out(win(501, 1)));
  auto lines = logged("Preserving workspace assignment omitted from partial authoritative snapshot");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(field(lines[0], "wsid"), "901");
}

TEST_F(Reconcile, AWindowMissingFromAFullAccountLeavesTheLayout) {
  tiled_window();
  reactor().reconcile_workspace_assignments({{wsid(999), space(11)}}, false);
  EXPECT_FALSE(visible(901));
  EXPECT_EQ(recorded_space(901), std::nullopt);
  EXPECT_FALSE(laid_out(win(501, 1)));
}

TEST_F(Reconcile, AWindowOnAnUnmanagedUserSpaceIsReassignedThere) {
  tiled_window();
  open(901, 501, {100, 100, 400, 300}, {13});  // the window server has it on space 13
  reactor().reconcile_workspace_assignments({{wsid(999), space(11)}}, false);
  EXPECT_EQ(recorded_space(901), space(13));
  EXPECT_EQ(assigned_space(win(501, 1)), space(13));
  EXPECT_EQ(reactor().window_store.windows.at(win(501, 1)).workspace->workspace,
            *reactor().layout_engine.virtual_workspace_manager.active_workspace(space(13)));
  EXPECT_FALSE(laid_out(win(501, 1))) << "an unmanaged space has no layout";
}

TEST_F(Reconcile, AQuarantineUpdatesVisibilityButRefilesNothing) {
  tiled_window();
  Reactor& r = reactor();
  add_window(win(501, 2), wsid(902), space(11));  // not laid out yet
  r.display_churn_quarantine = true;
  r.reconcile_workspace_assignments({{wsid(901), space(11)}, {wsid(902), space(11)}}, false);
  EXPECT_TRUE(visible(902));
  EXPECT_EQ(recorded_space(902), space(11));
  EXPECT_FALSE(laid_out(win(501, 2))) << "re-filed once the quarantine ends";
  EXPECT_TRUE(r.inventory_refresh_deferred);

  r.display_churn_quarantine = false;
  r.reconcile_workspace_assignments({{wsid(901), space(11)}, {wsid(902), space(11)}}, false);
  EXPECT_TRUE(laid_out(win(501, 2)));
}

TEST_F(Reconcile, AnEmptyAccount) {
  tiled_window();
  Reactor& r = reactor();
  r.window_store.mark_window_visible(wsid(950));
  // A known window on a managed space: the account is not believed.
  r.reconcile_workspace_assignments({}, true);
  EXPECT_TRUE(visible(950));

  // No known window on a managed space: every window-server window is hidden.
  r.window_store.remove_window(win(501, 1));
  r.window_store.mark_window_visible(wsid(950));
  r.reconcile_workspace_assignments({}, true);
  EXPECT_FALSE(visible(950));
}

TEST_F(Reconcile, ReassigningToTheSameSpaceOnlyAddsItBack) {
  tiled_window();
  tile(win(501, 2), wsid(902), space(11));
  Reactor& r = reactor();
  r.window_store.mark_window_visible(wsid(901));
  const auto before = engine_frames(space(11), {0, 0, 1000, 800});
  r.reassign_window_to_space(win(501, 1), space(11), false);
  EXPECT_EQ(engine_frames(space(11), {0, 0, 1000, 800}), before) << "not removed and appended again";

  // An unmanaged window leaves the layout instead of moving.
  r.window_store.windows.at(win(501, 1)).info->manageable_override = false;
  r.reassign_window_to_space(win(501, 1), space(13), false);
  EXPECT_FALSE(laid_out(win(501, 1)));
  EXPECT_NE(assigned_space(win(501, 1)), space(13));
}

// ---- the veto of transient cross-display reports ----

struct VetoCase {
  const char* name;
  std::function<void(Reactor&)> arrange;
  bool followed;
};

class Veto : public Reconcile, public ::testing::WithParamInterface<VetoCase> {
 protected:
  // Displays A (space 11) and B (space 12); the window on A, assigned to 11.
  void two_spaces() {
    launch(501, "com.example.mail");
    show({screen(0, 0, 1000, 800, 11, "UUID-A"), screen(1000, 0, 1000, 800, 12, "UUID-B")});
    tile(win(501, 1), wsid(901), space(11), {100, 100, 400, 300});
    Reactor& r = reactor();
    r.window_store.mark_window_visible(wsid(901));
    r.layout_engine.virtual_workspace_manager.ensure_space_workspaces(space(12));
  }
};

TEST_P(Veto, AReportOfAnotherDisplaysSpace) {
  const VetoCase& c = GetParam();
  two_spaces();
  Reactor& r = reactor();
  c.arrange(r);
  r.reassign_window_to_space(win(501, 1), space(12), false);
  EXPECT_EQ(assigned_space(win(501, 1)), c.followed ? space(12) : space(11));
  auto lines = logged("Vetoed transient cross-display space reassignment");
  ASSERT_EQ(lines.size(), c.followed ? 0u : 1u);
  if (!c.followed) {
    EXPECT_EQ(field(lines[0], "wsid"), "901");
    EXPECT_EQ(field(lines[0], "assigned_space"), "SpaceId(11)");
    EXPECT_EQ(field(lines[0], "reported_space"), "SpaceId(12)");
    EXPECT_EQ(recorded_space(901), space(11));
    EXPECT_TRUE(visible(901));
    EXPECT_TRUE(laid_out(win(501, 1)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, Veto,
    ::testing::Values(
        VetoCase{"nothing_touches_the_display", [](Reactor&) {}, false},
        VetoCase{"during_a_drag", [](Reactor& r) { r.drag_state = quarn_wm::actor::drag::DragState{}; }, true},
        VetoCase{"during_the_window_delta", [](Reactor& r) { r.topology_reassignment_active = true; }, true},
        VetoCase{"to_a_fullscreen_space", [](Reactor& r) { r.space_state.fullscreen_spaces = {space(12)}; }, true},
        VetoCase{"from_a_fullscreen_space", [](Reactor& r) { r.space_state.fullscreen_spaces = {space(11)}; },
                 true},
        VetoCase{"to_a_screen_without_uuid", [](Reactor& r) { r.space_state.screens[1].display_uuid.clear(); },
                 true},
        VetoCase{"on_one_display", [](Reactor& r) { r.space_state.screens[1].display_uuid = "UUID-A"; }, true},
        VetoCase{"its_frame_touches_the_display",
                 [](Reactor& r) { r.window_store.windows.at(win(501, 1)).info->frame = {900, 100, 400, 300}; },
                 true},
        VetoCase{"a_frame_edge_on_the_display_only",
                 [](Reactor& r) { r.window_store.windows.at(win(501, 1)).info->frame = {600, 100, 400, 300}; },
                 false},
        VetoCase{"the_reactor_is_writing_it_there",
                 [](Reactor& r) {
                   r.tx_store.with_entry(wsid(901), [](std::optional<TxRecord>& t) {
                     t = TxRecord{3, CGRect{1100, 100, 400, 300}};
                   });
                 },
                 true},
        VetoCase{"parked_for_a_hidden_workspace",
                 [](Reactor& r) {
                   auto& store = r.layout_engine.virtual_workspace_manager;
                   r.window_store.assign_window_to_workspace(
                       win(501, 1), {store.list_workspaces(space(11)).at(1).first, space(11)});
                 },
                 true},
        VetoCase{"to_an_unmanaged_space", [](Reactor& r) { r.activated_spaces.erase(space(12)); }, true}),
    [](const ::testing::TestParamInfo<VetoCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace reactor_reconciliation_test
}  // namespace reactor_test
