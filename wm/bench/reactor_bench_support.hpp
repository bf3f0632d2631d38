#pragma once
// Set-up shared by the reactor benchmarks: a reactor on the default
// configuration with the window manager enabled, and the inbox of each
// application it is given.
#include <memory>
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

}  // namespace reactor_bench
