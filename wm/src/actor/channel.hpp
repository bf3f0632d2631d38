#pragma once
// Every actor's inbox (velmora/channel.hpp): unbounded, many senders, one
// receiver, each message with the sender's logging span.
//
//   auto [tx, rx] = quarn_wm::actor::channel<reactor::Event>();
//   tx.send_and_forget(ev);                      // never blocks; dropped if the actor has gone
//   while (auto env = co_await velmora::recv(rx)) { auto in = env->span.enter(); ... }
//
// Callback adapters feed an inbox from platform callbacks: the callback owns
// a sender, each call sends the message made from its arguments (or nothing
// when that gives an empty optional), and releasing the callback releases
// the sender.
//
//   auto cb = quarn_wm::actor::sending_callback(tx, [](pid_t pid, AppInfo info) {
//     return WmEvent::app_launch(pid, std::move(info), true);
//   });
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include "velmora/channel.hpp"

namespace quarn_wm::actor {

using velmora::channel;
using velmora::Envelope;
using velmora::Receiver;
using velmora::Sender;

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T, class MakeMessage>
auto sending_callback(Sender<T> tx, MakeMessage make) {
  return [tx = std::move(tx), make = std::move(make)](auto&&... args) {
    auto message = make(std::forward<decltype(args)>(args)...);
    if constexpr (is_optional<decltype(message)>::value) {
      if (message) tx.send_and_forget(std::move(*message));
    } else {
      tx.send_and_forget(std::move(message));
    }
  };
}

}  // namespace quarn_wm::actor
