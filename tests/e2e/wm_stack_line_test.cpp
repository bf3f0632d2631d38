// The stack line end to end: a window manager whose configuration enables
// it, two tiled windows made a stack with quarn-cli, the indicator window
// beside the container in the control socket's window list and in its
// snapshot, and a click on the other segment focusing that window and
// moving the highlight onto that segment.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/default_config.hpp"
#include "platform/image_decode.hpp"
#include "wm_e2e_fixture.hpp"

namespace wm_stack_line_test {

namespace {

namespace fs = std::filesystem;
namespace json = velmora::json;

class WmStackLineEndToEnd : public WmProcessTest {
 protected:
  const char* scenario() const override { return kTwoAppWindowsScenario; }

  void SetUp() override {
    WmProcessTest::SetUp();
    // The default configuration with the stack line switched on.
    std::string text(quarn_wm::config::default_config_text());
    const std::string off = "[settings.ui.stack_line]\n# A line beside stacked windows with one segment per window.\nenabled = false";
    const auto at = text.find(off);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, off.size(), "[settings.ui.stack_line]\nenabled = true");
    fs::create_directories(home / ".config" / "quarn");
    std::ofstream(home / ".config" / "quarn" / "config.toml") << text;
  }

  // The window manager's own window (the indicator), if listed and on screen.
  std::optional<ListedWindow> indicator(pid_t pid) const {
    for (const ListedWindow& l : listed_windows(pid))
      if (l.pid == pid) return l;
    return std::nullopt;
  }
  // The frontmost application window.
  double front(pid_t pid) const {
    for (const ListedWindow& l : listed_windows(pid))
      if (l.pid != pid) return l.id;
    return 0;
  }
};

bool blue(const velmora::platform::DecodedImage& image, int x, int y) {
  const uint8_t* p = &image.rgba[(static_cast<size_t>(y) * image.width + x) * 4];
  return p[0] < 20 && p[1] > 100 && p[1] < 150 && p[2] > 240 && p[3] > 240;
}

TEST_F(WmStackLineEndToEnd, StackedWindowsGetAClickableIndicator) {
  velmora::Child wm = start_wm();
  EXPECT_FALSE(indicator(wm.pid()));
  velmora::Output stacked = cli({"execute", "layout", "toggle-stack"});
  ASSERT_EQ(stacked.status.code, 0) << stacked.stderr_text;
  std::optional<ListedWindow> line;
  ASSERT_TRUE(soon([&] { return (line = indicator(wm.pid())).has_value(); }));
  const std::vector<double> f = line->frame;
  const bool horizontal = f[2] > f[3];
  // Halfway along the line, a quarter into each of the two segments.
  auto centre = [&](int segment) {
    const double along = 0.25 + 0.5 * segment;
    // A vertical line counts its segments from the bottom.
    return horizontal ? std::pair{f[0] + f[2] * along, f[1] + f[3] / 2}
                      : std::pair{f[0] + f[2] / 2, f[1] + f[3] * (1 - along)};
  };
  auto selected_segment = [&](const std::string& name) -> int {
    auto image = snapshot(wm.pid(), line->id, name);
    if (!image) return -1;
    int found = -1;
    for (int s = 0; s < 2; ++s) {
      auto [x, y] = centre(s);
      if (blue(*image, static_cast<int>(x - f[0]), static_cast<int>(y - f[1]))) found = s;
    }
    return found;
  };
  const int selected = selected_segment("wm_stack_line_before.png");
  ASSERT_NE(selected, -1) << "no selected segment in the snapshot";
  const double before = front(wm.pid());

  // A left click on the other segment focuses its window, which comes to the front.
  auto [x, y] = centre(1 - selected);
  ask(wm.pid(), fmt::format(R"({{"id":3,"cmd":"mouse","action":"down","button":0,"x":{},"y":{}}})", x, y));
  ask(wm.pid(), fmt::format(R"({{"id":4,"cmd":"mouse","action":"up","button":0,"x":{},"y":{}}})", x, y));
  EXPECT_TRUE(soon([&] { return front(wm.pid()) != before; })) << "front window stayed " << before;
  // The highlighted segment follows the focus.
  int after = -1;
  EXPECT_TRUE(soon([&] { return (after = selected_segment("wm_stack_line_after.png")) == 1 - selected; }))
      << "selected segment " << after << ", was " << selected;
  wm.stop();
}

// Stacking shows the container's first window, in front and focused;
// unstacking raises every window of the container, the two applications'
// side by side, and the window that had the focus keeps it, in front.
TEST_F(WmStackLineEndToEnd, TogglingTheStackKeepsTheFocusedWindowInFront) {
  velmora::Child wm = start_wm();
  // Both windows tiled (side by side) or stacked (the display's width).
  auto laid_out = [&](bool stacked) {
    const std::vector<ListedWindow> listed = listed_windows(wm.pid());
    return std::count_if(listed.begin(), listed.end(), [&](const ListedWindow& l) {
             return l.pid != wm.pid() && (stacked ? l.frame[2] > 1000 : l.frame[2] > 600 && l.frame[2] <= 720);
           }) == 2;
  };
  ASSERT_TRUE(soon([&] { return laid_out(false) && key_window(wm.pid()).second != 0; }));
  for (int toggle = 0; toggle < 4; ++toggle) {
    SCOPED_TRACE(fmt::format("toggle {}", toggle));
    const double was = key_window(wm.pid()).second;
    velmora::Output stacked = cli({"execute", "layout", "toggle-stack"});
    ASSERT_EQ(stacked.status.code, 0) << stacked.stderr_text;
    const bool stack = toggle % 2 == 0;
    ASSERT_TRUE(soon([&] { return indicator(wm.pid()).has_value() == stack && laid_out(stack); }));
    // Focused and in front.
    double focused = 0;
    EXPECT_TRUE(soon([&] {
      focused = key_window(wm.pid()).second;
      return focused != 0 && front(wm.pid()) == focused && (stack || focused == was);
    })) << "focused " << focused << ", in front " << front(wm.pid()) << ", was " << was;
  }
  wm.stop();
}

}  // namespace

}  // namespace wm_stack_line_test
