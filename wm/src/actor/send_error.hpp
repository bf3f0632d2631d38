#pragma once
// Why a message could not be handed to another actor, with the message
// itself, so the caller may still use it or let it go with the error. The
// texts describe the channel, never the message.
//
//   if (auto r = tx.send(request); !r) return actor::send_error(std::move(r.error()));
//   actor::TrySendError<Event>::full(std::move(event)).display_text()   // "channel full"
#include <string_view>
#include <utility>

#include "velmora/channel.hpp"

namespace quarn_wm::actor {

inline constexpr std::string_view kChannelClosedText = "channel closed";
inline constexpr std::string_view kChannelFullText = "channel full";

// A send into an inbox without a capacity limit: it fails only when the
// receiving side is gone.
template <class T>
struct SendError {
  T message;

  std::string_view display_text() const { return kChannelClosedText; }
  std::string_view debug_text() const { return "SendError(..)"; }
};

template <class T>
SendError<T> send_error(velmora::Envelope<T>&& unsent) {
  return SendError<T>{std::move(unsent.message)};
}

// An attempt to queue on a channel with a capacity limit, which never waits:
// the queue holds its limit, or the receiving side is gone.
template <class T>
struct TrySendError {
  enum class Kind { full, closed };
  Kind kind;
  T message;

  static TrySendError full(T message) { return {Kind::full, std::move(message)}; }
  static TrySendError closed(T message) { return {Kind::closed, std::move(message)}; }

  bool is_full() const { return kind == Kind::full; }
  std::string_view display_text() const { return is_full() ? kChannelFullText : kChannelClosedText; }
  std::string_view debug_text() const { return is_full() ? "Full(..)" : "Closed(..)"; }
};

}  // namespace quarn_wm::actor
