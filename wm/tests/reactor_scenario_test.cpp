// The spawned reactor on its own thread with the actors the window manager
// starts around it, over the simulated desktop: the application controller
// with real application actors, the spaces actor, the notification centre,
// the process actor, the Mission Control observer and the input actor on its
// event tap, all on a test thread's run loop as on the main thread, and the
// window-notification actor with its focus resolver on a thread of its own.
// Everything is driven through the simulated desktop (windows, applications,
// displays, spaces, hardware input) and checked by the desktop's window
// frames once they settle and by the events published for IPC clients. Every
// wait is for a condition with a generous deadline.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <functional>
#include <future>
#include <initializer_list>
#include <mutex>
#include <thread>

#include "actor/input/input.hpp"
#include "actor/mission_control_observer/mission_control_observer.hpp"
#include "actor/notification_center/notification_center.hpp"
#include "actor/process/process_actor.hpp"
#include "actor/reactor/reactor_handle.hpp"
#include "actor/spaces/forwarded_space_state.hpp"
#include "actor/spaces/spaces.hpp"
#include "actor/window_notify/window_notify.hpp"
#include "actor/wm_controller/wm_controller.hpp"
#include "common/default_config.hpp"
#include "platform/input/event_system.hpp"
#include "sim_fixture.hpp"
#include "sys/main_queue.hpp"
#include "sys/run_loop.hpp"
#include "sys/window_notify.hpp"
#include "velmora/run_loop.hpp"
#include "velmora/task.hpp"

namespace reactor_scenario_test {
namespace {

using namespace std::chrono_literals;
using namespace quarn_wm::actor::reactor;
namespace plat = velmora::platform;
namespace actor = quarn_wm::actor;

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 15s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return condition();
}

bool near(double a, double b) { return std::abs(a - b) < 1; }

// The main-thread actors' tasks; returns when the test asks it to stop.
velmora::Task<void> main_actors(std::unique_ptr<actor::wm_controller::WmController> controller,
                                std::unique_ptr<actor::spaces::SpacesActor> spaces_actor,
                                velmora::Receiver<actor::spaces::Event> spaces_rx,
                                std::unique_ptr<actor::input::Input> input,
                                velmora::Receiver<actor::input::Request> input_rx,
                                actor::mission_control_observer::NativeMissionControl* mission_control,
                                velmora::Receiver<bool> stop) {
  auto& ex = velmora::Executor::current();
  ex.spawn(actor::wm_controller::WmController::run(std::move(controller)));
  ex.spawn(actor::spaces::SpacesActor::run(std::move(spaces_actor), std::move(spaces_rx)));
  ex.spawn(actor::input::Input::run(std::move(input), std::move(input_rx)));
  ex.spawn(mission_control->run());
  (void)co_await velmora::recv(stop);
}

class ReactorScenario : public quarn_wm::testing::SimDesktopTest {
 protected:
  static constexpr int kPid = 812;  // the desktop's application, window 40571

  void SetUp() override {
    SimDesktopTest::SetUp();
    es().reset();
    // Each scenario's window-notification actor registers every type, as
    // the window manager's one actor does once in its process.
    quarn_wm::sys::window_notify::forget_registrations();
    config = quarn_wm::config::default_config();
    config.settings.default_disable = false;
    config.settings.animate = false;
    config.settings.layout.gaps = {};
    config.settings.mouse_follows_focus = false;
    config.settings.mouse_hides_on_focus = false;
    config.settings.focus_follows_mouse = false;
  }

