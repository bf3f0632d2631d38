#pragma once
// What the reactor thread is started with beside the reactor's own inputs:
// its clock, its source of random choices, the IPC server's installer and an
// observer of the event loop's turns; and the detached, named threads the
// window manager starts with a fixed stack; the running reactor thread,
// which its owner stops.
//
//   ThreadOptions options;
//   options.ipc_installer = std::make_shared<MachIpcInstaller>(...);   // from the process entry
//   auto spawned = Reactor::spawn(config, std::move(engine), ..., std::move(options));
//   spawned->thread->stop();   // the reactor is gone once this returns
#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "ipc/server_state.hpp"
#include "velmora/channel.hpp"
#include "velmora/clock.hpp"
#include "velmora/result.hpp"

namespace quarn_wm::actor::reactor {

class ReactorHandle;

// The stack of the reactor thread and of the IPC configuration worker.
inline constexpr std::size_t kReactorThreadStackBytes = 2 * 1024 * 1024;
inline constexpr const char* kReactorThreadName = "reactor";
inline constexpr const char* kIpcConfigThreadName = "ipc-config";
// The configuration-request queue the IPC installation makes.
inline constexpr std::size_t kIpcConfigQueueCapacity = 8;

// Starts `body` on a detached thread with that name and stack size; the
// system's error when the thread cannot be made.
velmora::Status start_detached_thread(std::string name, std::size_t stack_bytes, std::function<void()> body);
// The same thread, left for its owner to join.
velmora::Result<pthread_t> start_joinable_thread(std::string name, std::size_t stack_bytes, std::function<void()> body);

// The reactor thread as its owner holds it. stop() asks the run task to end
// after the event in hand and waits until the thread has ended, the reactor
// destroyed on it; later calls do nothing. The destructor stops it too.
// Asked on the reactor thread itself, it cannot wait for itself: the thread
// ends on its own once the event in hand is done.
class ReactorThread {
 public:
  ReactorThread(pthread_t thread, velmora::Sender<std::monostate> stop) : thread_(thread), stop_(std::move(stop)) {}
  ReactorThread(const ReactorThread&) = delete;
  ReactorThread& operator=(const ReactorThread&) = delete;
  ~ReactorThread() { stop(); }
  void stop();

 private:
  pthread_t thread_;
  velmora::Sender<std::monostate> stop_;
  bool stopped_ = false;
};

// The IPC server's side of installing itself on the reactor thread's run
// loop, handed to the reactor as one piece by the process entry. Every step
// runs on the reactor thread, in this order, and stops at the first failure.
class IpcInstaller {
 public:
  virtual ~IpcInstaller() = default;
  // Whether another window manager already holds the Mach service name.
  virtual bool is_registered();
  // The server's shared subscription state, with its configuration-request
  // queue of kIpcConfigQueueCapacity.
  virtual std::shared_ptr<ipc::ServerState> make_state() = 0;
  // Starts the "ipc-config" worker that serves that queue.
  virtual velmora::Status start_config_worker() = 0;
  // Installs the server on the calling thread's run loop with a context that
  // holds the queue's sender, the reactor handle and the state; false when
  // it could not, the context released.
  virtual bool install(const ReactorHandle& handle) = 0;
};

struct ThreadOptions {
  // Time of the reactor, the raise manager and the loops' timers; the
  // system clock when none.
  velmora::Clock* clock = nullptr;
  // The random choices of the raise-manager and animation loops; seeded
  // from the system when none.
  std::function<std::uint64_t()> random;
  // None: an InstallIpc that carries no installer of its own is answered
  // with the install failure.
  std::shared_ptr<IpcInstaller> ipc_installer;
  // Told how many events each turn of the event loop handled.
  std::function<void(std::size_t)> turn_observer;
};

}  // namespace quarn_wm::actor::reactor
