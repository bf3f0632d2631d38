#pragma once
// What the toolkit's tests share: a fresh desktop and application, the
// fixed-advance measurer, and a thread whose run loop runs on a fake clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/testing/process_state.hpp"
#include "platform/ui/application.hpp"
#include "platform/ui/image.hpp"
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

// A 4 x 4 picture whose top-left quarter is red and the rest blue, to tell
// an upright picture from one turned over.
inline std::shared_ptr<Image> markedPicture() {
  std::vector<uint8_t> rgba;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      const bool mark = x < 2 && y < 2;
      rgba.insert(rgba.end(), {uint8_t(mark ? 255 : 0), 0, uint8_t(mark ? 0 : 255), 255});
    }
  return Image::bitmap(4, 4, std::move(rgba));
}

// Runs every job and timer that is due now.
inline void drain(RunLoop& loop) {
  while (loop.run_once(Nanos(0))) {
  }
}

}  // namespace velmora::ui::testing
