// The input-sharing service worker against a fake service: ids and framing,
// the line limits both ways, which lines finish the worker, the request
// limits, time-outs, and ending the child however it behaves.
#include <signal.h>

#include <algorithm>
#include <cerrno>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sharing/input_sharing_worker.hpp"
#include "test_support.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "velmora/test_paths.hpp"

namespace input_sharing_worker_test {
namespace json = velmora::json;
using namespace std::chrono_literals;
using namespace velmora_ui::input_sharing;
using velmora::testing::ScopedEnv;
using velmora::testing::TempDir;
using velmora_ui::test_support::CaptureLog;
using velmora_ui::test_support::eventually;
using velmora_ui::test_support::read_file;

namespace {

// A fake service with its log, and what the worker handed back.
struct Service {
  TempDir dir;
  std::string log = (dir / "lines").string();
  std::mutex m;
  std::vector<json::Value> records;
  // Counted on the thread the worker tells its exit on, which may run after
  // the service is gone, so the count is shared with it.
  std::shared_ptr<std::atomic<int>> exits = std::make_shared<std::atomic<int>>(0);
  // Ready when the last copy of the exit callback is destroyed: the worker is
  // gone and so is every thread it started to tell the exit. Then the count
  // is final.
  std::shared_ptr<std::promise<void>> callback_copies_gone = std::make_shared<std::promise<void>>();
  std::future<void> callback_gone = callback_copies_gone->get_future();
  // Sees each record on the reader thread before it is kept.
  std::function<void(const json::Value&)> seen;
  std::shared_ptr<Worker> worker;

  explicit Service(bool stubborn = false, std::function<void(const json::Value&)> on_seen = {})
      : seen(std::move(on_seen)) {
    ScopedEnv log_env("FAKE_SHARE_LOG", log.c_str());
    ScopedEnv stubborn_env("FAKE_SHARE_STUBBORN", stubborn ? "1" : nullptr);
    std::shared_ptr<void> copies(nullptr, [gone = callback_copies_gone](void*) { gone->set_value(); });
    auto w = Worker::spawn(
        ::velmora::test_paths::program("velmora_ui_fake_share"),
        [this](json::Value record) {
          if (seen) seen(record);
          std::lock_guard lock(m);
          records.push_back(std::move(record));
        },
        [exits = exits, copies = std::move(copies)] { ++*exits; });
    EXPECT_TRUE(w.has_value());
    if (w) worker = *w;
  }
  // Returns once the worker is gone, so no reader thread is still in `seen`
  // or at the records.
  ~Service() {
    if (worker) worker->shutdown();
    worker.reset();
    EXPECT_EQ(callback_gone.wait_for(10s), std::future_status::ready);
  }
  size_t record_count() {
    std::lock_guard lock(m);
    return records.size();
  }
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    std::string text = read_file(log), line;
    for (char c : text) {
      if (c != '\n') {
        line += c;
        continue;
      }
      out.push_back(std::exchange(line, {}));
    }
    return out;
  }
  pid_t pid() {
    std::string text;
    eventually([&] { return !(text = read_file(log + ".pid")).empty(); });
    return static_cast<pid_t>(std::stol(text));
  }
  velmora::Result<json::Value> ask(json::Object command, std::chrono::nanoseconds timeout = 10s) {
    return worker->request(std::move(command), timeout);
  }
};

bool gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// A command whose compact text, with the id it will get, is `bytes` long.
json::Object padded_command(size_t bytes, uint64_t id) {
  json::Object probe{{"operation", "status"}, {"pad", ""}, {"id", id}};
  const size_t base = json::write(json::Value(probe)).size();
  return json::Object{{"operation", "status"}, {"pad", std::string(bytes - base, 'x')}};
}

}  // namespace

