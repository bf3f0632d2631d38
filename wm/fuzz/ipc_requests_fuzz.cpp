// Request bodies as the IPC server receives them, handled against a reactor
// stand-in: every body gets exactly one framed answer (or, for a
// configuration request, a place in the queue), never a crash.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "../tests/ipc_test_support.hpp"
#include "ipc/mach_server.hpp"
#include "velmora/json.hpp"

namespace {

using namespace ipc_test;

struct Server {
  Server() {
    quarn_wm::ipc::ServerState::Options options;
    options.notify_port = [this] { return notify.port; };
    auto [tx, rx] = velmora::bounded_channel<quarn_wm::ipc::QueuedConfigRequest>(8);
    config_rx.emplace(std::move(rx));
    ctx = std::make_unique<quarn_wm::ipc::MachServerContext>(quarn_wm::ipc::MachServerContext{
        std::move(tx), std::make_unique<StandInCell>(reactor), *quarn_wm::ipc::ServerState::create(options)});
    reactor->display_list = {{"AAAA", SpaceId{1}}, {"BBBB", std::nullopt}};
    reactor->workspaces[1] = {ar::RuntimeWorkspaceData{}};
  }
  ReplyPort notify;
  ReplyPort reply;
  std::shared_ptr<ReactorStandIn> reactor = std::make_shared<ReactorStandIn>();
  std::optional<velmora::BoundedReceiver<quarn_wm::ipc::QueuedConfigRequest>> config_rx;
  std::unique_ptr<quarn_wm::ipc::MachServerContext> ctx;
};

void check_answer(const std::string& payload) {
  const std::size_t nul = payload.find('\0');
  if (nul == std::string::npos) std::abort();
  if (payload.find_first_not_of('\0', nul) != std::string::npos) std::abort();
  auto value = velmora::json::parse(payload.substr(0, nul));
  if (!value || !value->is_object()) std::abort();
  const auto& members = value->as_object();
  if (members.size() != 1) std::abort();
  if (!members.contains("data") && !members.contains("error")) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Server* server = new Server();
  std::string_view body(reinterpret_cast<const char*>(data), size);
  body = body.substr(0, body.find('\0'));
  server->reactor->commands.clear();
  quarn_wm::ipc::handle_ipc_request(*server->ctx, body, server->reply.port, server->reply.header());
  if (server->config_rx->try_recv()) {
    if (server->reply.next(std::chrono::milliseconds(0))) std::abort();
  } else {
    std::optional<std::string> answer = server->reply.next(std::chrono::milliseconds(0));
    if (!answer) std::abort();
    check_answer(*answer);
  }
  // A subscription of the reply port is dropped again, rights and all.
  server->ctx->state->remove_client(server->reply.port);
  return 0;
}
