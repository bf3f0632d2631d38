#pragma once
// The client half of the window manager's Mach interface: find the service,
// send one request, read its reply, and keep event subscriptions open on a
// port of our own. Nothing here keeps a connection; every call blocks its
// thread and releases every right it made, on every path. A reply is waited
// for at most kReplyTimeLimit, and a service that goes away before it has
// answered ends the wait at once; events are waited for without a limit.
//
//   auto reply = quarn_client::send_request(R"("get_displays")", std::nullopt);
//   if (!reply) std::puts(reply.error().text().c_str());
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "codec/client_error.hpp"
#include "platform/mach.hpp"
#include "quarn_protocol/events.hpp"
#include "quarn_protocol/request.hpp"
#include "quarn_protocol/response.hpp"

namespace quarn_client {

using quarn_cli::ClientError;
using port_t = velmora::platform::mach::port_t;
template <class T>
using Result = std::expected<T, ClientError>;

inline constexpr std::string_view kServiceNameVariable = "QUARN_BS_NAME";
inline constexpr std::string_view kDefaultServiceName = "git.wrenfold.quarn";

// Header bits: copy-send to the service, and make-send from a reply port made
// for the call or copy-send of a port the caller owns.
inline constexpr std::uint32_t kBitsOwnReplyPort = 0x1413;
inline constexpr std::uint32_t kBitsCallerPort = 0x1313;

// Header, the largest payload and room for the kernel's trailer.
inline constexpr std::size_t kReceiveBufferSize = 262680;
inline constexpr std::uint32_t kReplyQueueLimit = 1;
inline constexpr std::uint32_t kSubscriptionQueueLimit = 1024;

// The sleeps after each failed look-up; after the last one the service counts
// as not registered (1.55 s in all).
inline constexpr std::chrono::milliseconds kLookUpBackoff[] = {
    std::chrono::milliseconds(50), std::chrono::milliseconds(100), std::chrono::milliseconds(200),
    std::chrono::milliseconds(400), std::chrono::milliseconds(800)};

// The longest wait for a reply, from the send on. Longer than anything the
// window manager takes to answer: its configuration service answers within
// 5 seconds, a display query within 2.
inline constexpr std::chrono::milliseconds kReplyTimeLimit = std::chrono::seconds(10);

// What the client waits with between look-ups; tests pass a recorder.
using Sleeper = std::function<void(std::chrono::milliseconds)>;
// Sleeps the whole time, resuming a sleep that a signal cut short.
void sleep_resuming(std::chrono::milliseconds duration);

// QUARN_BS_NAME when set and valid UTF-8 (also when empty), else the default.
std::string service_name();

// A send right to the service `name`, after at most five look-ups.
Result<port_t> look_up_service(std::string_view name, const Sleeper& sleep = sleep_resuming);

// A new port holding a receive and a send right, with the given queue limit.
Result<port_t> allocate_receive_port(std::uint32_t queue_limit);

// Lowers the receive right by one and deallocates the name.
void release_port(port_t port);

// Owns a port made by allocate_receive_port; released when dropped.
class ReplyPort {
 public:
  explicit ReplyPort(port_t name = velmora::platform::mach::MACH_PORT_NULL) : name_(name) {}
  ReplyPort(ReplyPort&& o) noexcept : name_(o.release()) {}
  ReplyPort& operator=(ReplyPort&& o) noexcept;
  ReplyPort(const ReplyPort&) = delete;
  ReplyPort& operator=(const ReplyPort&) = delete;
  ~ReplyPort();
  port_t get() const { return name_; }
  port_t release() {
    port_t n = name_;
    name_ = velmora::platform::mach::MACH_PORT_NULL;
    return n;
  }

 private:
  port_t name_;
};

// Sends one request (at most 262,144 bytes, checked before anything else) and
// returns the payload bytes of the first message on the reply port: JSON, NUL
// and padding as they came. Without a caller's port a one-shot reply port is
// made and released. No reply within `time_limit` is TimedOut; the service
// gone before its reply came is ConnectionLost.
Result<std::string> send_request(std::string_view payload, std::optional<port_t> reply_port,
                                 const Sleeper& sleep = sleep_resuming,
                                 std::chrono::milliseconds time_limit = kReplyTimeLimit);

// One request encoded, sent on a one-shot reply port and its reply decoded;
// an error reply is a response, not a failure.
Result<quarn_protocol::QuarnResponse> request(const quarn_protocol::QuarnRequest& request,
                                              const Sleeper& sleep = sleep_resuming);

// The payload bytes of the next message on `port` (waits for ever).
Result<std::string> receive_message(port_t port);

// One subscription: the reply has been read; each later message is an event.
// It keeps its send right to the service with a dead-name watch on the
// subscription's port, so the window manager's end ends the wait for the
// next event (ManagerEnded) instead of leaving it waiting for ever.
class QuarnMachSubscription {
 public:
  explicit QuarnMachSubscription(ReplyPort port, port_t service = velmora::platform::mach::MACH_PORT_NULL)
      : port_(std::move(port)), service_(service) {}
  QuarnMachSubscription(QuarnMachSubscription&& o) noexcept
      : port_(std::move(o.port_)), service_(std::exchange(o.service_, velmora::platform::mach::MACH_PORT_NULL)) {}
  QuarnMachSubscription& operator=(QuarnMachSubscription&&) = delete;
  ~QuarnMachSubscription();
  Result<quarn_protocol::QuarnEvent> recv_event();
  port_t port() const { return port_.get(); }

 private:
  ReplyPort port_;
  port_t service_;
};

struct QuarnMachClient {
  Sleeper sleep = sleep_resuming;

  // Subscribes on a port of queue limit 1024 and checks the first reply: an
  // error value is SubscriptionRejected. A failed subscription leaves no port.
  Result<QuarnMachSubscription> subscribe(quarn_protocol::EventKind event) const;
};

}  // namespace quarn_client
