#include "platform/mach_window_server.hpp"

#include <memory>
#include <mutex>

#include "platform/desktop.hpp"

namespace velmora::platform::mach {
namespace {

std::mutex g_mu;
std::shared_ptr<const WindowServerPort> g_port;

std::shared_ptr<const WindowServerPort> currentPort() {
  std::lock_guard lock(g_mu);
  return g_port;
}

}  // namespace

void set_window_server_port(WindowServerPort port) {
  auto p = std::make_shared<const WindowServerPort>(std::move(port));
  std::lock_guard lock(g_mu);
  g_port = std::move(p);
}

void clear_window_server_port() {
  std::lock_guard lock(g_mu);
  g_port.reset();
}

int window_server_os_major_version() {
  auto p = currentPort();
  // Without a port of its own, the window server is the simulated desktop's system.
  return p ? p->os_major_version : SimDesktop::shared().processInfoOsMajorVersion();
}

kern_return_t window_server_rpc(const void* msg, std::size_t len, void* reply, std::size_t capacity) {
  auto p = currentPort();
  if (!p || !p->rpc) return MACH_SEND_INVALID_DEST;
  return p->rpc(msg, len, reply, capacity);
}

}  // namespace velmora::platform::mach
