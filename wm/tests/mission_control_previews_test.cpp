// Window previews of the mission-control view against the simulated capture
// service: sizing, the limit of four running captures, generations making
// older completions stale, coalesced notifications and failures.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/ui/screen_capture.hpp"
#include "sim_fixture.hpp"
#include "ui/mission_control/previews.hpp"

namespace quarn_wm::mission_control_previews_test {

namespace mc = ui::mission_control;
namespace sc = velmora::ui::screen_capture;
using quarn_protocol::WindowData;
using quarn_protocol::WindowId;

template <class F>
bool within_deadline(F ok) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!ok()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

WindowData window(uint32_t idx, std::optional<uint32_t> ws, double w = 400, double h = 300, bool active = false) {
  WindowData d;
  d.id = {812, idx};
  d.window_server_id = ws;
  d.frame = {{0, 0}, {w, h}};
  d.is_focused = active;
  return d;
}

class PreviewsTest : public testing::SimDesktopTest {
 protected:
  void SetUp() override {
    SimDesktopTest::SetUp();
    sc::reset();
    for (uint32_t i = 0; i < 10; ++i) {
      velmora::platform::WindowSpec w;
      w.id = 500 + i;
      w.pid = 812;
      w.title = "w" + std::to_string(i);
      w.frame = {0, 0, 300, 200};
      desk().openWindow(w);
    }
  }
  void TearDown() override {
    sc::reset();
    EXPECT_TRUE(sc::waitIdle(std::chrono::seconds(20)));
    SimDesktopTest::TearDown();
  }
  // Targets of windows 500, 501, ... at 40 × 30 pixels.
  static std::vector<mc::CaptureTarget> targets(uint32_t first, uint32_t count) {
    std::vector<mc::CaptureTarget> out;
    for (uint32_t i = first; i < first + count; ++i) out.push_back({WindowId{812, i}, 40, 30, 0, 500 + i});
    return out;
  }
  std::atomic<int> ready{0};
  mc::Previews previews{[this] { ready.fetch_add(1); }};
};

TEST(MissionControlPreviewSizes, PixelsPerAxisCappedAndEnlargedPerWindow) {
  struct Case {
    double w, h, scale;
    uint64_t px_w, px_h;
  };
  for (const Case& c : {Case{2000, 1000, 2, 1200, 800}, Case{0.4, 0.4, 1, 2, 2}, Case{100.2, 50, 1, 101, 50},
                        Case{700, 500, 2, 1200, 800}, Case{100, 900, 1, 100, 800}}) {
    SCOPED_TRACE(::testing::Message() << c.w << " x " << c.h << " @" << c.scale);
    std::vector<mc::CaptureTarget> list;
    std::map<WindowId, std::size_t> index;
    mc::note_preview_size(list, index, window(1, 77), c.w, c.h, c.scale);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], (mc::CaptureTarget{WindowId{812, 1}, c.px_w, c.px_h, 0, 77}));
  }
  std::vector<mc::CaptureTarget> list;
  std::map<WindowId, std::size_t> index;
  mc::note_preview_size(list, index, window(1, std::nullopt), 100, 100, 1);
  EXPECT_TRUE(list.empty()) << "a window without a window-server id is never captured";
  mc::note_preview_size(list, index, window(2, 9), 100, 20, 1);
  mc::note_preview_size(list, index, window(2, 9), 30, 60, 1);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].width, 100u);
  EXPECT_EQ(list[0].height, 60u);
}

TEST(MissionControlPreviewSizes, AllViewAsksForTheActiveWorkspaceFirst) {
  quarn_protocol::WorkspaceData a, b;
  a.windows = {window(1, 11)};
  b.windows = {window(2, 22), window(3, std::nullopt)};
  b.is_active = true;
  const mc::MissionControlMode mode{mc::MissionControlMode::All{{a, b}}};
  const auto got = mc::capture_targets(mode, 1440, 900, 2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].window_server_id, 22u);
  EXPECT_EQ(got[1].window_server_id, 11u);
}

