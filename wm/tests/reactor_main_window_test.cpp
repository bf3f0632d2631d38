// Which window counts as focused: each application's reports joined with the
// window server's, the reports the tracker gives, and the menu-open state.
#include "reactor_world.hpp"

namespace reactor_test {
namespace reactor_main_window_test {
namespace {

using E = Event;

Event launched(Pid pid, bool frontmost, std::optional<WindowId> main) {
  return E::ApplicationLaunched{pid, {}, fake_app(pid).handle, frontmost, main, {}, {}};
}

TEST(ReactorMainWindowTracker, UpdatesAndReports) {
  struct Step {
    std::function<Event()> event;
    std::optional<WindowId> report;
    std::optional<WindowId> main_after;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  const WindowId a = win(1, 10), a2 = win(1, 11), b = win(2, 20);
  const std::vector<Case> cases = {
      {"activation of an unknown pid changes nothing",
       {{[] { return Event{E::ApplicationActivated{9, Quiet::No}}; }, std::nullopt, std::nullopt}}},
      {"launch of the frontmost application reports its main window",
       {{[] { return Event{E::ApplicationGloballyActivated{1}}; }, std::nullopt, std::nullopt},
        {[=] { return launched(1, true, a); }, a, a}}},
      {"a quiet last activation gives no report on global activation; a loud one does",
       {{[=] { return launched(1, false, a); }, std::nullopt, std::nullopt},
        {[] { return Event{E::ApplicationActivated{1, Quiet::Yes}}; }, std::nullopt, std::nullopt},
        {[] { return Event{E::ApplicationGloballyActivated{1}}; }, std::nullopt, a},
        {[] { return Event{E::ApplicationActivated{1, Quiet::No}}; }, a, a}}},
      {"after the window server speaks, reports stop and its focus wins",
       {{[] { return Event{E::ApplicationGloballyActivated{1}}; }, std::nullopt, std::nullopt},
        {[=] { return launched(1, true, a); }, a, a},
        {[=] { return Event{E::WindowServerFocusChanged{a2, space(1)}}; }, std::nullopt, a2},
        {[=] { return Event{E::ApplicationMainWindowChanged{1, a, Quiet::No}}; }, std::nullopt, a2},
        {[=] { return Event{E::WindowDestroyed{a2}}; }, std::nullopt, a}}},
      {"a quiet main-window change updates without a report",
       {{[] { return Event{E::ApplicationGloballyActivated{1}}; }, std::nullopt, std::nullopt},
        {[=] { return launched(1, true, a); }, a, a},
        {[=] { return Event{E::ApplicationMainWindowChanged{1, a2, Quiet::Yes}}; }, std::nullopt, a2}}},
      {"focus of another application's window does not count for the frontmost one",
       {{[] { return Event{E::ApplicationGloballyActivated{1}}; }, std::nullopt, std::nullopt},
        {[=] { return launched(1, true, a); }, a, a},
        {[=] { return Event{E::WindowServerFocusChanged{b, space(1)}}; }, std::nullopt, a},
        {[] { return Event{E::ApplicationDeactivated{1}}; }, std::nullopt, std::nullopt}}},
      {"global deactivation and thread end clear what they own",
       {{[] { return Event{E::ApplicationGloballyActivated{1}}; }, std::nullopt, std::nullopt},
        {[=] { return launched(1, true, a); }, a, a},
        {[=] { return Event{E::WindowServerFocusChanged{a2, space(1)}}; }, std::nullopt, a2},
        {[] { return Event{E::ApplicationThreadTerminated{1}}; }, std::nullopt, std::nullopt},
        {[] { return Event{E::ApplicationGloballyDeactivated{1}}; }, std::nullopt, std::nullopt}}},
      {"termination of the application leaves the tracker alone",
       {{[] { return Event{E::ApplicationGloballyActivated{1}}; }, std::nullopt, std::nullopt},
        {[=] { return launched(1, true, a); }, a, a},
        {[] { return Event{E::ApplicationTerminated{1}}; }, std::nullopt, a}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MainWindowTracker t;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(t.update(c.steps[i].event()), c.steps[i].report);
      EXPECT_EQ(t.main_window(), c.steps[i].main_after);
    }
  }
}

TEST(ReactorMainWindowTracker, KnowsEachApplicationsOwnMainWindowAndDuplicateActivations) {
  MainWindowTracker t;
  t.update(launched(2, false, win(2, 5)));
  EXPECT_EQ(t.app_main_window(2), win(2, 5));
  EXPECT_EQ(t.app_main_window(3), std::nullopt);
  t.update(Event{E::ApplicationGloballyActivated{2}});
  EXPECT_FALSE(t.last_global_activation_was_duplicate());
  t.update(Event{E::ApplicationGloballyActivated{2}});
  EXPECT_TRUE(t.last_global_activation_was_duplicate());
  t.update(Event{E::ApplicationGloballyActivated{3}});
  EXPECT_FALSE(t.last_global_activation_was_duplicate());
}

class ReactorMenuState : public ReactorWorld {
 protected:
  std::vector<bool> ffm_values() {
    std::vector<bool> out;
    for (auto& r : drain(*input))
      if (auto* s = std::get_if<quarn_wm::actor::input::Request::SetFocusFollowsMouseActive>(&r.value))
        out.push_back(s->active);
    return out;
  }
};

TEST_F(ReactorMenuState, ClearingResendsTheFocusFollowsMouseValue) {
  struct Case {
    const char* what;
    Pid owner;
    std::function<void(Reactor&)> act;
    bool cleared;
    bool mission_control;
    bool ffm_config;
    std::vector<bool> sent;
  };
  const std::vector<Case> cases = {
      {"deactivation of the owner", 5, [](Reactor& r) { r.process_event(E::ApplicationDeactivated{5}); }, true,
       false, true, {true}},
      {"global deactivation of the owner, Mission Control showing", 5,
       [](Reactor& r) { r.process_event(E::ApplicationGloballyDeactivated{5}); }, true, true, true, {false}},
      {"deactivation of another application", 5, [](Reactor& r) { r.process_event(E::ApplicationDeactivated{6}); },
       false, false, true, {}},
      {"another application gains focus", 5,
       [](Reactor& r) { r.process_event(E::ApplicationGloballyActivated{6}); }, true, false, false, {false}},
      {"the owner itself gains focus", 5, [](Reactor& r) { r.process_event(E::ApplicationGloballyActivated{5}); },
       false, false, true, {}},
      {"the owner's thread ends", 5, [](Reactor& r) { r.process_event(E::ApplicationThreadTerminated{5}); }, true,
       false, true, {true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reactor& r = reactor();
    r.menu_open_owner = c.owner;
    r.mission_control_active = c.mission_control;
    r.config.settings.focus_follows_mouse = c.ffm_config;
    r.main_window_tracker.global_frontmost.reset();
    c.act(r);
    EXPECT_EQ(!r.menu_open_owner, c.cleared);
    EXPECT_EQ(ffm_values(), c.sent);
  }
}

TEST_F(ReactorMenuState, ClearingLogsWhichApplication) {
  reactor().menu_open_owner = 5;
  reactor().process_event(E::ApplicationDeactivated{5});
  auto lines = logged("Clearing menu-open state for deactivated app");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(field(lines[0], "pid"), "5");
  reactor().menu_open_owner = 5;
  reactor().process_event(E::ApplicationGloballyActivated{8});
  lines = logged("Clearing stale menu-open state after app focus changed");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(field(lines[0], "pid"), "8");
}

TEST_F(ReactorMenuState, LoginWindowIsKnownByItsBundleId) {
  launch(40, "com.apple.loginwindow");
  launch(41, "com.apple.loginwindow.helper");
  EXPECT_TRUE(reactor().is_login_window_app(40));
  EXPECT_FALSE(reactor().is_login_window_app(41));
  EXPECT_FALSE(reactor().is_login_window_app(42));
}

}  // namespace
}  // namespace reactor_main_window_test
}  // namespace reactor_test
