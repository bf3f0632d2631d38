// The reactor's run task on a run loop of the test's own, on a fake clock:
// the event loop's turns, the raise-manager loop's time-out, the animation
// loop's frames, the pointer and drag wake-ups, the IPC installation and the
// exit a command asks for.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>
#include <variant>

#include "actor/reactor/reactor_handle.hpp"
#include "common/default_config.hpp"
#include "model_test_support.hpp"
#include "sim_fixture.hpp"
#include "velmora/channel.hpp"
#include "velmora/ron.hpp"
#include "velmora/task.hpp"

namespace reactor_thread_test {
namespace {

using namespace std::chrono_literals;
using namespace quarn_wm::actor::reactor;
using model_test::win;
using quarn_wm::actor::app::AppThreadHandle;
using quarn_wm::model::WindowId;
using quarn_wm::model::WindowServerId;
namespace raise_manager = quarn_wm::actor::raise_manager;
using AppRequest = quarn_wm::actor::app::Request;

// The IPC server's installer, made to fail at one step.
struct FakeInstaller : IpcInstaller {
  bool registered = false;
  std::optional<std::string> worker_error;
  bool installs = true;
  std::shared_ptr<quarn_wm::ipc::ServerState> state;
  std::vector<std::string> steps;
  bool handle_was_free = false;

  bool is_registered() override {
    steps.push_back("registered");
    return registered;
  }
  std::shared_ptr<quarn_wm::ipc::ServerState> make_state() override {
    steps.push_back("state");
    return state;
  }
  velmora::Status start_config_worker() override {
    steps.push_back("worker");
    if (worker_error) return velmora::fail(*worker_error);
    return {};
  }
  bool install(const ReactorHandle& handle) override {
    steps.push_back("install");
    handle_was_free = handle.filled() && !handle.borrowed();
    return installs;
  }
};

class ReactorThread : public quarn_wm::testing::SimDesktopTest {
 protected:
  void SetUp() override {
    SimDesktopTest::SetUp();
    config = quarn_wm::config::default_config();
    config.settings.default_disable = false;
  }

  // Runs the test body on a thread of its own whose loop is on the fake
  // clock; whatever the body started ends with the loop.
  void on_reactor_thread(const std::function<void()>& body) {
    std::thread t([&] {
      {
        velmora::RunLoop loop(clock);
        loop_ = &loop;
        body();
        tx_.reset();
        loop_ = nullptr;
      }
      handle_.reset();
    });
    t.join();
  }

  // The run task beside a reactor of its own; it runs from the next pump.
  void start(ThreadOptions options = {}, std::optional<velmora::Receiver<std::monostate>> stop = std::nullopt) {
    options.clock = &clock;
    if (!options.random) options.random = [n = std::uint64_t{0}]() mutable { return n++; };
    options.turn_observer = [this](std::size_t n) { turns.push_back(n); };
    quarn_wm::layout::LayoutEngine engine(config.virtual_workspaces, config.settings.layout, std::nullopt);
    auto [ipc_tx, ipc_rx] = velmora::channel<quarn_protocol::QuarnEvent>();
    ipc_events.emplace(std::move(ipc_rx));
    auto record = replay::Record::create(record_path);
    ASSERT_TRUE(record) << record.error();
    auto made = Reactor::create(config, std::move(engine), std::move(*record), std::move(ipc_tx), std::nullopt, false);
    ASSERT_TRUE(made) << made.error();
    Reactor& r = **made;
    r.clock = &clock;
    r.ipc_installer = options.ipc_installer;
    r.exit_function = [this](int status) { exits.push_back({status, sink->count("Event")}); };
    auto [tx, rx] = velmora::channel<Event>();
    r.self_tx = tx;
    tx_.emplace(tx);
    handle_.emplace();
    velmora::Executor::current().spawn(
        run_reactor_task(RunTaskParts{std::move(*made), std::move(rx), tx, std::move(options), *handle_, std::move(stop)}));
  }