  // Starts the reactor and the actors around it; returns once the reactor
  // has handled the spaces actor's first picture and the window server's
  // reports are subscribed.
  void start() {
    const plat::DisplayState d = desk().displays().at(0);
    bounds = d.bounds;
    auto [ipc_tx, ipc_rx] = velmora::channel<quarn_protocol::QuarnEvent>();
    ipc_rx_.emplace(std::move(ipc_rx));
    // The engine publishes its own events (workspaces, windows) to the same clients.
    quarn_wm::layout::LayoutEngine engine(
        config.virtual_workspaces, config.settings.layout,
        [engine_tx = ipc_tx](const quarn_protocol::QuarnEvent& e) { engine_tx.send_and_forget(e); });
    auto [notify_tx, notify_rx] = velmora::channel<actor::window_notify::Request>();
    notify_tx_.emplace(notify_tx);
    auto [input_tx, input_rx] = velmora::channel<actor::input::Request>();
    auto drag_flag = std::make_shared<std::atomic<bool>>(false);
    quarn_wm::model::WindowTxStore store;
    auto spawned = Reactor::spawn(config, std::move(engine), std::nullopt, input_tx, std::move(ipc_tx), std::nullopt,
                                  std::nullopt, WindowNotifyPair{std::move(notify_tx), store}, false, drag_flag);
    ASSERT_TRUE(spawned) << spawned.error();
    tx_.emplace(spawned->events_tx);
    reactor_thread_ = std::move(spawned->thread);

    // The promise goes to the main thread: set_value may still be running
    // there when this thread wakes and returns.
    std::promise<void> ready;
    auto started = ready.get_future();
    main_ = std::thread([this, input_tx, input_rx = std::move(input_rx), notify_rx = std::move(notify_rx), drag_flag,
                         store, ready = std::move(ready)]() mutable {
      run_main_thread(std::move(input_tx), std::move(input_rx), std::move(notify_rx), drag_flag, store, ready);
    });
    started.wait();
    EXPECT_TRUE(eventually([&] { return spawned->startup.try_recv().has_value(); })) << "the start-up signal";
    // The window-notification actor subscribes on its own thread, in the
    // order of its initial list: a window moved before it has done so would
    // be moved without a word from the window server.
    EXPECT_TRUE(eventually([&] {
      return sink->count("initial subscription succeeded for event " +
                         actor::window_notify::initial_event_types().back().display_text()) > 0;
    })) << "the window server's reports subscribed";
  }

  void TearDown() override {
    // REACTOR_SCENARIO_LOG=1 prints what the actors logged when a scenario failed.
    if (HasFailure() && std::getenv("REACTOR_SCENARIO_LOG")) {
      std::lock_guard lock(sink->m);
      for (auto& r : sink->records) {
        std::string f;
        for (auto& [k, v] : r.fields) f += k + "=" + v + " ";
        fprintf(stderr, "LOG %s | %s | %s\n", r.target.c_str(), r.message.c_str(), f.c_str());
      }
    }
    // Everything the scenario started ends with it, so nothing of it runs
    // into the next case: the application threads (each ends when its
    // application quits), the main-thread actors, the window-notification
    // actor, the reactor, and the notification threads.
    if (main_.joinable()) {
      const int launched = events_handled("ApplicationLaunched");
      for (const plat::RunningApp& app : desk().apps()) desk().quitApp(app.pid);
      EXPECT_TRUE(eventually([&] { return events_handled("ApplicationThreadTerminated") >= launched; }))
          << "the application threads end";
      stop_->send_and_forget(true);
      main_.join();
      notify_tx_->send_and_forget(actor::window_notify::Stop{});
      if (notify_thread_.joinable()) notify_thread_.join();
    }
    if (reactor_thread_) reactor_thread_->stop();
    quarn_wm::sys::window_notify::forget_registrations();
    if (notify_released_.valid()) {
      EXPECT_EQ(notify_released_.wait_for(15s), std::future_status::ready) << "the notification threads end";
    }
    es().reset();
    SimDesktopTest::TearDown();
  }

