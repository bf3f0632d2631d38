// The main-thread actors, real application actors and a stub reactor on one
// simulated desktop: what the desktop's changes turn into at the reactor's
// inbox.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <thread>

#include "actor/notification_center/notification_center.hpp"
#include "actor/process/process_actor.hpp"
#include "actor/spaces/spaces.hpp"
#include "actor/wm_controller/wm_controller.hpp"
#include "platform/testing/process_state.hpp"
#include "sim_fixture.hpp"
#include "sys/main_queue.hpp"
#include "sys/run_loop.hpp"
#include "velmora/run_loop.hpp"
#include "velmora/task.hpp"

namespace quarn_wm::actor {
namespace platform_world_test {
namespace {

using reactor::Event;
using velmora::platform::AppSpec;
using velmora::platform::WindowSpec;

velmora::Task<void> world_main(std::unique_ptr<wm_controller::WmController> controller,
                               std::unique_ptr<spaces::SpacesActor> spaces_actor,
                               velmora::Receiver<spaces::Event> spaces_rx, velmora::Receiver<bool> stop) {
  auto& ex = velmora::Executor::current();
  ex.spawn(wm_controller::WmController::run(std::move(controller)));
  ex.spawn(spaces::SpacesActor::run(std::move(spaces_actor), std::move(spaces_rx)));
  (void)co_await velmora::recv(stop);
}

class PlatformWorld : public testing::SimDesktopTest {
 protected:
  void SetUp() override {
    SimDesktopTest::SetUp();
    velmora::platform::testing::resetProcessState();
    velmora::log::set_filter(velmora::log::Filter::parse("warn"));
    main = std::thread([this] { main_thread(); });
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return stop.has_value(); });
  }
  void TearDown() override {
    stop->send_and_forget(true);
    main.join();
    sys::app::clear_default_launch_callback();
    SimDesktopTest::TearDown();
  }
  void main_thread() {
    velmora::RunLoop loop;
    sys::main_queue::set_main_loop(&loop);
    sys::run_loop::set_main(&loop);
    auto [stop_tx, stop_rx] = velmora::channel<bool>();
    auto [cfg_tx, cfg_rx] = velmora::channel<config::Event>();
    auto [in_tx, in_rx] = velmora::channel<input::Request>();
    auto [controller, wm_tx] = wm_controller::WmController::make(
        config::Config{}, "/tmp/layout.ron", wm_controller::Peers{cfg_tx, reactor.first, in_tx, {}, {}, {}});
    auto [spaces_actor, spaces_rx] = spaces::SpacesActor::create(reactor.first, wm_tx);
    auto spaces_tx = spaces_actor->sender();
    auto centre = notification_center::NotificationCenter::make(wm_tx, spaces_tx);
    auto process = std::make_unique<process::ProcessActor>(wm_tx, spaces_tx);
    wm_tx.send_and_forget(wm_controller::AppEventsRegistered{});
    spaces_tx.send_and_forget(spaces::Event::ScreenParametersDidChange{});
    {
      std::lock_guard lock(m);
      stop.emplace(std::move(stop_tx));
    }
    cv.notify_all();
    velmora::Executor::run(world_main(std::move(controller), std::move(spaces_actor), std::move(spaces_rx),
                                      std::move(stop_rx)));
    process.reset();
    centre.reset();
    sys::main_queue::set_main_loop(nullptr);
    sys::run_loop::set_main(nullptr);
  }

  // The next reactor event of type T that `pred` accepts, skipping the others.
  template <class T>
  std::optional<T> await_event(std::function<bool(const T&)> pred = {},
                               std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      while (auto env = reactor.second.try_recv()) {
        seen.emplace_back(reactor::event_name(env->message));
        if (auto* e = env->message.template get<T>(); e && (!pred || pred(*e))) return std::move(*e);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return std::nullopt;
  }

  std::mutex m;
  std::condition_variable cv;
  std::optional<velmora::Sender<bool>> stop;
  std::thread main;
  std::pair<velmora::Sender<Event>, velmora::Receiver<Event>> reactor = velmora::channel<Event>();
  std::vector<std::string> seen;
};

TEST_F(PlatformWorld, ADesktopsChangesReachTheReactor) {
  auto first = await_event<Event::SpaceStateChanged>();
  ASSERT_TRUE(first) << "the start-up refresh forwards the first state";
  EXPECT_EQ(first->state.screens.size(), 1u);

  // An application that finishes launching with two windows.
  AppSpec spec;
  spec.bundleId = "com.example.editor";
  spec.name = "Editor";
  spec.finishedLaunching = false;
  const int pid = desk().launchApp(spec);
  for (uint32_t id : {701u, 702u}) {
    WindowSpec w;
    w.id = id;
    w.pid = pid;
    w.frame = {100.0 + id - 700, 100, 600, 400};
    ASSERT_NE(desk().openWindow(w), 0u);
  }
  desk().finishLaunching(pid);
  auto launched = await_event<Event::ApplicationLaunched>([&](auto& e) { return e.pid == pid; });
  ASSERT_TRUE(launched) << fmt::format("{}", fmt::join(seen, ", "));
  EXPECT_EQ(launched->visible_windows.size(), 2u);

  // A front switch.
  AppSpec other;
  other.bundleId = "com.example.other";
  const int other_pid = desk().launchApp(other);
  desk().activateApp(other_pid);
  EXPECT_TRUE(await_event<Event::ApplicationGloballyActivated>([&](auto& e) { return e.pid == other_pid; }));

  // Quitting ends the application's actor.
  desk().quitApp(pid);
  EXPECT_TRUE(await_event<Event::AppActorExited>([&](auto& e) { return e.pid == pid; }))
      << fmt::format("{}", fmt::join(seen, ", "));

  // Lock and unlock.
  desk().postNotification({"com.apple.screenIsLocked"});
  EXPECT_TRUE(await_event<Event::SessionDidResignActive>());
  desk().postNotification({"com.apple.screenIsUnlocked"});
  EXPECT_TRUE(await_event<Event::SessionDidBecomeActive>());

  // A second display: a churn, and the first state with both screens says
  // the display set changed. A refresh already under way (the unlock's) may
  // read both screens before the reconfiguration's notice comes, so that
  // state may come before the churn's beginning.
  velmora::platform::DisplaySpec display;
  display.bounds = {1440, 0, 1280, 800};
  const std::size_t before_display = seen.size();
  desk().addDisplay(display);
  auto both = await_event<Event::SpaceStateChanged>([](auto& e) { return e.state.screens.size() == 2; });
  ASSERT_TRUE(both) << fmt::format("{}", fmt::join(seen, ", "));
  EXPECT_TRUE(both->state.display_set_changed);
  EXPECT_TRUE(std::find(seen.begin() + before_display, seen.end(), "DisplayChurnBegin") != seen.end() ||
              await_event<Event::DisplayChurnBegin>())
      << fmt::format("{}", fmt::join(seen, ", "));

  desk().quitApp(other_pid);
  EXPECT_TRUE(await_event<Event::AppActorExited>([&](auto& e) { return e.pid == other_pid; }));
}

}  // namespace
}  // namespace platform_world_test
}  // namespace quarn_wm::actor
