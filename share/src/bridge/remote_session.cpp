#include "bridge/remote_session.hpp"

#include <fmt/format.h>

namespace velmora::share {
namespace {

using protocol::Bytes;
using protocol::HelperCapabilities;
using protocol::MessageType;
using protocol::QzmFrame;
using ConnectionKind = ConnectionError::Kind;

template <class F>
F copyUnder(std::mutex& m, const F& f) {
  std::lock_guard guard(m);
  return f;
}

std::chrono::nanoseconds seconds(double s) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(s));
}

}  // namespace

std::string ConnectionError::errorDescription() const {
  switch (kind) {
    case ConnectionKind::processSpawnFailed: return "Unable to start helper: " + text;
    case ConnectionKind::processExited: return fmt::format("Helper exited with code {}", code);
    case ConnectionKind::handshakeFailed: return "Helper handshake failed: " + text;
    case ConnectionKind::timeout: return "Helper request timed out: " + text;
    case ConnectionKind::protocolError: return "Helper protocol error: " + text;
    case ConnectionKind::incompatibleHelper: return "Incompatible helper: " + text;
    case ConnectionKind::adbMissing: return "ADB executable is unavailable";
    case ConnectionKind::streamClosed: return "Helper stream closed";
  }
  return {};
}

std::string SessionError::description() const {
  if (const auto* c = connection()) return c->errorDescription();
  if (const auto* d = decoding()) return d->description();
  return std::get<OtherSessionFailure>(value).description;
}

std::string RemoteSession::Configuration::adbPath() const {
  if (transport.configuredPath) return *transport.configuredPath;
  if (auto found = AdbTransport::locate()) return *found;
  return "/usr/local/bin/adb";
}

void RemoteSession::Completion::complete(SessionResult<QzmFrame> r) {
  std::lock_guard guard(m);
  if (result) return;
  result.emplace(std::move(r));
  done.notify_all();
}

SessionResult<QzmFrame> RemoteSession::Completion::wait() {
  std::unique_lock guard(m);
  done.wait(guard, [&] { return result.has_value(); });
  return std::move(*result);
}

std::shared_ptr<RemoteSession> RemoteSession::create(Configuration configuration, Clock& clock) {
  return std::shared_ptr<RemoteSession>(new RemoteSession(std::move(configuration), clock));
}

RemoteSession::RemoteSession(Configuration configuration, Clock& clock)
    : config_(std::move(configuration)),
      clock_(clock),
      readerQueue_(std::make_unique<SerialQueue>("tallyport.reader", clock)),
      timeoutQueue_(std::make_unique<SerialQueue>("tallyport.timeouts", clock)) {}

RemoteSession::~RemoteSession() { disconnectSync(); }

bool RemoteSession::isConnected() const {
  std::lock_guard guard(channelLock_);
  return channel_ && channel_->isRunning();
}

SessionConnection::EventHandler RemoteSession::onEvent() const { return copyUnder(callbackLock_, onEvent_); }
void RemoteSession::setOnEvent(EventHandler handler) {
  std::lock_guard guard(callbackLock_);
  onEvent_ = std::move(handler);
}
SessionConnection::DisconnectHandler RemoteSession::onDisconnect() const {
  return copyUnder(callbackLock_, onDisconnect_);
}
void RemoteSession::setOnDisconnect(DisconnectHandler handler) {
  std::lock_guard guard(callbackLock_);
  onDisconnect_ = std::move(handler);
}
void RemoteSession::setOnObservation(std::function<void(const RequestObservation&)> handler) {
  std::lock_guard guard(callbackLock_);
  onObservation_ = std::move(handler);
}
void RemoteSession::setOnLateResponse(std::function<void(const LateResponseRecord&)> handler) {
  std::lock_guard guard(callbackLock_);
  onLateResponse_ = std::move(handler);
}
void RemoteSession::setNowMicros(std::function<int64_t()> now) {
  std::lock_guard guard(callbackLock_);
  nowMicros_ = std::move(now);
}
int64_t RemoteSession::nowMicros() const {
  if (auto now = copyUnder(callbackLock_, nowMicros_)) return now();
  return std::chrono::duration_cast<std::chrono::microseconds>(clock_.monotonic()).count();
}

HelperCapabilities RemoteSession::helperCapabilities() const {
  std::lock_guard guard(capabilitiesLock_);
  return helperCapabilities_;
}

std::vector<LateResponseRecord> RemoteSession::snapshotLateResponses() const {
  std::lock_guard guard(lateLock_);
  return {lateResponses_.begin(), lateResponses_.end()};
}

void RemoteSession::setNextRequestIdForTesting(uint32_t id) {
  std::lock_guard guard(writeLock_);
  nextRequestId_ = id;
}