  // Runs the loop until nothing more is ready.
  void pump() {
    while (loop_->run_once(velmora::Nanos(0))) {
    }
  }
  void advance(velmora::Nanos d) {
    clock.advance(d);
    pump();
  }
  void send(Event e) { ASSERT_TRUE(tx_->send(std::move(e))); }
  bool inbox_takes(Event e) { return tx_->send(std::move(e)).has_value(); }
  ReactorHandle::Borrow reactor() { return handle_->borrow(); }

  int logged_events(std::string_view prefix) {
    std::lock_guard lock(sink->m);
    int n = 0;
    for (const auto& r : sink->records)
      if (r.message == "Event")
        for (const auto& [k, v] : r.fields)
          if (k == "event" && v.starts_with(prefix)) ++n;
    return n;
  }
  int logged_starting(std::string_view prefix) {
    std::lock_guard lock(sink->m);
    int n = 0;
    for (const auto& r : sink->records) n += r.message.starts_with(prefix);
    return n;
  }

  quarn_wm::config::Config config;
  std::optional<std::filesystem::path> record_path;
  velmora::FakeClock clock;
  std::vector<std::size_t> turns;
  struct Exit {
    int status;
    int events_logged;
  };
  std::vector<Exit> exits;
  std::optional<velmora::Receiver<quarn_protocol::QuarnEvent>> ipc_events;

