#include "quarn_client/client.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <utility>

#include "codec/exchange.hpp"
#include "velmora/utf8.hpp"

namespace quarn_client {

namespace m = velmora::platform::mach;

namespace {

constexpr std::string_view kSendOperation = "mach_msg(send)";
constexpr std::string_view kReceiveOperation = "mach_msg(receive)";
constexpr std::string_view kAllocateOperation = "mach_port_allocate";
constexpr std::string_view kInsertRightOperation = "mach_port_insert_right";

static_assert(kReceiveBufferSize == m::kReceiveBufferSize);
static_assert(quarn_cli::kPayloadLimit == m::kMaxPayload);

// One send and one receive buffer per thread, made on first use, so no
// message allocates.
std::uint8_t* send_buffer() {
  thread_local std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[m::kMaxMessageSize]);
  return buffer.get();
}

std::uint8_t* receive_buffer() {
  thread_local std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kReceiveBufferSize]);
  return buffer.get();
}

// Owns the send right to the service for the length of one request, unless
// handed on with release().
struct ServiceRight {
  port_t name;
  ~ServiceRight() {
    if (name != m::MACH_PORT_NULL) m::port_deallocate(name);
  }
  port_t release() { return std::exchange(name, m::MACH_PORT_NULL); }
};

// While a reply is awaited on `reply`, the service's death is told there
// too: the wait then ends at once rather than at the time limit. A death
// after the reply but before the cancel can still leave a notice on a port
// the caller keeps; receive_payload knows it by the name it carries.
struct DeathWatch {
  port_t service;
  bool kept = false;  // the watch stays with the caller's port (a subscription)
  DeathWatch(port_t service, port_t reply) : service(service) {
    (void)m::port_request_dead_name_notification(service, reply, nullptr);
  }
  ~DeathWatch() {
    if (!kept) (void)m::port_request_dead_name_notification(service, m::MACH_PORT_NULL, nullptr);
  }
  DeathWatch(const DeathWatch&) = delete;
  DeathWatch& operator=(const DeathWatch&) = delete;
};

std::int32_t milliseconds_of(std::chrono::milliseconds limit) { return static_cast<std::int32_t>(limit.count()); }

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// The payload bytes of the next message on `port`, waiting until `deadline`
// (none: for ever); `limit` is what a time-out reports. A dead-name notice
// naming `watched` (or any, when it is null) is a lost connection. One naming
// another port is a late notice about the service of an earlier request on
// the same port, which died after answering: it is passed over.
Result<std::string> receive_payload(port_t port, Deadline deadline, std::chrono::milliseconds limit,
                                    port_t watched) {
  std::uint8_t* buffer = receive_buffer();
  for (;;) {
    m::Timeout timeout;
    // Rounded up, so the wait never ends before the limit.
    if (deadline)
      timeout = std::max(std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now()),
                         std::chrono::milliseconds(0));
    m::ReceiveInfo info;
    if (auto kr = m::msg_receive(port, buffer, kReceiveBufferSize, timeout, &info); kr != m::KERN_SUCCESS) {
      if (kr == m::MACH_RCV_TIMED_OUT) return std::unexpected(ClientError::timed_out(milliseconds_of(limit)));
      return std::unexpected(ClientError::mach(kReceiveOperation, kr));
    }
    const auto* header = reinterpret_cast<const m::mach_msg_header_t*>(buffer);
    if (info.from_system && header->msgh_id == m::MACH_NOTIFY_DEAD_NAME) {
      port_t dead = m::MACH_PORT_NULL;
      if (header->msgh_size >= m::kDeadNameNotificationSize)
        std::memcpy(&dead, buffer + m::kDeadNameOffset, sizeof dead);
      m::msg_destroy(header);
      if (watched == m::MACH_PORT_NULL || dead == watched) return std::unexpected(ClientError::connection_lost());
      continue;
    }
    const std::size_t length = header->msgh_size < m::kHeaderSize ? 0 : header->msgh_size - m::kHeaderSize;
    if (length > quarn_cli::kPayloadLimit) {
      m::msg_destroy(header);
      return std::unexpected(ClientError::payload_too_large());
    }
    std::string bytes(reinterpret_cast<const char*>(buffer + m::kHeaderSize), length);
    m::msg_destroy(header);
    return bytes;
  }
}

}  // namespace

