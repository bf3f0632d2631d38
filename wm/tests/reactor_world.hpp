#pragma once
// The reactor's test world: a reactor on the test thread over the simulated
// desktop, the receiving end of every channel it sends on, fake application
// threads whose requests the test reads, the log capture of sim_fixture.hpp
// and a fake clock. Later reactor tests extend this world.
//
//   class MyTest : public reactor_test::ReactorWorld {};
//   TEST_F(MyTest, ...) {
//     auto& app = launch(501, "com.example.mail");        // through process_event
//     show({screen(0, 0, 1440, 900, 7, "UUID-A")});         // one space snapshot
//     add_window(win(501, 3), wsid(3), space(7));           // a known window on space 7
//     reactor().process_event(Event::WindowDestroyed{win(501, 3)});
//     app.requests()                                         // what the reactor asked of it
//   }
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "actor/reactor/reactor.hpp"
#include "common/default_config.hpp"
#include "model_test_support.hpp"
#include "sim_fixture.hpp"
#include "velmora/clock.hpp"

namespace reactor_test {

using namespace quarn_wm::actor::reactor;
using model_test::space;
using model_test::win;
using model_test::wsid;
using quarn_wm::actor::app::AppThreadHandle;
using quarn_wm::model::CGRect;
using quarn_wm::model::SpaceId;
using quarn_wm::model::WindowId;
using quarn_wm::model::WindowServerId;
using quarn_wm::sys::screen::ScreenInfo;

using quarn_wm::testing::drain;

// An application thread that only collects what the reactor asks of it.
struct FakeApp {
  Pid pid = 0;
  AppThreadHandle handle;
  velmora::Receiver<quarn_wm::actor::app::Request> inbox;

  std::vector<quarn_wm::actor::app::Request> requests() { return drain(inbox); }
};

inline FakeApp fake_app(Pid pid) {
  auto [handle, rx] = AppThreadHandle::channel();
  return FakeApp{pid, std::move(handle), std::move(rx)};
}

inline ScreenInfo screen(double x, double y, double w, double h, std::optional<std::uint64_t> shown,
                         std::string uuid = "") {
  ScreenInfo s;
  s.id = static_cast<std::uint32_t>(x) + 1;
  s.frame = {x, y, w, h};
  s.display_uuid = std::move(uuid);
  if (shown) s.space = SpaceId{*shown};
  return s;
}

// Variant tests over outgoing messages.
template <class V, class Msg>
bool holds(const Msg& m) {
  return std::holds_alternative<V>(m.value);
}

class ReactorWorld : public quarn_wm::testing::SimDesktopTest {
 protected:
  void SetUp() override {
    SimDesktopTest::SetUp();
    config = quarn_wm::config::default_config();
    config.settings.default_disable = false;
  }

  // The reactor, built on first use (so a test may change `config`,
  // `record_path` or `one_space_only` first).
  Reactor& reactor() {
    if (!reactor_) build();
    return *reactor_;
  }

  void build() {
    auto record = replay::Record::create(record_path);
    ASSERT_TRUE(record) << record.error();
    quarn_wm::layout::LayoutEngine engine(config.virtual_workspaces, config.settings.layout, std::nullopt);
    auto [ipc_tx, ipc_rx] = velmora::channel<quarn_protocol::QuarnEvent>();
    ipc_events.emplace(std::move(ipc_rx));
    auto made = Reactor::create(config, std::move(engine), std::move(*record), std::move(ipc_tx), std::nullopt,
                                one_space_only);
    ASSERT_TRUE(made) << made.error();
    reactor_ = std::move(*made);
    auto [input_tx, input_rx] = velmora::channel<quarn_wm::actor::input::Request>();
    reactor_->input_tx = std::move(input_tx);
    input.emplace(std::move(input_rx));
    auto [startup_tx, startup_rx] = quarn_wm::actor::oneshot<std::monostate>();
    reactor_->startup_signal = std::move(startup_tx);
    startup.emplace(std::move(startup_rx));
    reactor_->clock = &clock;
  }

  // Launches an application through event processing; the world keeps its fake thread.
  FakeApp& launch(Pid pid, std::optional<std::string> bundle_id = std::nullopt, bool frontmost = false,
                  std::optional<WindowId> main_window = std::nullopt) {
    apps.erase(pid);
    FakeApp& app = apps.emplace(pid, fake_app(pid)).first->second;
    reactor().process_event(Event::ApplicationLaunched{
        pid, {bundle_id, std::nullopt}, app.handle, frontmost, main_window, {}, {}});
    return app;
  }

  // One space snapshot whose active spaces are the spaces its screens show.
  void show(std::vector<ScreenInfo> screens) {
    spaces_snapshot snapshot;
    snapshot.screens = std::move(screens);
    for (const ScreenInfo& s : snapshot.screens)
      if (s.space) snapshot.active_spaces.insert(*s.space);
    reactor().process_event(Event::SpaceStateChanged{std::move(snapshot)});
  }

  // A window the reactor knows, with its window-server number and, when
  // given, an assignment to the space's active workspace.
  void add_window(WindowId window, WindowServerId ws, std::optional<SpaceId> assigned = std::nullopt,
                  CGRect frame = {100, 100, 800, 600}) {
    Reactor& r = reactor();
    quarn_wm::model::WindowInfo info;
    info.title = "Window";
    info.frame = frame;
    info.sys_id = ws;
    info.is_standard = true;
    r.window_store.windows[window].info = quarn_wm::model::RecordedWindowInfo{info, frame, true, std::nullopt};
    r.window_store.track_window_server_id(ws, window);
    if (assigned) {
      auto& store = r.layout_engine.virtual_workspace_manager;
      store.ensure_space_workspaces(*assigned);
      auto active = store.ensure_active_workspace(*assigned);
      ASSERT_TRUE(active) << active.error();
      r.window_store.assign_window_to_workspace(window, {*active, *assigned});
    }
  }

  // Makes a window the focused one for the tracker and the layout engine.
  void focus(WindowId window) {
    Reactor& r = reactor();
    r.main_window_tracker.global_frontmost = window.pid;
    r.main_window_tracker.window_server_focus = window;
    r.main_window_tracker.window_server_focus_authoritative = true;
    r.layout_engine.focused_window = window;
  }

  // Log records with this message.
  std::vector<quarn_wm::testing::LoggedRecord> logged(std::string_view message) {
    std::lock_guard lock(sink->m);
    std::vector<quarn_wm::testing::LoggedRecord> out;
    for (const auto& r : sink->records)
      if (r.message == message) out.push_back(r);
    return out;
  }
  static std::string field(const quarn_wm::testing::LoggedRecord& r, std::string_view name) {
    for (const auto& [k, v] : r.fields)
      if (k == name) return v;
    return "<absent>";
  }

  using spaces_snapshot = quarn_wm::actor::spaces::ForwardedSpaceState;

  quarn_wm::config::Config config;
  std::optional<std::filesystem::path> record_path;
  bool one_space_only = false;
  velmora::FakeClock clock;
  std::map<Pid, FakeApp> apps;
  std::optional<velmora::Receiver<quarn_protocol::QuarnEvent>> ipc_events;
  std::optional<velmora::Receiver<quarn_wm::actor::input::Request>> input;
  std::optional<quarn_wm::actor::OneshotReceiver<std::monostate>> startup;

 private:
  std::unique_ptr<Reactor> reactor_;
};

}  // namespace reactor_test
