// Space and display changes as the spaces actor forwards them: displays
// added, removed and rearranged, spaces switched, renumbered and resized,
// the window delta, windows back from native fullscreen, and the snapshot
// put aside while Mission Control shows.
#include "reactor_topology_world.hpp"

namespace reactor_test {
namespace reactor_topology_test {
namespace {

using E = Event;

class Topology : public TopologyWorld {
 protected:
  // One display (UUID-A, space 11) and a second to the right (UUID-B, space 12).
  void two_displays() {
    desktop({display(1, "UUID-A", {0, 0, 1000, 800}, {11, 13}), display(2, "UUID-B", {1000, 0, 1000, 800}, {12})},
            {{501, "com.example.mail"}});
  }
  // App 501 with a window on display B, assigned to space 12.
  FakeApp& window_on_second_display() {
    two_displays();
    open(902, 501, {1100, 100, 400, 300}, {12});
    FakeApp& app = launch(501, "com.example.mail");
    deliver(snapshot());
    add_window(win(501, 2), wsid(902), space(12), {1100, 100, 400, 300});
    return app;
  }
};

TEST_F(Topology, ASecondDisplayIsManagedItsWindowsLaidOutThere) {
  desktop({display(1, "UUID-A", {0, 0, 1000, 800}, {11})}, {{501, "com.example.mail"}});
  open(901, 501, {0, 0, 400, 300}, {11});
  FakeApp& app = launch(501, "com.example.mail");
  deliver(snapshot());
  add_window(win(501, 1), wsid(901), space(11), {0, 0, 400, 300});

  desk().addDisplay(display(2, "UUID-B", {1000, 0, 1000, 800}, {12}));
  open(902, 501, {1100, 100, 400, 300}, {12});
  add_window(win(501, 2), wsid(902), std::nullopt, {1100, 100, 400, 300});
  app.requests();
  published();
  auto s = snapshot();
  s.display_set_changed = true;
  deliver(std::move(s));

  Reactor& r = reactor();
  EXPECT_EQ(r.activated_spaces, (std::set<SpaceId>{space(11), space(12)}));
  EXPECT_EQ(assigned_space(win(501, 2)), space(12));
  auto frames = frames_sent(app);
  ASSERT_TRUE(frames.contains(win(501, 2)));
  ASSERT_TRUE(frames.contains(win(501, 1)));
  EXPECT_GE(frames[win(501, 2)].x, 1000) << "laid out on the new display";
  EXPECT_LT(frames[win(501, 1)].x, 1000);
  auto changes = workspace_changes();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].space_id.value, 11u);
  EXPECT_EQ(changes[0].display_uuid, std::optional<std::string>("UUID-A"));
  EXPECT_EQ(changes[0].workspace_id.idx,
            r.layout_engine.virtual_workspace_manager.active_workspace(space(11))->idx);
}

TEST_F(Topology, ARemovedDisplaysWindowsFollowToTheRemainingOne) {
  FakeApp& app = window_on_second_display();
  ASSERT_EQ(reactor().activated_spaces.size(), 2u);

  ASSERT_TRUE(desk().removeDisplay(2));
  app.requests();
  auto s = snapshot();
  s.display_set_changed = true;
  deliver(std::move(s));

  EXPECT_EQ(reactor().activated_spaces, std::set<SpaceId>{space(11)});
  EXPECT_EQ(reactor().space_state.screens.size(), 1u);
  EXPECT_EQ(assigned_space(win(501, 2)), space(11)) << "the window server moved it; the assignment follows";
  auto frames = frames_sent(app);
  ASSERT_TRUE(frames.contains(win(501, 2)));
  EXPECT_LT(frames[win(501, 2)].x + frames[win(501, 2)].width, 1000.5);
}

TEST_F(Topology, ARearrangedDisplayLaysItsWindowsOutWhereItNowIs) {
  FakeApp& app = window_on_second_display();
  deliver(snapshot());
  app.requests();

  auto s = snapshot();
  s.screens[1].frame = {-1000, 0, 1000, 800};  // now left of the first
  deliver(std::move(s));
  auto frames = frames_sent(app);
  ASSERT_TRUE(frames.contains(win(501, 2)));
  EXPECT_LT(frames[win(501, 2)].x, 0);
}

TEST_F(Topology, ASwitchedSpaceBecomesManagedAndIsAnnounced) {
  two_displays();
  launch(501, "com.example.mail");
  deliver(snapshot());
  published();
  ASSERT_TRUE(desk().switchSpace(1, 13));
  auto s = snapshot();
  s.command_space = space(13);
  deliver(std::move(s));
  EXPECT_EQ(reactor().activated_spaces, (std::set<SpaceId>{space(13), space(12)}));
  auto changes = workspace_changes();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].space_id.value, 13u);
  EXPECT_EQ(changes[0].display_uuid, std::optional<std::string>("UUID-A"));
}

