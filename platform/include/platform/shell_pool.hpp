#pragma once
// The blocking pool: jobs that touch files, processes, dialogs or the network
// run here, off the main thread. Threads are started as jobs need them (up to
// a limit) and end after idling, so a job that waits long (a dialog) never
// holds up the others.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "velmora/result.hpp"

namespace velmora::shell {

inline constexpr const char* kPoolClosedText = "작업 풀이 닫혔습니다";

class WorkerPool {
 public:
  explicit WorkerPool(size_t max_threads = 64,
                      std::chrono::milliseconds idle_exit = std::chrono::seconds(10));
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // False once the pool is shut down (the job is not run).
  bool submit(std::function<void()> job);

  // Runs f on the pool; a job that throws instead of returning gives its
  // failure's text as the error.
  template <class F>
  auto spawn_blocking(F f) -> std::future<Result<std::invoke_result_t<F>>> {
    using R = std::invoke_result_t<F>;
    auto promise = std::make_shared<std::promise<Result<R>>>();
    auto future = promise->get_future();
    bool queued = submit([promise, f = std::move(f)]() mutable {
      try {
        if constexpr (std::is_void_v<R>) {
          f();
          promise->set_value(Result<R>{});
        } else {
          promise->set_value(Result<R>(f()));
        }
      } catch (const std::exception& e) {
        promise->set_value(fail(e.what()));
      } catch (...) {
        promise->set_value(fail("알 수 없는 작업 실패"));
      }
    });
    if (!queued) promise->set_value(fail(kPoolClosedText));
    return future;
  }

  // Lets queued jobs finish, then joins every thread. Idempotent.
  void shutdown();
  size_t thread_count() const;

 private:
  void worker();
  const size_t max_threads_;
  const std::chrono::milliseconds idle_exit_;
  mutable std::mutex m_;
  std::condition_variable cv_, done_cv_;
  std::deque<std::function<void()>> jobs_;
  size_t threads_ = 0, idle_ = 0;
  bool closed_ = false;
};

}  // namespace velmora::shell
