#pragma once
// A channel for exactly one value: the sending end is used once (or dropped,
// which the receiver sees as the end), the receiving end waits for it.
//
//   auto [tx, rx] = quarn_wm::actor::oneshot<Answer>();
//   std::move(tx).send(answer);       // false when the receiver has gone
//   std::optional<Answer> a = rx.recv();   // none when the sender went unused
#include <optional>
#include <utility>

#include "velmora/channel.hpp"

namespace quarn_wm::actor {

template <class T>
class OneshotSender {
 public:
  explicit OneshotSender(velmora::Sender<T> tx) : tx_(std::move(tx)) {}
  bool send(T value) && {
    if (!tx_) return false;
    auto tx = std::move(*tx_);
    tx_.reset();
    return tx.send(std::move(value)).has_value();
  }

 private:
  std::optional<velmora::Sender<T>> tx_;
};

template <class T>
class OneshotReceiver {
 public:
  explicit OneshotReceiver(velmora::Receiver<T> rx) : rx_(std::move(rx)) {}
  std::optional<T> recv() {
    auto env = rx_.recv();
    if (!env) return std::nullopt;
    return std::move(env->message);
  }
  std::optional<T> try_recv() {
    auto env = rx_.try_recv();
    if (!env) return std::nullopt;
    return std::move(env->message);
  }

 private:
  velmora::Receiver<T> rx_;
};

template <class T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> oneshot() {
  auto [tx, rx] = velmora::channel<T>();
  return {OneshotSender<T>(std::move(tx)), OneshotReceiver<T>(std::move(rx))};
}

}  // namespace quarn_wm::actor
