// Inbox throughput: the actor channel against a std::mutex + std::deque queue
// with a condition variable, one receiver and 1, 4 or 16 sending threads, and
// the same on an oversubscribed machine: busy threads beside them make twice
// as many runnable threads as there are cores.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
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

// One round: `senders` threads send kMessages between them, one receiver
// takes them all.
void channel_round(int senders) {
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

void mutex_deque_round(int senders) {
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

void BM_Channel(benchmark::State& state) {
  const int senders = int(state.range(0));
  Burners burners(state.range(1) != 0, senders);
  for (auto _ : state) channel_round(senders);
  state.SetItemsProcessed(state.iterations() * kMessages);
}

void BM_MutexDeque(benchmark::State& state) {
  const int senders = int(state.range(0));
  Burners burners(state.range(1) != 0, senders);
  for (auto _ : state) mutex_deque_round(senders);
  state.SetItemsProcessed(state.iterations() * kMessages);
}

// The two rounds back to back in every iteration, their order alternating,
// so that each pair meets the same load. `channel_over_mutex_deque` is the
// channel's rate over the mutex queue's for the repetition's pairs together;
// `lowest_pair` and `highest_pair` are the extremes of single pairs.
void BM_ChannelOverMutexDeque(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const int senders = int(state.range(0));
  Burners burners(state.range(1) != 0, senders);
  double channel_s = 0, mutex_s = 0, lowest = 0, highest = 0;
  bool channel_first = true;
  for (auto _ : state) {
    double took[2];
    for (int k = 0; k < 2; ++k) {
      const bool channel = (k == 0) == channel_first;
      auto start = Clock::now();
      if (channel)
        channel_round(senders);
      else
        mutex_deque_round(senders);
      took[channel ? 0 : 1] = std::chrono::duration<double>(Clock::now() - start).count();
    }
    channel_first = !channel_first;
    channel_s += took[0];
    mutex_s += took[1];
    const double pair = took[1] / took[0];
    lowest = lowest == 0 ? pair : std::min(lowest, pair);
    highest = std::max(highest, pair);
  }
  state.counters["channel_over_mutex_deque"] = channel_s > 0 ? mutex_s / channel_s : 0;
  state.counters["lowest_pair"] = lowest;
  state.counters["highest_pair"] = highest;
  state.SetItemsProcessed(state.iterations() * 2 * kMessages);
}

// The channel alone, the mutex queue alone, and the two in pairs, for each
// case. Run alone one after the other, a change in the machine's load meets
// one and not the other: the timed runs interleave the repetitions at random
// (scripts/bench-goals.toml), and the pairs give each comparison one load.
const bool kRegistered = [] {
  for (int over : {0, 1})
    for (int senders : {1, 4, 16})
      for (auto [name, run] : {std::pair{"BM_Channel", &BM_Channel}, std::pair{"BM_MutexDeque", &BM_MutexDeque},
                               std::pair{"BM_ChannelOverMutexDeque", &BM_ChannelOverMutexDeque}})
        benchmark::RegisterBenchmark(name, run)
            ->ArgNames({"senders", "oversubscribed"})
            ->Args({senders, over})
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
