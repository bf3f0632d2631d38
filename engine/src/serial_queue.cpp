#include "serial_queue.hpp"

#include <future>
#include <memory>

#include "velmora/thread_name.hpp"

namespace velmora::engine {

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)), state_(std::make_shared<State>()) {
  thread_ = std::thread([state = state_, name = label_] {
    set_thread_name(name);
    std::unique_lock lock(state->m);
    while (true) {
      state->cv.wait(lock, [&] { return state->quit || !state->jobs.empty(); });
      if (state->jobs.empty()) return;
      auto job = std::move(state->jobs.front());
      state->jobs.pop_front();
      lock.unlock();
      job();
      job = nullptr;
      lock.lock();
    }
  });
}

SerialQueue::~SerialQueue() {
  {
    std::lock_guard lock(state_->m);
    state_->quit = true;
  }
  state_->cv.notify_all();
  if (onQueue())
    thread_.detach();
  else
    thread_.join();
}

void SerialQueue::async(std::function<void()> job) {
  {
    std::lock_guard lock(state_->m);
    state_->jobs.push_back(std::move(job));
  }
  state_->cv.notify_one();
}

void SerialQueue::sync(const std::function<void()>& job) {
  if (onQueue()) {
    job();
    return;
  }
  std::promise<void> done;
  auto finished = done.get_future();
  async([&] {
    job();
    done.set_value();
  });
  finished.wait();
}

}  // namespace velmora::engine
