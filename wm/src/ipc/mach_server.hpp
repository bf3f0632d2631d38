#pragma once
// The IPC server's request handling on the reactor thread's run loop: its
// context, the Mach layer's two callbacks, the routing of each request to
// the configuration queue, the subscriptions or the reactor, and the
// installer that the reactor runs when it handles InstallIpc.
//
//   auto ctx = std::make_unique<MachServerContext>(MachServerContext{tx, std::move(cell), state});
//   sys::mach::mach_server_install(ctx.release(), handle_mach_request, handle_client_disconnect);
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "actor/reactor/thread.hpp"
#include "ipc/config_worker.hpp"
#include "ipc/dispatch.hpp"
#include "ipc/subscriptions.hpp"
#include "sys/mach.hpp"
#include "velmora/bounded_channel.hpp"

namespace quarn_wm::ipc {

// The reactor as the server reaches it: a single-thread cell that is busy
// while anything borrows it.
class ReactorCell {
 public:
  virtual ~ReactorCell() = default;
  virtual bool busy() const = 0;
  // The reply payload, with the reactor borrowed for writing meanwhile.
  virtual std::string answer(const quarn_protocol::QuarnRequest& request) = 0;
  // After the reply went out: a save-and-exit ends the process here.
  virtual void after_reply() {}
  // Until the reactor has its first picture of the desktop a query would
  // answer from a desktop half learned (no display, a window not found) and a
  // command would act on one: `later` answers it then (false: answer it now).
  virtual bool hold_until_desktop_known(std::function<void(ReactorQueries&)> later) {
    (void)later;
    return false;
  }
};

// The reactor thread's own cell.
std::unique_ptr<ReactorCell> reactor_cell(const actor::reactor::ReactorHandle& handle);

struct MachServerContext {
  velmora::BoundedSender<QueuedConfigRequest> config_tx;
  std::unique_ptr<ReactorCell> reactor;
  std::shared_ptr<ServerState> state;
};

// The Mach layer's callbacks; `context` is a MachServerContext.
void handle_mach_request(void* context, const std::uint8_t* payload, std::size_t len,
                         const sys::mach::mach_msg_header_t* header);
void handle_client_disconnect(void* context, sys::mach::port_t name);

// Decodes, routes and answers one request text (the body up to its first NUL).
void handle_ipc_request(MachServerContext& context, std::string_view text, sys::mach::port_t reply_port,
                        const sys::mach::mach_msg_header_t& header);

// "Invalid UTF-8 in IPC request: {}"'s description, none when the bytes are UTF-8.
std::optional<std::string> utf8_error(std::string_view bytes);

// What InstallIpc runs on the reactor thread: the state (with its delivery
// thread), the configuration queue and its worker, then the server on the
// calling thread's run loop.
class MachIpcInstaller final : public actor::reactor::IpcInstaller {
 public:
  explicit MachIpcInstaller(velmora::Sender<actor::config::Event> config_tx, ServerState::Options options = {},
                            velmora::Clock* worker_clock = nullptr)
      : config_tx_(std::move(config_tx)), options_(std::move(options)), worker_clock_(worker_clock) {}
  std::shared_ptr<ServerState> make_state() override;
  velmora::Status start_config_worker() override;
  bool install(const actor::reactor::ReactorHandle& handle) override;

 private:
  velmora::Sender<actor::config::Event> config_tx_;
  ServerState::Options options_;
  velmora::Clock* worker_clock_;
  std::shared_ptr<ServerState> state_;
  std::optional<velmora::BoundedSender<QueuedConfigRequest>> queue_tx_;
};

}  // namespace quarn_wm::ipc
