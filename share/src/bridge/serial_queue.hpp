#pragma once
// A labelled serial queue: one thread with its own run loop that runs jobs in
// the order they were queued, delayed work items that can be cancelled before
// they run, and a synchronous hop for callers that must wait until the queue
// has caught up. Time is read from an injectable clock.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "velmora/clock.hpp"
#include "velmora/run_loop.hpp"

namespace velmora::share {

// A job scheduled for later; cancel() before it runs and it never does.
class WorkItem {
 public:
  void cancel() { cancelled_.store(true); }
  bool isCancelled() const { return cancelled_.load(); }

 private:
  std::atomic<bool> cancelled_{false};
};

// The clock must outlive the queue's thread, which ends shortly after the
// queue when the queue is let go from one of its own jobs.
class SerialQueue {
 public:
  explicit SerialQueue(std::string label, Clock& clock = system_clock());
  ~SerialQueue();  // jobs still queued are dropped
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  const std::string& label() const { return label_; }
  Clock& clock() const { return clock_; }
  bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

  void async(std::function<void()> job);
  // Runs the job on the queue and returns when it has run. Never from the queue itself.
  void sync(const std::function<void()>& job);
  // Runs the job once `delay` has passed on the queue's clock, unless the item is cancelled first.
  std::shared_ptr<WorkItem> asyncAfter(Nanos delay, std::function<void()> job);

 private:
  std::string label_;
  Clock& clock_;
  RunLoop* loop_ = nullptr;
  std::thread thread_;
};

// Blocks the calling thread for `delay` of the clock's time (a fake clock's
// time passes only when it is moved).
void sleepOn(Clock& clock, Nanos delay);

}  // namespace velmora::share
