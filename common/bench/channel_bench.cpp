// Inbox throughput: the actor channel against a std::mutex + std::deque queue
// with a condition variable, one receiver and 1, 4 or 16 sending threads, and
// the same on an oversubscribed machine: busy threads beside them make twice
// as many runnable threads as there are cores. Both queues run in the same
// program, so their figures are comparable however loaded the machine is.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "velmora/channel.hpp"

namespace {

constexpr int kMessages = 400'000;

struct Message {
  int sender;
  int seq;
};

class MutexQueue {
 public:
  void push(Message m) {
    {
      std::lock_guard lock(mu_);
      q_.push_back(m);
    }
    cv_.notify_one();
  }
  bool pop(Message& out) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return !q_.empty() || done_ == senders_; });
    if (q_.empty()) return false;
    out = q_.front();
    q_.pop_front();
    return true;
  }
  void sender_done() {
    {
      std::lock_guard lock(mu_);
      ++done_;
    }
    cv_.notify_one();
  }
  int senders_ = 0;

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Message> q_;
  int done_ = 0;
};

// Threads that only burn CPU, so that receiver, senders and these make
// twice the core count; none when not oversubscribed.
class Burners {
 public:
  Burners(bool oversubscribed, int senders) {
    if (!oversubscribed) return;
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    for (int i = 0; i < 2 * cores - senders - 1; ++i)
      threads_.emplace_back([this] {
        uint64_t x = 1;
        while (!stop_.load(std::memory_order_relaxed)) x = x * 6364136223846793005ULL + 1;
        benchmark::DoNotOptimize(x);
      });
  }
  ~Burners() {
    stop_ = true;
    for (auto& t : threads_) t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

void BM_Channel(benchmark::State& state) {
  const int senders = int(state.range(0));
  Burners burners(state.range(1) != 0, senders);
  for (auto _ : state) {
    auto [tx, rx] = velmora::channel<Message>();
    std::vector<std::thread> threads;
    for (int s = 0; s < senders; ++s)
      threads.emplace_back([s, senders, tx] {
        for (int i = 0; i < kMessages / senders; ++i) tx.send_and_forget({s, i});
      });
    { auto gone = std::move(tx); }
    int64_t got = 0;
    while (auto env = rx.recv()) got += 1;
    for (auto& t : threads) t.join();
    benchmark::DoNotOptimize(got);
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}

void BM_MutexDeque(benchmark::State& state) {
  const int senders = int(state.range(0));
  Burners burners(state.range(1) != 0, senders);
  for (auto _ : state) {
    MutexQueue q;
    q.senders_ = senders;
    std::vector<std::thread> threads;
    for (int s = 0; s < senders; ++s)
      threads.emplace_back([s, senders, &q] {
        for (int i = 0; i < kMessages / senders; ++i) q.push({s, i});
        q.sender_done();
      });
    int64_t got = 0;
    Message m;
    while (q.pop(m)) got += 1;
    for (auto& t : threads) t.join();
    benchmark::DoNotOptimize(got);
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}

// Each case runs the channel and then the mutex queue, so a change in the
// machine's load meets both alike.
const bool kRegistered = [] {
  for (int over : {0, 1})
    for (int senders : {1, 4, 16})
      for (auto [name, run] : {std::pair{"BM_Channel", &BM_Channel}, std::pair{"BM_MutexDeque", &BM_MutexDeque}})
        benchmark::RegisterBenchmark(name, run)
            ->ArgNames({"senders", "oversubscribed"})
            ->Args({senders, over})
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
