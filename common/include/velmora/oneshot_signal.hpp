#pragma once
// A one-shot signal between tasks: the sending end fires it once, or is
// dropped unfired; the receiving end sees either as "done".
//
//   auto [done, wait] = velmora::oneshot_signal();
//   done.fire();                     // or let `done` go: the waiter wakes too
//   co_await wait.done();            // in a task
//   wait.fired()                     // true only for a real fire
#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "velmora/run_loop.hpp"
#include "velmora/task.hpp"

namespace velmora {

namespace detail {
struct SignalState {
  std::atomic<bool> fired{false};
  std::atomic<bool> closed{false};  // fired, or the sender went unfired
  std::mutex m;
  std::vector<Waker> wakers;
  void finish(bool by_fire) {
    std::vector<Waker> wakers_now;
    {
      std::lock_guard lock(m);
      if (closed.load()) return;
      if (by_fire) fired.store(true);
      closed.store(true);
      wakers_now.swap(wakers);
    }
    for (const Waker& w : wakers_now) w.wake();
  }
};
}  // namespace detail

class SignalSender {
 public:
  explicit SignalSender(std::shared_ptr<detail::SignalState> s) : state_(std::move(s)) {}
  SignalSender(SignalSender&& o) noexcept = default;
  SignalSender& operator=(SignalSender&& o) noexcept {
    if (this != &o) {
      drop();
      state_ = std::move(o.state_);
    }
    return *this;
  }
  SignalSender(const SignalSender&) = delete;
  SignalSender& operator=(const SignalSender&) = delete;
  ~SignalSender() { drop(); }

  void fire() {
    if (auto s = std::exchange(state_, nullptr)) s->finish(true);
  }

 private:
  void drop() {
    if (auto s = std::exchange(state_, nullptr)) s->finish(false);
  }
  std::shared_ptr<detail::SignalState> state_;
};

class SignalReceiver {
 public:
  explicit SignalReceiver(std::shared_ptr<detail::SignalState> s) : state_(std::move(s)) {}
  // Fired, or the sender is gone.
  bool is_done() const { return state_->closed.load(); }
  bool fired() const { return state_->fired.load(); }
  // Woken once when done (at once if it already is).
  void add_waker(const Waker& w) const {
    {
      std::lock_guard lock(state_->m);
      if (!state_->closed.load()) {
        state_->wakers.push_back(w);
        return;
      }
    }
    w.wake();
  }
  auto done() const {
    add_waker(Executor::current().waker());
    return wait_until([s = state_] { return s->closed.load(); });
  }

 private:
  std::shared_ptr<detail::SignalState> state_;
};

inline std::pair<SignalSender, SignalReceiver> oneshot_signal() {
  auto s = std::make_shared<detail::SignalState>();
  return {SignalSender(s), SignalReceiver(s)};
}

}  // namespace velmora
