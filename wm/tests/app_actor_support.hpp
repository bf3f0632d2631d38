#pragma once
// A simulated desktop with one application, its actor on a thread of its own
// (on a fake clock), and stub reactor and controller inboxes that the test
// reads.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "actor/app/app_state.hpp"
#include "actor/app/app_thread.hpp"
#include "platform/desktop.hpp"
#include "platform/testing/process_state.hpp"
#include "velmora/log.hpp"
#include "velmora/testing/settle.hpp"

namespace quarn_wm::testing {

using actor::app::AppThreadHandle;
using actor::app::Request;
using actor::reactor::Event;
using model::WindowId;
namespace plat = velmora::platform;

struct ActorLog : velmora::log::Sink {
  struct Line {
    velmora::log::Level level;
    std::string message;
    velmora::log::Fields fields;
    std::string thread;
  };
  void on_record(const velmora::log::Record& r) override {
    std::lock_guard lock(m);
    lines.push_back({r.level, std::string(r.message), r.fields, std::string(r.thread)});
  }
  int count(std::string_view message) {
    std::lock_guard lock(m);
    int n = 0;
    for (auto& l : lines) n += l.message == message;
    return n;
  }
  std::optional<Line> find(std::string_view message) {
    std::lock_guard lock(m);
    for (auto& l : lines)
      if (l.message == message) return l;
    return std::nullopt;
  }
  std::mutex m;
  std::vector<Line> lines;
};

class AppActorTest : public ::testing::Test {
 protected:
  static constexpr int kPid = 812;

  void SetUp() override {
    log = std::make_shared<ActorLog>();
    velmora::log::add_sink(log);
    velmora::log::set_filter(velmora::log::Filter::parse("trace"));
  }
  void TearDown() override {
    stop();
    velmora::log::remove_sink(log);
    velmora::log::set_filter(velmora::log::Filter());
    velmora::platform::testing::resetProcessState();
  }

  static plat::SimDesktop& desk() { return plat::SimDesktop::shared(); }

  static plat::AppSpec app_spec(int pid = kPid, std::string bundle = "com.example.editor") {
    plat::AppSpec a;
    a.pid = pid;
    a.bundleId = std::move(bundle);
    a.name = "Editor";
    return a;
  }
  static plat::WindowSpec window_spec(uint32_t id, int pid = kPid, plat::Rect frame = {100, 100, 800, 600}) {
    plat::WindowSpec w;
    w.id = id;
    w.pid = pid;
    w.frame = frame;
    w.title = "Window " + std::to_string(id);
    return w;
  }
  // One application with the given windows, frontmost unless `front` says otherwise.
  void load(std::vector<plat::WindowSpec> windows, plat::AppSpec app = app_spec(), int front = 0) {
    plat::Scenario sc;
    sc.apps.push_back(std::move(app));
    sc.windows = std::move(windows);
    sc.frontPid = front;
    load_scenario(sc);
  }
  // Loads a scenario and records the accessibility writes made in it.
  void load_scenario(const plat::Scenario& sc) {
    desk().load(sc);
    desk().recordAxWrites(true);
  }

  // Spawns the actor; requests queued before this run in its first batch.
  void start(int pid = kPid, sys::app::AppInfo info = {}) {
    actor::app::AppThreadOptions options;
    options.clock = &clock;
    actor::app::spawn_app_thread(pid, std::move(info), events_tx, tx_store, wm_tx, handle, std::move(requests_rx),
                                 options);
    started = true;
  }
  // Spawns and waits for ApplicationLaunched.
  std::optional<Event::ApplicationLaunched> launch() {
    start();
    auto launched = take<Event::ApplicationLaunched>();
    EXPECT_TRUE(launched) << "no ApplicationLaunched";
    return launched;
  }

  void send(Request r) { handle.send(std::move(r)); }

