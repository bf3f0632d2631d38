#include "ipc/server.hpp"

#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <type_traits>
#include <utility>

#include "actor/reactor/reactor_handle.hpp"
#include "ipc/mach_server.hpp"
#include "ipc/reply.hpp"
#include "quarn_protocol/codec.hpp"
#include "quarn_protocol/response.hpp"
#include "velmora/log.hpp"
#include "velmora/run_loop.hpp"
#include "velmora/utf8.hpp"

namespace quarn_wm::ipc {
namespace {

namespace qp = quarn_protocol;
namespace log = velmora::log;
using R = qp::QuarnRequest;

constexpr const char* kAnotherInstance = "Another Quarn instance is already running; quit it before starting another.";
constexpr const char* kReactorUnavailable = "Reactor is unavailable";
constexpr const char* kReactorStopped = "Reactor stopped while installing IPC";
constexpr const char* kRetainFailed = "Failed to retain IPC reply port";

class HandleCell final : public ReactorCell {
 public:
  explicit HandleCell(actor::reactor::ReactorHandle handle) : handle_(std::move(handle)) {}
  bool busy() const override { return handle_.borrowed(); }
  std::string answer(const qp::QuarnRequest& request) override {
    auto r = handle_.borrow();
    ReactorAdapter adapter(*r);
    return dispatch_reactor_request(adapter, request);
  }
  void after_reply() override { handle_.borrow()->exit_if_requested(); }
  bool hold_until_desktop_known(std::function<void(ReactorQueries&)> later) override {
    {
      auto r = handle_.borrow();
      if (r->desktop_known) return false;
      auto slot = std::make_shared<std::function<void(ReactorQueries&)>>(std::move(later));
      r->on_desktop_known.push_back([slot](actor::reactor::Reactor& reactor) { answer_from(slot, reactor); });
      // A desktop without screens never sends a picture of them, and an
      // application may never report: answer with what is known once a
      // start-up's worth of time has passed.
      velmora::RunLoop::current().post_after(kDesktopWait, [handle = handle_, slot] { answer_late(handle, slot); });
    }
    return true;
  }

 private:
  using Slot = std::shared_ptr<std::function<void(ReactorQueries&)>>;
  static constexpr velmora::Nanos kDesktopWait = std::chrono::seconds(2);

  static void answer_from(const Slot& slot, actor::reactor::Reactor& reactor) {
    if (!*slot) return;
    auto later = std::exchange(*slot, nullptr);
    ReactorAdapter adapter(reactor);
    later(adapter);
  }
  static void answer_late(const actor::reactor::ReactorHandle& handle, const Slot& slot) {
    if (!*slot || !handle.filled()) return;
    if (handle.borrowed()) {
      velmora::RunLoop::current().post_after(std::chrono::milliseconds(10),
                                             [handle, slot] { answer_late(handle, slot); });
      return;
    }
    auto r = handle.borrow();
    answer_from(slot, *r);
    // Waited for long enough: an application that never reports, or a
    // desktop without screens, holds up no request any more.
    r->desktop_picture_done();
    // A save-and-exit that waited ends the process once it is answered.
    r->exit_if_requested();
  }