TEST_F(Topology, ARenumberedSpaceKeepsItsWorkspacesAndLayouts) {
  launch(501);
  show({screen(0, 0, 1000, 800, 11, "UUID-A")});
  tile(win(501, 1), wsid(901), space(11));
  Reactor& r = reactor();
  const auto workspaces = r.layout_engine.virtual_workspace_manager.list_workspaces(space(11));
  const auto workspace = r.window_store.windows.at(win(501, 1)).workspace->workspace;

  spaces_snapshot s;
  s.screens = {screen(0, 0, 1000, 800, 21, "UUID-A")};
  s.active_spaces = {space(21)};
  s.space_remaps = {{space(11), space(21)}};
  s.active_window_spaces = {{wsid(901), space(21)}};
  deliver(std::move(s));

  EXPECT_EQ(r.activated_spaces, std::set<SpaceId>{space(21)});
  EXPECT_EQ(r.layout_engine.virtual_workspace_manager.list_workspaces(space(21)), workspaces);
  EXPECT_TRUE(r.layout_engine.virtual_workspace_manager.list_workspaces(space(11)).empty());
  EXPECT_EQ(r.window_store.windows.at(win(501, 1)).workspace,
            (quarn_wm::model::WindowWorkspaceInfo{workspace, space(21)}));
  EXPECT_EQ(r.layout_engine.space_for_window(win(501, 1)), space(21)) << "still laid out, under the new id";
}

TEST_F(Topology, ResizedSpacesAreExposedAgainOnlyWhenManaged) {
  show({screen(0, 0, 1000, 800, 11, "UUID-A")});
  spaces_snapshot s;
  s.screens = {screen(0, 0, 1000, 800, 11, "UUID-A")};
  s.active_spaces = {space(11)};
  s.resized_spaces = {{space(11), {900, 700}}, {space(99), {500, 500}}};
  HandlerResult out = reactor().handle_space_state_changed(std::move(s));
  ASSERT_TRUE(out);
  const std::vector<LayoutEvent::Value> wanted = {LayoutEvent::SpaceExposed{space(11), 900, 700}};
  EXPECT_EQ(values(out->layout_events), wanted);
}

TEST_F(Topology, NoScreensAndScreensWithoutASpace) {
  add_window(win(501, 1), wsid(901), space(11));
  show({screen(0, 0, 1000, 800, 11, "UUID-A")});
  Reactor& r = reactor();
  r.window_store.mark_window_visible(wsid(901));

  show({screen(0, 0, 1000, 800, std::nullopt, "UUID-A")});
  EXPECT_TRUE(r.no_screen_has_space);
  EXPECT_EQ(r.space_state.screens.size(), 1u) << "the screens are kept";
  EXPECT_TRUE(r.activated_spaces.empty());

  show({screen(0, 0, 1000, 800, 11, "UUID-A")});
  EXPECT_FALSE(r.no_screen_has_space);
  r.window_store.mark_window_visible(wsid(901));
  show({});
  EXPECT_TRUE(r.no_screen_has_space);
  EXPECT_TRUE(r.space_state.screens.empty());
  EXPECT_TRUE(r.activated_spaces.empty());
  EXPECT_FALSE(r.window_store.window_server_records.at(wsid(901)).visible);
}

