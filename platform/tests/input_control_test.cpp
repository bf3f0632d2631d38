// The event system's control commands from a real client of the socket.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <fmt/format.h>

#include "control_client.hpp"
#include "platform/desktop_control.hpp"
#include "platform/input/input_control.hpp"
#include "platform/notification_permission.hpp"
#include "platform/testing/process_state.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora::platform {
namespace {

using input::EventSystem;
using velmora::json::write;

// A tap of the shared event system on a thread of its own, dropping the
// key downs of key code 2.
class TapThread {
 public:
  TapThread() {
    thread_ = std::thread([this] {
      RunLoop loop;
      loop_ = &loop;
      tap_ = EventSystem::shared().createTap(
          input::TapLocation::session, input::TapPlacement::headInsert, input::TapOptions::defaultTap,
          input::maskBit(input::type::keyDown), [](uint32_t, input::Event e) -> std::optional<input::Event> {
            if (e.integerField(input::field::keyboardKeycode) == 2) return std::nullopt;
            return e;
          });
      tap_->addToRunLoop(loop);
      ready_ = true;
      loop.run();
      tap_.reset();
    });
    while (!ready_) std::this_thread::yield();
  }
  ~TapThread() {
    loop_->stop();
    thread_.join();
  }

 private:
  std::thread thread_;
  RunLoop* loop_ = nullptr;
  input::Tap tap_;
  std::atomic<bool> ready_{false};
};

class InputControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Scenario sc;
    AppSpec app;
    app.pid = 812;
    sc.apps.push_back(app);
    WindowSpec w;
    w.id = 40571, w.pid = 812, w.frame = {100, 100, 800, 600};
    sc.windows.push_back(w);
    SimDesktop::shared().load(sc);
    EventSystem::shared().reset();
    auto started = DesktopControl::start(dir.path().string(), "VelmoraInput", SimDesktop::shared());
    ASSERT_TRUE(started) << started.error();
    control = std::move(*started);
  }
  void TearDown() override {
    control.reset();
    EventSystem::shared().reset();
    velmora::platform::testing::resetProcessState();
  }
  // The reply without its "id" and "ok", or the error text.
  std::string ask(ControlClient& c, const std::string& line) { return write(c.ask(line)); }

  velmora::testing::TempDir dir;
  std::unique_ptr<DesktopControl> control;
};

TEST_F(InputControlTest, KeyMouseAndScrollAnswerWhatWasDeliveredAfterTheTaps) {
  TapThread tap;
  ControlClient c(control->path());
  ASSERT_TRUE(c.ok());
  auto r = c.ask(R"({"id":1,"cmd":"key","keyCode":13,"down":true,"flags":2097152,"autorepeat":true})");
  EXPECT_EQ(write(*r.find("delivered")), "true") << write(r);
  EXPECT_EQ(write(*r.find("to")), "812");
  const json::Value& ev = *r.find("event");
  EXPECT_EQ(write(*ev.find("type")), "10");
  EXPECT_EQ(write(*ev.find("flags")), "2097152");
  EXPECT_EQ(write(*ev.find("fields")->find("9")), "13");
  EXPECT_EQ(write(*ev.find("fields")->find("8")), "1");

  r = c.ask(R"({"id":2,"cmd":"key","keyCode":2,"down":true})");
  EXPECT_EQ(write(*r.find("fate")), R"("dropped")") << write(r);
  EXPECT_EQ(write(*r.find("delivered")), "false");

  r = c.ask(R"({"id":3,"cmd":"key","keyCode":56,"down":true})");
  EXPECT_EQ(write(*r.find("event")->find("type")), "12");
  EXPECT_EQ(write(*r.find("event")->find("flags")), "131074");

  r = c.ask(R"({"id":4,"cmd":"mouse","action":"move","x":150,"y":120})");
  EXPECT_EQ(write(*r.find("to")), "812") << write(r);
  EXPECT_EQ(write(*r.find("event")->find("location")), "[150.0,120.0]");
  r = c.ask(R"({"id":5,"cmd":"mouse","action":"down","button":1})");
  EXPECT_EQ(write(*r.find("event")->find("type")), "3");
  r = c.ask(R"({"id":6,"cmd":"mouse","action":"move","dx":10,"dy":0})");
  EXPECT_EQ(write(*r.find("event")->find("type")), "7");
  r = c.ask(R"({"id":7,"cmd":"mouse","action":"up","button":1,"x":1300,"y":800})");
  EXPECT_EQ(write(*r.find("to")), "812");  // the window the press went to
  r = c.ask(R"({"id":8,"cmd":"scroll","dy":-3})");
  EXPECT_EQ(write(*r.find("event")->find("fields")->find("11")), "-3");
  EXPECT_EQ(write(*r.find("to")), "0");  // nothing under the pointer

  r = c.ask(R"({"cmd":"cursor"})");
  EXPECT_EQ(write(r), R"({"ok":true,"x":1300.0,"y":800.0,"associated":true,"hideCount":0,"visible":true})");
  r = c.ask(R"({"cmd":"events","limit":2})");
  ASSERT_EQ(r.find("events")->as_array().size(), 2u) << write(r);
  EXPECT_EQ(write(*r.find("events")->as_array()[1].find("origin")), R"("hardware")");
  r = c.ask(R"({"cmd":"taps"})");
  ASSERT_EQ(r.find("taps")->as_array().size(), 1u);
  EXPECT_EQ(write(*r.find("taps")->as_array()[0].find("location")), R"("session")");
  EXPECT_EQ(write(*r.find("taps")->as_array()[0].find("enabled")), "true");

  // Withdrawing Accessibility turns the active tap off.
  EXPECT_EQ(ask(c, R"({"cmd":"set_permissions","accessibility":false})"), R"({"ok":true})");
  r = c.ask(R"({"cmd":"taps"})");
  EXPECT_EQ(write(*r.find("taps")->as_array()[0].find("enabled")), "false");
  EXPECT_FALSE(SimDesktop::shared().accessibilityTrusted());
}