TEST(ShareWorker, SendsCompactLinesWithIdsFromOneAndHandsOverEachReply) {
  Service s;
  ASSERT_TRUE(s.worker);
  for (uint64_t id : {1u, 2u}) {
    auto reply = s.ask({{"operation", "status"}});
    ASSERT_TRUE(reply) << reply.error();
    uint64_t got = 0;
    ASSERT_TRUE(reply->find("id")->get_u64(&got));
    EXPECT_EQ(got, id);
  }
  EXPECT_EQ(s.lines(), (std::vector<std::string>{R"({"operation":"status","id":1})", R"({"operation":"status","id":2})"}));
  EXPECT_EQ(s.record_count(), 2u);
  // An id the command brought is replaced where it stands.
  auto third = s.ask({{"id", 99}, {"operation", "status"}});
  ASSERT_TRUE(third);
  EXPECT_EQ(s.lines().back(), R"({"id":3,"operation":"status"})");
}

TEST(ShareWorker, RefusesACommandLineThatWouldNotFit) {
  Service s;
  auto fits = s.ask(padded_command(16383, 1));
  ASSERT_TRUE(fits) << fits.error();
  EXPECT_EQ(s.lines().back().size(), 16383u);
  auto too_long = s.ask(padded_command(16384, 2));
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error(), "record_too_large");
  EXPECT_EQ(s.lines().size(), 1u);  // nothing sent
  EXPECT_TRUE(s.ask({{"operation", "status"}}));
}

TEST(ShareWorker, TakesAnIncomingLineOfTheLimitAndNoLonger) {
  Service s;
  auto at_limit = s.ask({{"operation", "size"}, {"bytes", 16384}});
  ASSERT_TRUE(at_limit) << at_limit.error();
  EXPECT_EQ(json::write(*at_limit).size(), 16383u);
  auto over = s.ask({{"operation", "size"}, {"bytes", 16385}});
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "invalid_record");
  EXPECT_TRUE(eventually([&] { return s.exits->load() == 1; }));
  EXPECT_TRUE(gone(s.pid()));
  auto after = s.ask({{"operation", "status"}});
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error(), "worker_exited");
}

TEST(ShareWorker, FinishesOnLinesItCannotRouteAndRoutesTheRest) {
  struct Case {
    const char* line;
    const char* finishes_with;  // null: the worker goes on
    size_t records;             // handed to on_record, the emit's own reply included
    bool newline = true;
    bool end = false;
  };
  const Case cases[] = {
      {R"({"id":7,"ok":"yes","status":{}})", "invalid_record", 0},
      {R"({"id":7,"ok":true})", "invalid_record", 0},
      {R"({"event":"bogus"})", "invalid_record", 0},
      {R"({"event":5})", "invalid_record", 0},
      {"{}", "invalid_record", 0},
      {"[1,2]", "invalid_record", 0},
      {"not json", "invalid_record", 0},
      {R"({"id":-1,"ok":true,"status":{}})", "invalid_record", 0},  // no id: an event-less record
      {R"({"event":"status","status":{}})", nullptr, 2},
      {R"({"event":"ownership","epoch":3,"acquire":true})", nullptr, 2},
      {R"({"event":"diagnostic","kind":"adb"})", nullptr, 1},
      {R"({"id":7,"ok":true,"status":{}})", nullptr, 1},  // nobody waits for 7: dropped
      {R"({"event":"status","status":{}})", "invalid_record", 0, false, true},  // last line unterminated
      {R"({"event":"status","status":{}})", "worker_exited", 1, true, true},    // the service ended
  };
  for (const auto& c : cases) {
    Service s;
    auto r = s.ask({{"operation", "emit"}, {"line", c.line}, {"newline", c.newline}, {"end", c.end}});
    if (c.finishes_with) {
      ASSERT_FALSE(r) << c.line;
      EXPECT_EQ(r.error(), c.finishes_with) << c.line;
      EXPECT_TRUE(eventually([&] { return s.exits->load() == 1; })) << c.line;
      EXPECT_TRUE(s.worker->finished()) << c.line;
    } else {
      EXPECT_TRUE(r) << c.line << ": " << r.error();
      EXPECT_FALSE(s.worker->finished()) << c.line;
    }
    EXPECT_EQ(s.record_count(), c.records) << c.line;
  }
}

