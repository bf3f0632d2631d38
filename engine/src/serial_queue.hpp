#pragma once
// A serial queue of jobs on a worker thread of its own, in posting order: the
// engine's audio analysis and now-playing decoding run on one each.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace velmora::engine {

class SerialQueue {
 public:
  explicit SerialQueue(std::string label);
  // Runs the jobs already posted, then ends the thread. Destroyed from a job
  // of its own, the thread is left to finish by itself.
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  void async(std::function<void()> job);
  // Runs `job` on the queue and waits for it (inline when called from a job).
  void sync(const std::function<void()>& job);
  bool onQueue() const { return std::this_thread::get_id() == thread_.get_id(); }
  const std::string& label() const { return label_; }

 private:
  struct State {
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::function<void()>> jobs;
    bool quit = false;
  };
  std::string label_;
  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace velmora::engine