  // The next event of type V (that `pred` accepts), from what came already or
  // arrives within the time limit; other events stay for later takes.
  template <class V>
  std::optional<V> take(std::function<bool(const V&)> pred = {}, std::chrono::milliseconds limit = std::chrono::seconds(3)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
      while (auto env = events_rx.try_recv()) seen.push_back(std::move(env->message));
      for (auto it = seen.begin(); it != seen.end(); ++it) {
        if (V* v = it->template get<V>(); v && (!pred || pred(*v))) {
          V out = std::move(*v);
          seen.erase(it);
          return out;
        }
      }
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // The next event of type V among those sent so far (after a settle or the
  // actor's end), without waiting for more.
  template <class V>
  std::optional<V> sent() {
    return take<V>({}, std::chrono::milliseconds(0));
  }
  // Waits until the actor has handled everything sent before: a request that
  // answers with an event of its own, twice (notifications go first).
  void settle(WindowId known) {
    for (int i = 0; i < 2; ++i) {
      send(Request::WindowMaybeDestroyed{known});
      ASSERT_TRUE(take<Event::WindowInventoryRefreshRequested>()) << "actor did not answer";
    }
  }
  // Everything of type V that arrived so far (after a settle).
  template <class V>
  std::vector<V> all(std::function<bool(const V&)> pred = {}) {
    std::vector<V> out;
    while (auto env = events_rx.try_recv()) seen.push_back(std::move(env->message));
    for (auto it = seen.begin(); it != seen.end();) {
      if (V* v = it->template get<V>(); v && (!pred || pred(*v))) {
        out.push_back(std::move(*v));
        it = seen.erase(it);
      } else {
        ++it;
      }
    }
    return out;
  }

  bool exited(std::chrono::milliseconds limit = std::chrono::seconds(3)) {
    if (!thread_exited(handle, limit)) return false;
    started = false;
    return true;
  }
  // Whether the thread behind `which` reported its end within the limit;
  // what else comes meanwhile is dropped.
  bool thread_exited(const AppThreadHandle& which, std::chrono::milliseconds limit = std::chrono::seconds(3)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (auto env = wm_rx.try_recv()) {
        // Other actors of the test may end meanwhile.
        if (auto* e = std::get_if<actor::wm_controller::AppExited>(&env->message); e && e->handle.same_thread(which))
          return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  void stop() {
    if (!started) return;
    send(Request::Terminate{});
    EXPECT_TRUE(exited()) << "actor did not end";
  }

  // Moves the actor's clock while it runs and waits until the actor has
  // fired the timers that fell due and done what they woke. Gives whether
  // the actor's loop was still there to do so.
  bool advance(std::chrono::milliseconds d) {
    clock.advance(d);
    std::optional<size_t> loops = velmora::testing::settle(clock);
    EXPECT_TRUE(loops) << "the actor did not settle";
    return loops.value_or(0) > 0;
  }

  // The names of the accessibility writes and actions on one window.
  static std::vector<std::string> writes(uint32_t window_id) {
    std::vector<std::string> out;
    for (auto& w : desk().axWriteLog())
      if (w.windowId == window_id) out.push_back(w.name);
    return out;
  }

  WindowId wid(uint32_t idx, int pid = kPid) const { return WindowId{pid, idx}; }

  velmora::FakeClock clock;
  std::shared_ptr<ActorLog> log;
  std::pair<velmora::Sender<Event>, velmora::Receiver<Event>> events = velmora::channel<Event>();
  velmora::Sender<Event>& events_tx = events.first;
  velmora::Receiver<Event>& events_rx = events.second;
  std::pair<velmora::Sender<actor::wm_controller::WmEvent>, velmora::Receiver<actor::wm_controller::WmEvent>> wm =
      velmora::channel<actor::wm_controller::WmEvent>();
  velmora::Sender<actor::wm_controller::WmEvent>& wm_tx = wm.first;
  velmora::Receiver<actor::wm_controller::WmEvent>& wm_rx = wm.second;
  std::pair<AppThreadHandle, velmora::Receiver<Request>> channel = AppThreadHandle::channel();
  AppThreadHandle& handle = channel.first;
  velmora::Receiver<Request>& requests_rx = channel.second;
  std::shared_ptr<model::WindowTxStore> tx_store = std::make_shared<model::WindowTxStore>();
  std::deque<Event> seen;
  bool started = false;
};

}  // namespace quarn_wm::testing