  actor::reactor::ReactorHandle handle_;
};

bool is_config_request(const qp::QuarnRequest& request) {
  if (std::holds_alternative<R::GetConfig>(request.value)) return true;
  const auto* exec = std::get_if<R::ExecuteCommand>(&request.value);
  return exec && std::holds_alternative<qp::ConfigCommand>(exec->command.value);
}

// The subscription route's answer; none for the other kinds.
std::optional<std::string> subscription_answer(ServerState& state, const qp::QuarnRequest& request,
                                               sys::mach::port_t reply_port) {
  return std::visit(
      [&](const auto& req) -> std::optional<std::string> {
        using T = std::decay_t<decltype(req)>;
        if constexpr (std::is_same_v<T, R::Subscribe>) {
          if (!state.subscribe_client(reply_port, qp::event_kind_text(req.event)))
            return encode_error_reply(qp::kSubscriptionPortFailed);
          return encode_value_reply(true, qp::subscribed_value(req.event));
        } else if constexpr (std::is_same_v<T, R::Unsubscribe>) {
          state.unsubscribe_client(reply_port, qp::event_kind_text(req.event));
          return encode_value_reply(true, qp::unsubscribed_value(req.event));
        } else if constexpr (std::is_same_v<T, R::SubscribeCli>) {
          state.subscribe_cli(qp::event_kind_text(req.event), req.command, req.args);
          return encode_value_reply(true, qp::cli_subscribed_value(qp::CliSubscription{req.event, req.command, req.args}));
        } else if constexpr (std::is_same_v<T, R::UnsubscribeCli>) {
          state.unsubscribe_cli(qp::event_kind_text(req.event));
          return encode_value_reply(true, qp::cli_unsubscribed_value(req.event));
        } else if constexpr (std::is_same_v<T, R::ListCliSubscriptions>) {
          return encode_value_reply(true, state.list_cli_subscriptions());
        } else {
          return std::nullopt;
        }
      },
      request.value);
}

void queue_config_request(MachServerContext& ctx, qp::QuarnRequest request, const sys::mach::mach_msg_header_t& header) {
  std::optional<sys::mach::OwnedMachReply> kept = sys::mach::OwnedMachReply::retain(&header);
  if (!kept) {
    send_ipc_reply(header, encode_error_reply(kRetainFailed));
    return;
  }
  auto queued = ctx.config_tx.try_send(QueuedConfigRequest{std::move(request), std::move(*kept)});
  if (queued) return;
  const bool full = queued.error().kind == velmora::TrySendError<QueuedConfigRequest>::Kind::Full;
  // The refusal goes out through the kept right, released with the item.
  send_ipc_reply(queued.error().item.reply,
                 encode_error_reply(full ? qp::kTooManyConfigRequests : qp::kConfigServiceUnavailable));
}

}  // namespace

std::optional<std::string> utf8_error(std::string_view bytes) {
  // One pass for the usual request; the place of a fault is looked for after.
  if (velmora::utf8::valid(bytes)) return std::nullopt;
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t len = 1;
    while (len <= 4 && !(i + len <= bytes.size() && velmora::utf8::valid(bytes.substr(i, len)))) ++len;
    if (len > 4) return fmt::format("invalid utf-8 sequence from index {}", i);
    i += len;
  }
  return std::nullopt;
}

void handle_ipc_request(MachServerContext& ctx, std::string_view text, sys::mach::port_t reply_port,
                        const sys::mach::mach_msg_header_t& header) {
  if (std::optional<std::string> bad = utf8_error(text)) {
    log::error(kIpcLogTarget, fmt::format("Invalid UTF-8 in IPC request: {}", *bad));
    send_ipc_reply(header, encode_error_reply(qp::kRequestNotUtf8));
    return;
  }
  velmora::Result<qp::QuarnRequest> request = qp::decode_request(text);
  if (!request) {
    log::error(kIpcLogTarget, fmt::format("Failed to parse IPC request: {}", request.error()));
    send_ipc_reply(header, encode_error_reply(qp::invalid_request_format(request.error())));
    return;
  }
  if (log::enabled(log::Level::Trace, kIpcLogTarget))
    log::trace(kIpcLogTarget, "Handling IPC request",
               {{"request", qp::debug_string(*request)}, {"reply_port", std::to_string(reply_port)}});

  if (is_config_request(*request)) {
    queue_config_request(ctx, std::move(*request), header);
    return;
  }
  if (std::optional<std::string> answer = subscription_answer(*ctx.state, *request, reply_port)) {
    send_ipc_reply(header, *answer);
    return;
  }
  if (ctx.reactor->busy()) {
    send_ipc_reply(header, encode_error_reply(qp::kReactorBusy));
    return;
  }
  // Answered once the reactor has its first picture of the desktop: never no
  // display, nor "Window not found" for a window that is there, nor a command
  // carried out on half a desktop, in the first moments.
  {
    auto kept = std::make_shared<std::optional<sys::mach::OwnedMachReply>>(sys::mach::OwnedMachReply::retain(&header));
    if (*kept && ctx.reactor->hold_until_desktop_known([kept, req = *request](ReactorQueries& reactor) {
          send_ipc_reply(**kept, dispatch_reactor_request(reactor, req));
        }))
      return;
  }
  send_ipc_reply(header, ctx.reactor->answer(*request));
  ctx.reactor->after_reply();
}

