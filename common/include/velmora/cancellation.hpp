#pragma once
// A shared flag that can be cancelled once and awaited, for tasks that give
// up work when someone else decides so:
//
//   velmora::CancellationToken token;
//   auto mine = token.clone();              // the same flag
//   other_thread: token.cancel();           // every clone sees it, waiters wake
//   co_await mine.cancelled();              // in a task: resumes once cancelled
//   if (mine.is_cancelled()) ...
//
// A task that waits for several things at once registers its executor's
// waker with `add_waker` and re-checks `is_cancelled` when woken.
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "velmora/run_loop.hpp"
#include "velmora/task.hpp"

namespace velmora {

class CancellationToken {
 public:
  CancellationToken() : state_(std::make_shared<State>()) {}

  CancellationToken clone() const { return *this; }
  // Idempotent; wakes every registered waiter.
  void cancel() const {
    std::vector<Waker> wakers;
    {
      std::lock_guard lock(state_->m);
      if (state_->cancelled.exchange(true)) return;
      wakers.swap(state_->wakers);
    }
    for (const Waker& w : wakers) w.wake();
  }
  bool is_cancelled() const { return state_->cancelled.load(); }
  // Woken once when the token is cancelled (at once if it already is).
  void add_waker(const Waker& w) const {
    {
      std::lock_guard lock(state_->m);
      if (!state_->cancelled.load()) {
        for (const Waker& known : state_->wakers)
          if (known == w) return;
        state_->wakers.push_back(w);
        return;
      }
    }
    w.wake();
  }
  bool same_token(const CancellationToken& o) const { return state_ == o.state_; }

  // Awaits the cancellation on the current thread's executor.
  auto cancelled() const {
    add_waker(Executor::current().waker());
    return wait_until([s = state_] { return s->cancelled.load(); });
  }

 private:
  struct State {
    std::atomic<bool> cancelled{false};
    std::mutex m;
    std::vector<Waker> wakers;
  };
  std::shared_ptr<State> state_;
};

}  // namespace velmora