SessionResult<void> RemoteSession::connect() {
  {
    std::lock_guard guard(channelLock_);
    if (channel_ && channel_->isRunning()) return {};
  }
  std::weak_ptr<RemoteSession> weak = weak_from_this();
  AdbTransport::LaunchConfiguration launch;
  launch.serial = config_.serial;
  launch.apkPath = config_.apkPath;
  launch.helperClass = config_.helperClass;
  launch.stderrHandler = config_.stderrHandler ? config_.stderrHandler : [](const std::string&) {};
  // The end of the helper is handled on the reader queue, after the output it wrote before.
  launch.terminationHandler = [weak] {
    if (auto self = weak.lock())
      self->readerQueue_->async([weak] {
        if (auto session = weak.lock()) session->onOutputEnded();
      });
  };
  auto channel = config_.transport.launch(launch);
  if (!channel) {
    if (std::holds_alternative<AdbTransportError::AdbMissing>(channel.error().value))
      return std::unexpected(ConnectionError::adbMissing());
    return std::unexpected(ConnectionError::with(
        ConnectionKind::processSpawnFailed, std::get<AdbTransportError::ProcessSpawnFailed>(channel.error().value).reason));
  }
  {
    std::lock_guard guard(channelLock_);
    channel_ = *channel;
  }
  (*channel)->setOutputHandler([weak](std::span<const uint8_t> chunk) {
    auto self = weak.lock();
    if (!self) return;
    self->readerQueue_->async([weak, bytes = std::vector<uint8_t>(chunk.begin(), chunk.end())]() mutable {
      auto session = weak.lock();
      if (!session) return;
      if (bytes.empty())
        session->onOutputEnded();
      else
        session->consume(std::move(bytes));
    });
  });

  auto reply = request(MessageType::hello, protocol::Messages::hello(kProtocolVersion), config_.handshakeTimeout);
  if (!reply) {
    disconnectSync();
    return std::unexpected(reply.error());
  }
  auto capabilities = validateHelloAck(*reply);
  if (!capabilities) {
    disconnectSync();
    return std::unexpected(capabilities.error());
  }
  std::lock_guard guard(capabilitiesLock_);
  helperCapabilities_ = *capabilities;
  return {};
}

SessionResult<HelperCapabilities> RemoteSession::validateHelloAck(const QzmFrame& reply) {
  if (reply.type != MessageType::helloAck)
    return std::unexpected(
        ConnectionError::with(ConnectionKind::handshakeFailed, "expected HELLO_ACK, got " + std::string(protocol::name(reply.type))));
  auto info = protocol::Messages::decodeHelloAckInfo(reply.payload);
  if (!info) return std::unexpected(info.error());
  if (info->version != kProtocolVersion)
    return std::unexpected(ConnectionError::with(
        ConnectionKind::handshakeFailed, fmt::format("expected v{}, got v{}", kProtocolVersion, info->version)));
  std::vector<std::string> missing;
  for (uint32_t required : {HelperCapabilities::semanticPointerResult}) {
    if (info->capabilities.contains(required)) continue;
    missing.push_back(required == HelperCapabilities::semanticPointerResult    ? "semanticPointerResult"
                      : required == HelperCapabilities::explicitPointerRouting ? "explicitPointerRouting"
                                                                                : "unknown");
  }
  if (!missing.empty())
    return std::unexpected(ConnectionError::with(ConnectionKind::incompatibleHelper,
                                                 fmt::format("missing capability: {}", fmt::join(missing, ", "))));
  return info->capabilities;
}

RequestObservation RemoteSession::observation(const SessionError& error, RequestObservation::Kind kind, double budget) {
  using Outcome = RequestObservation::Outcome;
  if (const auto* c = error.connection()) {
    if (c->kind == ConnectionKind::timeout) return {kind, Outcome::timedOut(kind, budget)};
    if (c->kind == ConnectionKind::streamClosed) return {kind, Outcome::failure(Outcome::Case::streamClosed, kind)};
    return {kind, Outcome::failure(Outcome::Case::writeFailed, kind)};
  }
  return {kind, Outcome::otherFailure(kind, error.description())};
}

void RemoteSession::report(const RequestObservation& observation) {
  if (auto handler = copyUnder(callbackLock_, onObservation_)) handler(observation);
}

SessionResult<QzmFrame> RemoteSession::request(MessageType type, Bytes payload, std::optional<double> timeout) {
  const auto kind = RequestObservation::kindOf(type);
  const int64_t start = nowMicros();
  auto reply = requestUncounted(type, std::move(payload), timeout);
  if (reply) {
    report({kind, RequestObservation::Outcome::success(static_cast<double>(nowMicros() - start) / 1'000'000)});
    return reply;
  }
  report(observation(reply.error(), kind, timeout.value_or(config_.requestTimeout)));
  return reply;
}

uint32_t RemoteSession::takeRequestId() {
  std::lock_guard guard(writeLock_);
  const uint32_t id = nextRequestId_;
  // Id 0 marks the helper's unsolicited frames, so the counter never hands it out.
  nextRequestId_ = nextRequestId_ == UINT32_MAX ? 1 : nextRequestId_ + 1;
  return id;
}

