#pragma once
// What the Mach stand-in's tests share: a bootstrap namespace of the test's
// own, messages in buffers and fresh ports. A test's second process is a
// velmora::testing::TestChild (velmora/testing/test_child.hpp), which finds
// the namespace through the XDG_RUNTIME_DIR it inherits.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mach.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora::platform::mach::testing {

namespace m = velmora::platform::mach;
using velmora::testing::ScopedEnv;
using velmora::testing::TempDir;

// Each test gets its own bootstrap namespace.
struct Namespace {
  TempDir dir;
  ScopedEnv env{"XDG_RUNTIME_DIR", dir.path().c_str()};
  m::BootstrapPort bs() const { return *m::task_get_bootstrap_port(); }
};

// A simple message in a buffer large enough for the biggest payload.
struct Message {
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(m::kReceiveBufferSize);
  m::mach_msg_header_t* header() { return reinterpret_cast<m::mach_msg_header_t*>(bytes.data()); }
  std::string payload() {
    return std::string(reinterpret_cast<const char*>(bytes.data() + m::kHeaderSize),
                       header()->msgh_size - m::kHeaderSize);
  }
  void build(std::uint32_t bits, m::port_t remote, m::port_t local, std::int32_t id,
             std::string_view payload) {
    m::msg_build(bytes.data(), bits, remote, local, id, payload.data(), payload.size());
  }
};

inline m::port_t new_port(std::uint32_t limit = m::MACH_PORT_QLIMIT_DEFAULT, bool with_send = true) {
  m::port_t p = 0;
  if (m::port_allocate(&p) != m::KERN_SUCCESS) return 0;
  if (with_send) m::port_insert_send_right(p);
  m::port_set_queue_limit(p, limit);
  return p;
}

}  // namespace velmora::platform::mach::testing