  // ---- looking at the desktop ----
  std::optional<plat::Rect> frame_of(std::uint32_t id) {
    auto w = desk().window(id);
    if (!w) return std::nullopt;
    return w->spec.frame;
  }
  // The window covers the whole width of the display at `area`.
  bool fills_width(std::uint32_t id, const plat::Rect& area) {
    auto f = frame_of(id);
    return f && near(f->x, area.x) && near(f->width, area.width);
  }
  // The windows side by side on the area, each half its width.
  bool in_halves(std::uint32_t a, std::uint32_t b, const plat::Rect& area) {
    auto fa = frame_of(a), fb = frame_of(b);
    if (!fa || !fb) return false;
    const double half = area.width / 2;
    return near(fa->width, half) && near(fb->width, half) && near(std::abs(fa->x - fb->x), half) &&
           near(std::min(fa->x, fb->x), area.x);
  }
  std::string frames_text() {
    std::string out;
    for (const plat::WindowState& w : desk().windows())
      out += fmt::format("{}: ({}, {}, {}, {}) ", w.spec.id, w.spec.frame.x, w.spec.frame.y, w.spec.frame.width,
                         w.spec.frame.height);
    return out;
  }

  uint32_t open(std::uint32_t id, int pid = kPid, plat::Rect frame = {300, 300, 400, 300}) {
    plat::WindowSpec w;
    w.id = id;
    w.pid = pid;
    w.title = fmt::format("Window {}", id);
    w.frame = frame;
    return desk().openWindow(w);
  }

  // The events published so far, kept across calls.
  const std::vector<quarn_protocol::QuarnEvent>& published() {
    while (auto env = ipc_rx_->try_recv()) published_.push_back(std::move(env->message));
    return published_;
  }
  template <class V>
  bool was_published(const std::function<bool(const V&)>& pred = {}) {
    for (const auto& e : published())
      if (auto* v = std::get_if<V>(&e.value); v && (!pred || pred(*v))) return true;
    return false;
  }

  template <class V>
  std::size_t count_published() {
    std::size_t n = 0;
    for (const auto& e : published()) n += std::holds_alternative<V>(e.value);
    return n;
  }

  static plat::input::EventSystem& es() { return plat::input::EventSystem::shared(); }

  // A display change starts a churn that the spaces actor ends once the
  // displays hold still; it may begin a little after the change.
  static void settle_display_churn() {
    (void)eventually([] { return actor::spaces::display_churn_active(); }, 2s);
    ASSERT_TRUE(eventually([] { return !actor::spaces::display_churn_active(); })) << "the displays settle";
  }

  // Waits until the input actor's event tap takes events of every one of
  // these types, woken by the event system at each change of a tap: the
  // pointer features wait for the controller to switch mouse handling on,
  // which it does a little after start-up.
  static bool tap_takes(std::initializer_list<std::uint32_t> types) {
    std::uint64_t want = 0;
    for (std::uint32_t type : types) want |= plat::input::maskBit(type);
    return es().waitForTaps(
        [want](const std::vector<plat::input::TapInfo>& taps) {
          for (const plat::input::TapInfo& tap : taps)
            if (tap.enabled && tap.valid && tap.onRunLoop && (tap.mask & want) == want) return true;
          return false;
        },
        15s);
  }

  // How many events of this kind the reactor has handled so far.
  // How many events of the kind the reactor has handled; with `naming`, only
  // those whose text holds it.
  int events_handled(std::string_view kind, std::string_view naming = {}) {
    std::lock_guard lock(sink->m);
    int n = 0;
    for (const auto& r : sink->records)
      for (const auto& [key, value] : r.fields)
        n += r.message == "Event" && key == "event" && value.starts_with(kind) &&
             (value.size() == kind.size() || value[kind.size()] == '(' || value[kind.size()] == ' ') &&
             value.find(naming) != std::string::npos;
    return n;
  }

  quarn_wm::config::Config config;
  plat::Rect bounds;
  std::optional<velmora::Sender<Event>> tx_;

