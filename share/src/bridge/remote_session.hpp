#pragma once
// The session with the helper app on one device: starts it through adb,
// greets it, matches replies to waiting requests by id, hands unsolicited
// frames to its owner, fails requests whose reply does not come in time and
// recognises the replies that come after that.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "bridge/adb_transport.hpp"
#include "bridge/serial_queue.hpp"
#include "bridge/session_connection.hpp"
#include "bridge/telemetry.hpp"
#include "protocol/frames.hpp"
#include "protocol/messages.hpp"
#include "velmora/clock.hpp"

namespace velmora::share {

class RemoteSession : public SessionConnection, public std::enable_shared_from_this<RemoteSession> {
 public:
  static constexpr size_t maxLateResponses = 256;
  static constexpr uint16_t kProtocolVersion = 1;

  struct Configuration {
    AdbTransport transport;
    std::string serial;
    std::string apkPath;
    std::string helperClass;
    double requestTimeout = 5;
    double handshakeTimeout = 10;
    std::function<void(const std::string&)> stderrHandler;

    std::string adbPath() const;
    void setAdbPath(std::string path) { transport.configuredPath = std::move(path); }
  };

  // Timers and the session's time run on `clock`.
  static std::shared_ptr<RemoteSession> create(Configuration configuration, Clock& clock = system_clock());
  ~RemoteSession() override;

  std::string serial() const override { return config_.serial; }
  bool isConnected() const override;
  EventHandler onEvent() const override;
  void setOnEvent(EventHandler handler) override;
  DisconnectHandler onDisconnect() const override;
  void setOnDisconnect(DisconnectHandler handler) override;
  SessionResult<void> connect() override;
  using SessionConnection::request;
  SessionResult<protocol::QzmFrame> request(protocol::MessageType type, protocol::Bytes payload,
                                            std::optional<double> timeout) override;
  SessionResult<void> send(const protocol::QzmFrame& frame) override;
  void shutdownAndWait() override;
  void disconnect();

  protocol::HelperCapabilities helperCapabilities() const;
  void setOnObservation(std::function<void(const RequestObservation&)> handler);
  void setOnLateResponse(std::function<void(const LateResponseRecord&)> handler);
  std::vector<LateResponseRecord> snapshotLateResponses() const;
  const Configuration& config() const { return config_; }

  // The session's clock in monotonic microseconds.
  void setNowMicros(std::function<int64_t()> now);
  int64_t nowMicros() const;

  // The observation of a request that failed with `error`.
  static RequestObservation observation(const SessionError& error, RequestObservation::Kind kind, double budget);
  // The greeting check: the announced capabilities, or why the helper is refused.
  static SessionResult<protocol::HelperCapabilities> validateHelloAck(const protocol::QzmFrame& reply);

  // For tests: the id the next request takes.
  void setNextRequestIdForTesting(uint32_t id);

 private:
  struct Completion {
    std::mutex m;
    std::condition_variable done;
    std::optional<SessionResult<protocol::QzmFrame>> result;
    void complete(SessionResult<protocol::QzmFrame> r);
    SessionResult<protocol::QzmFrame> wait();
  };
  struct PendingRequest {
    std::shared_ptr<Completion> completion;
    std::shared_ptr<WorkItem> timeoutItem;
  };

  RemoteSession(Configuration configuration, Clock& clock);
  SessionResult<protocol::QzmFrame> requestUncounted(protocol::MessageType type, protocol::Bytes payload,
                                                     std::optional<double> timeout);
  uint32_t takeRequestId();
  SessionResult<void> writeFrame(const protocol::QzmFrame& frame);
  void consume(std::vector<uint8_t> chunk);
  void route(const protocol::QzmFrame& frame);
  void fireTimeout(protocol::MessageType type, uint32_t id, double budget);
  void disconnectSync();
  void failAllPending(const ConnectionError& error);
  void onOutputEnded();
  void report(const RequestObservation& observation);

  Configuration config_;
  Clock& clock_;

  mutable std::mutex callbackLock_;
  EventHandler onEvent_;
  DisconnectHandler onDisconnect_;
  std::function<void(const RequestObservation&)> onObservation_;
  std::function<void(const LateResponseRecord&)> onLateResponse_;
  std::function<int64_t()> nowMicros_;

  mutable std::mutex capabilitiesLock_;
  protocol::HelperCapabilities helperCapabilities_;

  mutable std::mutex channelLock_;
  std::shared_ptr<AdbTransport::Channel> channel_;

  std::mutex writeLock_;
  uint32_t nextRequestId_ = 1;

  std::mutex pendingLock_;
  std::unordered_map<uint32_t, PendingRequest> pending_;

  protocol::FrameParser parser_;  // touched only on the reader queue
  TimeoutTombstones timeoutTombstones_{64, 30};

  mutable std::mutex lateLock_;
  std::deque<LateResponseRecord> lateResponses_;

  std::unique_ptr<SerialQueue> readerQueue_;
  std::unique_ptr<SerialQueue> timeoutQueue_;
};

}  // namespace velmora::share
