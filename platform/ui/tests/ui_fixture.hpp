#pragma once
// What the toolkit's tests share: a fresh desktop and application, the
// fixed-advance measurer, and a thread whose run loop runs on a fake clock.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "platform/testing/process_state.hpp"
#include "platform/ui/application.hpp"
#include "platform/ui/layer.hpp"
#include "platform/ui/text.hpp"
#include "velmora/clock.hpp"
#include "velmora/run_loop.hpp"

namespace velmora::ui::testing {

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::resetProcessState();
    Application::shared().resetForTesting();
    TransactionLog::clear();
  }
  void TearDown() override {
    Transaction::flush();
    Application::shared().resetForTesting();
  }
  ScopedTextMeasurer measurer_{std::make_shared<FixedAdvanceMeasurer>()};
};

// Runs `body` on a new thread whose loop (on a fake clock) is the
// application's main loop for the length of the call.
inline void withFakeLoop(const std::function<void(FakeClock&, RunLoop&)>& body) {
  std::thread t([&] {
    FakeClock clock;
    RunLoop loop(clock);
    Application::shared().setMainLoop(loop);
    body(clock, loop);
    Transaction::flush();
    while (loop.run_once(Nanos(0))) {
    }
  });
  t.join();
  Application::shared().setMainLoop(RunLoop::lasting());
}

// Runs every job and timer that is due now.
inline void drain(RunLoop& loop) {
  while (loop.run_once(Nanos(0))) {
  }
}

}  // namespace velmora::ui::testing
