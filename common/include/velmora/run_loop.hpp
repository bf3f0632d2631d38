#pragma once
// One event loop per thread, over epoll, an eventfd (wakes) and a timerfd
// (timers). Everything registered on a loop runs on the loop's thread; only
// `post`, `stop`, `wake_up` and `Waker::wake` may be called from other threads,
// also when the loop's thread, seeing what they queue, ends and destroys the
// loop while the call is still returning.
//
//   velmora::RunLoop& loop = velmora::RunLoop::current();  // this thread's loop
//   auto id = loop.add_fd(fd, EPOLLIN, [&](uint32_t events) { ... });
//   auto t = loop.add_timer(std::chrono::milliseconds(50), {}, [&] { ... });  // once
//   auto p = loop.add_timer(0ms, 100ms, [&] { ... });                          // repeating
//   velmora::Waker w = loop.add_source([&] { ... });  // several wake()s, one call
//   other_thread: loop.post([&] { ... });               // the loop's main queue
//   loop.run();       // until loop.stop() (from any thread)
//
// Tests build their own loop on a FakeClock: `RunLoop loop(fake);` then
// `fake.advance(d); loop.run_once(Nanos(0));` fires the timers that fell due,
// in deadline order (timers with the same deadline in the order they were set).
// A loop made on a thread with no current loop becomes that thread's current
// loop until it is destroyed; after it the thread's current loop is its
// lasting one again (made on first use).
#include <sys/epoll.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "velmora/clock.hpp"
#include "velmora/result.hpp"

namespace velmora {

namespace detail {
struct LoopWake;
struct SourceState;
}  // namespace detail

// A cross-thread handle that makes its loop run one callback (a source's
// perform) soon. Several wakes before the loop gets to it cause one call.
// Cheap to copy; a wake after the loop or the source is gone does nothing.
class Waker {
 public:
  Waker() = default;
  void wake() const;
  bool valid() const { return bool(state_); }
  bool operator==(const Waker& o) const { return state_ == o.state_; }

 private:
  friend class RunLoop;
  explicit Waker(std::shared_ptr<detail::SourceState> s) : state_(std::move(s)) {}
  std::shared_ptr<detail::SourceState> state_;
};

class RunLoop {
 public:
  using FdId = uint64_t;
  using TimerId = uint64_t;

  explicit RunLoop(Clock& clock = system_clock());
  ~RunLoop();
  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;

  // The calling thread's loop, made with the system clock on first use.
  static RunLoop& current();
  // The calling thread's loop if it has one.
  static RunLoop* current_if_any();
  // The loop the calling thread keeps until it ends (the one current() makes
  // when no other loop is current), made with the system clock on first use.
  // What outlives a test holds this one, never a loop the test made.
  static RunLoop& lasting();

  Clock& clock() const { return clock_; }

  // File-descriptor sources: `on_ready` gets the epoll events that occurred.
  // The fd stays owned by the caller; remove it before closing it.
  Result<FdId> add_fd(int fd, uint32_t events, std::function<void(uint32_t)> on_ready);
  Status modify_fd(FdId id, uint32_t events);
  void remove_fd(FdId id);

  // Timers: first fire after `delay`, then every `interval` (zero: once).
  // Fires missed while the loop was busy coalesce into one call.
  TimerId add_timer(Nanos delay, Nanos interval, std::function<void()> on_fire);
  // Moves the next fire to now + delay; false when the timer is gone (a
  // one-shot timer is gone once it has fired).
  bool set_next_fire(TimerId id, Nanos delay);
  bool cancel_timer(TimerId id);
  bool has_timer(TimerId id) const;

  // A perform source: the returned Waker, from any thread, schedules one
  // call of `perform` on this loop.
  Waker add_source(std::function<void()> perform);
  void remove_source(const Waker& w);

  // The main queue: `job` runs on the loop's thread, in posting order. Any thread.
  void post(std::function<void()> job);
  void post_after(Nanos delay, std::function<void()> job);  // loop thread only

  // Runs until stop(). stop() from inside or outside the loop makes the
  // current run() return after the callback in progress; a stop() with no
  // run() in progress makes the next run() return at once.
  void run();
  void stop();
  // One pass: waits up to `timeout` (none: forever) for something to do, then
  // runs everything that is ready. Returns whether any callback ran.
  bool run_once(std::optional<Nanos> timeout);
  // Interrupts a wait of the loop without running anything. Any thread.
  void wake_up();

  size_t timer_count() const { return timers_.size(); }

  // Storage for the loop's task executor (task.hpp), destroyed first when
  // the loop is, while its sources still exist.
  std::shared_ptr<void>& executor_slot() { return executor_slot_; }

 private:
  struct FdEntry {
    int fd;
    std::shared_ptr<std::function<void(uint32_t)>> cb;
  };
  struct TimerEntry {
    Nanos deadline;
    Nanos interval;
    uint64_t seq;
    std::shared_ptr<std::function<void()>> cb;
  };
  using TimerKey = std::pair<Nanos, uint64_t>;  // (deadline, seq)

  void arm_timerfd();
  bool fire_due_timers();
  bool run_sources();
  bool run_posted();

  Clock& clock_;
  int epoll_fd_ = -1;
  int timer_fd_ = -1;
  int64_t armed_ns_ = 0;  // the deadline timer_fd_ holds (0: disarmed)
  std::shared_ptr<detail::LoopWake> wake_;
  uint64_t clock_listener_ = 0;
  bool registered_current_ = false;

  uint64_t next_id_ = 1;
  uint64_t next_seq_ = 1;
  std::map<FdId, FdEntry> fds_;
  std::map<TimerId, TimerEntry> timers_;
  std::set<std::pair<TimerKey, TimerId>> timer_order_;
  std::vector<std::shared_ptr<detail::SourceState>> sources_;
  bool in_run_ = false;
  std::shared_ptr<void> executor_slot_;
};

}  // namespace velmora
