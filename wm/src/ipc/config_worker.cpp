#include "ipc/config_worker.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <type_traits>

#include "actor/reactor/thread.hpp"
#include "ipc/reply.hpp"
#include "velmora/log.hpp"
#include "velmora/run_loop.hpp"

namespace quarn_wm::ipc {
namespace {

namespace qp = quarn_protocol;
namespace cfg = actor::config;

constexpr const char* kChannelClosed = "channel closed";
constexpr const char* kTimedOut = "Failed to get response: config actor timed out";
constexpr const char* kDisconnected = "Failed to get response: config actor disconnected before replying";

std::string failure_reason(velmora::DeadlineError e) {
  return e == velmora::DeadlineError::TimedOut ? kTimedOut : kDisconnected;
}

std::string send_failure() { return fmt::format("Failed to send config query: {}", kChannelClosed); }

std::string config_failure_reply(std::string_view reason) {
  velmora::json::Object error;
  error.push_back("details", velmora::json::Value(reason));
  error.push_back("message", velmora::json::Value("Failed to get config response"));
  return encode_value_reply(false, velmora::json::Value(std::move(error)));
}

std::string command_failure_reply(std::string_view reason) {
  return encode_error_reply(fmt::format("Failed to apply config: {}", reason));
}

velmora::Nanos deadline_on(velmora::RunLoop& loop) {
  return loop.clock().monotonic() + std::chrono::duration_cast<velmora::Nanos>(kConfigAnswerLimit);
}

std::string get_config(velmora::RunLoop& loop, const velmora::Sender<cfg::Event>& config_tx) {
  auto [tx, rx] = velmora::channel<cfg::Config>();
  const velmora::Nanos deadline = deadline_on(loop);
  if (!config_tx.send(cfg::Event{cfg::QueryConfig{std::move(tx)}})) return config_failure_reply(send_failure());
  auto answer = velmora::recv_until(loop, rx, deadline);
  if (!answer) return config_failure_reply(failure_reason(answer.error()));
  velmora::Result<std::string> text = answer->to_json_text();
  if (!text) return encode_failed_reply(text.error());
  return encode_json_text_reply(*text);
}

std::string apply_command(velmora::RunLoop& loop, const qp::ConfigCommand& command,
                          const velmora::Sender<cfg::Event>& config_tx) {
  auto [tx, rx] = velmora::channel<cfg::ConfigReply>();
  const velmora::Nanos deadline = deadline_on(loop);
  if (!config_tx.send(cfg::Event{cfg::ApplyCommand{command, std::move(tx)}}))
    return command_failure_reply(send_failure());
  auto answer = velmora::recv_until(loop, rx, deadline);
  if (!answer) return command_failure_reply(failure_reason(answer.error()));
  if (!*answer) return encode_error_reply(answer->error());
  return encode_text_reply("Config applied successfully");
}

}  // namespace

std::string handle_config_request(velmora::RunLoop& loop, const qp::QuarnRequest& request,
                                  const velmora::Sender<cfg::Event>& config_tx) {
  if (std::holds_alternative<qp::QuarnRequest::GetConfig>(request.value)) return get_config(loop, config_tx);
  if (const auto* exec = std::get_if<qp::QuarnRequest::ExecuteCommand>(&request.value))
    if (const auto* command = std::get_if<qp::ConfigCommand>(&exec->command.value))
      return apply_command(loop, *command, config_tx);
  std::fprintf(stderr, "internal error: entered unreachable code: only config requests are queued to config workers\n");
  std::abort();
}

void run_config_worker(velmora::BoundedReceiver<QueuedConfigRequest> rx, velmora::Sender<cfg::Event> config_tx,
                       velmora::Clock* clock) {
  velmora::RunLoop loop(clock ? *clock : velmora::system_clock());
  while (std::optional<QueuedConfigRequest> item = rx.recv()) {
    std::string payload = handle_config_request(loop, item->request, config_tx);
    send_ipc_reply(item->reply, payload);
  }
}

velmora::Status start_config_worker(velmora::BoundedReceiver<QueuedConfigRequest> rx,
                                    velmora::Sender<cfg::Event> config_tx, velmora::Clock* clock) {
  auto queue = std::make_shared<velmora::BoundedReceiver<QueuedConfigRequest>>(std::move(rx));
  return actor::reactor::start_detached_thread(
      actor::reactor::kIpcConfigThreadName, actor::reactor::kReactorThreadStackBytes,
      [queue, config_tx = std::move(config_tx), clock]() mutable {
        run_config_worker(std::move(*queue), std::move(config_tx), clock);
      });
}

}  // namespace quarn_wm::ipc
