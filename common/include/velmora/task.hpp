#pragma once
// Coroutine tasks run by a per-thread executor on the thread's run loop.
// One main task per thread (run_with_loop_fn returns when it completes);
// further tasks may be spawned beside it. Awaiting never blocks the thread:
// a suspended task is resumed on the loop's thread once what it waits for is
// ready, checked each time the executor's waker fires (several wakes, one
// check).
//
//   velmora::Task<void> actor(velmora::Receiver<Event> rx) {
//     while (auto env = co_await velmora::recv(rx)) {      // none: closed and drained
//       auto entered = env->span.enter();
//       handle(env->message);
//     }
//   }
//   velmora::Executor::run(actor(std::move(rx)));           // this thread's loop
//
//   velmora::TickTimer t(std::chrono::milliseconds(0), std::chrono::milliseconds(100));
//   while (co_await t.next()) { ... }                        // ticks; fires that were
//                                                            // missed coalesce
//   co_await velmora::sleep_for(std::chrono::milliseconds(10));
//   co_await velmora::wait_until([&] { return done; });      // re-checked on each wake
//   velmora::Executor::current().spawn(other_actor());       // join another task
//
// Tasks start when first awaited (or run/spawned) and must only be awaited
// on the thread that runs them. Exceptions must not leave a task.
#include <coroutine>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "velmora/channel.hpp"
#include "velmora/run_loop.hpp"

namespace velmora {

template <class T = void>
class Task;

namespace detail {

// At its end a task resumes whoever awaited it (a root task just stops).
struct FinalAwaiter {
  bool await_ready() noexcept { return false; }
  template <class P>
  std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
    auto c = h.promise().continuation;
    return c ? c : std::noop_coroutine();
  }
  void await_resume() noexcept {}
};

struct TaskPromiseBase {
  std::coroutine_handle<> continuation;
  std::suspend_always initial_suspend() noexcept { return {}; }
  FinalAwaiter final_suspend() noexcept { return {}; }
  void unhandled_exception() noexcept {
    std::fputs("task: an exception left a task\n", stderr);
    std::abort();
  }
};

// The result slot: a value, or nothing for Task<void>.
template <class T>
struct TaskResult : TaskPromiseBase {
  std::optional<T> value;
  void return_value(T v) { value.emplace(std::move(v)); }
  T take() { return std::move(*value); }
};
template <>
struct TaskResult<void> : TaskPromiseBase {
  void return_void() {}
  void take() {}
};

}  // namespace detail

template <class T>
class Task {
 public:
  struct promise_type : detail::TaskResult<T> {
    Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
  };

  Task(Task&& o) noexcept : h_(std::exchange(o.h_, {})) {}
  Task& operator=(Task o) noexcept {
    std::swap(h_, o.h_);
    return *this;
  }
  ~Task() {
    if (h_) h_.destroy();
  }

  bool await_ready() const noexcept { return done(); }
  std::coroutine_handle<> await_suspend(std::coroutine_handle<> caller) noexcept {
    h_.promise().continuation = caller;
    return h_;
  }
  T await_resume() { return h_.promise().take(); }

  std::coroutine_handle<promise_type> handle() const { return h_; }
  bool done() const { return !h_ || h_.done(); }

 private:
  explicit Task(std::coroutine_handle<promise_type> h) : h_(h) {}
  std::coroutine_handle<promise_type> h_;
};

class Executor {
 public:
  // The calling thread's executor (on RunLoop::current()).
  static Executor& current();

  // Runs `task` on this thread until it completes. `loop_fn` runs the loop
  // until it is stopped (the default: RunLoop::current().run()). Tasks spawned
  // beside it that are still running when it completes are dropped. Entering
  // again from inside a task is a fatal error.
  static void run_with_loop_fn(Task<void> task, std::function<void()> loop_fn);
  static void run(Task<void> task);

  // Another task on this thread, run until it completes (or the main task does).
  void spawn(Task<void> task);

