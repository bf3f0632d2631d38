#pragma once
// A conversation with the helper app on one device, as its users see it, and
// the errors of such a conversation.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "protocol/frames.hpp"
#include "protocol/messages.hpp"

namespace velmora::share {

struct ConnectionError {
  enum class Kind : uint8_t {
    processSpawnFailed,
    processExited,
    handshakeFailed,
    timeout,
    protocolError,
    incompatibleHelper,
    adbMissing,
    streamClosed,
  };
  Kind kind = Kind::streamClosed;
  std::string text;  // the value of the cases that carry a text
  int32_t code = 0;  // processExited

  static ConnectionError with(Kind kind, std::string text) { return {kind, std::move(text), 0}; }
  static ConnectionError exited(int32_t code) { return {Kind::processExited, {}, code}; }
  static ConnectionError adbMissing() { return {Kind::adbMissing, {}, 0}; }
  static ConnectionError streamClosed() { return {Kind::streamClosed, {}, 0}; }
  std::string errorDescription() const;
  bool operator==(const ConnectionError&) const = default;
};

// Any other failure a session operation may end in, by its text.
struct OtherSessionFailure {
  std::string description;
  bool operator==(const OtherSessionFailure&) const = default;
};

// What a session operation fails with: a session error, a payload that could
// not be decoded, or something else.
struct SessionError {
  std::variant<ConnectionError, protocol::DecodeError, OtherSessionFailure> value;

  SessionError(ConnectionError e) : value(std::move(e)) {}
  SessionError(protocol::DecodeError e) : value(std::move(e)) {}
  SessionError(OtherSessionFailure e) : value(std::move(e)) {}
  const ConnectionError* connection() const { return std::get_if<ConnectionError>(&value); }
  const protocol::DecodeError* decoding() const { return std::get_if<protocol::DecodeError>(&value); }
  std::string description() const;
  bool operator==(const SessionError&) const = default;
};

template <class T>
using SessionResult = std::expected<T, SessionError>;

class SessionConnection {
 public:
  using EventHandler = std::function<void(const protocol::QzmFrame&)>;
  using DisconnectHandler = std::function<void()>;

  virtual ~SessionConnection() = default;

  virtual std::string serial() const = 0;
  virtual bool isConnected() const = 0;
  virtual EventHandler onEvent() const = 0;
  virtual void setOnEvent(EventHandler handler) = 0;
  virtual DisconnectHandler onDisconnect() const = 0;
  virtual void setOnDisconnect(DisconnectHandler handler) = 0;
  // Blocks until connected or failed.
  virtual SessionResult<void> connect() = 0;
  // Blocks until the reply, its time-out (none: the session's default) or the end of the session.
  virtual SessionResult<protocol::QzmFrame> request(protocol::MessageType type, protocol::Bytes payload,
                                                    std::optional<double> timeout) = 0;
  virtual SessionResult<void> send(const protocol::QzmFrame& frame) = 0;
  virtual void shutdownAndWait() = 0;

  SessionResult<protocol::QzmFrame> request(protocol::MessageType type, protocol::Bytes payload) {
    return request(type, std::move(payload), std::nullopt);
  }
  // The synchronous form for callers on a thread of their own: the calling
  // thread waits for the request's own end.
  SessionResult<protocol::QzmFrame> requestBlocking(protocol::MessageType type, protocol::Bytes payload,
                                                    std::optional<double> timeout) {
    return request(type, std::move(payload), timeout);
  }
};

}  // namespace velmora::share
