// The dispatcher: what it logs, records and changes itself before and
// around the handlers, variant by variant.
#include <fstream>

#include "reactor_world.hpp"

namespace reactor_test {
namespace reactor_dispatch_test {
namespace {

using E = Event;
using quarn_wm::actor::app::Request;
using velmora::log::Level;

class ReactorDispatch : public ReactorWorld {
 protected:
  EventOutcome dispatch(Event e) {
    HandlerResult r = reactor().dispatch_event(std::move(e));
    EXPECT_TRUE(r) << r.error().display_text();
    return r ? std::move(*r) : EventOutcome{};
  }
  static std::vector<std::size_t> kinds(const std::vector<Request>& requests) {
    std::vector<std::size_t> out;
    for (const Request& r : requests) out.push_back(r.value.index());
    return out;
  }
  static constexpr std::size_t kTerminate = 0, kRefresh = 1, kGloballyActivated = 2;
};

TEST_F(ReactorDispatch, LogsEachEventAtItsLevel) {
  struct Case {
    std::function<Event()> make;
    std::optional<Level> level;
  };
  const std::vector<Case> cases = {
      {[] { return Event{E::MouseUp{MouseButton::Right}}; }, Level::Trace},
      {[] { return Event{E::MouseMoved{wsid(9)}}; }, Level::Trace},
      {[] { return Event{E::WindowFrameChanged{win(1, 2), {}, 4u, Requested{true}, std::nullopt}}; }, Level::Trace},
      {[] { return Event{E::DragMotion{{{1, 1}}}}; }, std::nullopt},
      {[] { return Event{E::WindowTitleChanged{win(1, 2), "T"}}; }, Level::Debug},
      {[] { return Event{E::SystemWillSleep{}}; }, Level::Debug},
      {[] { return Event{E::SpaceCreated{space(3)}}; }, Level::Debug},
  };
  for (const Case& c : cases) {
    sink->records.clear();
    Event e = c.make();
    const std::string text = debug_text(e);
    SCOPED_TRACE(text);
    dispatch(std::move(e));
    auto lines = logged("Event");
    if (!c.level) {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, *c.level);
    EXPECT_EQ(field(lines[0], "event"), text);
  }
}

TEST_F(ReactorDispatch, DiagnosticTextsCarryTheirPayloads) {
  EXPECT_EQ(debug_text(E::WindowFrameChanged{win(501, 3), {0, 25, 10, 20}, 12u, Requested{true}, std::nullopt}),
            "WindowFrameChanged(WindowId { pid: 501, idx: 3 }, CGRect { origin: CGPoint { x: 0.0, y: 25.0 }, size: "
            "CGSize { width: 10.0, height: 20.0 } }, Some(TransactionId(12)), Requested(true), None)");
  EXPECT_EQ(debug_text(E::AppActorExited{7, fake_app(7).handle}), "AppActorExited(7, ThreadHandle)");
  EXPECT_EQ(debug_text(E::RaiseTimeout{3}), "RaiseTimeout { sequence_id: 3 }");
  EXPECT_EQ(debug_text(E::DisplayChurnEnd{}), "DisplayChurnEnd");
  auto [reply, answer] = quarn_wm::actor::oneshot<InstallRequest::Answer>();
  EXPECT_EQ(debug_text(E::InstallIpc{InstallRequest{std::move(reply)}}), "InstallIpc(InstallRequest(..))");
  auto [tx, rx] = velmora::channel<WmEvent>();
  EXPECT_EQ(debug_text(E::RegisterWmSender{tx}), "RegisterWmSender(actor::Sender(...))");
}

TEST_F(ReactorDispatch, AnExitOfAThreadNoLongerTrackedLeavesNoTrace) {
  std::filesystem::path path = std::filesystem::temp_directory_path() / ("velmora-exit-" + std::to_string(::getpid()));
  record_path = path;
  FakeApp& current = launch(501);
  const std::size_t header_size = std::filesystem::file_size(path);
  sink->records.clear();
  FakeApp earlier = fake_app(501);
  dispatch(E::AppActorExited{501, earlier.handle});
  dispatch(E::AppActorExited{777, fake_app(777).handle});
  EXPECT_TRUE(logged("Event").empty());
  EXPECT_EQ(std::filesystem::file_size(path), header_size);
  EXPECT_TRUE(reactor().apps.contains(501));

  dispatch(E::AppActorExited{501, current.handle});
  auto lines = logged("Event");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(field(lines[0], "event"), "ApplicationThreadTerminated(501)");
  EXPECT_FALSE(reactor().apps.contains(501));
  std::ifstream in(path);
  std::string line, last;
  while (std::getline(in, line)) last = line;
  EXPECT_EQ(last, "ApplicationThreadTerminated(501)");
  std::filesystem::remove(path);
}

TEST_F(ReactorDispatch, LifecycleEventsSetTheirFlags) {
  struct Flags {
    bool sleep, session, churn, wake_release, session_release, refresh_deferred, awaiting;
    bool operator==(const Flags&) const = default;
  };
  auto flags = [](const Reactor& r) {
    return Flags{r.sleep_quarantine,        r.session_quarantine,      r.display_churn_quarantine,
                 r.wake_release_pending,    r.session_release_pending, r.inventory_refresh_deferred,
                 r.awaiting_user_input};
  };
  struct Case {
    const char* what;
    Flags before;
    std::function<Event()> make;
    Flags after;
    bool window_set_changed;
  };
  const Flags none{};
  const std::vector<Case> cases = {
      {"sleep", {false, false, false, true, false, false, false}, [] { return Event{E::SystemWillSleep{}}; },
       {true, false, false, false, false, false, false}, false},
      {"wake", none, [] { return Event{E::SystemWoke{}}; }, {true, false, false, true, false, true, true}, true},
      {"session resigns", {false, false, false, false, true, false, false},
       [] { return Event{E::SessionDidResignActive{}}; }, {false, true, false, false, false, false, false}, false},
      {"session returns", none, [] { return Event{E::SessionDidBecomeActive{}}; },
       {false, true, false, false, true, true, true}, false},
      {"churn begins", none, [] { return Event{E::DisplayChurnBegin{}}; },
       {false, false, true, false, false, false, false}, false},
      {"churn ends with nothing else", {false, false, true, false, false, false, false},
       [] { return Event{E::DisplayChurnEnd{}}; }, none, false},
      {"churn ends while asleep: the refresh stays owed", {true, false, true, true, false, true, true},
       [] { return Event{E::DisplayChurnEnd{}}; }, {true, false, false, true, false, true, true}, false},
  };
  FakeApp& app = launch(501);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reactor& r = reactor();
    std::tie(r.sleep_quarantine, r.session_quarantine, r.display_churn_quarantine, r.wake_release_pending,
             r.session_release_pending, r.inventory_refresh_deferred, r.awaiting_user_input) =
        std::tuple(c.before.sleep, c.before.session, c.before.churn, c.before.wake_release, c.before.session_release,
                   c.before.refresh_deferred, c.before.awaiting);
    r.pending_inventory_tokens.clear();
    EventOutcome out = dispatch(c.make());
    EXPECT_EQ(flags(r), c.after);
    EXPECT_EQ(out.window_set_changed, c.window_set_changed);
    const bool refreshed = !app.requests().empty();
    EXPECT_EQ(refreshed, std::string_view(c.what) == "churn ends with nothing else");
  }
}

TEST_F(ReactorDispatch, ASecondThreadForALaunchedApplicationIsTurnedAway) {
  FakeApp& first = launch(501, "com.example.mail");
  FakeApp second = fake_app(501);
  dispatch(E::ApplicationLaunched{501, {"com.example.other", std::nullopt}, second.handle, false, {}, {}, {}});
  EXPECT_EQ(kinds(second.requests()), (std::vector<std::size_t>{kTerminate}));
  EXPECT_TRUE(first.requests().empty());
  EXPECT_TRUE(reactor().apps.at(501).handle.same_thread(first.handle));
  EXPECT_EQ(reactor().apps.at(501).info.bundle_id, "com.example.mail");
  auto errors = logged("Duplicate app actor registration; retaining original actor");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].level, Level::Error);
  EXPECT_EQ(field(errors[0], "pid"), "501");