TEST_F(Topology, AnUnchangedStateChangesNothingAndAsksForOnePass) {
  launch(501);
  show({screen(0, 0, 1000, 800, 11, "UUID-A")});
  tile(win(501, 1), wsid(901), space(11));
  Reactor& r = reactor();
  r.tx_store.with_entry(wsid(901), [](std::optional<quarn_wm::model::TxRecord>& t) {
    t = quarn_wm::model::TxRecord{7, CGRect{5, 5, 10, 10}};
  });
  published();
  const auto assignment_before = r.window_store.windows.at(win(501, 1)).workspace;
  const auto ws_before = r.window_store.window_server_records.size();
  const auto activated_before = r.activated_spaces;

  spaces_snapshot same = r.space_state;
  HandlerResult out = r.handle_space_state_changed(std::move(same));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->layout_passes, 1);
  EXPECT_TRUE(out->window_set_changed);
  EXPECT_TRUE(out->layout_modes_resync_requested);
  EXPECT_TRUE(out->layout_events.empty());
  EXPECT_FALSE(out->inventory_refresh_all_requested);
  EXPECT_EQ(r.window_store.windows.at(win(501, 1)).workspace, assignment_before);
  EXPECT_EQ(r.activated_spaces, activated_before);
  EXPECT_EQ(r.window_store.window_server_records.size(), ws_before);
  EXPECT_TRUE(workspace_changes().empty()) << "no announcement";
  EXPECT_TRUE(r.tx_store.get(wsid(901))->target.has_value());
}

// The quick comparison of a snapshot with the held state compares each part
// once and stops at the first difference; every part it covers must still
// count. Each row changes one part of the held state: whether the topology
// revision rises, and whether the handler follows the snapshot in full (it
// then asks the applications for their windows again) or keeps its state.
TEST_F(Topology, EachChangedPartOfASnapshotIsSeen) {
  spaces_snapshot base;
  base.has_seen_display_set = true;
  base.screens = {screen(0, 0, 1000, 800, 11, "UUID-A"), screen(1000, 0, 1000, 800, 12, "UUID-B")};
  base.active_spaces = {space(11), space(12)};
  base.display_space_ids = {{"UUID-A", {space(11), space(13)}}, {"UUID-B", {space(12)}}};
  base.last_user_space_by_display = {{"UUID-A", space(11)}, {"UUID-B", space(12)}};
  for (std::uint32_t i = 0; i < 8; ++i) base.active_window_spaces[wsid(900 + i)] = space(11 + i % 2);
  base.menu_bar_space = space(11);

  struct Case {
    const char* what;
    void (*change)(spaces_snapshot&);
    bool new_revision;
    bool followed;
  };
  const Case cases[] = {
      {"nothing", [](spaces_snapshot&) {}, false, false},
      {"a flag the comparison does not read", [](spaces_snapshot& s) { s.topology_changed = true; }, false, false},
      {"the menu bar and command spaces",
       [](spaces_snapshot& s) { s.menu_bar_space = s.command_space = space(12); }, false, false},
      {"the first window on another space",
       [](spaces_snapshot& s) { s.active_window_spaces.begin()->second = space(12); }, true, true},
      {"the last window on another space",
       [](spaces_snapshot& s) { s.active_window_spaces.rbegin()->second = space(11); }, true, true},
      {"a window more", [](spaces_snapshot& s) { s.active_window_spaces[wsid(999)] = space(11); }, true, true},
      {"a window fewer", [](spaces_snapshot& s) { s.active_window_spaces.erase(wsid(903)); }, true, true},
      {"a window under another id",
       [](spaces_snapshot& s) {
         s.active_window_spaces.erase(wsid(907));
         s.active_window_spaces[wsid(908)] = space(12);
       },
       true, true},
      {"a screen's frame", [](spaces_snapshot& s) { s.screens[1].frame.width = 900; }, true, true},
      {"a screen's display", [](spaces_snapshot& s) { s.screens[1].display_uuid = "UUID-C"; }, true, true},
      {"a display's space list", [](spaces_snapshot& s) { s.display_space_ids["UUID-A"].pop_back(); }, true, true},
      {"a fullscreen space", [](spaces_snapshot& s) { s.fullscreen_spaces.insert(space(13)); }, false, true},
      {"a display's last user space",
       [](spaces_snapshot& s) { s.last_user_space_by_display["UUID-A"] = space(13); }, false, true},
      {"an active space no screen shows", [](spaces_snapshot& s) { s.active_spaces.insert(space(13)); }, true, false},
      {"a shown space no longer active", [](spaces_snapshot& s) { s.active_spaces.erase(space(12)); }, true, true},
      {"a screen's space", [](spaces_snapshot& s) { s.screens[0].space = space(13); }, true, true},
  };

  FakeApp& app = launch(501);
  Reactor& r = reactor();
  auto asked_again = [&] {
    bool asked = false;
    for (const Request& q : app.requests())
      asked = asked || std::holds_alternative<Request::RefreshWindowInventory>(q.value);
    return asked;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    deliver(base);
    r.pending_inventory_tokens.clear();
    r.deferred_inventory_pids.clear();
    app.requests();
    const std::uint64_t revision = r.topology_revision;

    spaces_snapshot changed = base;
    c.change(changed);
    deliver(changed);
    EXPECT_EQ(r.topology_revision != revision, c.new_revision);
    EXPECT_EQ(asked_again(), c.followed);
    EXPECT_EQ(r.space_state.screens, changed.screens);
    EXPECT_EQ(r.space_state.active_window_spaces, changed.active_window_spaces);
    EXPECT_EQ(r.space_state.command_space, changed.command_space);
    EXPECT_EQ(r.space_state.display_space_ids, changed.display_space_ids);
  }

  // Spaces that start off: a space counts as managed through its screen's
  // display, read from the snapshot's screens.
  r.config.settings.default_disable = true;
  r.space_activation_policy.enabled_displays = {"UUID-B"};
  deliver(base);
  EXPECT_EQ(r.activated_spaces, (std::set<SpaceId>{space(12)}));
  r.pending_inventory_tokens.clear();
  app.requests();
  deliver(base);
  EXPECT_FALSE(asked_again()) << "the same snapshot under the same displays changes nothing";
  r.space_activation_policy.enabled_displays = {"UUID-A"};
  deliver(base);
  EXPECT_TRUE(asked_again()) << "the same snapshot, another display turned on";
  // Space 12 stays on: a display's shown space is kept as turned on itself.
  EXPECT_EQ(r.activated_spaces, (std::set<SpaceId>{space(11), space(12)}));
}

