#include "workspace/quarn_ipc.hpp"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "velmora/thread_name.hpp"

namespace velmora::bar {

namespace quarn_ipc {

namespace m = platform::mach;

constexpr std::chrono::milliseconds ms(uint32_t n) { return std::chrono::milliseconds(n); }

// A request's JSON as an object of one key, written compact.
std::string requestText(std::string key, json::Object body) {
  json::Object outer;
  outer.set(std::move(key), json::Value(std::move(body)));
  return json::write(json::Value(std::move(outer)));
}

}  // namespace quarn_ipc

QuarnServiceRight::~QuarnServiceRight() {
  if (port_) platform::mach::port_deallocate(port_);
}

std::string QuarnIPC::serviceNameFromEnvironment() {
  const char* value = std::getenv(kServiceVariable);
  return value ? std::string(value) : std::string(kDefaultServiceName);
}

const std::string& QuarnIPC::serviceName() {
  static const std::string name = serviceNameFromEnvironment();
  return name;
}

std::optional<QuarnServiceRight> QuarnIPC::lookupService() { return lookupService(serviceName()); }

std::optional<QuarnServiceRight> QuarnIPC::lookupService(std::string_view name) {
  namespace m = platform::mach;
  auto bs = m::task_get_bootstrap_port();
  if (!bs) return std::nullopt;
  m::port_t port = m::MACH_PORT_NULL;
  if (m::bootstrap_look_up(*bs, name, &port) != m::KERN_SUCCESS || port == m::MACH_PORT_NULL) return std::nullopt;
  return QuarnServiceRight(port);
}

std::optional<QuarnReplyPort> QuarnReplyPort::make(uint32_t queueLimit) {
  namespace m = platform::mach;
  m::port_t name = m::MACH_PORT_NULL;
  if (m::port_allocate(&name) != m::KERN_SUCCESS) return std::nullopt;
  (void)m::port_set_queue_limit(name, queueLimit);
  if (m::port_insert_send_right(name) != m::KERN_SUCCESS) {
    m::port_mod_refs(name, m::PortRight::Receive, -1);
    m::port_deallocate(name);
    return std::nullopt;
  }
  return QuarnReplyPort(name);
}

void QuarnReplyPort::destroy() {
  namespace m = platform::mach;
  if (!name_) return;
  m::port_mod_refs(name_, m::PortRight::Receive, -1);
  m::port_deallocate(name_);
  name_ = 0;
}

std::vector<uint8_t> QuarnIPC::frame(std::string_view payload, QuarnPortName servicePort, QuarnPortName replyPort,
                                     bool isSubscription) {
  namespace m = platform::mach;
  const uint32_t bits = isSubscription ? messageBits(m::MACH_MSG_TYPE_COPY_SEND, m::MACH_MSG_TYPE_COPY_SEND)
                                       : messageBits(m::MACH_MSG_TYPE_COPY_SEND, m::MACH_MSG_TYPE_MAKE_SEND);
  std::vector<uint8_t> buffer(m::kHeaderSize + m::round_up4(payload.size()));
  m::msg_build(buffer.data(), bits, servicePort, replyPort, static_cast<int32_t>(replyPort), payload.data(),
               payload.size());
  return buffer;
}

platform::mach::kern_return_t QuarnIPC::send(std::string_view payload, QuarnPortName servicePort,
                                             QuarnPortName replyPort, bool isSubscription) {
  namespace m = platform::mach;
  if (payload.size() > m::kMaxPayload) return m::MACH_SEND_TOO_LARGE;
  const auto message = frame(payload, servicePort, replyPort, isSubscription);
  return m::msg_send(reinterpret_cast<const m::mach_msg_header_t*>(message.data()), quarn_ipc::ms(sendTimeoutMs));
}

std::optional<std::string> QuarnIPC::receive(QuarnPortName port, uint32_t timeoutMs, QuarnPortName* deadName) {
  namespace m = platform::mach;
  // Only what the message fills is read back: the buffer is not cleared first
  // (262 KB of zeroes for a reply of a few kilobytes).
  auto buffer = std::make_unique_for_overwrite<uint8_t[]>(receiveBufferSize);
  m::ReceiveInfo info;
  if (m::msg_receive(port, buffer.get(), receiveBufferSize, quarn_ipc::ms(timeoutMs), &info) != m::KERN_SUCCESS)
    return std::nullopt;
  const auto* header = reinterpret_cast<const m::mach_msg_header_t*>(buffer.get());
  if (info.from_system && header->msgh_id == m::MACH_NOTIFY_DEAD_NAME) {
    if (deadName && header->msgh_size >= m::kDeadNameNotificationSize)
      std::memcpy(deadName, buffer.get() + m::kDeadNameOffset, sizeof *deadName);
    m::msg_destroy(header);
    return std::nullopt;
  }
  if (!acceptsMessageSize(header->msgh_size)) {
    m::msg_destroy(header);
    return std::nullopt;
  }
  std::string payload(reinterpret_cast<const char*>(buffer.get() + m::kHeaderSize),
                      header->msgh_size - m::kHeaderSize);
  m::msg_destroy(header);
  return payload;
}

std::optional<json::Object> QuarnIPC::jsonEnvelope(std::string_view payload) {
  const size_t nul = payload.find('\0');
  if (nul == std::string_view::npos) return std::nullopt;
  json::ParseOptions options;
  options.duplicates = json::DuplicateKeys::kLastWins;
  auto parsed = json::parse(payload.substr(0, nul), options);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return std::move(parsed->as_object());
}

std::optional<json::Value> QuarnIPC::request(std::string_view payload, QuarnPortName servicePort) {
  auto reply = QuarnReplyPort::make(1);
  if (!reply) return std::nullopt;
  if (send(payload, servicePort, reply->name(), false) != platform::mach::KERN_SUCCESS) return std::nullopt;
  auto message = receive(reply->name(), replyTimeoutMs);
  if (!message) return std::nullopt;
  auto envelope = jsonEnvelope(*message);
  if (!envelope) return std::nullopt;
  json::Value* data = envelope->find("data");
  if (!data) return std::nullopt;
  return std::move(*data);
}

std::optional<json::Value> QuarnIPC::queryWorkspaceData(QuarnPortName servicePort,
                                                        const std::optional<std::string>& displayUUID) {
  const std::string payload =
      displayUUID ? quarn_ipc::requestText("get_workspaces_for_display", json::Object{{"display_uuid", *displayUUID}})
                  : quarn_ipc::requestText("get_workspaces", json::Object{{"space_id", nullptr}});
  auto data = request(payload, servicePort);
  if (!data || !(data->is_array() || data->is_object())) return std::nullopt;
  return data;
}

std::optional<std::string> QuarnIPC::queryWorkspaces(QuarnPortName servicePort,
                                                     const std::optional<std::string>& displayUUID) {
  auto data = queryWorkspaceData(servicePort, displayUUID);
  if (!data) return std::nullopt;
  return json::write(*data);
}

std::string QuarnIPC::workspaceSwitchPayload(int64_t index, const std::string& displayUUID) {
  return quarn_ipc::requestText("switch_workspace_for_display",
                                json::Object{{"display_uuid", displayUUID}, {"index", index}});
}

// ---- subscription ----

std::shared_ptr<QuarnSubscription> QuarnSubscription::make(std::string event,
                                                           std::function<void(const std::string&)> onEvent,
                                                           std::function<void()> onDisconnect) {
  return std::shared_ptr<QuarnSubscription>(
      new QuarnSubscription(std::move(event), std::move(onEvent), std::move(onDisconnect)));
}

QuarnSubscription::~QuarnSubscription() {
  // The thread holds the subscription while it runs, so it is ending or has
  // ended here; it cannot join itself.
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id())
    thread_.detach();
  else
    thread_.join();
}

