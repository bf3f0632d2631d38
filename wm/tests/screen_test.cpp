#include <gtest/gtest.h>

#include "sim_fixture.hpp"
#include "sys/screen.hpp"

namespace quarn_wm::sys {
namespace screen_test {
namespace {

using screen::CGScreenInfo;
using screen::DisplayReconfigFlags;
using screen::ScreenCache;
using velmora::platform::Rect;

// Display lists given by the test; the rest comes from the simulated desktop.
class FakeSystem : public screen::System {
 public:
  std::expected<std::vector<CGScreenInfo>, int32_t> cg_screens() override {
    if (fail) return std::unexpected(1000);
    return list;
  }
  std::vector<screen::NSScreenInfo> ns_screens() override { return ns; }
  std::string display_uuid(const CGScreenInfo& s) override {
    auto it = uuids.find(s.cg_id);
    return it == uuids.end() ? "" : it->second;
  }
  double notch_height(screen::ScreenId) override { return 0; }
  std::vector<CGScreenInfo> list;
  std::vector<screen::NSScreenInfo> ns;
  std::map<uint32_t, std::string> uuids;
  bool fail = false;
};

class ScreenTest : public testing::SimDesktopTest {
 protected:
  // Displays 1 (A, main) at x 0, 2 (B) at x 1440, 3 (C) at x -1920.
  void three_displays() {
    velmora::platform::Scenario sc;
    sc.displays.push_back({.id = 1, .uuid = "aaaaaaaa-0000-0000-0000-000000000001", .bounds = {0, 0, 1440, 900},
                           .main = true});
    sc.displays.push_back({.id = 2, .uuid = "B", .bounds = {1440, 0, 1920, 1080}});
    sc.displays.push_back({.id = 3, .uuid = "C", .bounds = {-1920, 0, 1920, 1080}});
    desk().load(sc);
  }
  static std::vector<uint32_t> ids(const std::vector<screen::ScreenInfo>& s) {
    std::vector<uint32_t> out;
    for (auto& i : s) out.push_back(i.id);
    return out;
  }
};

TEST_F(ScreenTest, SnapshotOrderMainFirstThenSwap) {
  three_displays();
  auto sys = std::make_unique<FakeSystem>();
  sys->list = {{2, {1440, 0, 1920, 1080}}, {1, {0, 0, 1440, 900}}, {3, {-1920, 0, 1920, 1080}}};
  ScreenCache cache(std::move(sys));
  auto snap = cache.refresh_snapshot();
  ASSERT_TRUE(snap);
  EXPECT_EQ(ids(snap->first), (std::vector<uint32_t>{1, 3, 2}));  // sorted [C, A, B], then A swapped first
  EXPECT_EQ(snap->second.screen_height, 1080);
}

TEST_F(ScreenTest, TiesAndMissingMain) {
  desk().load({});  // main display 1 is not among the listed ones
  auto sys = std::make_unique<FakeSystem>();
  sys->list = {{7, {0, 500, 10, 10}}, {8, {0, 100, 10, 10}}, {9, {0, 100, 10, 10}}};
  ScreenCache cache(std::move(sys));
  auto snap = cache.refresh_snapshot();
  ASSERT_TRUE(snap);
  EXPECT_EQ(ids(snap->first), (std::vector<uint32_t>{8, 9, 7}));
  EXPECT_EQ(sink->count("Could not find main screen. cg_screens=[CGScreenInfo { cg_id: 8, bounds: CGRect { origin: "
                        "CGPoint { x: 0.0, y: 100.0 }, size: CGSize { width: 10.0, height: 10.0 } } }, CGScreenInfo { "
                        "cg_id: 9, bounds: CGRect { origin: CGPoint { x: 0.0, y: 100.0 }, size: CGSize { width: 10.0, "
                        "height: 10.0 } } }, CGScreenInfo { cg_id: 7, bounds: CGRect { origin: CGPoint { x: 0.0, y: "
                        "500.0 }, size: CGSize { width: 10.0, height: 10.0 } } }]"),
            1);
  // No UUID: the fallback identifier and no space.
  EXPECT_EQ(snap->first[0].display_uuid, "cgdisplay-8");
  EXPECT_FALSE(snap->first[0].space);
}

TEST_F(ScreenTest, GenerationsFastPathFreezeAndFailures) {
  auto* sys = new FakeSystem;
  auto d = desk().displays()[0];
  sys->list = {{d.id, d.bounds}};
  sys->uuids[d.id] = d.uuid;
  sys->ns = {{{}, {}, d.id, "Built-in"}};
  ScreenCache cache{std::unique_ptr<screen::System>(sys)};
  auto first = cache.refresh_snapshot();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->first[0].name, "Built-in");
  EXPECT_EQ(first->first[0].space, screen::SpaceId{d.currentSpace});
  EXPECT_EQ(first->first[0].frame, (Rect{0, 25, 1440, 811}));  // menu bar 24 + 1, Dock 64
  // Same generation: only spaces are read again.
  sys->list.clear();
  uint64_t next = desk().addSpace(d.id, {});
  desk().switchSpace(d.id, next);
  auto fast = cache.refresh_snapshot();
  ASSERT_EQ(fast->first.size(), 1u);
  EXPECT_EQ(fast->first[0].space, screen::SpaceId{next});
  // Frozen: the stored snapshot as it was.
  cache.frozen = true;
  EXPECT_EQ(cache.refresh_snapshot()->first[0].space, screen::SpaceId{d.currentSpace});
  cache.frozen = false;
  // A failing display list keeps the last snapshot for the next call.
  cache.generation++;
  sys->fail = true;
  EXPECT_FALSE(cache.refresh_snapshot());
  sys->fail = false;
  auto empty = cache.refresh_snapshot();
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->first.empty());
  EXPECT_TRUE(std::isnan(empty->second.screen_height));
  EXPECT_TRUE(cache.refresh_snapshot()->first.empty());
}

TEST_F(ScreenTest, ConstrainDisplayBounds) {
  const Rect bounds{0, 0, 1440, 900};
  struct Case {
    const char* name;
    velmora::platform::DockSpec dock;
    bool menu_hidden;
    double notch;
    Rect expected;
  } cases[] = {
      {"bottom dock", {}, false, 0, {0, 25, 1440, 811}},
      {"left dock 80 wide", {.orientation = 3, .size = 80}, false, 0, {80, 25, 1360, 875}},
      {"right dock", {.orientation = 4, .size = 80}, false, 0, {0, 25, 1360, 875}},
      {"hidden menu bar, no notch", {}, true, 0, {0, 0, 1440, 836}},
      {"hidden menu bar keeps the notch band", {}, true, 32, {0, 32, 1440, 804}},
      {"hidden dock with a reason", {.autoHide = true}, false, 0, {0, 25, 1440, 875}},
      {"dock wider than the frame", {.orientation = 3, .size = 5000}, false, 0, {5000, 25, 0, 875}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    desk().load({});
    desk().setDock(c.dock);
    desk().setMenuBarAutoHide(c.menu_hidden);
    EXPECT_EQ(screen::constrain_display_bounds(desk().displays()[0].id, bounds, c.notch), c.expected);
  }
  // The Dock on another display leaves this one with the menu bar removed only.
  velmora::platform::Scenario sc;
  sc.displays.push_back({.id = 1, .bounds = bounds, .main = true});
  sc.displays.push_back({.id = 2, .bounds = {1440, 0, 1440, 900}});
  desk().load(sc);
  desk().setDock({.display = desk().display(2)->uuid});
  EXPECT_EQ(screen::constrain_display_bounds(1, bounds, 0), (Rect{0, 25, 1440, 875}));
}

TEST_F(ScreenTest, MenuBarDisplayAndSpaces) {
  three_displays();
  EXPECT_EQ(screen::active_menu_bar_display_uuid(), "AAAAAAAA-0000-0000-0000-000000000001");  // kept upper-case
  EXPECT_EQ(screen::get_active_space_number(), screen::SpaceId{desk().display(1)->currentSpace});
  EXPECT_FALSE(screen::set_active_menu_bar_display_uuid(""));
  EXPECT_TRUE(screen::set_active_menu_bar_display_uuid("C"));
  EXPECT_EQ(screen::get_active_space_number(), screen::SpaceId{desk().display(3)->currentSpace});
  EXPECT_FALSE(screen::set_active_menu_bar_display_uuid("nope"));
  EXPECT_EQ(sink->count("Failed to activate menu-bar display"), 1);
  auto spaces = screen::managed_display_space_ids();
  ASSERT_EQ(spaces.size(), 3u);
  EXPECT_EQ(spaces["B"].size(), 1u);
  desk().failNext("CGSCopyManagedDisplaySpaces", 1000);
  EXPECT_TRUE(screen::managed_display_space_ids().empty());
}

TEST_F(ScreenTest, ReconfigFlagTexts) {
  using F = DisplayReconfigFlags;
  EXPECT_EQ(F::from_callback(F::ADD | F::SET_MAIN).to_string(), "SET_MAIN | ADD");
  EXPECT_EQ(F::from_callback(0x40000 | F::MOVED).to_string(), "MOVED");
  EXPECT_EQ(F::from_bits_retain(0x40000 | F::MOVED).to_string(), "MOVED | 0x40000");
  EXPECT_EQ(F::from_callback(0).to_string(), "");
  EXPECT_EQ(screen::SpaceId{4}.debug_text(), "SpaceId(4)");
}

}  // namespace
}  // namespace screen_test
}  // namespace quarn_wm::sys
