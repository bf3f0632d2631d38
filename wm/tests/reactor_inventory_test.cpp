// Window-inventory tokens and the lifecycle quarantine, in the orders in
// which answers, topology changes and quarantines meet.
#include "reactor_world.hpp"

namespace reactor_test {
namespace reactor_inventory_test {
namespace {

using E = Event;
using quarn_wm::actor::app::Request;

class ReactorInventory : public ReactorWorld {
 protected:
  // The tokens of the inventory requests the application received, in order.
  static std::vector<WindowInventoryToken> asked(FakeApp& app) {
    std::vector<WindowInventoryToken> out;
    for (Request& r : app.requests())
      if (auto* refresh = std::get_if<Request::RefreshWindowInventory>(&r.value)) out.push_back(refresh->token);
    return out;
  }
  static ForwardedSpaceState snapshot(std::vector<ScreenInfo> screens, bool releases_lifecycle = false,
                                      bool releases_churn = false) {
    ForwardedSpaceState s;
    s.screens = std::move(screens);
    for (const ScreenInfo& sc : s.screens)
      if (sc.space) s.active_spaces.insert(*sc.space);
    s.releases_lifecycle_refresh_quarantine = releases_lifecycle;
    s.releases_display_churn_refresh_quarantine = releases_churn;
    return s;
  }
};

TEST_F(ReactorInventory, RequestsAreNumberedAndOneIsInFlightPerApplication) {
  FakeApp& app = launch(501);
  reactor().request_window_inventory(501);
  reactor().request_window_inventory(501);  // in flight: remembered for later
  EXPECT_EQ(asked(app), (std::vector<WindowInventoryToken>{{1, 0}}));
  EXPECT_EQ(reactor().deferred_inventory_pids, (std::set<Pid>{501}));

  // The answer clears the entry and the remembered pid is asked again at once.
  EXPECT_TRUE(reactor().accept_window_inventory(501, {1, 0}, true));
  EXPECT_EQ(asked(app), (std::vector<WindowInventoryToken>{{2, 0}}));
  EXPECT_TRUE(reactor().deferred_inventory_pids.empty());

  reactor().request_window_inventory(777);  // no such application
  EXPECT_FALSE(reactor().pending_inventory_tokens.contains(777));
  EXPECT_FALSE(reactor().deferred_inventory_pids.contains(777));
}

TEST_F(ReactorInventory, AnswersAreJudgedByTheirToken) {
  struct Case {
    const char* what;
    WindowInventoryToken answer;
    bool successful;
    bool topology_changed;
    bool accepted;
    std::vector<WindowInventoryToken> asked_again;
  };
  const std::vector<Case> cases = {
      {"matching", {1, 0}, true, false, true, {}},
      {"an unsolicited request id", {5, 0}, true, false, false, {}},
      {"unsuccessful", {1, 0}, false, false, false, {}},
      {"after a topology change: refused and asked again", {1, 0}, true, true, false, {{2, 1}}},
  };
  FakeApp& app = launch(501);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reactor().pending_inventory_tokens.clear();
    reactor().deferred_inventory_pids.clear();
    reactor().next_inventory_request_id = 0;
    reactor().topology_revision = 0;
    reactor().space_state = {};
    reactor().request_window_inventory(501);
    asked(app);
    if (c.topology_changed) reactor().note_space_state_change(snapshot({screen(0, 0, 100, 100, 3)}));
    EXPECT_EQ(reactor().accept_window_inventory(501, c.answer, c.successful), c.accepted);
    EXPECT_EQ(asked(app), c.asked_again);
    const bool still_pending = !c.accepted && c.answer.request_id != 1;
    EXPECT_EQ(reactor().pending_inventory_tokens.contains(501), still_pending || !c.asked_again.empty());
  }
}

TEST_F(ReactorInventory, OnlyAChangedSnapshotRaisesTheTopologyRevision) {
  ForwardedSpaceState first = snapshot({screen(0, 0, 1440, 900, 3, "A")});
  first.display_space_ids["A"] = {space(3)};
  first.active_window_spaces[wsid(9)] = space(3);
  reactor().note_space_state_change(first);
  EXPECT_EQ(reactor().topology_revision, 1u);
  reactor().space_state = first;
  ForwardedSpaceState same = first;
  same.command_space = space(3);  // not compared
  same.topology_changed = true;
  reactor().note_space_state_change(same);
  EXPECT_EQ(reactor().topology_revision, 1u);
  ForwardedSpaceState moved = first;
  moved.active_window_spaces[wsid(9)] = space(4);
  reactor().note_space_state_change(moved);
  EXPECT_EQ(reactor().topology_revision, 2u);
}

TEST_F(ReactorInventory, RequestsWaitOutEveryQuarantine) {
  FakeApp& app = launch(501);
  reactor().process_event(E::DisplayChurnBegin{});
  reactor().request_window_inventory(501);
  EXPECT_TRUE(asked(app).empty());
  EXPECT_EQ(reactor().deferred_inventory_pids, (std::set<Pid>{501}));
  reactor().refresh_all_window_inventories();
  EXPECT_TRUE(reactor().inventory_refresh_deferred);
  reactor().process_event(E::DisplayChurnEnd{});
  EXPECT_EQ(asked(app).size(), 1u);
  EXPECT_FALSE(reactor().inventory_refresh_deferred);
}

TEST_F(ReactorInventory, WakeThenChurnKeepsTheRefreshOwed) {
  FakeApp& app = launch(501);
  reactor().process_event(E::SystemWoke{});
  reactor().process_event(E::DisplayChurnBegin{});
  reactor().process_event(E::SpaceStateChanged{snapshot({screen(0, 0, 100, 100, 3)}, true)});
  EXPECT_FALSE(reactor().sleep_quarantine) << "the snapshot ends the sleep quarantine";
  EXPECT_TRUE(reactor().display_churn_quarantine);
  EXPECT_TRUE(reactor().inventory_refresh_deferred);
  EXPECT_TRUE(asked(app).empty());
  reactor().process_event(E::DisplayChurnEnd{});
  EXPECT_EQ(asked(app).size(), 1u);
}

TEST_F(ReactorInventory, WakeThenChurnEndStillWaitsForTheSnapshot) {
  FakeApp& app = launch(501);
  reactor().process_event(E::SystemWoke{});
  reactor().process_event(E::DisplayChurnBegin{});
  reactor().process_event(E::DisplayChurnEnd{});
  EXPECT_TRUE(reactor().sleep_quarantine);
  EXPECT_TRUE(reactor().inventory_refresh_deferred);
  EXPECT_TRUE(asked(app).empty());
}

TEST_F(ReactorInventory, WakeAndSessionEndTogetherOnOneSnapshot) {
  FakeApp& app = launch(501);
  reactor().process_event(E::SystemWoke{});
  reactor().process_event(E::SessionDidBecomeActive{});
  EXPECT_TRUE(reactor().awaiting_user_input);
  reactor().process_event(E::SpaceStateChanged{snapshot({screen(0, 0, 100, 100, 3)}, true)});
  EXPECT_FALSE(reactor().sleep_quarantine);
  EXPECT_FALSE(reactor().session_quarantine);
  EXPECT_FALSE(reactor().inventory_refresh_deferred);
  EXPECT_FALSE(asked(app).empty());
}

TEST_F(ReactorInventory, ASessionReturnAloneDoesNotEndASleep) {
  FakeApp& app = launch(501);
  reactor().process_event(E::SystemWillSleep{});
  reactor().process_event(E::SessionDidBecomeActive{});
  reactor().process_event(E::SpaceStateChanged{snapshot({screen(0, 0, 100, 100, 3)}, true)});
  EXPECT_FALSE(reactor().session_quarantine);
  EXPECT_TRUE(reactor().sleep_quarantine) << "a sleep without a wake is never released";
  EXPECT_TRUE(asked(app).empty());
}

TEST_F(ReactorInventory, AChurnReleasingSnapshotDefersInFlightRequestsAndAsksAgain) {
  FakeApp& app = launch(501);
  reactor().request_window_inventory(501);
  asked(app);
  reactor().process_event(E::DisplayChurnBegin{});
  reactor().process_event(E::SpaceStateChanged{snapshot({screen(0, 0, 100, 100, 3)}, false, true)});
  EXPECT_FALSE(reactor().display_churn_quarantine);
  const auto again = asked(app);
  ASSERT_FALSE(again.empty());
  EXPECT_EQ(again.front().request_id, 2u) << "the request in flight was set aside and asked anew";
  EXPECT_FALSE(reactor().accept_window_inventory(501, {1, 0}, true)) << "the old answer no longer counts";
}

TEST_F(ReactorInventory, ALaunchOrAThreadEndForgetsThePidsState) {
  launch(501);
  reactor().pending_inventory_tokens[501] = {3, 0};
  reactor().deferred_inventory_pids.insert(501);
  reactor().missing_raise_targets[501] = win(501, 2);
  reactor().process_event(E::ApplicationThreadTerminated{501});
  EXPECT_FALSE(reactor().pending_inventory_tokens.contains(501));
  EXPECT_FALSE(reactor().deferred_inventory_pids.contains(501));
  EXPECT_FALSE(reactor().missing_raise_targets.contains(501));
}

}  // namespace
}  // namespace reactor_inventory_test
}  // namespace reactor_test