TEST_F(InputControlTest, TheOlderPostAndPostInputAreHardwareInput) {
  ControlClient c(control->path());
  EXPECT_EQ(ask(c, R"({"cmd":"post","type":"leftMouseDown","x":200,"y":200})"), R"({"ok":true})");
  SimDesktop::shared().postInput({"keyDown", 4, 0, {}, 0});
  ASSERT_TRUE(EventSystem::shared().waitUntilIdle(std::chrono::seconds(5)));
  auto log = EventSystem::shared().recentDeliveries(2);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].event->type(), input::type::leftMouseDown);
  EXPECT_EQ(log[0].to, 812);
  EXPECT_TRUE(EventSystem::shared().buttonState(input::SourceState::hidSystem, 0));
  EXPECT_EQ(log[1].event->integerField(input::field::keyboardKeycode), 4);
}

TEST_F(InputControlTest, SessionAndNotificationsReachTheWorkspaceObservers) {
  std::vector<WorkspaceEvent> seen;
  const uint64_t token = SimDesktop::shared().subscribeWorkspace([&](const WorkspaceEvent& e) { seen.push_back(e); });
  ControlClient c(control->path());
  EXPECT_EQ(ask(c, R"({"cmd":"session","action":"lock"})"), R"({"ok":true})");
  EXPECT_EQ(ask(c, R"({"cmd":"post_notification","name":"com.example.done","pid":812,"displayId":2,"flags":16,)"
                   R"("userInfo":{"a":true,"b":-4,"c":1.5,"d":"x"}})"),
            R"({"ok":true})");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].name, input::kScreenLockedNotification);
  EXPECT_EQ(seen[1].name, "com.example.done");
  EXPECT_EQ(seen[1].pid, 812);
  EXPECT_EQ(seen[1].displayId, 2u);
  EXPECT_EQ(seen[1].flags, 16u);
  using V = std::variant<bool, int64_t, double, std::string>;
  EXPECT_EQ(seen[1].userInfo.at("a"), V(true));
  EXPECT_EQ(seen[1].userInfo.at("b"), V(int64_t(-4)));
  EXPECT_EQ(seen[1].userInfo.at("c"), V(1.5));
  EXPECT_EQ(seen[1].userInfo.at("d"), V(std::string("x")));
  EXPECT_TRUE(EventSystem::shared().screenLocked());
  SimDesktop::shared().unsubscribe(token);  // a reset keeps subscriptions
}