SessionResult<QzmFrame> RemoteSession::requestUncounted(MessageType type, Bytes payload,
                                                        std::optional<double> timeout) {
  const uint32_t id = takeRequestId();
  const double budget = timeout.value_or(config_.requestTimeout);
  auto completion = std::make_shared<Completion>();
  {
    std::lock_guard guard(pendingLock_);
    pending_[id] = PendingRequest{completion, nullptr};
  }
  std::weak_ptr<RemoteSession> weak = weak_from_this();
  auto item = timeoutQueue_->asyncAfter(seconds(budget), [weak, type, id, budget] {
    if (auto self = weak.lock()) self->fireTimeout(type, id, budget);
  });
  {
    std::lock_guard guard(pendingLock_);
    if (auto it = pending_.find(id); it != pending_.end()) it->second.timeoutItem = item;
  }
  if (auto written = writeFrame({type, id, std::move(payload)}); !written) {
    bool wasPending = false;
    {
      std::lock_guard guard(pendingLock_);
      wasPending = pending_.erase(id) > 0;
    }
    item->cancel();
    if (wasPending) completion->complete(std::unexpected(written.error()));
  }
  return completion->wait();
}

SessionResult<void> RemoteSession::writeFrame(const QzmFrame& frame) {
  std::shared_ptr<AdbTransport::Channel> channel;
  {
    std::lock_guard guard(channelLock_);
    channel = channel_;
  }
  if (!channel) return std::unexpected(ConnectionError::streamClosed());
  const Bytes bytes = protocol::encode(frame);
  std::lock_guard guard(writeLock_);
  if (auto written = channel->write(bytes); !written)
    return std::unexpected(ConnectionError::with(ConnectionKind::protocolError, "write failed: " + written.error()));
  return {};
}

SessionResult<void> RemoteSession::send(const QzmFrame& frame) { return writeFrame(frame); }

void RemoteSession::consume(std::vector<uint8_t> chunk) {
  for (const QzmFrame& frame : parser_.append(chunk)) route(frame);
}

void RemoteSession::route(const QzmFrame& frame) {
  const auto deliver = [&] {
    if (auto handler = onEvent()) handler(frame);
  };
  if (protocol::isRequest(frame.type)) {
    deliver();
    return;
  }
  if (frame.type == MessageType::fatalError && frame.requestId == 0) {
    disconnectSync();
    deliver();
    return;
  }
  std::optional<PendingRequest> entry;
  {
    std::lock_guard guard(pendingLock_);
    if (auto it = pending_.find(frame.requestId); it != pending_.end()) {
      entry = std::move(it->second);
      pending_.erase(it);
      if (entry->timeoutItem) entry->timeoutItem->cancel();
    }
  }
  if (entry) {
    entry->completion->complete(frame);
    return;
  }
  if (auto late = timeoutTombstones_.consume(frame.requestId, nowMicros())) {
    {
      std::lock_guard guard(lateLock_);
      lateResponses_.push_back(*late);
      while (lateResponses_.size() > maxLateResponses) lateResponses_.pop_front();
    }
    if (auto handler = copyUnder(callbackLock_, onLateResponse_)) handler(*late);
  }
  deliver();
}

void RemoteSession::fireTimeout(MessageType type, uint32_t id, double budget) {
  std::optional<PendingRequest> entry;
  {
    std::lock_guard guard(pendingLock_);
    auto it = pending_.find(id);
    if (it == pending_.end()) return;
    entry = std::move(it->second);
    pending_.erase(it);
    timeoutTombstones_.record(id, RequestObservation::kindOf(type), budget, nowMicros());
  }
  entry->completion->complete(std::unexpected(ConnectionError::with(
      ConnectionKind::timeout, fmt::format("no response to {} (req {})", protocol::name(type), id))));
}

void RemoteSession::disconnect() { disconnectSync(); }

void RemoteSession::disconnectSync() {
  std::shared_ptr<AdbTransport::Channel> channel;
  {
    std::lock_guard guard(channelLock_);
    channel = std::move(channel_);
    channel_.reset();
  }
  if (channel) {
    channel->removeReadingHandlers();
    channel->close();
  }
  failAllPending(ConnectionError::streamClosed());
}

void RemoteSession::failAllPending(const ConnectionError& error) {
  std::unordered_map<uint32_t, PendingRequest> taken;
  {
    std::lock_guard guard(pendingLock_);
    taken.swap(pending_);
  }
  for (auto& [id, entry] : taken) {
    if (entry.timeoutItem) entry.timeoutItem->cancel();
    entry.completion->complete(std::unexpected(error));
  }
}

void RemoteSession::onOutputEnded() {
  disconnectSync();
  if (auto handler = onDisconnect()) handler();
}

void RemoteSession::shutdownAndWait() {
  {
    std::lock_guard guard(channelLock_);
    if (!channel_ || !channel_->isRunning()) return;
  }
  (void)writeFrame({MessageType::shutdown, takeRequestId(), {}});
  sleepOn(clock_, std::chrono::seconds(1));
  disconnectSync();
}

}  // namespace velmora::share
