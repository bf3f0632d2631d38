// The spawned reactor on its own thread with a real application actor over
// the simulated desktop: windows the application opens are tiled. Checked by the desktop's window frames once they
// settle; every wait is for a condition with a generous deadline.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "actor/app/app_thread.hpp"
#include "actor/reactor/reactor_handle.hpp"
#include "common/default_config.hpp"
#include "sim_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using namespace quarn_wm::actor::reactor;
namespace plat = velmora::platform;

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return condition();
}

class ReactorScenario : public quarn_wm::testing::SimDesktopTest {
 protected:
  static constexpr int kPid = 812;  // the desktop's application, window 40571

  void start() {
    quarn_wm::config::Config config = quarn_wm::config::default_config();
    config.settings.default_disable = false;
    config.settings.animate = false;
    config.settings.layout.gaps = {};
    quarn_wm::layout::LayoutEngine engine(config.virtual_workspaces, config.settings.layout, std::nullopt);
    auto [ipc_tx, ipc_rx] = velmora::channel<quarn_protocol::QuarnEvent>();
    ipc_rx_.emplace(std::move(ipc_rx));
    auto [notify_tx, notify_rx] = velmora::channel<quarn_wm::actor::window_notify::Request>();
    notify_rx_.emplace(std::move(notify_rx));
    quarn_wm::model::WindowTxStore store;
    auto spawned = Reactor::spawn(config, std::move(engine), std::nullopt, std::nullopt, std::move(ipc_tx),
                                  std::nullopt, std::nullopt, WindowNotifyPair{std::move(notify_tx), store}, false,
                                  nullptr);
    ASSERT_TRUE(spawned) << spawned.error();
    tx_.emplace(spawned->events_tx);

    // The spaces actor's first picture: the desktop's one display and its space.
    const plat::DisplayState d = desk().displays().at(0);
    bounds = d.bounds;
    ForwardedSpaceState state;
    ScreenInfo screen;
    screen.id = d.id;
    screen.frame = d.bounds;
    screen.display_uuid = d.uuid;
    screen.space = SpaceId{d.currentSpace};
    state.screens.push_back(screen);
    state.active_spaces.insert(SpaceId{d.currentSpace});
    ASSERT_TRUE(tx_->send(Event::SpaceStateChanged{std::move(state)}));
    EXPECT_TRUE(eventually([&] { return spawned->startup.try_recv().has_value(); })) << "the start-up signal";

    auto [handle, requests] = quarn_wm::actor::app::AppThreadHandle::channel();
    auto [wm_tx, wm_rx] = velmora::channel<quarn_wm::actor::wm_controller::WmEvent>();
    wm_rx_.emplace(std::move(wm_rx));
    quarn_wm::sys::app::AppInfo info{"com.example.editor", "Editor"};
    quarn_wm::actor::app::spawn_app_thread(kPid, info, *tx_, std::make_shared<quarn_wm::model::WindowTxStore>(store),
                                           std::move(wm_tx), std::move(handle), std::move(requests));
  }

  void TearDown() override {
    // The application thread ends with its application.
    desk().quitApp(kPid);
    std::this_thread::sleep_for(50ms);
    SimDesktopTest::TearDown();
  }

  std::optional<plat::Rect> frame_of(std::uint32_t id) {
    auto w = desk().window(id);
    if (!w) return std::nullopt;
    return w->spec.frame;
  }
  // The windows side by side, each half the display wide.
  bool tiled_in_halves(std::uint32_t a, std::uint32_t b) {
    auto fa = frame_of(a), fb = frame_of(b);
    if (!fa || !fb) return false;
    const double half = bounds.width / 2;
    return std::abs(fa->width - half) < 1 && std::abs(fb->width - half) < 1 && std::abs(fa->x - fb->x) > half - 1;
  }

  plat::Rect bounds;
  std::optional<velmora::Sender<Event>> tx_;
  std::optional<velmora::Receiver<quarn_protocol::QuarnEvent>> ipc_rx_;
  std::optional<velmora::Receiver<quarn_wm::actor::window_notify::Request>> notify_rx_;
  std::optional<velmora::Receiver<quarn_wm::actor::wm_controller::WmEvent>> wm_rx_;
};

TEST_F(ReactorScenario, WindowsOpeningAreTiledSideBySide) {
  start();
  // The application's window fills the display once the reactor lays it out.
  EXPECT_TRUE(eventually([&] {
    auto f = frame_of(40571);
    return f && std::abs(f->width - bounds.width) < 1;
  })) << "one window fills its display";

  plat::WindowSpec second;
  second.id = 40572;
  second.pid = kPid;
  second.title = "Second";
  second.frame = {300, 300, 400, 300};
  ASSERT_NE(desk().openWindow(second), 0u);
  EXPECT_TRUE(eventually([&] { return tiled_in_halves(40571, 40572); })) << "two windows side by side";
}

}  // namespace