TEST(ShareWorker, LogsADiagnosticWithoutAStringKindAsUnknown) {
  CaptureLog log;
  Service s;
  ASSERT_TRUE(s.ask({{"operation", "emit"}, {"line", R"({"event":"diagnostic","kind":12})"}}));
  ASSERT_TRUE(s.ask({{"operation", "emit"}, {"line", R"({"event":"diagnostic","kind":"adb-restart"})"}}));
  const auto lines = log.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string(kDiagnosticPrefix) + "unknown"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string(kDiagnosticPrefix) + "adb-restart"), 1);
  EXPECT_EQ(s.record_count(), 2u);  // only the two replies
  EXPECT_FALSE(s.worker->finished());
}

TEST(ShareWorker, TheThirtyThirdWaitingRequestIsBusy) {
  Service s;
  std::vector<std::thread> holders;
  std::vector<std::string> outcomes(32);
  for (size_t i = 0; i < 32; ++i)
    holders.emplace_back([&, i] {
      auto r = s.ask({{"operation", "hold"}}, 60s);
      outcomes[i] = r ? "reply" : r.error();
    });
  ASSERT_TRUE(eventually([&] { return s.lines().size() == 32; }, 30s));
  auto extra = s.ask({{"operation", "status"}}, 60s);
  ASSERT_FALSE(extra);
  EXPECT_EQ(extra.error(), "busy");  // refused, not timed out
  EXPECT_EQ(s.lines().size(), 32u);   // and never sent
  s.worker->shutdown();
  for (auto& t : holders) t.join();
  for (const auto& o : outcomes) EXPECT_EQ(o, "worker_exited");
  // The exit is told on a thread of its own.
  EXPECT_TRUE(eventually([&] { return s.exits->load() == 1; }));
}

TEST(ShareWorker, DropsAReplyThatComesAfterItsTimeOut) {
  Service s;
  auto late = s.ask({{"operation", "late"}, {"ms", 200}}, 20ms);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), "worker_timeout");
  // This reply comes after the first one has come and gone.
  auto later = s.ask({{"operation", "late"}, {"ms", 1000}});
  ASSERT_TRUE(later) << later.error();
  uint64_t id = 0;
  ASSERT_TRUE(later->find("id")->get_u64(&id));
  EXPECT_EQ(id, 2u);
  EXPECT_EQ(s.record_count(), 1u);
  EXPECT_FALSE(s.worker->finished());
}

// The service answers one request and ends while a second one is on its way
// to it. The reader is held on the event written just before that answer, so
// the second request's failed write is met first. The answer the service did
// give still reaches its request and only the second one is told the worker
// exited, also when a process the service left behind keeps its output open.
TEST(ShareWorker, AnAnswerGivenBeforeTheServiceEndedReachesItsRequest) {
  for (const bool output_held : {false, true}) {
    SCOPED_TRACE(output_held ? "output held open after the service" : "output ends with the service");
    std::promise<void> reader_held, release_reader;
    std::shared_future<void> released = release_reader.get_future().share();
    std::atomic<bool> held_once{false};
    Service s(/*stubborn=*/false, [&, released](const json::Value& record) {
      if (!record.find("event") || held_once.exchange(true)) return;
      reader_held.set_value();
      released.wait();
    });
    // Lets the reader go on however this case ends.
    struct Release {
      std::promise<void>& p;
      ~Release() {
        try {
          p.set_value();
        } catch (const std::future_error&) {
        }
      }
    } release{release_reader};
    ASSERT_TRUE(s.worker);
    const pid_t pid = s.pid();
    auto first = std::async(std::launch::async, [&] {
      return s.ask({{"operation", "last"}, {"keep_output", output_held}});
    });
    ASSERT_EQ(reader_held.get_future().wait_for(10s), std::future_status::ready);
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(s.log + ".closed"); }));
    auto second = std::async(std::launch::async, [&] { return s.ask({{"operation", "status"}}); });
    // The service is reaped only once the failed write has been dealt with.
    ASSERT_TRUE(eventually([&] { return gone(pid); }));
    release_reader.set_value();

    auto answered = first.get();
    ASSERT_TRUE(answered) << answered.error();
    uint64_t id = 0;
    ASSERT_TRUE(answered->find("id")->get_u64(&id));
    EXPECT_EQ(id, 1u);
    auto unanswered = second.get();
    ASSERT_FALSE(unanswered);
    EXPECT_EQ(unanswered.error(), "worker_exited");
    EXPECT_TRUE(eventually([&] { return s.exits->load() == 1; }));
    EXPECT_EQ(s.record_count(), 2u);  // the event and the answer
    if (output_held) {
      const std::string holder = read_file(s.log + ".holder");
      ASSERT_FALSE(holder.empty());
      ::kill(static_cast<pid_t>(std::stol(holder)), SIGKILL);
    }
  }
}

