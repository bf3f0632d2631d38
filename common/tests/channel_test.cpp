#include "velmora/channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "velmora/log.hpp"

using namespace velmora;

namespace {

// Spans are only made when their level passes the filter.
struct TraceFilter {
  TraceFilter() { log::set_filter(log::Filter::parse("trace")); }
  ~TraceFilter() { log::set_filter(log::Filter()); }
};

// Senders that send in short bursts with a pause between them, so that the
// receiver drains the inbox and parks again and again. They keep the
// channel open until the receiver has seen every item (the close would wake
// a receiver whose wake-up was lost), then go, often while it is parked.
constexpr int kStressSenders = 12;
constexpr int kStressPerSender = 3000;
constexpr int kStressItems = kStressSenders * kStressPerSender;

using Stamp = std::pair<int, int>;  // sender, sequence

std::vector<std::thread> bursty_senders(const Sender<Stamp>& tx, const std::atomic<bool>& all_seen) {
  std::vector<std::thread> threads;
  for (int s = 0; s < kStressSenders; ++s)
    threads.emplace_back([s, tx, &all_seen] {
      for (int i = 0; i < kStressPerSender;) {
        const int burst = 1 + (i + s) % 3;
        for (int k = 0; k < burst && i < kStressPerSender; ++k) tx.send_and_forget({s, i++});
        if ((i + s) % 4 == 0)
          std::this_thread::sleep_for(std::chrono::microseconds(20));
        else
          std::this_thread::yield();
      }
      all_seen.wait(false);
    });
  return threads;
}

// Checks that every sender's items come once each, in its order.
class StampChecker {
 public:
  void take(Stamp m) {
    auto [s, i] = m;
    ASSERT_GE(s, 0);
    ASSERT_LT(s, kStressSenders);
    ASSERT_EQ(i, next_[s]) << "sender " << s;
    ++next_[s];
    if (seen_.fetch_add(1, std::memory_order_relaxed) + 1 == kStressItems) {
      all_seen.store(true);
      all_seen.notify_all();
    }
  }
  std::atomic<bool> all_seen{false};
  int seen() const { return seen_.load(std::memory_order_relaxed); }
  void expect_all() const {
    for (int s = 0; s < kStressSenders; ++s) EXPECT_EQ(next_[s], kStressPerSender) << "sender " << s;
  }

