#pragma once
// The window manager's IPC server: installed on the reactor thread's run
// loop, it answers quarn-cli, VelmoraBar and velmora_ui requests, hands
// configuration requests to the "ipc-config" worker and keeps the event and
// command subscriptions that the event-forwarding thread publishes to.
//
//   auto state = ipc::run_mach_server(reactor_tx, query_tx, config_tx);
//   if (!state) { print(state.error()); return 1; }
//   // event-forwarding thread:
//   while (auto ev = broadcast_rx.recv()) ipc::publish(**state, ev->message);
#include <memory>

#include "actor/config_actor.hpp"
#include "actor/reactor/event.hpp"
#include "ipc/server_state.hpp"
#include "quarn_protocol/events.hpp"
#include "velmora/channel.hpp"
#include "velmora/result.hpp"

namespace quarn_wm::ipc {

// Installs the IPC server on the reactor thread and waits for its answer.
velmora::Result<std::shared_ptr<ServerState>> run_mach_server(
    velmora::Sender<actor::reactor::Event> events_tx,
    velmora::Sender<actor::reactor::Event> query_tx,  // only dropped
    velmora::Sender<actor::config::Event> config_tx);

// The event-forwarding thread's side: hands one broadcast event to every
// subscriber, command subscriptions first, then the Mach clients.
void publish(ServerState& state, const quarn_protocol::QuarnEvent& event);

namespace testing {
// Drops the context an installation left to the Mach server, and with it the
// configuration worker's queue, so the worker leaves its loop and its thread
// ends. Only once the server is taken down (sys::mach::testing::reset).
void drop_installed_context();
}  // namespace testing

}  // namespace quarn_wm::ipc