TEST_F(Topology, BadSnapshotsAreFollowedWithoutACrash) {
  launch(501);
  add_window(win(501, 1), wsid(901), space(11));
  spaces_snapshot s;
  // The same space on two screens, a screen without a UUID, and windows the
  // reactor never heard of.
  s.screens = {screen(0, 0, 1000, 800, 11, "UUID-A"), screen(1000, 0, 1000, 800, 11, ""),
               screen(2000, 0, 1000, 800, 14, "")};
  s.active_spaces = {space(11), space(14)};
  s.active_window_spaces = {{wsid(901), space(11)}, {wsid(5555), space(14)}, {wsid(6666), space(77)}};
  s.topology_window_delta = quarn_wm::actor::spaces::TopologyWindowDelta{
      1, quarn_wm::sys::screen::DisplayReconfigFlags::from_bits_retain(0), {{wsid(7777), space(14)}},
      {{wsid(8888), space(99)}}};
  deliver(std::move(s));
  Reactor& r = reactor();
  EXPECT_EQ(r.space_state.screens.size(), 3u);
  EXPECT_TRUE(r.activated_spaces.contains(space(11)));
  EXPECT_EQ(assigned_space(win(501, 1)), space(11));
  EXPECT_EQ(r.window_store.window_server_records.at(wsid(8888)).space, space(99));
  EXPECT_FALSE(r.window_store.window_server_records.at(wsid(8888)).visible);
}

// ---- the window delta ----

