#pragma once
// Set-up shared by the reactor benchmarks: a reactor on the default
// configuration with the window manager enabled, and the inbox of each
// application it is given.
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "actor/reactor/reactor.hpp"
#include "common/default_config.hpp"

namespace reactor_bench {

struct BenchReactor {
  std::unique_ptr<quarn_wm::actor::reactor::Reactor> reactor;
  velmora::Receiver<quarn_protocol::QuarnEvent> ipc_rx;
};

inline BenchReactor make_reactor() {
  quarn_wm::config::Config config = quarn_wm::config::default_config();
  config.settings.default_disable = false;
  quarn_wm::layout::LayoutEngine engine(config.virtual_workspaces, config.settings.layout, std::nullopt);
  auto [ipc_tx, ipc_rx] = velmora::channel<quarn_protocol::QuarnEvent>();
  auto made = quarn_wm::actor::reactor::Reactor::create(config, std::move(engine), std::nullopt, std::move(ipc_tx),
                                                        std::nullopt, false);
  return {std::move(*made), std::move(ipc_rx)};
}

// Applications first_pid, first_pid + 1, ... with the given record; their
// inboxes in the same order.
inline std::vector<velmora::Receiver<quarn_wm::actor::app::Request>> add_apps(
    quarn_wm::actor::reactor::Reactor& r, int first_pid, int count,
    const quarn_wm::sys::app::AppInfo& info = {}) {
  std::vector<velmora::Receiver<quarn_wm::actor::app::Request>> inboxes;
  for (int a = 0; a < count; ++a) {
    auto [handle, rx] = quarn_wm::actor::app::AppThreadHandle::channel();
    r.apps.insert_or_assign(first_pid + a, quarn_wm::model::reactor::AppRecord{info, std::move(handle)});
    inboxes.push_back(std::move(rx));
  }
  return inboxes;
}

// `count` windows of ten applications (pids 800 to 809) tiled on one
// 2560 × 1440 screen showing space 7, in the engine's layout but not yet
// laid out by the reactor; the next pass takes the instant path.
struct TiledWorld {
  static constexpr int kApps = 10;
  static constexpr std::string_view kDisplay = "BENCH-DISPLAY";
  static inline const quarn_wm::model::SpaceId kSpace{7};
  static inline const quarn_wm::model::CGRect kScreen{0, 0, 2560, 1440};

  std::unique_ptr<quarn_wm::actor::reactor::Reactor> reactor;
  velmora::Receiver<quarn_protocol::QuarnEvent> ipc_rx;
  std::vector<velmora::Receiver<quarn_wm::actor::app::Request>> inboxes;
  std::vector<std::pair<quarn_wm::model::WindowId, quarn_wm::model::WindowServerId>> windows;

  static TiledWorld make(int count) {
    using quarn_wm::layout::LayoutEvent;
    auto made = make_reactor();
    TiledWorld w{std::move(made.reactor), std::move(made.ipc_rx), {}, {}};
    quarn_wm::actor::reactor::Reactor& r = *w.reactor;
    w.inboxes = add_apps(r, 800, kApps);
    quarn_wm::actor::spaces::ForwardedSpaceState state;
    quarn_wm::sys::screen::ScreenInfo screen;
    screen.id = 1;
    screen.frame = kScreen;
    screen.display_uuid = std::string(kDisplay);
    screen.space = kSpace;
    state.screens.push_back(screen);
    state.active_spaces.insert(kSpace);
    (void)r.handle_space_state_changed(std::move(state));
    r.layout_engine.handle_event(r.window_store, {LayoutEvent::SpaceExposed{kSpace, kScreen.width, kScreen.height}});
    const auto active = *r.layout_engine.virtual_workspace_manager.ensure_active_workspace(kSpace);
    for (int i = 1; i <= count; ++i) {
      const quarn_wm::model::WindowId id{800 + i % kApps, std::uint32_t(i)};
      const quarn_wm::model::WindowServerId ws{std::uint32_t(1000 + i)};
      quarn_wm::model::WindowInfo info;
      info.sys_id = ws;
      r.window_store.windows[id].info = quarn_wm::model::RecordedWindowInfo{info, {0, 0, 1, 1}, true, std::nullopt};
      r.window_store.track_window_server_id(ws, id);
      r.window_store.assign_window_to_workspace(id, {active, kSpace});
      r.layout_engine.handle_event(r.window_store, {LayoutEvent::WindowAdded{kSpace, id}});
      w.windows.emplace_back(id, ws);
    }
    r.workspace_switch.workspace_switch_pending = 1;  // instant path
    return w;
  }

  // The engine's own computation of the workspace the reactor lays out.
  std::vector<std::pair<quarn_wm::model::WindowId, quarn_wm::model::CGRect>> engine_frames() const {
    quarn_wm::actor::reactor::Reactor& r = *reactor;
    const auto active = *r.layout_engine.virtual_workspace_manager.active_workspace(kSpace);
    const auto gaps = r.layout_engine.layout_settings.gaps.effective_for_display(kDisplay);
    return r.layout_engine.calculate_layout_for_workspace(r.window_store, kSpace, active, kScreen, gaps, false, false,
                                                          0);
  }

  void drain() {
    for (auto& rx : inboxes)
      while (rx.try_recv()) {
      }
    while (ipc_rx.try_recv()) {
    }
  }
};

}  // namespace reactor_bench
