#pragma once
// Runs the jobs a run loop's source was handed, in the order queued: each is
// taken from `jobs` with `m` held and run with it released, so a job may
// queue more (they run in the same drain) or take `m` itself. It stops when
// none is left, or when `may_run`, asked with `m` held before each job, says
// no (the jobs then wait for a later drain). Gives how many ran.
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace velmora {

template <class MayRun>
std::size_t drain_jobs(std::mutex& m, std::deque<std::function<void()>>& jobs, MayRun may_run) {
  std::size_t ran = 0;
  while (true) {
    std::function<void()> job;
    {
      std::lock_guard lock(m);
      if (jobs.empty() || !may_run()) return ran;
      job = std::move(jobs.front());
      jobs.pop_front();
    }
    job();
    ++ran;
  }
}

inline std::size_t drain_jobs(std::mutex& m, std::deque<std::function<void()>>& jobs) {
  return drain_jobs(m, jobs, [] { return true; });
}

}  // namespace velmora
