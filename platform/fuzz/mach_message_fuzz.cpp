// Whatever bytes a peer writes on a port, a receive hands over only messages
// whose header matches what arrived, and never more than the buffer holds.
// Input: byte 0 bit 0 attaches a send right, bit 1 picks a small buffer; the
// rest goes on the wire as it is (header, payload, trailer).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "../src/mach_space.hpp"
#include "platform/mach.hpp"

namespace m = velmora::platform::mach;

namespace {

struct Ports {
  m::port_t dst = 0, right = 0;
  int dst_fd = -1, right_fd = -1, slab_fd = -1;
  Ports() {
    m::port_allocate(&dst);
    m::port_set_queue_limit(dst, 1024);
    m::port_allocate(&right);
    auto& s = m::detail::space();
    std::lock_guard lock(s.mu);
    dst_fd = s.names[dst].send->fd;
    right_fd = s.names[right].send->fd;
    slab_fd = s.names[right].send->slab->fd;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Ports ports;
  static std::vector<std::uint8_t> buf(m::kReceiveBufferSize);
  if (size < 1) return 0;
  bool attach = data[0] & 1;
  std::size_t capacity = (data[0] & 2) ? 64 : buf.size();
  int fds[2] = {ports.right_fd, ports.slab_fd};
  if (m::detail::send_raw(ports.dst_fd, data + 1, size - 1, fds, attach ? 2 : 0, false) != 0) return 0;
  for (;;) {
    m::kern_return_t kr = m::msg_receive(ports.dst, buf.data(), capacity, std::chrono::milliseconds(0));
    if (kr == m::MACH_RCV_TIMED_OUT) break;
    if (kr == m::MACH_RCV_TOO_LARGE) continue;
    if (kr != m::KERN_SUCCESS) std::abort();
    m::mach_msg_header_t h;
    std::memcpy(&h, buf.data(), sizeof h);
    if (h.msgh_size < m::kHeaderSize || h.msgh_size % 4 || h.msgh_size > capacity ||
        h.msgh_size != size - 1 - 4 || h.msgh_local_port != ports.dst)
      std::abort();
    if (h.msgh_remote_port != 0 && (!attach || h.msgh_remote_port != ports.right)) std::abort();
    m::msg_destroy(&h);
  }
  if (m::port_send_refs(ports.right) != 0) std::abort();  // no right left behind
  return 0;
}