  dispatch(E::ApplicationLaunched{501, {}, first.handle, false, {}, {}, {}});
  EXPECT_TRUE(first.requests().empty()) << "the registered thread itself is not told to stop";
  EXPECT_EQ(logged("Duplicate app actor registration; retaining original actor").size(), 2u);
}

TEST_F(ReactorDispatch, ApplicationRowsWriteTheirRequestsAndReports) {
  reactor().main_window_tracker.global_frontmost = 501;
  FakeApp app = fake_app(501);
  EventOutcome launched = dispatch(E::ApplicationLaunched{501, {}, app.handle, true, win(501, 3), {}, {}});
  ASSERT_EQ(launched.app_requests.size(), 1u);
  EXPECT_EQ(launched.app_requests[0].first, 501);
  EXPECT_EQ(launched.app_requests[0].second.value.index(), kGloballyActivated);
  EXPECT_EQ(launched.main_window_report, win(501, 3));

  EventOutcome main_changed = dispatch(E::ApplicationMainWindowChanged{501, win(501, 4), Quiet::No});
  EXPECT_EQ(main_changed.main_window_report, win(501, 4));
  EXPECT_EQ(dispatch(E::ApplicationMainWindowChanged{501, win(501, 5), Quiet::Yes}).main_window_report, std::nullopt);
  EXPECT_EQ(dispatch(E::ApplicationActivated{501, Quiet::No}).main_window_report, win(501, 5));

  EventOutcome terminated = dispatch(E::ApplicationTerminated{501});
  ASSERT_EQ(terminated.app_requests.size(), 1u);
  EXPECT_EQ(terminated.app_requests[0].second.value.index(), kTerminate);
  EXPECT_EQ(terminated.main_window_report, std::nullopt);
}