 private:
  std::vector<int> next_ = std::vector<int>(kStressSenders, 0);
  std::atomic<int> seen_{0};
};

// A lost wake-up leaves the receiver asleep with items queued and nothing
// to wake it: say so and end the program rather than hang until killed.
class LostWakeGuard {
 public:
  explicit LostWakeGuard(const StampChecker& checker) : checker_(checker) {
    thread_ = std::thread([this] {
      std::unique_lock lock(mu_);
      int last = -1;
      while (!done_) {
        if (cv_.wait_for(lock, std::chrono::seconds(30), [this] { return done_; })) return;
        const int now = checker_.seen();
        if (now == last) {
          std::fprintf(stderr, "receiver made no progress for 30 s at %d of %d items: a lost wake-up\n", now,
                       kStressItems);
          std::abort();
        }
        last = now;
      }
    });
  }
  ~LostWakeGuard() {
    {
      std::lock_guard lock(mu_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  const StampChecker& checker_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

// Holds a sender between claiming its slot and writing it, as a preempted
// one is: the message's move into the slot stops until the gate opens. A
// receiver that waited for the slot without limit would never let the test
// open it; the gate then opens itself after a while and says so.
class SlotGate {
 public:
  void hold() {
    std::unique_lock lock(mu_);
    held_ = true;
    cv_.notify_all();
    if (!cv_.wait_for(lock, std::chrono::seconds(20), [this] { return open_; })) opened_by_guard_ = true;
  }
  void wait_until_held() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return held_; });
  }
  void open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  bool opened_by_guard() {
    std::lock_guard lock(mu_);
    return opened_by_guard_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool held_ = false, open_ = false, opened_by_guard_ = false;
};

// send() moves its message twice: into the envelope, then into the slot it
// has claimed. With a gate, the second move waits at it.
struct Gated {
  int value = 0;
  SlotGate* gate = nullptr;
  int moves = 0;
  explicit Gated(int v, SlotGate* g = nullptr) : value(v), gate(g) {}
  Gated(Gated&& o) noexcept : value(o.value), gate(o.gate), moves(o.moves + 1) {
    if (gate && moves == 2) gate->hold();
  }
  Gated& operator=(Gated&&) = delete;
};

}  // namespace

TEST(Channel, DrainsInOrderAfterLastSenderGoes) {
  auto [tx, rx] = channel<int>();
  {
    auto tx2 = tx;
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(tx.send(i));
    for (int i = 5; i < 10; ++i) ASSERT_TRUE(tx2.send(i));
    auto gone = std::move(tx);
  }
  std::vector<int> got;
  while (auto env = rx.recv()) got.push_back(env->message);
  EXPECT_EQ(got, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_TRUE(rx.is_closed());
  EXPECT_FALSE(rx.recv());
}

TEST(Channel, SendAfterReceiverGoneHandsBackMessageAndSpan) {
  TraceFilter filter;
  auto [tx, rx] = channel<std::string>();
  { auto dropped = std::move(rx); }
  EXPECT_TRUE(tx.is_closed());
  auto span = log::Span::make(log::Level::Info, "test", "sending");
  auto entered = span.enter();
  auto r = tx.send("hello");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "hello");
  EXPECT_EQ(r.error().span, span);
  tx.send_and_forget("dropped quietly");
}

TEST(Channel, ReceiverDroppedWithQueuedMessagesReleasesThem) {
  auto counter = std::make_shared<int>(0);
  auto [tx, rx] = channel<std::shared_ptr<int>>();
  for (int i = 0; i < 3; ++i) tx.send_and_forget(counter);
  EXPECT_EQ(counter.use_count(), 4);
  { auto dropped = std::move(rx); }
  EXPECT_EQ(counter.use_count(), 1);
}

TEST(Channel, CarriesTheSendersSpanAcrossThreads) {
  TraceFilter filter;
  auto [tx, rx] = channel<int>();
  log::Span sent;
  std::thread t([&, tx = std::move(tx)] {
    sent = log::Span::make(log::Level::Debug, "test", "hotkey");
    auto entered = sent.enter();
    tx.send_and_forget(7);
  });
  t.join();
  auto env = rx.recv();
  ASSERT_TRUE(env);
  EXPECT_EQ(env->span, sent);
  EXPECT_EQ(env->span.name(), "hotkey");
  EXPECT_TRUE(log::Span::current().empty());
}

TEST(Channel, EachThreadsMessagesArriveInItsOwnOrder) {
  constexpr int kPerThread = 20000;
  auto [tx, rx] = channel<std::pair<int, int>>();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, tx] {
      for (int i = 0; i < kPerThread; ++i) tx.send_and_forget({t, i});
    });
  { auto gone = std::move(tx); }
  std::vector<int> next(4, 0);
  int total = 0;
  while (auto env = rx.recv()) {
    auto [t, i] = env->message;
    ASSERT_EQ(i, next[t]) << "thread " << t;
    ++next[t];
    ++total;
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(total, 4 * kPerThread);
}

// Both ways of waiting: a thread blocked in recv(), and a run loop woken
// through the receiver's waker.
TEST(Channel, ReceiverThatParksOftenSeesEveryItemOnceInEachSendersOrder) {
  {
    auto [tx, rx] = channel<Stamp>();
    StampChecker checker;
    LostWakeGuard guard(checker);
    auto threads = bursty_senders(tx, checker.all_seen);
    { auto gone = std::move(tx); }
    while (auto env = rx.recv()) checker.take(env->message);
    for (auto& t : threads) t.join();
    checker.expect_all();
    EXPECT_TRUE(rx.is_closed());
  }
  {
    RunLoop loop;
    auto [tx, rx] = channel<Stamp>();
    StampChecker checker;
    LostWakeGuard guard(checker);
    bool closed = false;
    auto inbox = ReceiverSource<Stamp>::attach(
        loop, std::move(rx), [&](Stamp m) { checker.take(m); },
        [&] {
          closed = true;
          loop.stop();
        });
    auto threads = bursty_senders(tx, checker.all_seen);
    { auto gone = std::move(tx); }
    loop.run();
    for (auto& t : threads) t.join();
    checker.expect_all();
    EXPECT_TRUE(closed);
  }
}

// A batch drained with try_recv() stops at a slot whose sender is held
// half-way, rather than waiting for it; the run loop's wait then ends with
// that sender's write, and the pairs come in their order. Held early in a
// block, and in a block's last slot with two blocks sent behind it: the
// sends behind a held sender go on (the test's own thread makes them), and
// the receiver passes from the held slot's block to the next.
TEST(Channel, TryRecvStopsAtAHalfWrittenSlotAndTheWriteWakesTheLoop) {
  constexpr int kBlock = int(detail::ChannelState<Gated>::kBlockCap);
  struct Case {
    int held, behind;
  };
  for (auto [held_at, behind] : {Case{1, 1}, Case{kBlock - 1, 2 * kBlock}}) {
    SCOPED_TRACE(::testing::Message() << "held at " << held_at << ", " << behind << " behind");
    RunLoop loop;
    auto [tx, rx] = channel<Gated>();
    int performs = 0;
    Waker w = loop.add_source([&] { ++performs; });
    rx.set_waker(w);
    SlotGate gate;
    for (int i = 0; i < held_at; ++i) tx.send_and_forget(Gated(i));
    std::thread held([&gate, held_at, tx] { EXPECT_TRUE(tx.send(Gated(held_at, &gate))); });
    gate.wait_until_held();
    for (int i = 1; i <= behind; ++i) tx.send_and_forget(Gated(held_at + i));  // claim slots after the held one

    for (int i = 0; i < held_at; ++i) {
      auto before = rx.poll();
      ASSERT_EQ(before.status, Receiver<Gated>::Status::Ready);
      EXPECT_EQ(before.item->message.value, i);
    }
    EXPECT_FALSE(rx.try_recv()) << "the pairs behind the held slot are not taken before it";
    EXPECT_FALSE(gate.opened_by_guard()) << "try_recv or a send waited for the held sender";
    EXPECT_EQ(rx.poll().status, Receiver<Gated>::Status::Pending);
    loop.run_once(Nanos(0));
    EXPECT_EQ(performs, 0);

    gate.open();
    held.join();
    loop.run_once(Nanos(0));
    EXPECT_EQ(performs, 1) << "the held sender's write wakes the parked receiver";
    auto second = rx.poll();
    ASSERT_EQ(second.status, Receiver<Gated>::Status::Ready);
    EXPECT_EQ(second.item->message.value, held_at);
    for (int i = 1; i <= behind; ++i) {
      auto next = rx.try_recv();
      ASSERT_TRUE(next);
      EXPECT_EQ(next->message.value, held_at + i);
    }
    EXPECT_FALSE(rx.try_recv());
  }
}

TEST(Channel, WaitingReceiverIsWokenOnceForSeveralSends) {
  RunLoop loop;
  auto [tx, rx] = channel<int>();
  int performs = 0;
  Waker w = loop.add_source([&] { ++performs; });
  rx.set_waker(w);
  EXPECT_EQ(rx.poll().status, Receiver<int>::Status::Pending);
  loop.run_once(Nanos(0));
  EXPECT_EQ(performs, 0);  // nobody sent: not disturbed
  tx.send_and_forget(1);
  tx.send_and_forget(2);
  tx.send_and_forget(3);
  loop.run_once(Nanos(0));
  EXPECT_EQ(performs, 1);
  EXPECT_EQ(rx.poll().item->message, 1);
  // Not waiting again yet: more sends cause no wake.
  tx.send_and_forget(4);
  loop.run_once(Nanos(0));
  EXPECT_EQ(performs, 1);
}

TEST(Channel, ReceiverSourceHandlesMessagesInTheirSpanThenReportsClose) {
  TraceFilter filter;
  RunLoop loop;
  auto [tx, rx] = channel<int>();
  std::vector<std::pair<int, std::string>> handled;
  bool closed = false;
  auto inbox = ReceiverSource<int>::attach(
      loop, std::move(rx),
      [&](int v) { handled.emplace_back(v, std::string(log::Span::current().name())); },
      [&] {
        closed = true;
        loop.stop();
      });
  std::thread sender([tx = std::move(tx)] {
    auto span = log::Span::make(log::Level::Info, "test", "request");
    auto entered = span.enter();
    for (int i = 0; i < 300; ++i) tx.send_and_forget(i);
  });
  loop.run();
  sender.join();
  ASSERT_EQ(handled.size(), 300u);
  for (int i = 0; i < 300; ++i) {
    EXPECT_EQ(handled[i].first, i);
    EXPECT_EQ(handled[i].second, "request");
  }
  EXPECT_TRUE(closed);
  EXPECT_TRUE(log::Span::current().empty());
}

TEST(Channel, HandlerMayDestroyItsOwnSource) {
  RunLoop loop;
  auto [tx, rx] = channel<int>();
  std::unique_ptr<ReceiverSource<int>> inbox;
  int seen = 0;
  inbox = ReceiverSource<int>::attach(loop, std::move(rx), [&](int) {
    ++seen;
    inbox.reset();
  });
  tx.send_and_forget(1);
  tx.send_and_forget(2);
  loop.run_once(Nanos(0));
  loop.run_once(Nanos(0));
  EXPECT_EQ(seen, 1);
  EXPECT_TRUE(tx.is_closed());
}

TEST(Channel, SenderDebugTextHidesContents) {
  auto [tx, rx] = channel<std::string>();
  EXPECT_EQ(tx.debug_text(), "actor::Sender(...)");
}
