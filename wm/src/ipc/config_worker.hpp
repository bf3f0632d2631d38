#pragma once
// The "ipc-config" worker: answers get_config and configuration commands,
// which need the configuration actor, off the reactor's run loop. The server
// queues them (8 places, never waiting); the worker asks the actor, waits at
// most 5 seconds for its answer and replies on the kept reply right.
//
//   auto [tx, rx] = velmora::bounded_channel<QueuedConfigRequest>(kConfigQueueCapacity);
//   start_config_worker(std::move(rx), config_tx);      // the detached thread
//   tx.try_send(QueuedConfigRequest{request, std::move(*kept)});
#include <chrono>
#include <string>

#include "actor/config_actor.hpp"
#include "quarn_protocol/request.hpp"
#include "sys/mach.hpp"
#include "velmora/bounded_channel.hpp"
#include "velmora/clock.hpp"
#include "velmora/result.hpp"

namespace quarn_wm::ipc {

inline constexpr std::size_t kConfigQueueCapacity = 8;
inline constexpr std::chrono::seconds kConfigAnswerLimit{5};

struct QueuedConfigRequest {
  quarn_protocol::QuarnRequest request;
  sys::mach::OwnedMachReply reply;
};

// The reply payload (JSON and NUL) of a queued request. Waits on `loop`,
// whose clock times the actor's answer.
std::string handle_config_request(velmora::RunLoop& loop, const quarn_protocol::QuarnRequest& request,
                                  const velmora::Sender<actor::config::Event>& config_tx);

// Serves the queue until every sender has gone; the clock is the system's
// when none.
void run_config_worker(velmora::BoundedReceiver<QueuedConfigRequest> rx, velmora::Sender<actor::config::Event> config_tx,
                       velmora::Clock* clock = nullptr);

// Starts run_config_worker on the detached thread "ipc-config".
velmora::Status start_config_worker(velmora::BoundedReceiver<QueuedConfigRequest> rx,
                                    velmora::Sender<actor::config::Event> config_tx, velmora::Clock* clock = nullptr);

}  // namespace quarn_wm::ipc
