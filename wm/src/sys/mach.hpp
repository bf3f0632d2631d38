#pragma once
// The window manager's IPC transport: its bootstrap service, the server that
// delivers requests on the reactor's run loop, replies, event sends to
// subscribers, and the check whether another instance serves the name. The
// meaning of the JSON payloads belongs to the IPC server.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/mach.hpp"

namespace quarn_wm::sys::mach {

namespace pm = velmora::platform::mach;
using pm::mach_msg_header_t;
using pm::port_t;

inline constexpr const char* kServiceNameVariable = "QUARN_BS_NAME";
// Payloads of every message the window manager sends, and of clients' requests.
inline constexpr std::size_t kMaxPayload = pm::kMaxPayload;
// Dispositions of the messages of the IPC (remote in the low byte).
inline constexpr std::uint32_t kRequestBits = 0x1413;       // copy-send, make-send
inline constexpr std::uint32_t kSubscriptionBits = 0x1313;  // copy-send, copy-send
inline constexpr std::uint32_t kReplyBits = 0x13;           // copy-send, no local port
inline constexpr std::uint32_t kServerQueueLimit = 1024;

// "git.wrenfold.quarn", or QUARN_BS_NAME when it is set and valid UTF-8
// (used as it is, an empty value included).
std::string service_name();
std::string default_service_name();

// Called on the server's run-loop thread; the message is destroyed when the
// handler returns, so a handler that answers later takes an OwnedMachReply.
using MessageHandler = void (*)(void* context, const std::uint8_t* payload, std::size_t len,
                                const mach_msg_header_t* header);
using DeadNameHandler = void (*)(void* context, port_t name);

// Starts the server once per process, on the calling thread's run loop.
bool mach_server_install(void* context, MessageHandler on_message, DeadNameHandler on_dead_name);
// The registration itself; mach_server_install calls it.
bool mach_server_begin(void* context, MessageHandler on_message, DeadNameHandler on_dead_name);
// The server's receive port once it runs, else 0: dead-name notifications
// of subscribers are addressed to it.
port_t mach_server_port();

// A request's header whose reply right carries one extra user reference, so
// that the reply can be sent after the request message is gone. A request
// without a reply port is kept without a right (its answer goes nowhere).
class OwnedMachReply {
 public:
  static std::optional<OwnedMachReply> retain(const mach_msg_header_t* request);
  OwnedMachReply(OwnedMachReply&& other) noexcept;
  OwnedMachReply& operator=(OwnedMachReply&& other) noexcept;
  OwnedMachReply(const OwnedMachReply&) = delete;
  OwnedMachReply& operator=(const OwnedMachReply&) = delete;
  ~OwnedMachReply();
  const mach_msg_header_t& header() const { return header_; }

 private:
  explicit OwnedMachReply(const mach_msg_header_t& h) : header_(h), owned_(true) {}
  void release();
  mach_msg_header_t header_{};
  bool owned_ = false;
};

// Sends a reply to the request's reply port, never blocking.
bool send_mach_reply(const mach_msg_header_t* request, const void* data, std::size_t len);
bool send_mach_reply(const OwnedMachReply& reply, const void* data, std::size_t len);
// Sends one event message, never blocking.
bool mach_try_send_message(port_t port, const void* data, std::size_t len);
// True when some process serves the service name in this bootstrap domain.
bool is_mach_server_registered();
// Gives the service's name back as the process ends: the server's port is
// destroyed, so its socket in the bootstrap namespace goes and the name is
// free at once. Safe from any thread: the loop that serves the port destroys
// it on its own thread, and another thread waits for that at most a second
// (a loop that does not answer keeps the name until the process has ended).
// Later messages are not received.
void mach_server_withdraw();
// The window's sub-level, 0 when it cannot be learned.
std::int32_t mach_get_window_sub_level(std::uint32_t window_id);

namespace testing {
// Forgets the installed server and the sub-level state, for tests in one process.
void reset();
}  // namespace testing

}  // namespace quarn_wm::sys::mach
