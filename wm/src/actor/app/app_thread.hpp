#pragma once
// Starts the actor of one application on a thread of its own:
//
//   auto [handle, requests] = app::AppThreadHandle::channel();
//   app::spawn_app_thread(pid, info, reactor_tx, tx_store, wm_tx, handle, std::move(requests));
//
// The thread reports its end to the controller (`AppExited`) however it
// ends, also when it never starts.
#include <cstdint>
#include <memory>

#include "actor/app/app_thread_handle.hpp"
#include "actor/reactor/event.hpp"
#include "actor/wm_event.hpp"
#include "model/window_tx_store.hpp"
#include "sys/app.hpp"
#include "velmora/channel.hpp"
#include "velmora/clock.hpp"

namespace quarn_wm::actor::app {

// What tests change of a thread: the clock of its run loop (every timed rule
// of the actor reads it) and the seed of its random choices.
struct AppThreadOptions {
  velmora::Clock* clock = nullptr;  // none: the system clock
  uint64_t seed = 0x51524E57;
};

void spawn_app_thread(int32_t pid, sys::app::AppInfo info, velmora::Sender<reactor::Event> events_tx,
                      std::shared_ptr<model::WindowTxStore> tx_store, velmora::Sender<wm_controller::WmEvent> wm_tx,
                      AppThreadHandle handle, velmora::Receiver<Request> requests_rx,
                      AppThreadOptions options = {});

// "com.example.Editor(812)", or "(812)" without a bundle identifier.
std::string app_thread_name(const sys::app::AppInfo& info, int32_t pid);

}  // namespace quarn_wm::actor::app
