#pragma once
// Awaiting blocking work (an adb command, a helper request) from a task on
// the main loop: the work runs on a thread of its own, and the task resumes
// on its loop when the result is there, so other commands run meanwhile.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "velmora/task.hpp"

namespace velmora::share {

template <class T>
Task<T> inBackground(std::function<T()> work) {
  struct Slot {
    std::mutex lock;
    std::optional<T> result;
  };
  auto slot = std::make_shared<Slot>();
  Waker waker = Executor::current().waker();
  std::thread([slot, waker, work = std::move(work)]() mutable {
    T result = work();
    {
      std::lock_guard guard(slot->lock);
      slot->result.emplace(std::move(result));
    }
    waker.wake();
  }).detach();
  // Named before the await: temporaries with destructors inside an await
  // expression are not safe with this compiler.
  std::function<bool()> ready = [slot] {
    std::lock_guard guard(slot->lock);
    return slot->result.has_value();
  };
  co_await wait_until(std::move(ready));
  std::lock_guard guard(slot->lock);
  co_return std::move(*slot->result);
}

}  // namespace velmora::share