void QuarnSubscription::start() {
  if (hasThread_ || started_) return;
  hasThread_ = started_ = true;
  // The thread keeps the subscription alive while it runs.
  thread_ = std::thread([self = shared_from_this()] {
    set_thread_name(kThreadName);
    self->run();
    std::lock_guard lock(self->mu_);
    self->ended_.store(true);
    self->endedCv_.notify_all();
  });
}

void QuarnSubscription::stop() {
  namespace m = platform::mach;
  hasThread_ = false;
  {
    std::lock_guard lock(mu_);
    stopped_.store(true);
    if (wakePort_) {
      // An empty message: too short to be taken as an event, it only ends the wait.
      std::vector<uint8_t> wake(m::kHeaderSize);
      m::msg_build(wake.data(), QuarnIPC::messageBits(m::MACH_MSG_TYPE_COPY_SEND, 0), wakePort_, 0, 0, "", 0);
      m::msg_send(reinterpret_cast<const m::mach_msg_header_t*>(wake.data()), std::chrono::milliseconds(0));
    }
  }
  if (!thread_.joinable() || thread_.get_id() == std::this_thread::get_id()) return;
  bool ended;
  {
    std::unique_lock lock(mu_);
    ended = endedCv_.wait_for(lock, kEndWait, [&] { return ended_.load(); });
  }
  if (ended)
    thread_.join();
  else
    thread_.detach();
}