TEST_F(Topology, TheWindowDeltaFilesWindowsOnTheirNewSpace) {
  desktop({display(1, "UUID-A", {0, 0, 1000, 800}, {11}), display(2, "UUID-B", {1000, 0, 1000, 800}, {12})},
          {{501, "com.example.mail"}});
  // The window server has moved 901 to display B's space, its frame not yet;
  // it cannot place 902 at all.
  open(901, 501, {100, 100, 400, 300}, {12});
  launch(501, "com.example.mail");
  deliver(snapshot());
  add_window(win(501, 1), wsid(901), space(11), {100, 100, 400, 300});
  add_window(win(501, 2), wsid(902), space(11), {100, 100, 400, 300});
  Reactor& r = reactor();
  r.window_store.mark_window_visible(wsid(902));

  auto s = snapshot();
  s.topology_window_delta = quarn_wm::actor::spaces::TopologyWindowDelta{
      1, quarn_wm::sys::screen::DisplayReconfigFlags::from_bits_retain(0), {{wsid(901), space(12)}},
      {{wsid(902), space(11)}}};
  HandlerResult out = r.handle_space_state_changed(std::move(s));
  ASSERT_TRUE(out);
  // Followed although its frame lies on display A: the delta is not vetoed.
  EXPECT_EQ(assigned_space(win(501, 1)), space(12));
  EXPECT_EQ(r.window_store.window_server_records.at(wsid(901)).space, space(12));
  EXPECT_FALSE(r.topology_reassignment_active);
  EXPECT_FALSE(r.window_store.window_server_records.at(wsid(902)).visible);
  const LayoutEvent::Value gone = LayoutEvent::WindowRemovedPreserveFloating{win(501, 2)};
  const auto events = values(out->layout_events);
  EXPECT_NE(std::find(events.begin(), events.end(), gone), events.end());
}

// A window the user moves onto the other display is reported twice: by its
// application (the frame) and by the window server (the spaces it leaves and
// joins, then a new snapshot). Either may reach the reactor first; both
// orders end with the window tiled beside the one already there and the
// window left behind filling its display alone.
class MovedAcrossDisplays : public Topology, public ::testing::WithParamInterface<bool> {};

TEST_P(MovedAcrossDisplays, TheWindowJoinsTheOtherLayoutWhicheverReportComesFirst) {
  const bool frame_first = GetParam();
  two_displays();
  open(901, 501, {100, 100, 400, 300}, {11});
  open(902, 501, {500, 100, 400, 300}, {11});
  open(903, 501, {1100, 100, 400, 300}, {12});
  FakeApp& app = launch(501, "com.example.mail");
  deliver(snapshot());
  tile(win(501, 901), wsid(901), space(11), {100, 100, 400, 300});
  tile(win(501, 902), wsid(902), space(11), {500, 100, 400, 300});
  tile(win(501, 903), wsid(903), space(12), {1100, 100, 400, 300});
  Reactor& r = reactor();
  for (std::uint32_t n : {901u, 902u, 903u}) {  // known to the window server's side as well
    r.window_store.mark_window_visible(wsid(n));
    r.window_store.window_server_record_mut(wsid(n)).info = quarn_wm::sys::window_server::get_window(wsid(n));
  }
  // Laid out, and the application did as it was asked: every window sits where its layout put it.
  r.update_layout(false, false, std::nullopt);
  for (const auto& [w, frame] : frames_sent(app)) {
    r.window_store.windows.at(w).info->frame = frame;
    r.tx_store.clear_target(wsid(w.idx));
    ASSERT_TRUE(desk().setWindowFrame(w.idx, {frame.x, frame.y, frame.width, frame.height}));
  }
  ASSERT_EQ(engine_frames(space(11), r.space_state.screens.at(0).frame).size(), 2u);

  const vp::Rect moved{1500, 200, 400, 300};
  ASSERT_TRUE(desk().setWindowFrame(902, moved));
  ASSERT_EQ(desk().window(902)->spec.spaces, std::vector<std::uint64_t>{12}) << "the window server moved it";
  auto frame_report = [&] {
    r.process_event(E::WindowFrameChanged{win(501, 902), {moved.x, moved.y, moved.width, moved.height}, std::nullopt,
                                          {false}, MouseState::Up});
  };
  auto server_reports = [&] {
    r.process_event(E::WindowServerDestroyed{wsid(902), space(11), SpaceKind::User});
    r.process_event(E::WindowServerAppeared{wsid(902), space(12), SpaceKind::User});
    deliver(snapshot());
  };
  if (frame_first) {
    frame_report();
    server_reports();
  } else {
    server_reports();
    frame_report();
  }

  EXPECT_EQ(assigned_space(win(501, 902)), space(12));
  EXPECT_EQ(r.layout_engine.space_for_window(win(501, 902)), space(12));
  const CGRect left = r.space_state.screens.at(0).frame, right = r.space_state.screens.at(1).frame;
  EXPECT_EQ(engine_frames(space(11), left), (std::vector<std::pair<WindowId, CGRect>>{{win(501, 901), left}}));
  EXPECT_EQ(engine_frames(space(12), right).size(), 2u);
  auto frames = frames_sent(app);
  ASSERT_TRUE(frames.contains(win(501, 901)));
  EXPECT_EQ(frames[win(501, 901)], left) << "the window left behind fills its display";
}