 private:
  void run_main_thread(velmora::Sender<actor::input::Request> input_tx, velmora::Receiver<actor::input::Request> input_rx,
                       velmora::Receiver<actor::window_notify::Request> notify_rx,
                       std::shared_ptr<std::atomic<bool>> drag_flag, quarn_wm::model::WindowTxStore store,
                       std::promise<void>& ready) {
    velmora::RunLoop loop;
    quarn_wm::sys::main_queue::set_main_loop(&loop);
    quarn_wm::sys::run_loop::set_main(&loop);
    auto [stop_tx, stop_rx] = velmora::channel<bool>();
    stop_.emplace(std::move(stop_tx));
    auto [cfg_tx, cfg_rx] = velmora::channel<actor::config::Event>();
    auto [stack_line_tx, stack_line_rx] = velmora::channel<quarn_wm::ui::stack_line::Event>();
    auto [mc_tx, mc_rx] = velmora::channel<quarn_wm::ui::mission_control::Event>();
    auto [controller, wm_tx] = actor::wm_controller::WmController::make(
        config, layout_path(), actor::wm_controller::Peers{cfg_tx, *tx_, input_tx, {}, {}, store});
    auto [spaces_actor, spaces_rx] = actor::spaces::SpacesActor::create(*tx_, wm_tx);
    auto spaces_tx = spaces_actor->sender();
    auto centre = actor::notification_center::NotificationCenter::make(wm_tx, spaces_tx);
    auto process = std::make_unique<actor::process::ProcessActor>(wm_tx, spaces_tx);
    auto [observer_tx, observer_rx] = velmora::channel<actor::mission_control_observer::Request>();
    auto mission_control = std::make_unique<actor::mission_control_observer::NativeMissionControl>(
        std::move(observer_rx), *tx_, std::make_shared<std::atomic<bool>>(false));
    actor::input::Peers peers{*tx_, wm_tx, std::move(stack_line_tx), std::move(mc_tx)};
    peers.drag_tracking = drag_flag;
    auto input = actor::input::Input::create(config, std::move(peers));
    auto notify = std::make_shared<actor::window_notify::WindowNotify>(
        *tx_, spaces_tx, std::move(notify_rx), actor::window_notify::initial_event_types(), store, notify_platform());
    notify_thread_ = std::thread([notify] { notify->run_blocking(); });
    wm_tx.send_and_forget(actor::wm_controller::AppEventsRegistered{});
    spaces_tx.send_and_forget(actor::spaces::Event::ScreenParametersDidChange{});
    ready.set_value();
    velmora::Executor::run(main_actors(std::move(controller), std::move(spaces_actor), std::move(spaces_rx),
                                       std::move(input), std::move(input_rx), mission_control.get(),
                                       std::move(stop_rx)));
    mission_control.reset();
    process.reset();
    centre.reset();
    quarn_wm::sys::main_queue::set_main_loop(nullptr);
    quarn_wm::sys::run_loop::set_main(nullptr);
  }

  // The actual window-server platform, whose last holder (the actor or one
  // of the threads it starts) fulfils notify_released_ as it lets it go.
  actor::window_notify::Platform notify_platform() {
    struct Released {
      std::promise<void> done;
      ~Released() { done.set_value(); }
    };
    auto released = std::make_shared<Released>();
    notify_released_ = released->done.get_future();
    actor::window_notify::Platform p = actor::window_notify::Platform::actual();
    p.pause = [pause = std::move(p.pause), released] { pause(); };
    return p;
  }

  static std::filesystem::path layout_path() {
    return std::filesystem::temp_directory_path() / fmt::format("reactor-scenario-{}.ron", ::getpid());
  }

