#pragma once
// The IPC server's shared subscription state, which the reactor hands back
// when it installs the server on its run loop. The IPC server defines it.
namespace quarn_wm::ipc {

class ServerState;

}  // namespace quarn_wm::ipc