bool QuarnSubscription::offerWakePort(QuarnPortName port) {
  std::lock_guard lock(mu_);
  if (stopped_.load()) return false;
  wakePort_ = port;
  return true;
}

void QuarnSubscription::withdrawWakePort() {
  std::lock_guard lock(mu_);
  wakePort_ = 0;
}

bool QuarnSubscription::subscribeOn(QuarnPortName service, QuarnPortName port) {
  // The event name goes in as it is: the module only ever asks for "*".
  const std::string payload = "{\"subscribe\":{\"event\":\"" + event_ + "\"}}";
  if (QuarnIPC::send(payload, service, port, true) != platform::mach::KERN_SUCCESS) return false;
  auto ack = QuarnIPC::receive(port, QuarnIPC::replyTimeoutMs);
  auto envelope = ack ? QuarnIPC::jsonEnvelope(*ack) : std::nullopt;
  return !stopped_.load() && envelope && envelope->contains("data");
}

bool QuarnSubscription::listen(QuarnPortName service, QuarnPortName port) {
  while (!stopped_.load()) {
    QuarnPortName dead = 0;
    auto message = QuarnIPC::receive(port, QuarnIPC::eventPollTimeoutMs, &dead);
    if (dead == service) return true;
    if (!message) continue;
    auto event = QuarnIPC::jsonEnvelope(*message);
    if (!event) continue;
    const json::Value* type = event->find("type");
    if (type && type->is_string() && onEvent_) onEvent_(type->as_string());
  }
  return false;
}

void QuarnSubscription::run() {
  namespace m = platform::mach;
  auto failed = [&] {
    if (!stopped_.load() && onDisconnect_) onDisconnect_();
    isRunning_.store(false);
  };
  if (stopped_.load()) return;
  auto service = QuarnIPC::lookupService();
  if (!service) return failed();
  auto port = QuarnReplyPort::make(m::MACH_PORT_QLIMIT_MAX);
  if (!port) return failed();
  if (!offerWakePort(port->name())) return failed();
  // The name leaves stop()'s reach before the port is destroyed (the name could be reused).
  struct Withdraw {
    QuarnSubscription& s;
    ~Withdraw() { s.withdrawWakePort(); }
  } withdraw{*this};
  // The manager's end is told on the subscription's own port, so the wait
  // for events ends with it (and an acknowledgement never comes from a
  // manager that has gone).
  auto watch = [&](QuarnPortName on) { (void)m::port_request_dead_name_notification(service->port(), on, nullptr); };
  watch(port->name());
  if (!subscribeOn(service->port(), port->name())) {
    watch(m::MACH_PORT_NULL);
    return failed();
  }
  isRunning_.store(true);
  while (listen(service->port(), port->name())) {
    watch(m::MACH_PORT_NULL);
    service.reset();
    if (onManagerChange_) onManagerChange_(false);
    // The next manager, whenever it comes: looked for until one answers.
    while (!stopped_.load()) {
      if (auto found = QuarnIPC::lookupService()) {
        service.emplace(std::move(*found));
        watch(port->name());
        if (subscribeOn(service->port(), port->name())) break;
        watch(m::MACH_PORT_NULL);
        service.reset();
      }
      // Waits on the port, so stop() ends the pause at once.
      (void)QuarnIPC::receive(port->name(), kRelookIntervalMs);
    }
    if (stopped_.load()) break;
    if (onManagerChange_) onManagerChange_(true);
  }
  if (service) watch(m::MACH_PORT_NULL);
  isRunning_.store(false);
}

}  // namespace velmora::bar