  // The wake that makes this executor re-check its waiting tasks.
  const Waker& waker() const { return waker_; }
  RunLoop& loop() const { return loop_; }

  // For awaitables: resume `h` on a later wake once `ready()` says so.
  void park(std::coroutine_handle<> h, std::function<bool()> ready);
  // Number of polls so far (each wake that found work or not counts once).
  uint64_t polls() const { return polls_; }

  explicit Executor(RunLoop& loop);
  ~Executor();

 private:
  struct Parked {
    std::coroutine_handle<> handle;
    std::function<bool()> ready;
  };
  void perform();
  void reap_roots();

  RunLoop& loop_;
  Waker waker_;
  bool running_ = false;   // inside run_with_loop_fn
  bool polling_ = false;   // inside perform
  std::optional<Task<void>> main_;
  bool main_started_ = false;
  std::vector<Task<void>> roots_;
  std::vector<Task<void>> starting_;
  std::vector<Parked> parked_;
  uint64_t polls_ = 0;
};

// Awaits the next (span, message) of a receiver; none when it is closed and drained.
template <class T>
auto recv(Receiver<T>& rx) {
  struct Awaiter {
    Receiver<T>& rx;
    std::optional<Envelope<T>> result;
    bool take() {
      auto p = rx.poll();
      if (p.status == Receiver<T>::Status::Pending) return false;
      result = std::move(p.item);
      return true;
    }
    bool await_ready() {
      rx.set_waker(Executor::current().waker());
      return take();
    }
    void await_suspend(std::coroutine_handle<> h) { Executor::current().park(h, [this] { return take(); }); }
    std::optional<Envelope<T>> await_resume() { return std::move(result); }
  };
  return Awaiter{rx, std::nullopt};
}

// Suspends until `pred()` is true; it is checked on the loop's thread after
// every wake of the executor, so what it waits for must wake the executor.
inline auto wait_until(std::function<bool()> pred) {
  struct Awaiter {
    std::function<bool()> pred;
    bool await_ready() { return pred(); }
    void await_suspend(std::coroutine_handle<> h) { Executor::current().park(h, pred); }
    void await_resume() {}
  };
  return Awaiter{std::move(pred)};
}

// A run-loop timer as a stream of ticks, on the creating thread's loop.
// Status: idle, fired (by the loop; taken by next()), or cancelled (final).
class TickTimer {
 public:
  // First fire after `delay`, then every `interval` (zero: once).
  TickTimer(Nanos delay, Nanos interval, RunLoop& loop = RunLoop::current());
  ~TickTimer();  // cancels
  TickTimer(TickTimer&&) noexcept = default;
  TickTimer& operator=(TickTimer&&) noexcept = default;

  // Moves the next fire to now + delay; nothing once cancelled or after a
  // one-shot timer has fired.
  void set_next_fire(Nanos delay);
  void cancel();
  bool cancelled() const;

  // Awaits the next tick: true for a tick, false once the timer is cancelled.
  auto next() {
    struct Awaiter {
      TickTimer& t;
      bool ticked = false;
      bool take() {
        auto& s = *t.state_;
        if (s.status == Status::Fired) {
          s.status = Status::Idle;
          ticked = true;
          return true;
        }
        if (s.status == Status::Cancelled) return true;
        s.waker = Executor::current().waker();
        return false;
      }
      bool await_ready() { return take(); }
      void await_suspend(std::coroutine_handle<> h) { Executor::current().park(h, [this] { return take(); }); }
      bool await_resume() { return ticked; }
    };
    return Awaiter{*this};
  }

 private:
  enum class Status : uint8_t { Idle = 0, Cancelled = 1, Fired = 2 };
  struct State {
    RunLoop* loop;
    RunLoop::TimerId id = 0;
    bool has_timer = false;
    Status status = Status::Idle;
    Waker waker;  // of the task that last waited
  };
  std::unique_ptr<State> state_;
};

// Awaits `delay` on the current thread's loop.
Task<void> sleep_for(Nanos delay);

}  // namespace velmora