  std::optional<velmora::Receiver<quarn_protocol::QuarnEvent>> ipc_rx_;
  std::vector<quarn_protocol::QuarnEvent> published_;
  std::optional<velmora::Sender<actor::window_notify::Request>> notify_tx_;
  std::optional<velmora::Sender<bool>> stop_;
  std::thread main_, notify_thread_;
  std::unique_ptr<ReactorThread> reactor_thread_;
  std::future<void> notify_released_;
};

TEST_F(ReactorScenario, WindowsOpeningAreTiledSideBySide) {
  start();
  // The application's window fills the display once the reactor lays it out.
  EXPECT_TRUE(eventually([&] {
    auto f = frame_of(40571);
    return f && std::abs(f->width - bounds.width) < 1;
  })) << "one window fills its display: " << frames_text();

  plat::WindowSpec second;
  second.id = 40572;
  second.pid = kPid;
  second.title = "Second";
  second.frame = {300, 300, 400, 300};
  ASSERT_NE(desk().openWindow(second), 0u);
  EXPECT_TRUE(eventually([&] { return in_halves(40571, 40572, bounds); })) << "two windows side by side: " << frames_text();
}

TEST_F(ReactorScenario, AClosedWindowLeavesItsPlaceToTheOthers) {
  start();
  ASSERT_NE(open(40572), 0u);
  ASSERT_TRUE(eventually([&] { return in_halves(40571, 40572, bounds); })) << frames_text();
  ASSERT_TRUE(desk().closeWindow(40572));
  EXPECT_TRUE(eventually([&] { return fills_width(40571, bounds); })) << "retiled alone: " << frames_text();
}

TEST_F(ReactorScenario, AnApplicationQuittingLeavesItsPlaceToTheOthers) {
  start();
  ASSERT_TRUE(eventually([&] { return fills_width(40571, bounds); })) << frames_text();
  plat::AppSpec spec;
  spec.bundleId = "com.example.viewer";
  spec.name = "Viewer";
  const int pid = desk().launchApp(spec);
  ASSERT_GT(pid, 0);
  ASSERT_NE(open(50001, pid), 0u);
  ASSERT_TRUE(eventually([&] { return in_halves(40571, 50001, bounds); })) << "its window tiled: " << frames_text();
  ASSERT_TRUE(desk().quitApp(pid));
  EXPECT_TRUE(eventually([&] { return fills_width(40571, bounds); })) << "retiled alone: " << frames_text();
}

// A hidden application's windows leave the tiling until it is shown again,
// though their own minimised flag stays false: looked over again while it is
// hidden (as each window's hide report asks), they stay out, and so does a
// window it opens meanwhile.
TEST_F(ReactorScenario, AHiddenApplicationsWindowsStayOutOfTheTilingUntilShown) {
  start();
  plat::AppSpec spec;
  spec.bundleId = "com.example.viewer";
  spec.name = "Viewer";
  const int pid = desk().launchApp(spec);
  ASSERT_GT(pid, 0);
  ASSERT_NE(open(50001, pid), 0u);
  ASSERT_TRUE(eventually([&] { return in_halves(40571, 50001, bounds); })) << "its window tiled: " << frames_text();

  ASSERT_TRUE(desk().setAppHidden(pid, true));
  ASSERT_TRUE(eventually([&] { return fills_width(40571, bounds); })) << "hidden: " << frames_text();
  const int discovered = events_handled("WindowsDiscovered");
  tx_->send_and_forget(Event::WindowInventoryRefreshRequested{pid});
  ASSERT_TRUE(eventually([&] { return events_handled("WindowsDiscovered") > discovered; })) << "looked over again";
  // The window comes in as created, or, opened while the look-over was still
  // listing the windows, with that inventory.
  ASSERT_NE(open(50002, pid), 0u);
  ASSERT_TRUE(eventually([&] {
    return events_handled("WindowCreated", "idx: 50002") + events_handled("WindowsDiscovered", "idx: 50002") > 0;
  })) << "opened while hidden";
  // A window of the application in front lands beside 40571 alone.
  ASSERT_NE(open(40572), 0u);
  EXPECT_TRUE(eventually([&] { return in_halves(40571, 40572, bounds); })) << "still hidden: " << frames_text();

  ASSERT_TRUE(desk().setAppHidden(pid, false));
  auto quarter = [&](std::uint32_t id) {
    auto f = frame_of(id);
    return f && near(f->width, bounds.width / 4);
  };
  EXPECT_TRUE(eventually([&] { return quarter(40571) && quarter(40572) && quarter(50001) && quarter(50002); }))
      << "shown: " << frames_text();
}

// The window server reports the spaces the window leaves and joins.
TEST_F(ReactorScenario, AWindowMovedToAnotherSpaceLeavesThisOne) {
  const std::uint64_t other = desk().addSpace(desk().displays().at(0).id, {});
  ASSERT_NE(other, 0u);
  start();
  ASSERT_NE(open(40572), 0u);
  ASSERT_TRUE(eventually([&] { return in_halves(40571, 40572, bounds); })) << frames_text();
  ASSERT_TRUE(desk().moveWindowToSpaces(40572, {other}));
  EXPECT_TRUE(eventually([&] { return fills_width(40571, bounds); })) << "retiled alone: " << frames_text();
}

TEST_F(ReactorScenario, DisplaysAddedAndRemovedTakeTheirWindows) {
  start();
  ASSERT_NE(open(40572), 0u);
  ASSERT_TRUE(eventually([&] { return in_halves(40571, 40572, bounds); })) << frames_text();

  plat::DisplaySpec spec;
  spec.bounds = {bounds.x + bounds.width, 0, 1280, 800};
  const std::uint32_t second = desk().addDisplay(spec);
  ASSERT_NE(second, 0u);
  const plat::Rect right = desk().display(second)->bounds;
  // While the displays change the reactor holds window events back; the
  // user moves the window once they have settled and the reactor works with
  // both displays' spaces (it hands their layout modes to the input actor).
  settle_display_churn();
  ASSERT_TRUE(eventually([&] { return sink->count("Updated layout modes for 2 spaces") > 0; }))
      << "the reactor sees the second display";
  // A window moved onto the new display (the window server puts it on that
  // display's space and says so) is tiled there; the one left behind fills its own.
  ASSERT_TRUE(desk().setWindowFrame(40572, {right.x + 100, right.y + 100, 400, 300}));
  ASSERT_EQ(desk().window(40572)->spec.spaces, std::vector<std::uint64_t>{desk().display(second)->currentSpace});
  EXPECT_TRUE(eventually([&] { return fills_width(40572, right) && fills_width(40571, bounds); }))
      << "one window on each display: " << frames_text();

  // The display goes: its window comes back beside the other.
  ASSERT_TRUE(desk().removeDisplay(second));
  settle_display_churn();
  EXPECT_TRUE(eventually([&] { return in_halves(40571, 40572, bounds); })) << "both on the first display: " << frames_text();
}

TEST_F(ReactorScenario, AKeyBindingSwitchesTheWorkspace) {
  start();
  ASSERT_TRUE(eventually([&] { return fills_width(40571, bounds); })) << frames_text();
  // The input actor rebuilds its tap when the controller switches mouse
  // handling on, a little after start-up; a key that arrives while the old
  // tap goes passes unseen, so the chords wait for the tap in its final shape.
  ASSERT_TRUE(tap_takes({plat::input::type::keyDown, plat::input::type::leftMouseUp}))
      << "key bindings and pointer input taken";
  constexpr std::uint16_t kAlt = 0x3A, kOne = 0x12, kZero = 0x1D;
  auto chord = [&](std::uint16_t key) {
    es().hardwareKey(kAlt, true);
    es().hardwareKey(key, true);
    es().hardwareKey(key, false);
    es().hardwareKey(kAlt, false);
  };
  chord(kOne);  // "Alt + 1": the second workspace, empty
  EXPECT_TRUE(eventually([&] {
    return was_published<quarn_protocol::QuarnEvent::WorkspaceChanged>(
        [](const auto& e) { return e.workspace_name == "second"; });
  })) << "the switch is published";
  EXPECT_TRUE(eventually([&] { return !fills_width(40571, bounds); })) << "the first workspace's window is put away";
  chord(kZero);  // "Alt + 0": back
  EXPECT_TRUE(eventually([&] { return fills_width(40571, bounds); })) << "and comes back: " << frames_text();
}

TEST_F(ReactorScenario, FocusFollowsTheMouse) {
  config.settings.focus_follows_mouse = true;
  start();
  ASSERT_NE(open(40572), 0u);
  ASSERT_TRUE(desk().activateApp(kPid));
  // The new window is brought to the front, so it is the application's main
  // and key window as the window server's front window says: a window opened
  // behind the key one would leave the two disagreeing, which a user's
  // desktop never shows.
  ASSERT_TRUE(desk().raiseWindow(40572));
  ASSERT_TRUE(eventually([&] { return in_halves(40571, 40572, bounds) && desk().keyWindow() == 40572; }))
      << frames_text();
  ASSERT_TRUE(tap_takes({plat::input::type::mouseMoved})) << "pointer moves followed";
  // Onto the window that is not key: it takes the focus. (A second move
  // within the second after a raise would be held back by the raise limit.)
  const std::uint32_t away = desk().keyWindow() == 40571 ? 40572 : 40571;
  // The pointer goes on moving over it, as a user's would: the reactor holds
  // focus-follows-mouse back for a while after a raise of its own.
  const plat::Rect f = *frame_of(away);
  int step = 0;
  EXPECT_TRUE(eventually([&] {
    es().hardwareMoveTo({f.x + f.width / 2 + (++step % 2) * 10, f.y + f.height / 2});
    return desk().keyWindow() == away;
  })) << "key: " << desk().keyWindow();
  EXPECT_TRUE(in_halves(40571, 40572, bounds)) << "focus moves no window: " << frames_text();
}

class ReactorScenarioDrag : public ReactorScenario {
 protected:
  static constexpr std::uint16_t kFn = 0x3F;
  static constexpr std::uint32_t kLeft = 0;
  // A drag with the configured modifier (fn) held from the first point to the last.
  void modifier_drag(std::vector<plat::Point> path) {
    es().hardwareKey(kFn, true);
    es().hardwareButton(kLeft, true, path.front());
    for (std::size_t i = 1; i < path.size(); ++i) es().hardwareMoveTo(path[i]);
    es().hardwareButton(kLeft, false, path.back());
    es().hardwareKey(kFn, false);
  }
  static plat::Point centre(const plat::Rect& r) { return {r.x + r.width / 2, r.y + r.height / 2}; }
};

TEST_F(ReactorScenarioDrag, AModifierDragSwapsTwoWindows) {
  start();
  ASSERT_NE(open(40572), 0u);
  ASSERT_TRUE(eventually([&] { return in_halves(40571, 40572, bounds); })) << frames_text();
  ASSERT_TRUE(tap_takes({plat::input::type::leftMouseDown})) << "modifier drags taken";
  const plat::Rect a = *frame_of(40571), b = *frame_of(40572);
  modifier_drag({centre(a), {centre(a).x + 10, centre(a).y}, centre(b)});
  EXPECT_TRUE(eventually([&] {
    auto fa = frame_of(40571), fb = frame_of(40572);
    return fa && fb && near(fa->x, b.x) && near(fb->x, a.x);
  })) << "the two swapped places: " << frames_text();
}

TEST_F(ReactorScenarioDrag, ADragCarriesAWindowToTheOtherDisplay) {
  plat::DisplaySpec spec;
  spec.bounds = {1440, 0, 1280, 800};
  ASSERT_EQ(desk().displays().at(0).bounds.width, 1440);
  const std::uint32_t second = desk().addDisplay(spec);
  start();
  const plat::Rect right = desk().display(second)->bounds;
  ASSERT_NE(open(40572), 0u);
  ASSERT_TRUE(eventually([&] { return in_halves(40571, 40572, bounds); })) << frames_text();
  ASSERT_TRUE(tap_takes({plat::input::type::leftMouseDown})) << "modifier drags taken";
  const plat::Rect a = *frame_of(40572);
  modifier_drag({centre(a), {centre(a).x + 10, centre(a).y}, centre(right)});
  EXPECT_TRUE(eventually([&] { return fills_width(40572, right) && fills_width(40571, bounds); }))
      << "re-homed on the other display: " << frames_text();
}

}  // namespace
}  // namespace reactor_scenario_test