TEST_F(ReactorDispatch, GlobalActivationTellsTheApplicationOnceAndNeverTheLoginWindow) {
  FakeApp& mail = launch(501);
  FakeApp& login = launch(40, "com.apple.loginwindow");
  dispatch(E::ApplicationGloballyActivated{501});
  EXPECT_EQ(kinds(mail.requests()), (std::vector<std::size_t>{kGloballyActivated}));
  sink->records.clear();
  dispatch(E::ApplicationGloballyActivated{501});
  EXPECT_TRUE(mail.requests().empty());
  auto dup = logged("Ignoring duplicate global application activation");
  ASSERT_EQ(dup.size(), 1u);
  EXPECT_EQ(dup[0].level, Level::Trace);
  EXPECT_EQ(field(dup[0], "pid"), "501");
  dispatch(E::ApplicationGloballyActivated{40});
  EXPECT_TRUE(login.requests().empty());
  dispatch(E::ApplicationGloballyActivated{999});  // unknown: nothing to tell
}

TEST_F(ReactorDispatch, MissingRaiseTargetsCompleteInOrderAndAskForAnInventory) {
  FakeApp& app = launch(501);
  EventOutcome out = dispatch(E::RaiseTargetsMissing{{win(501, 3), win(501, 1), win(502, 9)}, 44});
  ASSERT_EQ(out.raise_manager_events.size(), 3u);
  const std::vector<WindowId> order{win(501, 3), win(501, 1), win(502, 9)};
  for (std::size_t i = 0; i < 3; ++i) {
    auto* done = std::get_if<quarn_wm::actor::raise_manager::RaiseCompleted>(&out.raise_manager_events[i]);
    ASSERT_TRUE(done);
    EXPECT_EQ(*done, (quarn_wm::actor::raise_manager::RaiseCompleted{order[i], 44}));
  }
  EXPECT_EQ(reactor().missing_raise_targets, (std::map<Pid, WindowId>{{501, win(501, 3)}}));
  EXPECT_EQ(kinds(app.requests()), (std::vector<std::size_t>{kRefresh}));
  EXPECT_TRUE(dispatch(E::RaiseTargetsMissing{{}, 45}).raise_manager_events.empty());
}

TEST_F(ReactorDispatch, AnInventoryHoldingAMissingRaiseTargetForcesOnePass) {
  launch(501);
  for (bool holds : {true, false}) {
    SCOPED_TRACE(holds);
    reactor().missing_raise_targets[501] = win(501, 3);
    reactor().pending_inventory_tokens[501] = {7, reactor().topology_revision};
    EventOutcome out = dispatch(E::WindowsDiscovered{
        501, {7, reactor().topology_revision}, true, {{holds ? win(501, 3) : win(501, 4), WindowInfo{}}}, {}});
    EXPECT_EQ(out.layout_passes, holds ? 1 : 0);
  }
  sink->records.clear();
  EXPECT_EQ(dispatch(E::WindowsDiscovered{501, {99, 0}, true, {{win(501, 3), WindowInfo{}}}, {}}).layout_passes, 0);
  auto stale = logged("Discarding stale AX window inventory");
  ASSERT_EQ(stale.size(), 1u);
  EXPECT_EQ(field(stale[0], "pid"), "501");
  EXPECT_EQ(field(stale[0], "token"), "WindowInventoryToken { request_id: 99, topology_revision: 0 }");
  EXPECT_EQ(field(stale[0], "successful"), "true");
}

TEST_F(ReactorDispatch, ClosedAndHiddenWindowServerWindows) {
  FakeApp& app = launch(501);
  add_window(win(501, 3), wsid(3));
  reactor().window_store.mark_window_visible(wsid(3));
  reactor().window_store.mark_window_visible(wsid(8));  // no accessibility window claims it

  reactor().display_churn_quarantine = true;
  dispatch(E::WindowClosed{wsid(8)});
  EXPECT_FALSE(reactor().window_store.window_server_records.contains(wsid(8))) << "untracked: marked hidden";
  dispatch(E::WindowClosed{wsid(3)});
  EXPECT_FALSE(reactor().window_store.contains_window(win(501, 3)))
      << "tracked: handed to the destroyed-window handler";
  reactor().display_churn_quarantine = false;
  add_window(win(501, 3), wsid(3));

  reactor().window_store.mark_window_visible(wsid(8));
  dispatch(E::WindowServerHidden{wsid(8)});
  EXPECT_FALSE(reactor().window_store.window_server_records.contains(wsid(8)));
  dispatch(E::WindowServerHidden{wsid(3)});
  EXPECT_EQ(kinds(app.requests()), (std::vector<std::size_t>{kRefresh}));
}

