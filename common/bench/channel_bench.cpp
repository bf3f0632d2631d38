// Inbox throughput: the actor channel against a std::mutex + std::deque queue
// with a condition variable, one receiver and 1 or 4 sending threads.
#include <benchmark/benchmark.h>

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

void BM_Channel(benchmark::State& state) {
  const int senders = int(state.range(0));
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

}  // namespace

BENCHMARK(BM_Channel)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MutexDeque)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);
