#pragma once
// A scripted helper session for delivery and controller tests: it records
// what it is asked and sent, answers requests through a script, can hold
// requests until released, and can be told how its connect ends.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "bridge/session_connection.hpp"
#include "protocol/messages.hpp"

namespace velmora::share::testing {

class FakeSession : public SessionConnection {
 public:
  using Reply = std::function<SessionResult<protocol::QzmFrame>(const protocol::QzmFrame&)>;

  // By default a pointer request is answered as delivered, moves in full.
  static SessionResult<protocol::QzmFrame> delivered(const protocol::QzmFrame& request) {
    int32_t dx = 0, dy = 0;
    if (request.type == protocol::MessageType::pointerMoveRel && request.payload.size() >= 8) {
      dx = static_cast<int32_t>(protocol::LE::u32(request.payload.data()));
      dy = static_cast<int32_t>(protocol::LE::u32(request.payload.data() + 4));
    }
    return protocol::QzmFrame{protocol::MessageType::pointerResult, request.requestId,
                              protocol::Messages::pointerResult(protocol::PointerDeliveryStatus::delivered, dx, dy)};
  }

  explicit FakeSession(std::string serial = "R5C") : serial_(std::move(serial)) {}

  std::string serial() const override { return serial_; }
  bool isConnected() const override {
    std::lock_guard g(m_);
    return connected_;
  }
  EventHandler onEvent() const override {
    std::lock_guard g(m_);
    return onEvent_;
  }
  void setOnEvent(EventHandler h) override {
    std::lock_guard g(m_);
    onEvent_ = std::move(h);
  }
  DisconnectHandler onDisconnect() const override {
    std::lock_guard g(m_);
    return onDisconnect_;
  }
  void setOnDisconnect(DisconnectHandler h) override {
    std::lock_guard g(m_);
    onDisconnect_ = std::move(h);
  }

  SessionResult<void> connect() override {
    std::unique_lock g(m_);
    ++connectCalls_;
    cv_.notify_all();
    cv_.wait(g, [&] { return connectOutcome_.has_value(); });
    if (*connectOutcome_) connected_ = true;
    return *connectOutcome_;
  }
  // Lets a waiting (or later) connect end with `outcome`.
  void finishConnect(SessionResult<void> outcome) {
    std::lock_guard g(m_);
    connectOutcome_ = std::move(outcome);
    cv_.notify_all();
  }
  bool waitForConnectCall() {
    std::unique_lock g(m_);
    return cv_.wait_for(g, std::chrono::seconds(5), [&] { return connectCalls_ > 0; });
  }

  using SessionConnection::request;
  SessionResult<protocol::QzmFrame> request(protocol::MessageType type, protocol::Bytes payload,
                                            std::optional<double>) override {
    protocol::QzmFrame frame{type, ++lastId_, std::move(payload)};
    Reply reply;
    {
      std::unique_lock g(m_);
      requests_.push_back(frame);
      cv_.notify_all();
      cv_.wait(g, [&] { return !holding_; });
      reply = reply_;
    }
    return reply ? reply(frame) : delivered(frame);
  }
  SessionResult<void> send(const protocol::QzmFrame& frame) override {
    std::lock_guard g(m_);
    sent_.push_back(frame);
    if (sendFails_) return std::unexpected(ConnectionError::streamClosed());
    return {};
  }
  void shutdownAndWait() override {
    std::lock_guard g(m_);
    ++shutdowns_;
    connected_ = false;
  }

  void setReply(Reply r) {
    std::lock_guard g(m_);
    reply_ = std::move(r);
  }
  void hold() {
    std::lock_guard g(m_);
    holding_ = true;
  }
  void release() {
    std::lock_guard g(m_);
    holding_ = false;
    cv_.notify_all();
  }
  bool waitForRequests(size_t n) {
    std::unique_lock g(m_);
    return cv_.wait_for(g, std::chrono::seconds(5), [&] { return requests_.size() >= n; });
  }
  std::vector<protocol::QzmFrame> requests() const {
    std::lock_guard g(m_);
    return requests_;
  }
  std::vector<protocol::QzmFrame> sent() const {
    std::lock_guard g(m_);
    return sent_;
  }
  int shutdowns() const {
    std::lock_guard g(m_);
    return shutdowns_;
  }
  void setConnected(bool c) {
    std::lock_guard g(m_);
    connected_ = c;
  }
  void setSendFails(bool f) {
    std::lock_guard g(m_);
    sendFails_ = f;
  }

 private:
  std::string serial_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  bool connected_ = false;
  bool holding_ = false;
  bool sendFails_ = false;
  int connectCalls_ = 0;
  int shutdowns_ = 0;
  std::optional<SessionResult<void>> connectOutcome_;
  std::atomic<uint32_t> lastId_{0};
  Reply reply_;
  EventHandler onEvent_;
  DisconnectHandler onDisconnect_;
  std::vector<protocol::QzmFrame> requests_, sent_;
};

}  // namespace velmora::share::testing
