#pragma once
// Mach ports and the bootstrap namespace on Linux.
//
// A port is a SOCK_SEQPACKET socket pair: the receive right holds one end, every
// send right is the other end (passed between processes as a file descriptor).
// Port names are small numbers private to the process, as in Mach: a process
// that gets a send right to the same port twice sees one name with two user
// references. The queue limit is kept in a shared-memory counter of the
// receiving process, because the kernel's socket queue counts bytes, not
// messages. A dead name is a send right whose receiving end hung up.
//
// The bootstrap namespace is a per-user folder (mode 0700) in which each
// registered service is a listening socket (mode 0600); looking a name up
// connects to it and receives a send right to the service's port.
//
// Messages keep the 24-byte header and the padding on the wire; every receive
// checks msgh_size against the bytes that actually arrived.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/result.hpp"

namespace velmora::platform::mach {

using port_t = std::uint32_t;
using kern_return_t = std::int32_t;

inline constexpr port_t MACH_PORT_NULL = 0;

// Results.
inline constexpr kern_return_t KERN_SUCCESS = 0;
inline constexpr kern_return_t KERN_INVALID_ARGUMENT = 4;
inline constexpr kern_return_t KERN_FAILURE = 5;
inline constexpr kern_return_t KERN_RESOURCE_SHORTAGE = 6;
inline constexpr kern_return_t KERN_INVALID_NAME = 15;
inline constexpr kern_return_t KERN_INVALID_RIGHT = 17;
inline constexpr kern_return_t KERN_INVALID_VALUE = 18;
inline constexpr kern_return_t KERN_UREFS_OVERFLOW = 19;
inline constexpr kern_return_t KERN_OPERATION_TIMED_OUT = 49;
inline constexpr kern_return_t MACH_SEND_INVALID_DATA = 0x10000002;
inline constexpr kern_return_t MACH_SEND_INVALID_DEST = 0x10000003;
inline constexpr kern_return_t MACH_SEND_TIMED_OUT = 0x10000004;
inline constexpr kern_return_t MACH_SEND_MSG_TOO_SMALL = 0x10000008;
inline constexpr kern_return_t MACH_SEND_INVALID_REPLY = 0x10000009;
inline constexpr kern_return_t MACH_SEND_TOO_LARGE = 0x1000000a;
inline constexpr kern_return_t MACH_SEND_INVALID_HEADER = 0x10000010;
inline constexpr kern_return_t MACH_RCV_INVALID_NAME = 0x10004002;
inline constexpr kern_return_t MACH_RCV_TIMED_OUT = 0x10004003;
inline constexpr kern_return_t MACH_RCV_TOO_LARGE = 0x10004004;
inline constexpr kern_return_t MACH_RCV_PORT_DIED = 0x10004009;
inline constexpr kern_return_t BOOTSTRAP_NOT_PRIVILEGED = 1100;
inline constexpr kern_return_t BOOTSTRAP_NAME_IN_USE = 1101;
inline constexpr kern_return_t BOOTSTRAP_UNKNOWN_SERVICE = 1102;

// Dispositions in msgh_bits: remote in bits 0-4, local in bits 8-12.
inline constexpr std::uint32_t MACH_MSG_TYPE_MOVE_SEND = 17;
inline constexpr std::uint32_t MACH_MSG_TYPE_MOVE_SEND_ONCE = 18;
inline constexpr std::uint32_t MACH_MSG_TYPE_COPY_SEND = 19;
inline constexpr std::uint32_t MACH_MSG_TYPE_MAKE_SEND = 20;
inline constexpr std::uint32_t MACH_MSG_TYPE_MAKE_SEND_ONCE = 21;
// What a receiver sees for a send right that arrived with a message.
inline constexpr std::uint32_t MACH_MSG_TYPE_PORT_SEND = MACH_MSG_TYPE_MOVE_SEND;
inline constexpr std::uint32_t MACH_MSGH_BITS_COMPLEX = 0x80000000u;

constexpr std::uint32_t msgh_bits(std::uint32_t remote, std::uint32_t local) {
  return (remote & 0x1f) | ((local & 0x1f) << 8);
}
constexpr std::uint32_t msgh_bits_remote(std::uint32_t bits) { return bits & 0x1f; }
constexpr std::uint32_t msgh_bits_local(std::uint32_t bits) { return (bits >> 8) & 0x1f; }

// Port types reported by port_type.
inline constexpr std::uint32_t MACH_PORT_TYPE_SEND = 1u << 16;
inline constexpr std::uint32_t MACH_PORT_TYPE_RECEIVE = 1u << 17;
inline constexpr std::uint32_t MACH_PORT_TYPE_DEAD_NAME = 1u << 20;

enum class PortRight { Send, Receive, DeadName };

struct mach_msg_header_t {
  std::uint32_t msgh_bits;
  std::uint32_t msgh_size;
  port_t msgh_remote_port;
  port_t msgh_local_port;
  port_t msgh_voucher_port;
  std::int32_t msgh_id;
};
static_assert(sizeof(mach_msg_header_t) == 24);

inline constexpr std::size_t kHeaderSize = sizeof(mach_msg_header_t);
// The largest payload the transport carries (and the IPC's own limit).
inline constexpr std::size_t kMaxPayload = 262144;
inline constexpr std::size_t kMaxMessageSize = kHeaderSize + kMaxPayload;
// Receive buffers are sized like the kernel's: header, payload and trailer room.
inline constexpr std::size_t kReceiveBufferSize = kHeaderSize + kMaxPayload + 512;
// Mach's queue limits.
inline constexpr std::uint32_t MACH_PORT_QLIMIT_DEFAULT = 5;
inline constexpr std::uint32_t MACH_PORT_QLIMIT_MAX = 1024;

// Message id and layout of a dead-name notification: the header, an 8-byte
// NDR record, then the dead name.
inline constexpr std::int32_t MACH_NOTIFY_DEAD_NAME = 72;
inline constexpr std::size_t kDeadNameNotificationSize = 36;
inline constexpr std::size_t kDeadNameOffset = 32;

constexpr std::size_t round_up4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

// A send or receive time-out; none waits for ever, 0 never waits.
using Timeout = std::optional<std::chrono::milliseconds>;

// --- Rights -----------------------------------------------------------------

// A new port; the name holds its receive right (queue limit 5).
kern_return_t port_allocate(port_t* name);
// Adds a send right made from the receive right under the same name.
kern_return_t port_insert_send_right(port_t name);
// Adds or removes user references. Removing the receive right (-1) destroys
// the port: other holders' send rights become dead names.
kern_return_t port_mod_refs(port_t name, PortRight right, int delta);
// Releases one user reference of a send right or a dead name.
kern_return_t port_deallocate(port_t name);
kern_return_t port_set_queue_limit(port_t name, std::uint32_t limit);
kern_return_t port_type(port_t name, std::uint32_t* type);
// User references of the send right (0 when there is none); for tests.
std::uint32_t port_send_refs(port_t name);
// Asks for a dead-name notification for the send right `name`, delivered to
// `notify` (a port whose receive right this process holds) once its receiver
// goes away; already dead, it is delivered at once. `notify` 0 cancels. There
// are no send-once rights here, so `previous` is always set to 0.
kern_return_t port_request_dead_name_notification(port_t name, port_t notify, port_t* previous);
// The descriptor that becomes readable when a message waits on the port, for
// run-loop sources; -1 without a receive right.
int port_receive_fd(port_t name);

// --- Messages ---------------------------------------------------------------

// Sends msgh_size bytes from msg. With a time-out of 0 a full queue fails at
// once (MACH_SEND_TIMED_OUT); without one the send waits for room.
kern_return_t msg_send(const mach_msg_header_t* msg, Timeout timeout = std::nullopt);
// What a receive learns besides the message.
struct ReceiveInfo {
  // Made by the stand-in itself (a dead-name notification), not by a peer.
  bool from_system = false;
  // Whether the port's queue counted other messages when this one was taken
  // (one whose sender has taken its place but not sent yet counts too). A
  // hint for a receiver that drains the port and then waits for it: false
  // means a further receive would most likely find nothing.
  bool more_queued = true;
};

// Receives one message into buf (at least the header size). On return the
// header's remote port names the reply right that came along (0 if none) and
// the local port is `name`. A message larger than the buffer is consumed and
// reported as MACH_RCV_TOO_LARGE; a message whose header does not match what
// arrived is dropped.
kern_return_t msg_receive(port_t name, void* buf, std::size_t capacity, Timeout timeout = std::nullopt,
                          ReceiveInfo* info = nullptr);
// Releases the rights a received message carries.
void msg_destroy(const mach_msg_header_t* msg);

// Fills a simple message: header, payload and zero padding to a multiple of
// four. buf must hold kHeaderSize + round_up4(len) bytes; returns msgh_size.
std::uint32_t msg_build(void* buf, std::uint32_t bits, port_t remote, port_t local, std::int32_t id,
                        const void* payload, std::size_t len);

// --- Bootstrap --------------------------------------------------------------

// The per-user bootstrap domain: the namespace folder, checked and ready.
struct BootstrapPort {
  std::filesystem::path dir;
};

// $XDG_RUNTIME_DIR/velmora-mach, else /tmp/velmora-mach-<uid>.
std::filesystem::path bootstrap_namespace_dir();
// Creates the folder (mode 0700) and checks that it is ours and private.
Result<BootstrapPort> task_get_bootstrap_port();
// Registers `port` (a receive or send right of this process) under `name`.
// 1101 when a live listener holds the name; a stale socket file is taken over.
kern_return_t bootstrap_register(const BootstrapPort& bs, std::string_view name, port_t port);
// Removes the socket file of `name` when nobody listens on it, the leftover
// of a server that died; a live one is left alone. A server calls it early
// at start, so a start cut short before it registers still takes it over.
void bootstrap_remove_stale(const BootstrapPort& bs, std::string_view name);
// A send right to the service registered under `name`; 1102 when none is.
// A service whose process holds the name but does not hand the right over
// within two seconds (stopped, or too busy to run at all) is
// KERN_OPERATION_TIMED_OUT: it is registered, but cannot be reached now.
kern_return_t bootstrap_look_up(const BootstrapPort& bs, std::string_view name, port_t* port);

}  // namespace velmora::platform::mach
