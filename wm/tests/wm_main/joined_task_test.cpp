// The joined main-thread task with fake parts: rotation, draining, the end
// of an actor, the readiness signal, the fatal-error handler.
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "actor/oneshot.hpp"
#include "bin/startup/joined_task.hpp"
#include "velmora/run_loop.hpp"
#include "velmora/task.hpp"

namespace joined_task_test {
namespace {

using namespace quarn_wm::startup;

void run_on_this_thread(std::vector<std::unique_ptr<JoinedPart>> parts) {
  velmora::Executor::run_with_loop_fn(run_joined(std::move(parts)), [] { velmora::RunLoop::current().run(); });
}

// Always has more to do (it wakes the executor again) until it has been
// polled `polls` times.
class BusyPart final : public JoinedPart {
 public:
  BusyPart(int id, int polls, std::vector<int>& log) : id_(id), left_(polls), log_(log) {}
  PartState poll() override {
    log_.push_back(id_);
    if (--left_ == 0) return PartState::Finished;
    velmora::Executor::current().waker().wake();
    return PartState::Waiting;
  }

 private:
  int id_, left_;
  std::vector<int>& log_;
};

TEST(WmMainJoinedTask, EveryPartRunsEachPassFromARotatingStart) {
  std::vector<int> log;
  std::vector<std::unique_ptr<JoinedPart>> parts;
  parts.push_back(std::make_unique<BusyPart>(0, 4, log));
  parts.push_back(std::make_unique<BusyPart>(1, 4, log));
  parts.push_back(std::make_unique<BusyPart>(2, 2, log));  // finishes early and is skipped after
  run_on_this_thread(std::move(parts));
  // Passes start at 0, 1, 2, 0; part 2 is skipped once it has finished.
  const std::vector<int> expected = {0, 1, 2, /**/ 1, 2, 0, /**/ 0, 1, /**/ 0, 1};
  EXPECT_EQ(log, expected);
}

TEST(WmMainJoinedTask, AnActorHandlesAllItsQueuedMessagesInOnePoll) {
  auto [tx, rx] = velmora::channel<int>();
  std::vector<int> seen;
  int first_runs = 0;
  ActorPart<int> part("spaces", std::move(rx), [&](int m) { seen.push_back(m); }, [&] { ++first_runs; });
  for (int m : {1, 2, 3}) tx.send_and_forget(m);
  EXPECT_EQ(part.poll(), PartState::Waiting);
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
  tx.send_and_forget(4);
  EXPECT_EQ(part.poll(), PartState::Waiting);
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(first_runs, 1);
}

void run_actor_whose_inbox_closes() {
  auto [tx, rx] = velmora::channel<int>();
  std::vector<std::unique_ptr<JoinedPart>> parts;
  parts.push_back(std::make_unique<ActorPart<int>>("stack_line", std::move(rx), [](int) {}));
  { auto gone = std::move(tx); }
  run_on_this_thread(std::move(parts));
}

void run_task_that_ends() {
  std::vector<std::unique_ptr<JoinedPart>> parts;
  parts.push_back(std::make_unique<TaskPart>("mc_native", []() -> velmora::Task<void> { co_return; }));
  run_on_this_thread(std::move(parts));
}

TEST(WmMainJoinedTaskDeathTest, AnEndedActorStopsTheProcessNamingIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(run_actor_whose_inbox_closes(), "stack_line exited");
  EXPECT_DEATH(run_task_that_ends(), "mc_native exited");
}

TEST(WmMainJoinedTask, ReadinessSetsTheFlagAndRunsTheCommandsOnlyWhenSent) {
  for (bool sent : {true, false}) {
    SCOPED_TRACE(sent ? "sent" : "dropped");
    std::atomic<bool> ready{false};
    int runs = 0;
    auto [tx, rx] = quarn_wm::actor::oneshot<std::monostate>();
    if (sent) {
      ASSERT_TRUE(std::move(tx).send(std::monostate{}));
    } else {
      auto gone = std::move(tx);
    }
    std::vector<std::unique_ptr<JoinedPart>> parts;
    parts.push_back(std::make_unique<StartupPart>(std::move(rx), ready, [&] {
      EXPECT_TRUE(ready.load());  // the flag is set before the commands start
      ++runs;
    }));
    run_on_this_thread(std::move(parts));
    EXPECT_EQ(ready.load(), sent);
    EXPECT_EQ(runs, sent ? 1 : 0);
  }
}

void previous_handler() {
  std::fputs("previous handler ran\n", stderr);
  std::fflush(stderr);
}

TEST(WmMainJoinedTaskDeathTest, AFatalErrorRunsThePreviousHandlerThenAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        std::set_terminate(previous_handler);
        install_fatal_handler();
        fatal_error("window_notify exited");
      },
      "window_notify exited\nprevious handler ran");
}

// The switch on, the report carries the failing thread's frames, this test
// among them; "0" turns it off.
TEST(WmMainJoinedTaskDeathTest, TheBacktraceSwitchPrintsTheFramesOfTheFatalError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* value;
    const char* report;
  };
  for (const Case& c : {Case{"1", "window_notify exited\nstack backtrace:\n   0: [^\n]*\n   1: [^\n]*\n.*"
                                  "previous handler ran"},
                        Case{"full", "window_notify exited\nstack backtrace:\n   0: "},
                        Case{"0", "window_notify exited\nprevious handler ran"}}) {
    SCOPED_TRACE(c.value);
    EXPECT_DEATH(
        {
          ::setenv("QUARN_BACKTRACE", c.value, 1);
          std::set_terminate(previous_handler);
          install_fatal_handler();
          fatal_error("window_notify exited");
        },
        c.report);
  }
}

}  // namespace
}  // namespace joined_task_test