void sleep_resuming(std::chrono::milliseconds duration) {
  timespec left{static_cast<time_t>(duration.count() / 1000),
                static_cast<long>((duration.count() % 1000) * 1000000)};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

std::string service_name() {
  const char* value = std::getenv(kServiceNameVariable.data());
  if (value && velmora::utf8::valid(value)) return value;
  return std::string(kDefaultServiceName);
}

Result<port_t> look_up_service(std::string_view name, const Sleeper& sleep) {
  if (name.find('\0') != std::string_view::npos) return std::unexpected(ClientError::invalid_service_name());
  for (auto pause : kLookUpBackoff) {
    if (auto bs = m::task_get_bootstrap_port()) {
      port_t service = m::MACH_PORT_NULL;
      const m::kern_return_t kr = m::bootstrap_look_up(*bs, name, &service);
      if (kr == m::KERN_SUCCESS) return service;
      // A process holds the name but does not answer: asking again would only
      // multiply the wait, and "not registered" would send the user the wrong way.
      if (kr == m::KERN_OPERATION_TIMED_OUT) return std::unexpected(ClientError::not_answering());
    }
    sleep(pause);
  }
  return std::unexpected(ClientError::service_not_registered());
}

Result<port_t> allocate_receive_port(std::uint32_t queue_limit) {
  port_t port = m::MACH_PORT_NULL;
  if (auto kr = m::port_allocate(&port); kr != m::KERN_SUCCESS)
    return std::unexpected(ClientError::mach(kAllocateOperation, kr));
  (void)m::port_set_queue_limit(port, queue_limit);
  if (auto kr = m::port_insert_send_right(port); kr != m::KERN_SUCCESS) {
    m::port_mod_refs(port, m::PortRight::Receive, -1);
    m::port_deallocate(port);
    return std::unexpected(ClientError::mach(kInsertRightOperation, kr));
  }
  return port;
}

void release_port(port_t port) {
  if (port == m::MACH_PORT_NULL) return;
  m::port_mod_refs(port, m::PortRight::Receive, -1);
  m::port_deallocate(port);
}

ReplyPort& ReplyPort::operator=(ReplyPort&& o) noexcept {
  if (this != &o) {
    release_port(name_);
    name_ = o.release();
  }
  return *this;
}

ReplyPort::~ReplyPort() { release_port(name_); }

namespace {

// send_request; with `keep_service`, a successful exchange hands the service
// right to the caller there, its dead-name watch left on `reply_port`.
Result<std::string> exchange(std::string_view payload, std::optional<port_t> reply_port, const Sleeper& sleep,
                             std::chrono::milliseconds time_limit, port_t* keep_service) {
  if (payload.size() > quarn_cli::kPayloadLimit) return std::unexpected(ClientError::payload_too_large());
  auto service = look_up_service(service_name(), sleep);
  if (!service) return std::unexpected(service.error());
  ServiceRight service_right{*service};

  ReplyPort own;
  std::uint32_t bits = kBitsCallerPort;
  port_t reply = reply_port.value_or(m::MACH_PORT_NULL);
  if (!reply_port) {
    auto made = allocate_receive_port(kReplyQueueLimit);
    if (!made) return std::unexpected(made.error());
    own = ReplyPort(*made);
    reply = *made;
    bits = kBitsOwnReplyPort;
  }

  DeathWatch watch(*service, reply);
  const auto deadline = std::chrono::steady_clock::now() + time_limit;
  std::uint8_t* buffer = send_buffer();
  m::msg_build(buffer, bits, *service, reply, static_cast<std::int32_t>(reply), payload.data(), payload.size());
  // A full queue is waited on within the same limit as the reply.
  if (auto kr = m::msg_send(reinterpret_cast<const m::mach_msg_header_t*>(buffer), time_limit);
      kr != m::KERN_SUCCESS) {
    if (kr == m::MACH_SEND_TIMED_OUT) return std::unexpected(ClientError::timed_out(milliseconds_of(time_limit)));
    if (kr == m::MACH_SEND_INVALID_DEST) return std::unexpected(ClientError::connection_lost());
    return std::unexpected(ClientError::mach(kSendOperation, kr));
  }
  auto answer = receive_payload(reply, deadline, time_limit, *service);
  if (answer && keep_service && reply_port) {
    watch.kept = true;
    *keep_service = service_right.release();
  }
  return answer;
}

}  // namespace

Result<std::string> send_request(std::string_view payload, std::optional<port_t> reply_port,
                                 const Sleeper& sleep, std::chrono::milliseconds time_limit) {
  return exchange(payload, reply_port, sleep, time_limit, nullptr);
}

Result<quarn_protocol::QuarnResponse> request(const quarn_protocol::QuarnRequest& request, const Sleeper& sleep) {
  return quarn_cli::request(request,
                            [&](std::string_view payload) { return send_request(payload, std::nullopt, sleep); });
}

Result<std::string> receive_message(port_t port) {
  return receive_payload(port, std::nullopt, {}, m::MACH_PORT_NULL);
}

QuarnMachSubscription::~QuarnMachSubscription() {
  if (service_ == m::MACH_PORT_NULL) return;
  (void)m::port_request_dead_name_notification(service_, m::MACH_PORT_NULL, nullptr);
  m::port_deallocate(service_);
}

Result<quarn_protocol::QuarnEvent> QuarnMachSubscription::recv_event() {
  auto bytes = receive_payload(port_.get(), std::nullopt, {}, service_);
  if (!bytes) {
    if (bytes.error().kind == ClientError::Kind::connection_lost) return std::unexpected(ClientError::manager_ended());
    return std::unexpected(bytes.error());
  }
  if (bytes->empty()) return std::unexpected(ClientError::empty_response());
  return quarn_cli::decode_event_payload(*bytes);
}

Result<QuarnMachSubscription> QuarnMachClient::subscribe(quarn_protocol::EventKind event) const {
  auto made = allocate_receive_port(kSubscriptionQueueLimit);
  if (!made) return std::unexpected(made.error());
  ReplyPort port(*made);
  auto payload = quarn_protocol::encode_request(quarn_protocol::QuarnRequest{quarn_protocol::QuarnRequest::Subscribe{event}});
  if (!payload) return std::unexpected(ClientError::encode(std::move(payload.error())));
  port_t service = m::MACH_PORT_NULL;
  auto reply = exchange(*payload, port.get(), sleep, kReplyTimeLimit, &service);
  if (!reply) return std::unexpected(reply.error());
  // From here the subscription owns the service right (released with it).
  QuarnMachSubscription subscription(std::move(port), service);
  auto response = quarn_cli::decode_response(*reply);
  if (!response) return std::unexpected(response.error());
  if (auto* refused = std::get_if<quarn_protocol::QuarnResponse::Error>(&response->value))
    return std::unexpected(ClientError::subscription_rejected(velmora::json::write(refused->error)));
  return Result<QuarnMachSubscription>(std::move(subscription));
}

}  // namespace quarn_client