void handle_mach_request(void* context, const std::uint8_t* payload, std::size_t len,
                         const sys::mach::mach_msg_header_t* header) {
  if (!context) {
    log::error(kIpcLogTarget, "Invalid context pointer");
    return;
  }
  if (!header) {
    // Without a header there is no reply port to answer on.
    log::error(kIpcLogTarget, "Invalid Mach request pointers");
    return;
  }
  // A message without a payload is an empty request text: it is answered
  // with the decoding error like any other text that is no request.
  std::string_view body;
  if (payload && len > 0) body = std::string_view(reinterpret_cast<const char*>(payload), len);
  body = body.substr(0, body.find('\0'));
  handle_ipc_request(*static_cast<MachServerContext*>(context), body, header->msgh_remote_port, *header);
}

void handle_client_disconnect(void* context, sys::mach::port_t name) {
  if (!context) {
    log::error(kIpcLogTarget, "Invalid context pointer for Mach client disconnect");
    return;
  }
  static_cast<MachServerContext*>(context)->state->remove_client(name);
}

std::unique_ptr<ReactorCell> reactor_cell(const actor::reactor::ReactorHandle& handle) {
  return std::make_unique<HandleCell>(handle);
}

// ---- installation ----

std::shared_ptr<ServerState> MachIpcInstaller::make_state() {
  velmora::Result<std::shared_ptr<ServerState>> state = ServerState::create(options_);
  state_ = state ? *state : nullptr;
  return state_;
}

velmora::Status MachIpcInstaller::start_config_worker() {
  if (!state_) return std::unexpected(std::string("failed to spawn thread"));
  auto [tx, rx] = velmora::bounded_channel<QueuedConfigRequest>(kConfigQueueCapacity);
  velmora::Status started = ipc::start_config_worker(std::move(rx), config_tx_, worker_clock_);
  if (started) queue_tx_.emplace(std::move(tx));
  return started;
}

namespace {

// The context the Mach server serves with. The server keeps it for the rest
// of the process, so it is held here, reachable and never destroyed at exit
// (the server's thread may still be draining then); only a later install,
// after the tests' reset has taken the server down, replaces it.
std::unique_ptr<MachServerContext>& installed_context() {
  static auto* slot = new std::unique_ptr<MachServerContext>();
  return *slot;
}

}  // namespace

bool MachIpcInstaller::install(const actor::reactor::ReactorHandle& handle) {
  if (!state_ || !queue_tx_) return false;
  auto ctx = std::make_unique<MachServerContext>(MachServerContext{*queue_tx_, reactor_cell(handle), state_});
  queue_tx_.reset();
  if (!sys::mach::mach_server_install(ctx.get(), handle_mach_request, handle_client_disconnect)) return false;
  installed_context() = std::move(ctx);
  return true;
}

// ---- start-up ----

velmora::Result<std::shared_ptr<ServerState>> run_mach_server(velmora::Sender<actor::reactor::Event> events_tx,
                                                              velmora::Sender<actor::reactor::Event> query_tx,
                                                              velmora::Sender<actor::config::Event> config_tx) {
  { auto dropped = std::move(query_tx); }
  if (sys::mach::is_mach_server_registered()) return std::unexpected(std::string(kAnotherInstance));
  auto [reply, answer] = actor::oneshot<actor::reactor::InstallRequest::Answer>();
  auto installer = std::make_shared<MachIpcInstaller>(std::move(config_tx));
  actor::reactor::InstallRequest request{std::move(reply), std::move(installer)};
  if (!events_tx.send(actor::reactor::Event::InstallIpc{std::move(request)}))
    return std::unexpected(std::string(kReactorUnavailable));
  std::optional<actor::reactor::InstallRequest::Answer> got = answer.recv();
  if (!got) return std::unexpected(std::string(kReactorStopped));
  return std::move(*got);
}

void publish(ServerState& state, const quarn_protocol::QuarnEvent& event) { state.publish(event); }

namespace testing {
void drop_installed_context() { installed_context().reset(); }
}  // namespace testing

}  // namespace quarn_wm::ipc