INSTANTIATE_TEST_SUITE_P(Orders, MovedAcrossDisplays, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return i.param ? "FrameReportFirst" : "WindowServerFirst";
                         });

// ---- native fullscreen ----

TEST_F(Topology, AWindowBackFromNativeFullscreenReturnsOnceItsSpaceIsShown) {
  desktop({display(1, "UUID-A", {0, 0, 1000, 800}, {11}, {31})}, {{501, "com.example.mail"}});
  open(901, 501, {0, 0, 1000, 800}, {31});
  FakeApp& app = launch(501);
  show({screen(0, 0, 1000, 800, 11, "UUID-A")});
  tile(win(501, 1), wsid(901), space(11));
  Reactor& r = reactor();
  r.pending_inventory_tokens.clear();
  const auto assignment = r.window_store.windows.at(win(501, 1)).workspace;
  r.window_store.suspend_window_to_native_fullscreen(win(501, 1), wsid(901), space(11), space(31), true);
  r.window_store.set_window_server_space(wsid(901), space(31));
  // In fullscreen the window sits on the fullscreen space's workspace.
  auto& store = r.layout_engine.virtual_workspace_manager;
  store.ensure_space_workspaces(space(31));
  r.window_store.assign_window_to_workspace(win(501, 1), {*store.ensure_active_workspace(space(31)), space(31)});
  app.requests();

  // The fullscreen space itself never starts the return.
  spaces_snapshot fs;
  fs.screens = {screen(0, 0, 1000, 800, 31, "UUID-A")};
  fs.active_spaces = {space(31)};
  fs.fullscreen_spaces = {space(31)};
  deliver(std::move(fs));
  EXPECT_EQ(r.window_store.native_fullscreen.size(), 1u);

  // Leaving it: the window is restored to its workspace's space.
  desk().setWindowSpaces(901, {11});
  spaces_snapshot back;
  back.screens = {screen(0, 0, 1000, 800, 11, "UUID-A")};
  back.active_spaces = {space(11)};
  back.active_window_spaces = {{wsid(901), space(11)}};
  ASSERT_TRUE(r.handle_space_state_changed(std::move(back)));
  EXPECT_TRUE(r.window_store.native_fullscreen.empty());
  EXPECT_EQ(r.window_store.windows.at(win(501, 1)).workspace, assignment);
  EXPECT_EQ(r.layout_engine.space_for_window(win(501, 1)), space(11));
  auto asked = app.requests();
  EXPECT_FALSE(only<Request::RefreshWindowInventory>(asked).empty());
}

// ---- Mission Control ----