TEST_F(ReactorDispatch, WindowServerFocusSteps) {
  struct Case {
    const char* what;
    bool known, activated, shown, engine_focused;
    bool command_space_set, hide_sent, layout_event, inventory_asked;
  };
  const std::vector<Case> cases = {
      {"known, activated, shown", true, true, true, false, true, false, true, false},
      {"known, activated, not shown", true, true, false, false, false, false, true, false},
      {"known, not activated", true, false, true, false, false, false, false, false},
      {"the engine's focused window", true, true, true, true, true, true, false, false},
      {"unknown window", false, true, true, false, false, false, false, true},
  };
  FakeApp& app = launch(501);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reactor& r = reactor();
    r.window_store = {};
    r.space_state = {};
    if (c.shown) r.space_state.screens = {screen(0, 0, 1440, 900, 7)};
    r.activated_spaces.clear();
    if (c.activated) r.activated_spaces.insert(space(7));
    if (c.known) add_window(win(501, 3), wsid(3));
    r.layout_engine.focused_window = c.engine_focused ? std::optional<WindowId>(win(501, 3)) : std::nullopt;
    r.pending_inventory_tokens.clear();
    drain(*input);
    EventOutcome out = dispatch(E::WindowServerFocusChanged{win(501, 3), space(7)});
    EXPECT_EQ(r.space_state.command_space == space(7), c.command_space_set);
    bool hide = false;
    for (auto& req : drain(*input)) hide |= holds<quarn_wm::actor::input::Request::HideMouse>(req);
    EXPECT_EQ(hide, c.hide_sent);
    ASSERT_EQ(out.layout_events.size(), c.layout_event ? 1u : 0u);
    if (c.layout_event) {
      auto* focused = std::get_if<quarn_wm::layout::LayoutEvent::WindowFocused>(&out.layout_events[0].value);
      ASSERT_TRUE(focused);
      EXPECT_EQ(*focused, (quarn_wm::layout::LayoutEvent::WindowFocused{space(7), win(501, 3)}));
    }
    EXPECT_EQ(!app.requests().empty(), c.inventory_asked);
    EXPECT_EQ(r.main_window_tracker.window_server_focus, win(501, 3));
  }
}

TEST_F(ReactorDispatch, SmallRows) {
  launch(501);
  EventOutcome invalidated = dispatch(E::WindowInvalidated{win(501, 3), WindowInvalidationSource::InvalidUiElement});
  EXPECT_TRUE(invalidated.window_set_changed);
  EXPECT_EQ(invalidated.inventory_refresh_pids, (std::vector<Pid>{501}));
  auto preserved = logged("Preserving logical window after AX element invalidation");
  ASSERT_EQ(preserved.size(), 1u);
  EXPECT_EQ(field(preserved[0], "wid"), "WindowId { pid: 501, idx: 3 }");
  EXPECT_EQ(field(preserved[0], "source"), "InvalidUiElement");

  dispatch(E::ActiveDisplayChanged{space(4), space(5)});
  EXPECT_EQ(reactor().space_state.menu_bar_space, space(4));
  EXPECT_EQ(reactor().space_state.command_space, space(5));

  reactor().mouse_focus_pending = Reactor::MouseFocusPending{win(501, 3), {}};
  EventOutcome other = dispatch(E::RaiseCompleted{win(501, 4), 2});
  EXPECT_TRUE(reactor().mouse_focus_pending);
  ASSERT_EQ(other.raise_manager_events.size(), 1u);
  dispatch(E::RaiseCompleted{win(501, 3), 2});
  EXPECT_FALSE(reactor().mouse_focus_pending);
  EventOutcome timeout = dispatch(E::RaiseTimeout{6});
  ASSERT_EQ(timeout.raise_manager_events.size(), 1u);
  EXPECT_EQ(std::get<quarn_wm::actor::raise_manager::RaiseTimeout>(timeout.raise_manager_events[0]).sequence_id, 6u);

  reactor().awaiting_user_input = true;
  dispatch(E::MouseUp{MouseButton::Left});
  EXPECT_FALSE(reactor().awaiting_user_input);

  auto [tx, rx] = velmora::channel<WmEvent>();
  dispatch(E::RegisterWmSender{tx});
  ASSERT_TRUE(reactor().wm_controller_tx);
  EXPECT_TRUE(reactor().wm_controller_tx->same_channel(tx));
}

}  // namespace
}  // namespace reactor_dispatch_test
}  // namespace reactor_test