TEST_F(PreviewsTest, TenWindowsRunFourAtATimeEachCompletionStartingTheNext) {
  sc::setHeld(true);
  previews.request(targets(0, 10));
  ASSERT_TRUE(within_deadline([] { return sc::requests().size() == 4; }));
  EXPECT_EQ(previews.snapshot().queue.size(), 6u);
  for (std::size_t done = 1; done <= 6; ++done) {
    sc::release(1);
    ASSERT_TRUE(within_deadline([&] { return sc::requests().size() == 4 + done; })) << done;
  }
  sc::release(4);
  ASSERT_TRUE(within_deadline([&] { return previews.snapshot().frames.size() == 10; }));
  // Each capture is made at the target's size, for its window-server window.
  const auto asked = sc::requests();
  EXPECT_EQ(asked[0].windowID, 500u);
  EXPECT_EQ(asked[0].configuration.width, 40u);
  EXPECT_EQ(asked[0].configuration.height, 30u);
  EXPECT_EQ(asked[0].configuration.pixelFormat, sc::kPixelFormatBGRA);
  EXPECT_FALSE(asked[0].configuration.showsCursor);
  EXPECT_EQ(asked[0].configuration.queueDepth, 3);
  const auto frames = previews.take_frames();
  const auto& image = frames.at(WindowId{812, 0}).surface;
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixelWidth(), 40);
  EXPECT_EQ(image->pixelHeight(), 30);
  const sc::Rgb c = sc::captureColor(500);
  const uint8_t* px = &image->rgba()[(29 * 40 + 39) * 4];
  EXPECT_EQ((sc::Rgb{px[0], px[1], px[2]}), c);
  EXPECT_EQ(ready.load(), 1) << "one notification until the frames are taken";
}

TEST_F(PreviewsTest, ASecondShowingMakesTheFirstsCompletionsStale) {
  sc::setHeld(true);
  previews.request(targets(0, 6));
  ASSERT_TRUE(within_deadline([] { return sc::requests().size() == 4; }));
  previews.clear_preview_cache();
  previews.request(targets(7, 2));
  ASSERT_TRUE(within_deadline([] { return sc::requests().size() == 6; }));
  sc::release(100);
  ASSERT_TRUE(sc::waitIdle(std::chrono::seconds(20)));
  // The first showing's completions started none of its queued captures.
  EXPECT_EQ(sc::requests().size(), 6u);
  const mc::CaptureState s = previews.snapshot();
  ASSERT_EQ(s.frames.size(), 2u);
  EXPECT_TRUE(s.frames.contains(WindowId{812, 7}));
  EXPECT_TRUE(s.frames.contains(WindowId{812, 8}));
  EXPECT_TRUE(s.in_flight.empty());
  EXPECT_EQ(s.in_flight_count, 0u);
}

TEST_F(PreviewsTest, FramesCoalesceIntoOneNotificationUntilTaken) {
  sc::setHeld(true);
  previews.request(targets(0, 3));
  ASSERT_TRUE(within_deadline([] { return sc::requests().size() == 3; }));
  sc::release(3);
  ASSERT_TRUE(sc::waitIdle(std::chrono::seconds(20)));
  EXPECT_EQ(ready.load(), 1);
  EXPECT_EQ(previews.take_frames().size(), 3u);
  EXPECT_TRUE(previews.take_frames().empty());
  // After the frames are taken the next frame notifies again.
  previews.request(targets(5, 1));
  ASSERT_TRUE(within_deadline([] { return sc::requests().size() == 4; }));
  sc::release(1);
  ASSERT_TRUE(within_deadline([&] { return ready.load() == 2; }));
}

TEST_F(PreviewsTest, HidingWhileCapturingChangesNothing) {
  sc::setHeld(true);
  previews.request(targets(0, 2));
  ASSERT_TRUE(within_deadline([] { return sc::requests().size() == 2; }));
  previews.clear_preview_cache();
  sc::release(2);
  ASSERT_TRUE(sc::waitIdle(std::chrono::seconds(20)));
  EXPECT_EQ(ready.load(), 0);
  EXPECT_TRUE(previews.snapshot().frames.empty());
}

TEST_F(PreviewsTest, FailuresFreeTheirSlotAndKeepNoMark) {
  // A failed capture frees its slot; a window the service does not list is abandoned.
  sc::failCaptureOf(500);
  sc::setMissing(501);
  sc::setHeld(true);
  previews.request(targets(0, 6));
  ASSERT_TRUE(within_deadline([] { return sc::requests().size() == 4; }));
  EXPECT_EQ(previews.snapshot().in_flight.count({WindowId{812, 1}, 40, 30}), 0u);
  sc::setHeld(false);
  ASSERT_TRUE(within_deadline([&] { return previews.snapshot().frames.size() == 4; }));
  ASSERT_TRUE(sc::waitIdle(std::chrono::seconds(20)));
  EXPECT_EQ(sc::requests().size(), 5u);
  const mc::CaptureState s = previews.snapshot();
  EXPECT_FALSE(s.frames.contains(WindowId{812, 0}));
  EXPECT_TRUE(s.in_flight.empty());

  // Without shareable content every target is abandoned.
  desk().failNext("getShareableContentExcludingDesktopWindows:onScreenWindowsOnly:completionHandler:", 1);
  previews.clear_preview_cache();
  previews.request(targets(0, 2));
  ASSERT_TRUE(within_deadline([&] { return previews.snapshot().in_flight.empty(); }));
  EXPECT_EQ(sc::requests().size(), 5u);
}

}  // namespace quarn_wm::mission_control_previews_test