TEST_F(Topology, WhileMissionControlShowsOnlyTheFirstStepsRunAndTheLastStateWaits) {
  show({screen(0, 0, 1000, 800, 11, "UUID-A")});
  Reactor& r = reactor();
  r.process_event(E::MissionControlNativeEntered{});
  published();
  show({screen(0, 0, 1000, 800, 12, "UUID-A")});
  show({screen(0, 0, 1000, 800, 13, "UUID-A")});
  EXPECT_EQ(r.space_state.screens[0].space, space(13)) << "the screens follow at once";
  EXPECT_EQ(r.activated_spaces, std::set<SpaceId>{space(11)}) << "the rest waits";
  ASSERT_TRUE(r.deferred_space_state);
  EXPECT_EQ(r.deferred_space_state->screens[0].space, space(13)) << "the later deferral replaced the first";
  EXPECT_TRUE(workspace_changes().empty());

  r.process_event(E::MissionControlNativeExited{});
  EXPECT_FALSE(r.deferred_space_state);
  EXPECT_EQ(r.activated_spaces, std::set<SpaceId>{space(13)});
  auto changes = workspace_changes();
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(changes.back().space_id.value, 13u);
}

TEST_F(Topology, ALaterSnapshotSupersedesOneDeferredUnderMissionControl) {
  const std::vector<ScreenInfo> old_pair = {screen(0, 0, 1000, 800, 11, "UUID-A"),
                                            screen(1000, 0, 1000, 800, 12, "UUID-B")};
  show({screen(0, 0, 1000, 800, 11, "UUID-A")});
  Reactor& r = reactor();
  r.process_event(E::MissionControlNativeEntered{});
  show(old_pair);  // deferred with two screens
  show({});        // the screens go: the deferred state no longer fits
  ASSERT_TRUE(r.deferred_space_state);
  r.process_event(E::MissionControlNativeExited{});

  show({screen(0, 0, 1000, 800, 11, "UUID-A")});
  const std::vector<ScreenInfo> new_pair = {screen(0, 0, 1000, 800, 11, "UUID-A"),
                                            screen(1000, 0, 1000, 800, 14, "UUID-C")};
  show(new_pair);
  EXPECT_EQ(r.space_state.screens, new_pair) << "the old picture must not come back";
  EXPECT_EQ(r.activated_spaces, (std::set<SpaceId>{space(11), space(14)}));
  EXPECT_FALSE(r.deferred_space_state);
}

TEST_F(Topology, EnteringMissionControlEndsADragWithoutMovingTheWindow) {
  FakeApp& app = launch(501);
  show({screen(0, 0, 1000, 800, 11, "UUID-A")});
  tile(win(501, 1), wsid(901), space(11));
  Reactor& r = reactor();
  r.drag_state = quarn_wm::actor::drag::DragState{quarn_wm::actor::drag::DragState::Phase::Active,
                                                  quarn_wm::actor::drag::DragKind::Move, win(501, 1), 1};
  r.dragged_window = win(501, 1);
  r.drag_active_flag->store(true);
  app.requests();
  r.process_event(E::MissionControlNativeEntered{});
  EXPECT_FALSE(r.drag_state);
  EXPECT_FALSE(r.dragged_window);
  EXPECT_FALSE(r.drag_active_flag->load());
  EXPECT_TRUE(r.mission_control_active);
  EXPECT_TRUE(only<Request::SetWindowFrame>(app.requests()).empty());
}

TEST_F(Topology, MissionControlOutcomes) {
  Reactor& r = reactor();
  auto entered = r.handle_mission_control_entered();
  ASSERT_TRUE(entered);
  EXPECT_EQ(entered->layout_passes, 0);
  EXPECT_TRUE(entered->focus_follows_mouse_resync_requested);
  EXPECT_FALSE(r.handle_mission_control_entered()->focus_follows_mouse_resync_requested) << "already showing";

  for (bool first : {true, false}) {
    SCOPED_TRACE(first ? "first exit" : "second exit");
    auto exited = r.handle_mission_control_exited();
    ASSERT_TRUE(exited);
    EXPECT_EQ(exited->layout_passes, 1);
    EXPECT_TRUE(exited->mission_control_refresh_requested);
    EXPECT_TRUE(exited->layout_modes_resync_requested);
    EXPECT_EQ(exited->focus_follows_mouse_resync_requested, first);
    EXPECT_FALSE(r.mission_control_active);
  }
}

}  // namespace
}  // namespace reactor_topology_test
}  // namespace reactor_test
