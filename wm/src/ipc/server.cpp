#include "ipc/server.hpp"

namespace quarn_wm::ipc {

velmora::Result<std::shared_ptr<ServerState>> run_mach_server(velmora::Sender<actor::reactor::Event>,
                                                              velmora::Sender<actor::reactor::Event>,
                                                              velmora::Sender<actor::config::Event>) {
  return std::unexpected(std::string("IPC server is not available"));
}

void publish(ServerState&, const quarn_protocol::QuarnEvent&) {}

}  // namespace quarn_wm::ipc
