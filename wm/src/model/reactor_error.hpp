#pragma once
// The error of a reactor event handler that could not hand a message on to
// an actor it drives: an application thread, the stack-line indicator or the
// raise manager. The reactor logs it and goes on with the next event;
// nothing is retried.
//
//   if (auto r = app_tx.send(request); !r)
//     return ReactorError::app_communication_failed(actor::send_error(std::move(r.error())));
//   err.display_text()          // "App communication failed: channel closed"
//   err.source().display_text() // "channel closed"
//
// The unsent message stays inside the error, whatever its type, and goes
// when the error goes. Neither text ever shows it.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "actor/send_error.hpp"

namespace quarn_wm::model::reactor {

// A failed send, its message type forgotten: the channel's description of
// the failure and the message that was not delivered.
class ChannelFailure {
 public:
  template <class T>
  explicit ChannelFailure(actor::SendError<T> e)
      : text_(e.display_text()), debug_(e.debug_text()), unsent_(own(std::move(e.message))) {}
  template <class T>
  explicit ChannelFailure(actor::TrySendError<T> e)
      : text_(e.display_text()), debug_(e.debug_text()), unsent_(own(std::move(e.message))) {}

  std::string_view display_text() const { return text_; }
  std::string_view debug_text() const { return debug_; }

  // No send failed: nothing to describe and nothing kept.
  ChannelFailure() : unsent_(nullptr, [](void*) {}) {}

 private:
  using Owned = std::unique_ptr<void, void (*)(void*)>;
  template <class T>
  static Owned own(T message) {
    return Owned(new T(std::move(message)), [](void* p) { delete static_cast<T*>(p); });
  }

  std::string_view text_;
  std::string_view debug_;
  Owned unsent_;
};

class ReactorError {
 public:
  // In declaration order.
  enum class Kind : std::uint8_t {
    AppCommunicationFailed,
    StackLineCommunicationFailed,
    RaiseManagerCommunicationFailed,
    Failed
  };

  template <class Request>
  static ReactorError app_communication_failed(actor::SendError<Request> e) {
    return {Kind::AppCommunicationFailed, ChannelFailure(std::move(e))};
  }
  template <class Event>
  static ReactorError stack_line_communication_failed(actor::TrySendError<Event> e) {
    return {Kind::StackLineCommunicationFailed, ChannelFailure(std::move(e))};
  }
  template <class Event>
  static ReactorError raise_manager_communication_failed(actor::SendError<Event> e) {
    return {Kind::RaiseManagerCommunicationFailed, ChannelFailure(std::move(e))};
  }

  // A failure that is no send (a state dump that could not be encoded): its
  // text is the whole display text.
  static ReactorError failed(std::string text) {
    ReactorError e{Kind::Failed, ChannelFailure()};
    e.failed_text_ = std::move(text);
    return e;
  }

  Kind kind() const { return kind_; }
  // The cause: the send failure itself.
  const ChannelFailure& source() const { return source_; }
  // "Stack line communication failed: channel full"
  std::string display_text() const;
  // "StackLineCommunicationFailed(Full(..))"
  std::string debug_text() const;

 private:
  ReactorError(Kind kind, ChannelFailure source) : kind_(kind), source_(std::move(source)) {}

  Kind kind_;
  ChannelFailure source_;
  std::string failed_text_;
};

std::string_view name_of(ReactorError::Kind kind);

}  // namespace quarn_wm::model::reactor
