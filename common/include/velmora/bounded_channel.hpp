#pragma once
// A bounded multi-producer, single-consumer queue whose insert never blocks,
// and a wait for one answer on an actor channel that gives up at a deadline
// of a (possibly fake) monotonic clock.
//
//   auto [tx, rx] = velmora::bounded_channel<Job>(8);
//   if (auto r = tx.try_send(job); !r) {
//     // r.error().kind is Full or Closed; r.error().item is the job back
//   }
//   while (std::optional<Job> j = rx.recv()) run(*j);   // none once every sender has gone
//
//   RunLoop loop(clock);                                 // the waiting thread's own loop
//   auto [reply_tx, reply_rx] = velmora::channel<Answer>();
//   actor.send(Ask{reply_tx});
//   auto got = velmora::recv_until(loop, reply_rx, clock.monotonic() + 5s);
//   // got: the answer, or DeadlineError::TimedOut / DeadlineError::Disconnected
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "velmora/channel.hpp"
#include "velmora/clock.hpp"
#include "velmora/run_loop.hpp"

namespace velmora {

template <class T>
struct TrySendError {
  enum class Kind { Full, Closed };
  Kind kind;
  T item;
};

namespace detail {
template <class T>
struct BoundedState {
  explicit BoundedState(std::size_t cap) : capacity(cap) {}
  std::mutex m;
  std::condition_variable cv;
  std::deque<T> items;
  std::size_t capacity;
  std::size_t senders = 1;
  bool receiver_gone = false;
};
}  // namespace detail

template <class T>
class BoundedReceiver;

template <class T>
class BoundedSender {
 public:
  BoundedSender(const BoundedSender& o) : s_(o.s_) {
    if (s_) {
      std::lock_guard lock(s_->m);
      ++s_->senders;
    }
  }
  BoundedSender(BoundedSender&& o) noexcept : s_(std::move(o.s_)) {}
  BoundedSender& operator=(BoundedSender o) noexcept {
    std::swap(s_, o.s_);
    return *this;
  }
  ~BoundedSender() {
    if (!s_) return;
    std::lock_guard lock(s_->m);
    if (--s_->senders == 0) s_->cv.notify_all();
  }

  // Queues the item when there is room and a receiver; never waits.
  std::expected<void, TrySendError<T>> try_send(T item) const {
    using E = TrySendError<T>;
    if (!s_) return std::unexpected(E{E::Kind::Closed, std::move(item)});
    {
      std::lock_guard lock(s_->m);
      if (s_->receiver_gone) return std::unexpected(E{E::Kind::Closed, std::move(item)});
      if (s_->items.size() >= s_->capacity) return std::unexpected(E{E::Kind::Full, std::move(item)});
      s_->items.push_back(std::move(item));
    }
    s_->cv.notify_one();
    return {};
  }
  std::size_t capacity() const { return s_ ? s_->capacity : 0; }

 private:
  template <class U>
  friend std::pair<BoundedSender<U>, BoundedReceiver<U>> bounded_channel(std::size_t);
  explicit BoundedSender(std::shared_ptr<detail::BoundedState<T>> s) : s_(std::move(s)) {}
  std::shared_ptr<detail::BoundedState<T>> s_;
};

template <class T>
class BoundedReceiver {
 public:
  BoundedReceiver(BoundedReceiver&& o) noexcept : s_(std::move(o.s_)) {}
  BoundedReceiver& operator=(BoundedReceiver&& o) noexcept {
    close();
    s_ = std::move(o.s_);
    return *this;
  }
  BoundedReceiver(const BoundedReceiver&) = delete;
  ~BoundedReceiver() { close(); }

  // The oldest item, waiting for one; none once the queue is empty and
  // every sender has gone.
  std::optional<T> recv() {
    if (!s_) return std::nullopt;
    std::unique_lock lock(s_->m);
    s_->cv.wait(lock, [&] { return !s_->items.empty() || s_->senders == 0; });
    if (s_->items.empty()) return std::nullopt;
    T item = std::move(s_->items.front());
    s_->items.pop_front();
    return item;
  }
  std::optional<T> try_recv() {
    if (!s_) return std::nullopt;
    std::lock_guard lock(s_->m);
    if (s_->items.empty()) return std::nullopt;
    T item = std::move(s_->items.front());
    s_->items.pop_front();
    return item;
  }

 private:
  template <class U>
  friend std::pair<BoundedSender<U>, BoundedReceiver<U>> bounded_channel(std::size_t);
  explicit BoundedReceiver(std::shared_ptr<detail::BoundedState<T>> s) : s_(std::move(s)) {}
  // Queued items go with the receiver; later inserts fail as Closed.
  void close() {
    if (!s_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(s_->m);
      s_->receiver_gone = true;
      dropped.swap(s_->items);
    }
    s_.reset();
  }
  std::shared_ptr<detail::BoundedState<T>> s_;
};

template <class T>
std::pair<BoundedSender<T>, BoundedReceiver<T>> bounded_channel(std::size_t capacity) {
  auto s = std::make_shared<detail::BoundedState<T>>(capacity);
  return {BoundedSender<T>(s), BoundedReceiver<T>(s)};
}

enum class DeadlineError { TimedOut, Disconnected };

// Waits on `loop` (the calling thread's own loop, made with the clock whose
// monotonic time the deadline is on) for the first message of `rx`. Other
// sources of the loop may run meanwhile.
template <class T>
std::expected<T, DeadlineError> recv_until(RunLoop& loop, Receiver<T>& rx, Nanos deadline) {
  bool expired = false;
  Waker waker = loop.add_source([] {});
  rx.set_waker(waker);
  const Nanos now = loop.clock().monotonic();
  RunLoop::TimerId timer =
      loop.add_timer(deadline > now ? deadline - now : Nanos{0}, Nanos{0}, [&expired] { expired = true; });
  std::expected<T, DeadlineError> out = std::unexpected(DeadlineError::TimedOut);
  for (;;) {
    auto p = rx.poll();
    if (p.status == Receiver<T>::Status::Ready) {
      out = std::move(p.item->message);
      break;
    }
    if (p.status == Receiver<T>::Status::Closed) {
      out = std::unexpected(DeadlineError::Disconnected);
      break;
    }
    if (expired || loop.clock().monotonic() >= deadline) break;
    loop.run_once(std::nullopt);
  }
  loop.cancel_timer(timer);
  loop.remove_source(waker);
  return out;
}

}  // namespace velmora
