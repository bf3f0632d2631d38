// Event processing: the pointer's cheap path, binding modes, the quarantine
// drops, window-server activity, the start-up signal, the first picture of
// the desktop and the drag flag.
#include "actor/spaces/forwarded_space_state.hpp"
#include "reactor_world.hpp"

namespace reactor_test {
namespace reactor_process_test {
namespace {

using E = Event;

class ReactorProcess : public ReactorWorld {
 protected:
  void TearDown() override {
    quarn_wm::actor::spaces::churn_active().store(false);
    ReactorWorld::TearDown();
  }
};

TEST_F(ReactorProcess, PointerOverTheFocusedWindowOnlyMovesTheCommandSpace) {
  std::filesystem::path path = std::filesystem::temp_directory_path() / ("velmora-ptr-" + std::to_string(::getpid()));
  record_path = path;
  show({screen(0, 0, 1440, 900, 7), screen(1440, 0, 1440, 900, 8)});
  add_window(win(501, 3), wsid(3), space(8));
  focus(win(501, 3));
  reactor().space_state.command_space = space(7);
  reactor().awaiting_user_input = true;
  const auto size = std::filesystem::file_size(path);
  sink->records.clear();
  reactor().process_event(E::MouseMoved{wsid(3)});
  EXPECT_EQ(reactor().space_state.command_space, space(8));
  EXPECT_FALSE(reactor().awaiting_user_input);
  EXPECT_TRUE(logged("Event").empty());
  EXPECT_EQ(std::filesystem::file_size(path), size);
  std::filesystem::remove(path);
}

TEST_F(ReactorProcess, PointerOverOtherWindowsIsDispatched) {
  struct Case {
    const char* what;
    bool engine_focused;
    bool tracked;
  };
  for (const Case& c : {Case{"main window, not the engine's focus", false, true},
                        Case{"a window-server window without an accessibility window", true, false}}) {
    SCOPED_TRACE(c.what);
    Reactor& r = reactor();
    r.window_store = {};
    if (c.tracked) add_window(win(501, 3), wsid(3));
    focus(win(501, 3));
    if (!c.engine_focused) r.layout_engine.focused_window = win(501, 4);
    sink->records.clear();
    r.process_event(E::MouseMoved{wsid(3)});
    auto lines = logged("Event");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(field(lines[0], "event"), "MouseMoved(WindowServerId(3))");
  }
}

TEST_F(ReactorProcess, BindingModeChangesArePublishedOncePerChange) {
  for (const char* mode : {"default", "resize", "resize", "default"}) reactor().process_event(E::BindingModeChanged{mode});
  auto events = drain(*ipc_events);
  ASSERT_EQ(events.size(), 2u);
  using BM = quarn_protocol::QuarnEvent::BindingModeChanged;
  EXPECT_EQ(std::get<BM>(events[0].value), (BM{"default", "resize"}));
  EXPECT_EQ(std::get<BM>(events[1].value), (BM{"resize", "default"}));
  EXPECT_EQ(reactor().binding_mode, "default");
  EXPECT_TRUE(logged("Event").empty());
}

TEST_F(ReactorProcess, SpaceLifecycleEventsAreQuarantinedWithTheirState) {
  struct Case {
    bool sleep, session, churn;
    const char* state;
  };
  for (const Case& c : {Case{true, false, false, "Sleeping"}, Case{true, true, false, "Sleeping"},
                        Case{false, true, true, "SessionInactive"}, Case{false, false, true, "DisplayChurn"}}) {
    SCOPED_TRACE(c.state);
    Reactor& r = reactor();
    r.sleep_quarantine = c.sleep;
    r.session_quarantine = c.session;
    r.display_churn_quarantine = c.churn;
    sink->records.clear();
    r.process_event(E::SpaceDestroyed{space(9)});
    auto lines = logged("quarantined space lifecycle event");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, velmora::log::Level::Trace);
    EXPECT_EQ(field(lines[0], "state"), c.state);
    EXPECT_EQ(field(lines[0], "event"), "SpaceDestroyed(SpaceId(9))");
    EXPECT_TRUE(logged("Event").empty());
  }
}

TEST_F(ReactorProcess, DisplayChurnDropsWindowEventsButNotClosedWindows) {
  quarn_wm::actor::spaces::churn_active().store(true);
  reactor().process_event(E::WindowFrameChanged{win(501, 3), {}, std::nullopt, Requested{false}, std::nullopt});
  reactor().process_event(E::WindowClosed{wsid(3)});
  auto dropped = logged("quarantined during display churn");
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_EQ(field(dropped[0], "event").rfind("WindowFrameChanged(", 0), 0u);
  auto dispatched = logged("Event");
  ASSERT_EQ(dispatched.size(), 1u);
  EXPECT_EQ(field(dispatched[0], "event"), "WindowClosed(WindowServerId(3))");
}

TEST_F(ReactorProcess, WindowLevelEventsStampWindowServerActivity) {
  reactor().process_event(E::WindowClosed{wsid(31)});
  reactor().process_event(E::WindowMinimized{win(501, 32)});
  reactor().process_event(E::MenuOpened{501});
  std::vector<std::string> stamped;
  for (const auto& r : logged("windowserver activity")) stamped.push_back(field(r, "wsid"));
  EXPECT_EQ(stamped, (std::vector<std::string>{"31", "32"}));
}

TEST_F(ReactorProcess, TheStartupSignalWaitsForAShownSpace) {
  show({screen(0, 0, 1440, 900, std::nullopt)});
  EXPECT_FALSE(startup->try_recv());
  EXPECT_TRUE(reactor().startup_signal);
  reactor().process_event(E::WindowClosed{wsid(1)});  // other events never fire it
  EXPECT_TRUE(reactor().startup_signal);
  show({screen(0, 0, 1440, 900, 7, "UUID-A")});
  EXPECT_TRUE(startup->try_recv());
  EXPECT_FALSE(reactor().startup_signal);
  EXPECT_TRUE(reactor().layout_engine.active_workspace(space(7))) << "the space was laid out first";
  show({screen(0, 0, 1440, 900, 8, "UUID-A")});
  EXPECT_FALSE(startup->try_recv());
}

// The first picture of the desktop is complete once the screens are known
// and the application running at the start has been launched (with its
// windows); what waited for it is answered then, once.
TEST_F(ReactorProcess, TheDesktopIsKnownOnceTheScreensAndTheRunningApplicationsAre) {
  Reactor& r = reactor();
  int answered = 0;
  r.on_desktop_known.push_back([&](Reactor& at) {
    EXPECT_TRUE(at.apps.contains(812));
    ++answered;
  });
  launch(813);  // not running on the desktop: not waited for
  show({screen(0, 0, 1440, 900, 7, "UUID-A")});
  EXPECT_FALSE(r.desktop_known) << "the desktop's application has not been launched yet";
  launch(812);
  EXPECT_TRUE(r.desktop_known);
  EXPECT_EQ(answered, 1);
  r.process_event(E::WindowClosed{wsid(1)});
  EXPECT_EQ(answered, 1);
}

TEST_F(ReactorProcess, TheDragFlagFollowsTheDragAfterEveryEvent) {
  using quarn_wm::actor::drag::DragKind;
  using quarn_wm::actor::drag::DragState;
  struct Case {
    std::optional<DragState> drag;
    bool flag;
  };
  for (const Case& c : {Case{DragState{DragState::Phase::Active, DragKind::Move, win(1, 1), 1}, true},
                        Case{DragState{DragState::Phase::Active, DragKind::Resize, win(1, 1), 1}, true},
                        Case{DragState{DragState::Phase::Active, DragKind::ModifierMove, win(1, 1), 1}, false},
                        Case{DragState{DragState::Phase::Resolving, DragKind::Move, win(1, 1), 1}, false},
                        Case{std::nullopt, false}}) {
    reactor().drag_state = c.drag;
    reactor().process_event(E::DragMotion{{{3, 4}}});
    EXPECT_EQ(reactor().drag_active_flag->load(), c.flag);
  }
}

}  // namespace
}  // namespace reactor_process_test
}  // namespace reactor_test
