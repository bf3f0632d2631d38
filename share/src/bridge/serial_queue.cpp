#include "bridge/serial_queue.hpp"

#include <condition_variable>
#include <future>
#include <mutex>

#include "velmora/thread_name.hpp"

namespace velmora::share {

SerialQueue::SerialQueue(std::string label, Clock& clock) : label_(std::move(label)), clock_(clock) {
  std::promise<RunLoop*> ready;
  auto started = ready.get_future();
  thread_ = std::thread([this, &ready] {
    set_thread_name(label_);
    RunLoop loop(clock_);
    ready.set_value(&loop);
    loop.run();
  });
  loop_ = started.get();
}

SerialQueue::~SerialQueue() {
  loop_->stop();
  if (thread_.joinable()) {
    if (isCurrent())
      thread_.detach();  // the last owner let go from inside one of our own jobs
    else
      thread_.join();
  }
}

void SerialQueue::async(std::function<void()> job) { loop_->post(std::move(job)); }

void SerialQueue::sync(const std::function<void()>& job) {
  std::promise<void> done;
  auto finished = done.get_future();
  loop_->post([&] {
    job();
    done.set_value();
  });
  finished.wait();
}

std::shared_ptr<WorkItem> SerialQueue::asyncAfter(Nanos delay, std::function<void()> job) {
  auto item = std::make_shared<WorkItem>();
  const Nanos deadline = clock_.monotonic() + delay;
  RunLoop* loop = loop_;
  Clock& clock = clock_;
  loop_->post([loop, &clock, deadline, item, job = std::move(job)]() mutable {
    const Nanos left = std::max(Nanos(0), deadline - clock.monotonic());
    loop->add_timer(left, Nanos(0), [item, job = std::move(job)] {
      if (!item->isCancelled()) job();
    });
  });
  return item;
}

void sleepOn(Clock& clock, Nanos delay) {
  if (delay <= Nanos(0)) return;
  if (clock.is_system_monotonic()) {
    std::this_thread::sleep_for(delay);
    return;
  }
  const Nanos deadline = clock.monotonic() + delay;
  // Shared with the listener, which a clock may still be calling after its removal.
  struct Wait {
    std::mutex m;
    std::condition_variable moved;
  };
  auto wait = std::make_shared<Wait>();
  const uint64_t listener = clock.add_listener([wait] {
    std::lock_guard lock(wait->m);
    wait->moved.notify_all();
  });
  {
    std::unique_lock lock(wait->m);
    wait->moved.wait(lock, [&] { return clock.monotonic() >= deadline; });
  }
  clock.remove_listener(listener);
}

}  // namespace velmora::share
