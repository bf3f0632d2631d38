// The simulated capture service: which windows the shareable content lists,
// and screenshots of the asked size in the window's colour, or failing.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "platform/desktop.hpp"
#include "platform/testing/process_state.hpp"
#include "platform/ui/screen_capture.hpp"

namespace velmora::ui::screen_capture_test {

namespace sc = screen_capture;

class ScreenCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::Scenario s;
    platform::AppSpec app;
    app.pid = 700;
    s.apps.push_back(app);
    platform::WindowSpec shown;
    shown.id = 71;
    shown.pid = 700;
    shown.title = "shown";
    platform::WindowSpec desktop = shown;
    desktop.id = 72;
    desktop.level = platform::kDesktopWindowLevel;
    platform::WindowSpec away = shown;
    away.id = 73;
    away.minimized = true;  // off screen
    s.windows = {shown, desktop, away};
    platform::SimDesktop::shared().load(s);
    sc::reset();
  }
  void TearDown() override {
    sc::reset();
    velmora::platform::testing::resetProcessState();
  }
  static std::vector<uint32_t> listed(bool onScreenOnly) {
    std::promise<std::optional<sc::ShareableContent>> got;
    sc::getShareableContent(true, onScreenOnly, [&](std::optional<sc::ShareableContent> c) { got.set_value(std::move(c)); });
    auto content = got.get_future().get();
    std::vector<uint32_t> ids;
    if (content)
      for (const auto& w : content->windows) ids.push_back(w.windowID);
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  static std::shared_ptr<Image> capture(uint32_t id, uint64_t w, uint64_t h) {
    std::promise<std::shared_ptr<Image>> got;
    sc::StreamConfiguration c;
    c.width = w;
    c.height = h;
    sc::captureImage({id}, c, [&](std::shared_ptr<Image> image) { got.set_value(std::move(image)); });
    return got.get_future().get();
  }
};

TEST_F(ScreenCaptureTest, ContentLeavesOutDesktopWindowsAndKeepsOffScreenOnes) {
  EXPECT_EQ(listed(false), (std::vector<uint32_t>{71, 73}));
  EXPECT_EQ(listed(true), (std::vector<uint32_t>{71}));
  sc::setMissing(71);
  EXPECT_EQ(listed(false), (std::vector<uint32_t>{73}));
}

TEST_F(ScreenCaptureTest, ScreenshotsHaveTheAskedSizeAndColourOrFail) {
  auto image = capture(71, 64, 40);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixelWidth(), 64);
  EXPECT_EQ(image->pixelHeight(), 40);
  const sc::Rgb c = sc::captureColor(71);
  const uint8_t* corner = &image->rgba()[(39 * 64 + 63) * 4];
  EXPECT_EQ((sc::Rgb{corner[0], corner[1], corner[2]}), c);
  EXPECT_EQ(corner[3], 255);
  EXPECT_NE(sc::captureColor(72), c);
  sc::failCaptureOf(71);
  EXPECT_FALSE(capture(71, 64, 40));
  EXPECT_FALSE(capture(9999, 64, 40)) << "no such window";
  EXPECT_EQ(sc::requests().size(), 3u);
}

}  // namespace velmora::ui::screen_capture_test