TEST(ShareWorker, ShutdownEndsAServiceThatIgnoresItAfterItsGraces) {
  Service s(/*stubborn=*/true);
  const pid_t pid = s.pid();
  const auto before = std::chrono::steady_clock::now();
  s.worker->shutdown();
  const auto took = std::chrono::steady_clock::now() - before;
  // The request's 2 s, half a second to end alone, a second after SIGTERM.
  EXPECT_GE(took, 3400ms);
  EXPECT_TRUE(gone(pid));
  EXPECT_TRUE(eventually([&] { return s.exits->load() == 1; }));
  s.worker->shutdown();  // a finished worker: returns at once
  EXPECT_EQ(s.exits->load(), 1);
}

// A service that stops reading but goes on running: the failed write makes
// the worker refuse further requests at once and stop the service, and a
// shutdown meeting that stop returns only once the service is gone.
TEST(ShareWorker, AfterAFailedWriteRequestsAreRefusedAndShutdownWaitsForTheStop) {
  Service s(/*stubborn=*/true);
  const pid_t pid = s.pid();
  ASSERT_TRUE(s.ask({{"operation", "last"}}));
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(s.log + ".closed"); }));
  // Lines still go out until one fails to; from then on nothing is queued.
  ASSERT_TRUE(eventually([&] {
    auto r = s.ask({{"operation", "status"}}, 0ns);
    return !r && r.error() == "worker_exited";
  }));
  s.worker->shutdown();
  EXPECT_TRUE(gone(pid));
  EXPECT_TRUE(eventually([&] { return s.exits->load() == 1; }));
}

TEST(ShareWorker, RacingFinishesActOnce) {
  Service s(/*stubborn=*/true);  // so reaping takes its full graces
  const pid_t pid = s.pid();
  std::string held;
  std::thread holder([&] {
    auto r = s.ask({{"operation", "hold"}}, 60s);
    held = r ? "reply" : r.error();
  });
  ASSERT_TRUE(eventually([&] { return s.lines().size() == 1; }));
  std::atomic<bool> go{false};
  std::thread a([&] {
    while (!go) std::this_thread::yield();
    s.worker->finish("first");
  });
  std::thread b([&] {
    while (!go) std::this_thread::yield();
    s.worker->finish("second");
  });
  go = true;
  ASSERT_TRUE(eventually([&] { return s.worker->finished(); }));
  // A shutdown meeting the finish in progress returns once the child is reaped.
  s.worker->shutdown();
  EXPECT_TRUE(gone(pid));
  a.join();
  b.join();
  holder.join();
  EXPECT_TRUE(held == "first" || held == "second") << held;
  s.worker.reset();
  ASSERT_EQ(s.callback_gone.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(s.exits->load(), 1);
}

TEST(ShareWorker, DroppingTheWorkerEndsTheChildWithoutAnExit) {
  Service s;
  const pid_t pid = s.pid();
  ASSERT_TRUE(s.ask({{"operation", "status"}}));
  s.worker.reset();
  EXPECT_TRUE(eventually([&] { return gone(pid); }));
  ASSERT_EQ(s.callback_gone.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(s.exits->load(), 0);
}

TEST(ShareWorker, AProgramThatCannotStartIsWorkerExited) {
  auto w = Worker::spawn("/nonexistent/VelmoraShare", {}, {});
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error(), "worker_exited");
}
}  // namespace input_sharing_worker_test
