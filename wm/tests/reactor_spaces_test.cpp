// Space look-ups: the space under a rectangle, the current space, the space
// of a window from its records, its parking place or its frame, and the
// activated spaces following the screens.
#include "reactor_world.hpp"

namespace reactor_test {
namespace reactor_spaces_test {
namespace {

using E = Event;

TEST(ReactorSpaceForRect, PlacesRectanglesOnScreens) {
  const std::vector<ScreenInfo> two = {screen(0, 0, 1000, 800, 1), screen(1000, 0, 1000, 800, 2)};
  // The centre (1000, 200) of {0, 100, 2000, 200} lies on all three; the
  // second screen overlaps it less than the third.
  const std::vector<ScreenInfo> first_blank = {screen(0, 0, 1000, 800, std::nullopt), screen(500, 0, 1000, 800, 2),
                                               screen(900, 0, 2100, 800, 3)};
  const std::vector<ScreenInfo> equal = {screen(0, 0, 1000, 800, 1), screen(1000, 0, 1000, 800, 2)};
  struct Case {
    const char* what;
    std::vector<ScreenInfo> screens;
    CGRect rect;
    std::optional<SpaceId> space;
  };
  const std::vector<Case> cases = {
      {"no screens", {}, {0, 0, 10, 10}, std::nullopt},
      {"centre inside", two, {1100, 100, 200, 200}, space(2)},
      {"centre on the shared edge: the first screen", two, {900, 100, 200, 200}, space(1)},
      {"centre on the far edge counts", two, {1900, 700, 200, 200}, space(2)},
      {"centre on a screen without a space: placed by overlap, not by a later screen holding the centre",
       first_blank, {0, 100, 2000, 200}, space(3)},
      {"a flat rectangle overlaps nothing", two, {-100, 900, 1200, 0}, std::nullopt},
      {"centre below the screens: overlap decides", two, {1500, 700, 400, 400}, space(2)},
      {"equal overlap: the later screen", equal, {900, -100, 200, 150}, space(2)},
      {"overlap below one square point counts as none", two, {999.1, -10, 1, 10.9}, std::nullopt},
      {"overlap of one square point counts", two, {999.0, -10, 1, 11}, space(1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(space_for_rect(c.screens, c.rect), c.space);
  }
}

TEST(ReactorFrames, NearlyEqualWithinATenthOfAPoint) {
  EXPECT_TRUE(frames_nearly_equal({0, 0, 100, 100}, {0.09, -0.09, 100.05, 99.95}));
  EXPECT_FALSE(frames_nearly_equal({0, 0, 100, 100}, {0.1, 0, 100, 100}));
  EXPECT_FALSE(frames_nearly_equal({0, 0, 100, 100}, {0, 0, 100, 100.2}));
}

class ReactorSpaces : public ReactorWorld {};

TEST_F(ReactorSpaces, CurrentActiveSpace) {
  Reactor& r = reactor();
  r.space_state.screens = {screen(0, 0, 1000, 800, 1), screen(1000, 0, 1000, 800, 2)};
  r.space_state.active_spaces = {space(1), space(2)};
  r.space_state.command_space = space(2);
  EXPECT_EQ(r.current_active_space(), space(2));
  r.space_state.command_space = space(9);  // shown nowhere
  EXPECT_EQ(r.current_active_space(), space(1));
  r.space_state.active_spaces = {space(2)};
  EXPECT_EQ(r.current_active_space(), space(2));
  r.space_state.active_spaces.clear();
  EXPECT_EQ(r.current_active_space(), std::nullopt);
  EXPECT_EQ(r.screen_at_point({1000, 800})->space, space(1)) << "edges included, first in list order";
  EXPECT_EQ(r.screen_at_point({2500, 0}), nullptr);
}

TEST_F(ReactorSpaces, AnObservedSpaceWithoutAPendingWriteIsNotQueried) {
  const SpaceId resolved = *reactor().resolve_window_server_space(wsid(55), space(4));
  EXPECT_EQ(resolved, space(4));
  auto lines = logged("Resolved native space");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(field(lines[0], "live"), "not queried");
  EXPECT_EQ(field(lines[0], "wsid"), "55");
  EXPECT_EQ(field(lines[0], "observation"), "Some(SpaceId(4))");
  EXPECT_EQ(field(lines[0], "resolved"), "Some(SpaceId(4))");
}

TEST_F(ReactorSpaces, WithoutAnObservationTheRecordedSpaceIsTheLastResort) {
  add_window(win(501, 3), wsid(77));
  reactor().window_store.set_window_server_space(wsid(77), space(6));
  EXPECT_EQ(reactor().resolve_window_server_space(wsid(77), std::nullopt), space(6));
  auto lines = logged("Resolved native space");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(field(lines[0], "live"), "None") << "the simulated window server lists no such window";
  EXPECT_EQ(field(lines[0], "prior"), "Some(SpaceId(6))");
}

TEST_F(ReactorSpaces, APendingWriteOnAnotherSpaceAsksTheWindowServer) {
  Reactor& r = reactor();
  r.space_state.screens = {screen(0, 0, 1000, 800, 1), screen(1000, 0, 1000, 800, 2)};
  add_window(win(501, 3), wsid(77), space(2));
  r.tx_store.with_entry(wsid(77), [](std::optional<quarn_wm::model::TxRecord>& rec) {
    rec = quarn_wm::model::TxRecord{1, CGRect{1100, 100, 300, 300}};
  });
  EXPECT_EQ(r.pending_window_server_space(wsid(77)), space(2));
  EXPECT_EQ(r.resolve_window_server_space(wsid(77), space(1)), space(2)) << "the window server cannot place it";
  EXPECT_EQ(r.resolve_window_server_space(wsid(77), space(2)), space(2));
  r.tx_store.clear_target(wsid(77));
  EXPECT_EQ(r.pending_window_server_space(wsid(77)), std::nullopt);
}

TEST_F(ReactorSpaces, AWindowParkedForAHiddenWorkspaceBelongsToItsWorkspacesSpace) {
  Reactor& r = reactor();
  r.space_state.screens = {screen(0, 0, 1000, 800, 1), screen(1000, 0, 1000, 800, 2)};
  r.activated_spaces = {space(1), space(2)};
  auto& store = r.layout_engine.virtual_workspace_manager;
  store.ensure_space_workspaces(space(2));
  const auto listed = store.list_workspaces(space(2));
  ASSERT_GE(listed.size(), 2u);
  ASSERT_TRUE(store.set_active_workspace(space(2), listed[0].first));
  // Parked below the first screen, assigned to space 2's second workspace.
  add_window(win(501, 3), wsid(3), std::nullopt, CGRect{100, 790, 400, 300});
  r.window_store.assign_window_to_workspace(win(501, 3), {listed[1].first, space(2)});
  EXPECT_TRUE(r.window_on_inactive_workspace(space(2), win(501, 3)));
  EXPECT_EQ(r.hidden_workspace_space(wsid(3)), space(2));
  EXPECT_EQ(r.window_space(win(501, 3)), space(2));

  r.activated_spaces = {space(1)};
  EXPECT_EQ(r.hidden_workspace_space(wsid(3)), std::nullopt);
  ASSERT_TRUE(store.set_active_workspace(space(2), listed[1].first));
  EXPECT_FALSE(r.window_on_inactive_workspace(space(2), win(501, 3)));
}

TEST_F(ReactorSpaces, WindowSpaceFallsBackOnTheFrameButNotForANativeFullscreenWindow) {
  Reactor& r = reactor();
  r.space_state.screens = {screen(0, 0, 1000, 800, 1), screen(1000, 0, 1000, 800, 2)};
  add_window(win(501, 3), wsid(3), std::nullopt, CGRect{1200, 100, 300, 300});
  EXPECT_EQ(r.window_space(win(501, 3)), space(2));
  EXPECT_EQ(r.known_window_space(win(501, 3)), std::nullopt);
  r.window_store.suspend_window_to_native_fullscreen(win(501, 3), wsid(3), std::nullopt, space(40), true);
  EXPECT_EQ(r.window_space(win(501, 3)), std::nullopt);
  EXPECT_EQ(r.window_space(win(501, 99)), std::nullopt) << "a window the store does not hold";
}

TEST_F(ReactorSpaces, MainWindowSpace) {
  Reactor& r = reactor();
  r.space_state.screens = {screen(0, 0, 1000, 800, 1), screen(1000, 0, 1000, 800, 2)};
  add_window(win(501, 3), wsid(3), std::nullopt, CGRect{1200, 100, 300, 300});
  EXPECT_EQ(r.main_window_space(), std::nullopt);
  r.main_window_tracker.global_frontmost = 501;
  r.main_window_tracker.apps[501] = {win(501, 3), true, Quiet::No};
  EXPECT_EQ(r.main_window_space(), space(2));
  r.main_window_tracker.apps[501].is_frontmost = false;
  EXPECT_EQ(r.main_window_space(), std::nullopt);
}

TEST_F(ReactorSpaces, ActivatedSpacesFollowTheScreens) {
  FakeApp& app = launch(501);
  Reactor& r = reactor();
  r.space_state.screens = {screen(0, 0, 1000, 800, 1, "A"), screen(1000, 0, 1000, 800, 2, "B")};
  auto refreshes = [&] {
    int n = 0;
    for (auto& req : app.requests()) n += holds<quarn_wm::actor::app::Request::RefreshWindowInventory>(req);
    r.pending_inventory_tokens.clear();
    return n;
  };
  r.refresh_active_spaces({space(1), std::nullopt});
  EXPECT_EQ(r.activated_spaces, (std::set<SpaceId>{space(1)}));
  EXPECT_TRUE(r.layout_engine.active_workspace(space(1))) << "an added space is laid out";
  EXPECT_EQ(refreshes(), 1);

  r.refresh_active_spaces({space(1), std::nullopt});
  EXPECT_EQ(refreshes(), 0) << "unchanged: nothing asked";

  r.refresh_active_spaces({space(1), space(2)});
  EXPECT_EQ(r.activated_spaces, (std::set<SpaceId>{space(1), space(2)}));
  EXPECT_EQ(refreshes(), 1);

  r.refresh_active_spaces({});
  EXPECT_TRUE(r.activated_spaces.empty());
  EXPECT_EQ(refreshes(), 1);
}

TEST_F(ReactorSpaces, DefaultDisableAndOneSpaceLimitTheActivatedSpaces) {
  config.settings.default_disable = true;
  Reactor& r = reactor();
  r.space_state.screens = {screen(0, 0, 1000, 800, 1, "A")};
  r.refresh_active_spaces({space(1)});
  EXPECT_TRUE(r.activated_spaces.empty());
}

TEST_F(ReactorSpaces, SpacesThatStartOffAreManagedOnTheDisplaysTurnedOn) {
  config.settings.default_disable = true;
  Reactor& r = reactor();
  r.space_state.screens = {screen(0, 0, 1000, 800, 1, "A"), screen(1000, 0, 1000, 800, 2, ""),
                           screen(2000, 0, 1000, 800, 3, "B")};
  r.space_activation_policy.enabled_displays = {"A", "B", ""};
  r.refresh_active_spaces({space(1), space(2), space(3)});
  EXPECT_EQ(r.activated_spaces, (std::set<SpaceId>{space(1), space(3)})) << "a screen without a display is not";
  r.refresh_active_spaces({space(1), space(2)});
  EXPECT_EQ(r.activated_spaces, std::set<SpaceId>{space(1)}) << "a list shorter than the screens";
}

}  // namespace
}  // namespace reactor_spaces_test
}  // namespace reactor_test
