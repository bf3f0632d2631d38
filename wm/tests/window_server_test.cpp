#include <gtest/gtest.h>

#include <chrono>

#include "sim_fixture.hpp"
#include "sys/screen.hpp"
#include "sys/window_server.hpp"

namespace quarn_wm::sys {
namespace window_server_test {
namespace {

using namespace std::chrono_literals;
using velmora::platform::Rect;
using velmora::platform::Size;
using window_server::WindowServerId;

class WindowServerTest : public testing::SimDesktopTest {
 protected:
  uint32_t open(velmora::platform::WindowSpec spec) {
    if (!spec.pid) spec.pid = 812;
    return desk().openWindow(spec);
  }
};

TEST_F(WindowServerTest, WindowInfoFiltersInvisibleAndFillsConstraints) {
  uint32_t faint = open({.level = 0, .alpha = 0.005f});
  uint32_t panel = open({.frame = {1, 2, 3, 4}, .level = 3, .alpha = 0.0f});
  uint32_t packaged = open({.packageMinSize = {200, 100}, .packageMaxSize = {900, 700}});
  uint32_t own = open({.minSize = {50, 0}, .packageMinSize = {200, 100}});
  EXPECT_FALSE(window_server::get_window({faint}));
  auto info = window_server::get_window({panel});
  ASSERT_TRUE(info);
  EXPECT_EQ(*info, (window_server::WindowServerInfo{{panel}, 812, 3, {1, 2, 3, 4}, {}, {}}));
  EXPECT_EQ(window_server::get_window({packaged})->min_frame, (Size{200, 100}));
  EXPECT_EQ(window_server::get_window({packaged})->max_frame, (Size{900, 700}));
  EXPECT_EQ(window_server::get_window({own})->min_frame, (Size{50, 0}));  // kept, max 0 by 0
  EXPECT_EQ(window_server::get_window({own})->max_frame, (Size{0, 0}));
  WindowServerId ids[] = {{packaged}, {faint}, {999999}, {panel}};
  auto many = window_server::get_windows(ids);
  ASSERT_EQ(many.size(), 2u);
  EXPECT_EQ(many[0].id.value, packaged);
  EXPECT_EQ(many[1].id.value, panel);
  EXPECT_FALSE(window_server::WindowIterator::create({}));
  EXPECT_EQ(window_server::window_level({panel}), 3);
  EXPECT_EQ(WindowServerId{7}.debug_text(), "WindowServerId(7)");
}

TEST_F(WindowServerTest, SpacesTitlesAndSuitability) {
  uint32_t display = desk().displays()[0].id;
  uint64_t user = desk().displays()[0].currentSpace;
  uint64_t full = desk().addSpace(display, {.type = velmora::platform::spacetype::fullscreen});
  uint32_t both = open({.spaces = {full, user}});
  uint32_t only_full = open({.spaces = {full}});
  EXPECT_EQ(window_server::window_space({both}), user);
  EXPECT_EQ(window_server::window_space({only_full}), full);
  EXPECT_TRUE(window_server::window_is_sticky({both}));
  EXPECT_FALSE(window_server::window_is_sticky({only_full}));
  EXPECT_FALSE(window_server::window_space({4242}));
  EXPECT_EQ(window_server::window_title({40571}), (std::pair<int32_t, std::string>{812, "Untitled"}));
  EXPECT_FALSE(window_server::window_title({4242}));
  uint32_t child = open({.parentId = 40571, .tags = 0b1});
  uint32_t tagged = open({.tags = 0b10});
  uint32_t untagged = open({.tags = 0b100});
  EXPECT_EQ(window_server::app_window_suitability({child}), false);
  EXPECT_EQ(window_server::app_window_suitability({tagged}), true);
  EXPECT_EQ(window_server::app_window_suitability({untagged}), false);
  desk().failNext("SLSWindowQueryWindows", 1000);
  EXPECT_EQ(window_server::app_window_suitability({tagged}), std::nullopt);
  uint64_t spaces[] = {user};
  auto listed = window_server::space_window_list_for_connection(spaces, 0, false);
  std::vector<uint32_t> ids;
  for (auto id : listed) ids.push_back(id.value);
  EXPECT_EQ(ids, (std::vector<uint32_t>{tagged, both, 40571}));  // front to back
  desk().setWindowMinimized(tagged, true);
  EXPECT_EQ(window_server::window_ordered_in({tagged}), false);
  EXPECT_EQ(window_server::window_ordered_in({40571}), true);
  EXPECT_EQ(window_server::window_ordered_in({4242}), std::nullopt);
}

TEST_F(WindowServerTest, PointQueriesLookThroughOurOwnOverlays) {
  uint32_t overlay = desk().openWindow({.pid = getpid(), .frame = {0, 0, 1440, 900}, .level = 25});
  ASSERT_NE(overlay, 0u);
  EXPECT_EQ(window_server::get_window_at_point({200, 200}), WindowServerId{40571});
  EXPECT_TRUE(window_server::is_point_occluded_by_external_window({200, 200}));
  // Outside the application window only the desktop (level below 0) is found.
  auto desktop = window_server::get_window_at_point({1300, 850});
  ASSERT_TRUE(desktop);
  EXPECT_NE(desktop->value, overlay);
  EXPECT_FALSE(window_server::is_point_occluded_by_external_window({1300, 850}));
  EXPECT_FALSE(window_server::get_window_at_point({5000, 5000}));
}

TEST_F(WindowServerTest, MakeKeyWindowAndKeyFocus) {
  int other = desk().launchApp({.pid = 813});
  uint32_t w = desk().openWindow({.pid = other});
  ASSERT_EQ(window_server::make_key_window(other, {w}), 0);
  EXPECT_EQ(desk().frontPid(), other);
  EXPECT_EQ(desk().keyWindow(), w);
  auto records = desk().postedRecords();
  ASSERT_EQ(records.size(), 2u);
  ASSERT_EQ(records[0].bytes.size(), 0xF8u);
  for (size_t i = 0; i < records[0].bytes.size(); ++i) {
    if (i == 8) continue;
    EXPECT_EQ(records[0].bytes[i], records[1].bytes[i]) << i;
  }
  EXPECT_EQ(records[0].bytes[8], 1);
  EXPECT_EQ(records[1].bytes[8], 2);
  EXPECT_EQ(records[0].bytes[0x3C] | records[0].bytes[0x3D] << 8 | records[0].bytes[0x3E] << 16, static_cast<int>(w));
  const uint64_t space[] = {desk().displays()[0].currentSpace};
  EXPECT_EQ(window_server::key_focused_window(space), (std::pair<WindowServerId, int32_t>{{w}, other}));
  EXPECT_EQ(window_server::shown_spaces(), std::vector<uint64_t>{space[0]});
  EXPECT_EQ(window_server::key_focused_window({}).first.value, 0u) << "no space, no window";
  desk().setQueryKeyMissing("SLSWindowQueryKeySpaces", true);
  EXPECT_EQ(window_server::key_focused_window(space).first.value, 0u);
  // Failing steps stop the call with their status.
  EXPECT_EQ(window_server::make_key_window(4242, {w}), -600);
  desk().failNext("SLPSPostEventRecordTo", -50);
  EXPECT_EQ(window_server::make_key_window(812, {40571}), -50);
  EXPECT_EQ(desk().frontPid(), 812);  // the front change is not undone
  ASSERT_EQ(window_server::allow_hide_mouse(), 0);
  EXPECT_EQ(desk().connectionProperty("SetsCursorInBackground"), 1);
}

TEST_F(WindowServerTest, FocusDesktopWindow) {
  screen::ScreenInfo screen{desk().displays()[0].id, {0, 25, 1440, 875}, desk().displays()[0].uuid, {}, {}};
  EXPECT_TRUE(window_server::focus_desktop_window(screen));
  EXPECT_EQ(desk().frontPid(), 0);
  screen.display_uuid.clear();
  EXPECT_FALSE(window_server::focus_desktop_window(screen));
  screen.display_uuid = "00000000-0000-0000-0000-000000000000";
  EXPECT_FALSE(window_server::focus_desktop_window(screen));
}

TEST_F(WindowServerTest, QuietPeriod) {
  velmora::FakeClock clock;
  window_server::set_activity_clock(clock);
  EXPECT_TRUE(window_server::windowserver_quiet_for_us(0));
  EXPECT_TRUE(window_server::windowserver_quiet_for_us(UINT64_MAX));
  window_server::note_windowserver_activity(40571);
  EXPECT_EQ(sink->count("windowserver activity"), 1);
  clock.advance(100ms);
  EXPECT_FALSE(window_server::windowserver_quiet_for_us(350'000));
  clock.advance(250ms);
  EXPECT_TRUE(window_server::windowserver_quiet_for_us(350'000));
  window_server::set_activity_clock(velmora::system_clock());
}

}  // namespace
}  // namespace window_server_test
}  // namespace quarn_wm::sys