 private:
  velmora::RunLoop* loop_ = nullptr;
  std::optional<velmora::Sender<Event>> tx_;
  std::optional<ReactorHandle> handle_;
};

TEST_F(ReactorThread, QueuedEventsAreHandledAtMostSixtyFourATurn) {
  on_reactor_thread([&] {
    start();
    for (int i = 0; i < 100; ++i) send(Event::WindowDestroyed{win(501, 1 + i)});
    pump();
    EXPECT_EQ(turns, (std::vector<std::size_t>{64, 36}));
    EXPECT_EQ(logged_events("WindowDestroyed"), 100);
    send(Event::WindowDestroyed{win(501, 200)});
    pump();
    EXPECT_EQ(turns.back(), 1u) << "a later event is a turn of its own";
  });
}

// A flood of events holds up nothing else on the loop: what waits there (the
// IPC port's requests among it) is served between one turn and the next.
TEST_F(ReactorThread, TheLoopServesOtherWorkBetweenTurns) {
  on_reactor_thread([&] {
    start();
    pump();
    turns.clear();
    for (int i = 0; i < 200; ++i) send(Event::WindowDestroyed{win(501, 1 + i)});
    std::optional<std::size_t> turns_before_job;
    velmora::RunLoop::current().post([&] { turns_before_job = turns.size(); });
    pump();
    EXPECT_EQ(turns, (std::vector<std::size_t>{64, 64, 64, 8}));
    EXPECT_EQ(turns_before_job, 1u);
  });
}

// The reactor keeps a sender of its own inbox, so only a stop ends the task;
// what is queued behind the stop is not handled, and the inbox goes with it.
TEST_F(ReactorThread, AStopEndsTheTaskBeforeTheNextEventThoughItsInboxHasSenders) {
  on_reactor_thread([&] {
    auto [stop_tx, stop_rx] = velmora::channel<std::monostate>();
    start({}, std::move(stop_rx));
    send(Event::WindowDestroyed{win(501, 1)});
    pump();
    EXPECT_EQ(logged_events("WindowDestroyed"), 1);
    ASSERT_TRUE(stop_tx.send(std::monostate{}));
    send(Event::WindowDestroyed{win(501, 2)});
    pump();
    EXPECT_EQ(logged_events("WindowDestroyed"), 1);
    EXPECT_FALSE(inbox_takes(Event::WindowDestroyed{win(501, 3)})) << "the inbox is closed";
  });
}

TEST_F(ReactorThread, ARaiseSequenceThatNeverCompletesTimesOutOnce) {
  struct Case {
    const char* name;
    bool completes;
    int timeouts;
  };
  for (const Case& c : {Case{"never completes", false, 1}, Case{"completes first", true, 0}}) {
    SCOPED_TRACE(c.name);
    sink->records.clear();
    on_reactor_thread([&] {
      start();
      pump();
      auto [handle, app_rx] = AppThreadHandle::channel();
      raise_manager::RaiseRequest request;
      request.raise_windows = {{win(501, 1)}};
      request.app_handles.emplace(501, handle);
      ASSERT_TRUE(reactor()->raise_manager_tx.send(raise_manager::Event{request}));
      pump();
      ASSERT_EQ(quarn_wm::testing::drain(app_rx).size(), 1u) << "the raise went out";
      advance(200ms);
      if (c.completes) send(Event::RaiseCompleted{win(501, 1), 1});
      pump();
      advance(49ms);
      EXPECT_EQ(logged_events("RaiseTimeout"), 0) << "not before 250 ms";
      advance(1ms);
      EXPECT_EQ(logged_events("RaiseTimeout { sequence_id: 1 }"), c.timeouts);
      EXPECT_EQ(logged_starting("Sequence 1 timed out"), c.timeouts);
      advance(2s);
      EXPECT_EQ(logged_events("RaiseTimeout"), c.timeouts) << "and never again";
    });
  }
}

TEST_F(ReactorThread, AnimationFramesComeAtTheConfiguredRate) {
  config.settings.animation_fps = 100;
  config.settings.animation_duration = 0.05;
  on_reactor_thread([&] {
    start();
    pump();
    auto [handle, app_rx] = AppThreadHandle::channel();
    Animation a = Animation::create(config.settings);
    a.add_window(handle, win(501, 1), {0, 0, 100, 100}, {500, 0, 100, 100}, 7);
    ASSERT_TRUE(reactor()->animation_tx->send(animation::Animate{std::move(a)}));
    pump();
    auto frames = [&] {
      int n = 0;
      for (const AppRequest& q : quarn_wm::testing::drain(app_rx))
        n += std::holds_alternative<AppRequest::AnimationFrame>(q.value);
      return n;
    };
    EXPECT_EQ(frames(), 0) << "only the start";
    std::vector<int> per_step;
    for (int step = 0; step < 6; ++step) {
      advance(9ms);
      per_step.push_back(frames());
      advance(1ms);
      per_step.push_back(frames());
    }
    EXPECT_EQ(per_step, (std::vector<int>{0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 0})) << "five frames, 10 ms apart";
  });
}

TEST_F(ReactorThread, PointerMovesCollapseIntoTheLastPosition) {
  struct Case {
    const char* name;
    velmora::platform::Point last;
    int moved;
  };
  // The desktop's one window covers (100, 100) to (900, 700).
  for (const Case& c : {Case{"over a window", {400, 300}, 1}, Case{"over no window", {-5000, -5000}, 0}}) {
    SCOPED_TRACE(c.name);
    sink->records.clear();
    on_reactor_thread([&] {
      start();
      pump();
      quarn_wm::actor::input::MouseFocusPublisher publisher;
      ASSERT_TRUE(publisher.publish({1200, 10}));
      send(Event::MouseFocusPending{publisher});
      EXPECT_FALSE(publisher.publish({1300, 20})) << "one wake-up is enough";
      EXPECT_FALSE(publisher.publish(c.last));
      pump();
      EXPECT_EQ(logged_events("MouseMoved"), c.moved);
      if (c.moved) {
        EXPECT_EQ(logged_events("MouseMoved(WindowServerId(40571))"), 1);
      }
      EXPECT_EQ(sink->count("No window at mouse position"), 1 - c.moved);
      EXPECT_FALSE(publisher.take_latest()) << "the reactor took it";
      send(Event::MouseFocusPending{publisher});
      pump();
      EXPECT_EQ(logged_events("MouseMoved"), c.moved) << "a wake-up with nothing waiting does nothing";
    });
  }
}

TEST_F(ReactorThread, DragMotionIsTakenNewestFirstAndIgnoredOnceTheDragEnded) {
  namespace drag = quarn_wm::actor::drag;
  on_reactor_thread([&] {
    start();
    pump();
    {
      // A modifier drag of a window, grabbed at (100, 100).
      auto r = reactor();
      const quarn_wm::model::CGRect frame{50, 50, 200, 200};
      const std::uint64_t generation = r->drag_actor.await_modifier(MouseButton::Left, true, {100, 100});
      drag::DragScene scene;
      scene.move_blocked = {true, true, true, true};
      r->drag_actor.resolve_start(generation, drag::DragCandidate{std::nullopt, std::nullopt, win(501, 1), frame, frame, false},
                                  scene);
      r->sync_drag_state();
      ASSERT_TRUE(r->drag_actor.active());
    }
    drag::DragMotionPublisher publisher;
    ASSERT_TRUE(publisher.publish({110, 100}));
    send(Event::DragMotionPending{publisher});
    EXPECT_FALSE(publisher.publish({130, 120})) << "one wake-up until the reactor takes the value";
    pump();
    {
      auto r = reactor();
      ASSERT_TRUE(r->drag_actor.active());
      EXPECT_EQ(r->drag_actor.active()->pointer, (velmora::platform::Point{130, 120})) << "only the newest";
      EXPECT_EQ(r->drag_actor.active()->current_frame.x, 80);
    }

    send(Event::MouseUp{MouseButton::Left});
    pump();
    ASSERT_FALSE(reactor()->drag_state);
    ASSERT_TRUE(publisher.publish({300, 300})) << "the earlier wake-up was taken";
    send(Event::DragMotionPending{publisher});
    pump();
    EXPECT_FALSE(reactor()->drag_state) << "a motion after the drag ended starts nothing";
    EXPECT_FALSE(publisher.take_latest()) << "and its value was still taken";
  });
}

TEST_F(ReactorThread, InstallIpcAnswersWithTheStateOrTheFailure) {
  static int token = 0;
  const std::shared_ptr<quarn_wm::ipc::ServerState> state(
      std::shared_ptr<int>(&token, [](int*) {}), reinterpret_cast<quarn_wm::ipc::ServerState*>(&token));
  struct Case {
    const char* name;
    std::function<void(FakeInstaller&)> arrange;
    std::optional<std::string> error;
    std::vector<std::string> steps;
  };
  const std::vector<Case> cases = {
      {"installed", [](FakeInstaller&) {}, std::nullopt, {"registered", "state", "worker", "install"}},
      {"another instance", [](FakeInstaller& f) { f.registered = true; },
       "Another Quarn instance is already running; quit it before starting another.", {"registered"}},
      {"worker", [](FakeInstaller& f) { f.worker_error = "Resource temporarily unavailable"; },
       "Failed to spawn IPC config worker: Resource temporarily unavailable", {"registered", "state", "worker"}},
      {"install", [](FakeInstaller& f) { f.installs = false; },
       "Failed to install Mach IPC on the reactor run loop", {"registered", "state", "worker", "install"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sink->records.clear();
    on_reactor_thread([&] {
      auto installer = std::make_shared<FakeInstaller>();
      installer->state = state;
      c.arrange(*installer);
      ThreadOptions options;
      options.ipc_installer = installer;
      start(std::move(options));
      auto [reply, answer] = quarn_wm::actor::oneshot<InstallRequest::Answer>();
      send(Event::InstallIpc{InstallRequest{std::move(reply)}});
      pump();
      std::optional<InstallRequest::Answer> got = answer.try_recv();
      ASSERT_TRUE(got);
      EXPECT_EQ(installer->steps, c.steps);
      if (c.error) {
        ASSERT_FALSE(*got);
        EXPECT_EQ(got->error(), *c.error);
      } else {
        ASSERT_TRUE(*got) << got->error();
        EXPECT_EQ(got->value(), state);
        EXPECT_TRUE(installer->handle_was_free) << "installed with the reactor in its cell, not borrowed";
      }
      EXPECT_EQ(sink->count("Installed Mach IPC on the reactor run loop"), c.error ? 0 : 1);
      // The reactor goes on with the next event.
      send(Event::WindowDestroyed{win(501, 1)});
      pump();
      EXPECT_EQ(logged_events("WindowDestroyed"), 1);
    });
  }
}

TEST_F(ReactorThread, InstallIpcWithoutAnInstallerFailsAndARequesterGoneIsNoFault) {
  on_reactor_thread([&] {
    start();
    auto [reply, answer] = quarn_wm::actor::oneshot<InstallRequest::Answer>();
    send(Event::InstallIpc{InstallRequest{std::move(reply)}});
    auto [gone_reply, gone] = quarn_wm::actor::oneshot<InstallRequest::Answer>();
    { auto dropped = std::move(gone); }
    send(Event::InstallIpc{InstallRequest{std::move(gone_reply)}});
    pump();
    auto got = answer.try_recv();
    ASSERT_TRUE(got && !*got);
    EXPECT_EQ(got->error(), "Failed to install Mach IPC on the reactor run loop");
  });
}

TEST_F(ReactorThread, AnExitRequestEndsTheProcessBeforeTheNextEvent) {
  on_reactor_thread([&] {
    start();
    pump();
    const int before = sink->count("Event");
    reactor()->exit_request = ExitRequest{0};
    send(Event::WindowDestroyed{win(501, 1)});
    send(Event::WindowDestroyed{win(501, 2)});
    pump();
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(exits[0].status, 0);
    EXPECT_EQ(exits[0].events_logged, before + 1) << "after the event in hand, before the next one";
  });
}

// The record file read back: each line after the two header lines is one
// RON value, the line of a recordable event, in the order handled.
std::vector<std::string> recorded_events(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::vector<std::string> events;
  for (std::size_t i = 2; i < lines.size(); ++i) {
    velmora::ron::Reader reader(lines[i]);
    velmora::ron::Value value;
    EXPECT_TRUE(reader.read_prelude() && reader.read_value(value) && reader.finish())
        << "line " << i + 1 << ": " << lines[i] << ": " << reader.error().text();
    events.push_back(lines[i]);
  }
  EXPECT_GE(lines.size(), 2u) << "the configuration and layout lines";
  return events;
}

TEST_F(ReactorThread, TheRecordHoldsTheRecordableEventsHandledInOrder) {
  const auto dir = std::filesystem::temp_directory_path() / ("r6rec-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  record_path = dir / "record.ron";
  on_reactor_thread([&] {
    start();
    pump();
    auto [handle, app_rx] = AppThreadHandle::channel();
    raise_manager::RaiseRequest request;
    request.raise_windows = {{win(501, 1)}};
    request.app_handles.emplace(501, handle);
    ASSERT_TRUE(reactor()->raise_manager_tx.send(raise_manager::Event{request}));
    send(Event::WindowDestroyed{win(501, 1)});
    quarn_wm::actor::input::MouseFocusPublisher pointer;
    pointer.publish({400, 300});
    send(Event::MouseFocusPending{pointer});  // not itself recordable: the move it yields is
    send(Event::DragCancel{});                 // not recordable
    send(Event::MenuOpened{501});
    pump();
    advance(250ms);                           // the raise loop's time-out comes back as an event
    send(Event::SystemWoke{});
    pump();
  });
  const std::vector<std::string> want = {
      *replay::record_line(Event::WindowDestroyed{win(501, 1)}),
      *replay::record_line(Event::MouseMoved{WindowServerId{40571}}),
      *replay::record_line(Event::MenuOpened{501}),
      *replay::record_line(Event::RaiseTimeout{1}),
      *replay::record_line(Event::SystemWoke{}),
  };
  EXPECT_EQ(recorded_events(*record_path), want);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace reactor_thread_test
