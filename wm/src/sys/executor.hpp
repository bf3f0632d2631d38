#pragma once
// The window manager's actors are coroutine tasks, one main task per thread,
// run on that thread's run loop:
//
//   quarn_wm::sys::executor::Executor::run_with_loop_fn(reactor_task(), [] {
//     quarn_wm::sys::run_loop::run_current();
//   });
//
// The main thread passes the function that runs the shared application's
// loop; other threads run their current loop. See velmora/task.hpp for the
// awaitables (inbox receive, timers, sleep, wait_until).
#include <coroutine>
#include <cstdint>
#include <functional>

#include "velmora/task.hpp"

namespace quarn_wm::sys::executor {

using velmora::Task;

struct Executor {
  // Runs `task` on the calling thread until it completes; `loop_fn` runs the
  // loop once (until stopped). Not re-entrant: entering again is fatal.
  static void run_with_loop_fn(Task<void> task, std::function<void()> loop_fn) {
    velmora::Executor::run_with_loop_fn(std::move(task), std::move(loop_fn));
  }
};

// Suspends the awaiting task until the executor is woken again: by a send to
// one of its channels, by one of its timers, or by whatever else woke it. The
// tasks that poll several loops jointly wait with it between their rounds.
struct NextWake {
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) const {
    velmora::Executor& ex = velmora::Executor::current();
    const std::uint64_t parked_at = ex.polls();
    ex.park(h, [&ex, parked_at] { return ex.polls() != parked_at; });
  }
  void await_resume() const noexcept {}
};

}  // namespace quarn_wm::sys::executor