// An undecided user leaves the permission prompt waiting; deciding through the
// socket answers it, and later requests get the decision at once.
TEST_F(InputControlTest, NotificationPermissionIsDecidedThroughTheSocket) {
  ControlClient c(control->path());
  NotificationPermissions& n = NotificationPermissions::shared();
  ASSERT_EQ(ask(c, R"({"cmd":"set_permissions","notifications":"undetermined"})"), R"({"ok":true})");
  std::vector<bool> answers;
  n.request([&](bool granted) { answers.push_back(granted); });
  EXPECT_TRUE(answers.empty());
  const auto shown = c.ask(R"({"cmd":"permissions"})");
  EXPECT_EQ(write(*shown.find("notifications")), R"("undetermined")");
  EXPECT_EQ(write(*shown.find("notificationRequestsWaiting")), "1");
  EXPECT_EQ(ask(c, R"({"cmd":"set_permissions","notifications":"denied"})"), R"({"ok":true})");
  EXPECT_EQ(answers, std::vector<bool>{false});
  n.request([&](bool granted) { answers.push_back(granted); });
  EXPECT_EQ(ask(c, R"({"cmd":"set_permissions","notifications":"granted"})"), R"({"ok":true})");
  n.request([&](bool granted) { answers.push_back(granted); });
  EXPECT_EQ(answers, (std::vector<bool>{false, false, true}));
  EXPECT_EQ(write(*c.ask(R"({"cmd":"permissions"})").find("notificationRequestsWaiting")), "0");
}

TEST_F(InputControlTest, BadArgumentsNameTheField) {
  ControlClient c(control->path());
  struct Case {
    const char* line;
    const char* error;
  };
  for (Case k : {
           Case{R"({"cmd":"key","down":true})", "keyCode: required"},
           Case{R"({"cmd":"key","keyCode":"w","down":true})", "keyCode: expected an integer from 0 to 65535"},
           Case{R"({"cmd":"key","keyCode":70000,"down":true})", "keyCode: expected an integer from 0 to 65535"},
           Case{R"({"cmd":"key","keyCode":1})", "down: required"},
           Case{R"({"cmd":"key","keyCode":1,"down":true,"flags":-1})", "flags: expected a non-negative integer"},
           Case{R"({"cmd":"key","keyCode":1,"down":true,"autorepeat":1})", "autorepeat: expected a boolean"},
           Case{R"({"cmd":"mouse","action":"fly"})", R"(action: expected \"move\", \"down\" or \"up\")"},
           Case{R"({"cmd":"mouse","action":"move"})", "x: required (or dx and dy)"},
           Case{R"({"cmd":"mouse","action":"move","x":1})", "y: required with x"},
           Case{R"({"cmd":"mouse","action":"move","x":1,"y":1,"dx":1,"dy":1})", "dx: not with x and y"},
           Case{R"({"cmd":"mouse","action":"down","button":40})", "button: expected an integer from 0 to 31"},
           Case{R"({"cmd":"mouse","action":"down","dx":1,"dy":1})", "dx: only for move"},
           Case{R"({"cmd":"scroll"})", "dy: required (or dx)"},
           Case{R"({"cmd":"scroll","dx":0.5})", "dx: expected an integer from -2147483648 to 2147483647"},
           Case{R"({"cmd":"events","limit":-1})", "limit: expected an integer from 0 to 256"},
           Case{R"({"cmd":"set_permissions","accessibility":"yes"})", "accessibility: expected a boolean"},
           Case{R"({"cmd":"set_permissions","notifications":"maybe"})",
                R"(notifications: expected \"granted\", \"denied\" or \"undetermined\")"},
           Case{R"({"cmd":"session","action":"nap"})", "action: expected sleep, wake, lock, unlock, resign or become"},
           Case{R"({"cmd":"post_notification"})", "name: expected a non-empty string"},
           Case{R"({"cmd":"post_notification","name":"n","userInfo":{"x":[1]}})",
                "userInfo.x: expected a boolean, number or string"},
       }) {
    EXPECT_EQ(ask(c, k.line), fmt::format(R"({{"ok":false,"error":"{}"}})", k.error)) << k.line;
  }
  EXPECT_TRUE(EventSystem::shared().recentDeliveries().empty());
}

}  // namespace
}  // namespace velmora::platform
