#pragma once
// The window server's Mach port, for the one raw query the window manager
// makes of it (a window's sub-level). Each call is one message sent and one
// answered, as a mach_msg with send and receive would do. The desktop
// stand-in installs the answering side; with none installed every call fails
// with MACH_SEND_INVALID_DEST.
#include <cstddef>
#include <functional>

#include "platform/mach.hpp"

namespace velmora::platform::mach {

struct WindowServerPort {
  // Gets the message bytes; writes the reply (at most `capacity` bytes).
  std::function<kern_return_t(const void* msg, std::size_t len, void* reply, std::size_t capacity)> rpc;
  // The major version of the system the window server belongs to.
  int os_major_version = 15;
};

void set_window_server_port(WindowServerPort port);
void clear_window_server_port();
int window_server_os_major_version();
kern_return_t window_server_rpc(const void* msg, std::size_t len, void* reply, std::size_t capacity);

}  // namespace velmora::platform::mach
