#include <pthread.h>

#include "platform/shell_pool.hpp"

namespace velmora::shell {

WorkerPool::WorkerPool(size_t max_threads, std::chrono::milliseconds idle_exit)
    : max_threads_(max_threads == 0 ? 1 : max_threads), idle_exit_(idle_exit) {}

WorkerPool::~WorkerPool() { shutdown(); }

bool WorkerPool::submit(std::function<void()> job) {
  std::lock_guard lk(m_);
  if (closed_) return false;
  jobs_.push_back(std::move(job));
  if (idle_ < jobs_.size() && threads_ < max_threads_) {
    ++threads_;
    // Threads are detached and counted: shutdown() waits for the count.
    std::thread([this] { worker(); }).detach();
  }
  cv_.notify_one();
  return true;
}

void WorkerPool::worker() {
  pthread_setname_np(pthread_self(), "velmora-pool");
  std::unique_lock lk(m_);
  while (true) {
    if (jobs_.empty()) {
      if (closed_) break;
      ++idle_;
      bool woke = cv_.wait_for(lk, idle_exit_, [&] { return !jobs_.empty() || closed_; });
      --idle_;
      if (!woke) break;  // idle too long
      continue;
    }
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lk.unlock();
    job();
    job = nullptr;
    lk.lock();
  }
  --threads_;
  done_cv_.notify_all();  // under the lock: the pool may be gone once it is released
}

void WorkerPool::shutdown() {
  std::unique_lock lk(m_);
  closed_ = true;
  cv_.notify_all();
  done_cv_.wait(lk, [&] { return threads_ == 0; });
}

size_t WorkerPool::thread_count() const {
  std::lock_guard lk(m_);
  return threads_;
}

}  // namespace velmora::shell
