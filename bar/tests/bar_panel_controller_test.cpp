// The panel controller: panels per screen and their rebuilds, the collar
// ring and the badge pulse, the front reassertion over the window list and
// the click-through mouse routing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>

#include "bar_content_fixture.hpp"
#include "panel/bar_panel_controller.hpp"
#include "platform/desktop.hpp"
#include "platform/ui/notification.hpp"
#include "velmora/run_loop.hpp"

namespace velmora::bar {
namespace bar_panel_controller_test {
namespace {

namespace fs = std::filesystem;
namespace wl = ui::windowlist;

constexpr int kForeignPid = 4242;

class ControllerTest : public testing::ContentTest {
 protected:
  void SetUp() override {
    ContentTest::SetUp();
    dir_ = fs::temp_directory_path() / ("bar-controller-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    platform::Scenario scenario = testing::oneNotchedDisplay();
    platform::AppSpec notes;
    notes.pid = kForeignPid;
    notes.name = "Notes";
    scenario.apps = {notes};
    platform::SimDesktop::shared().load(scenario);
  }
  void TearDown() override {
    if (controller) controller->shutdown();
    controller.reset();
    drain();
    fs::remove_all(dir_);
    ContentTest::TearDown();
  }
  void writeSettings(const std::string& json) { std::ofstream(dir_ / "bar.json") << json; }
  std::shared_ptr<BarPanelController> started() {
    controller = BarPanelController::make({BarSettingsStore{dir_}, BarAppearanceStore{dir_}});
    controller->nowMs = [this] { return now; };
    controller->start();
    drain();
    return controller;
  }
  static void drain() {
    RunLoop& loop = ui::Application::shared().mainLoop();
    while (loop.run_once(Nanos(0))) {
    }
  }
  std::vector<uint32_t> windowNumbers() const {
    std::vector<uint32_t> out;
    for (const auto& p : controller->panels()) out.push_back(p->windowNumber());
    return out;
  }
  NotchCollarView& collar(size_t panel = 0) { return *controller->panels().at(panel)->barContent()->collar(); }
  static void pulse(ui::UserInfo info = {}) {
    ui::NotificationCenter::defaultCenter().post(kBadgePulseNotification, nullptr, std::move(info));
    drain();
  }

  fs::path dir_;
  int64_t now = 1'000'000;
  std::shared_ptr<BarPanelController> controller;
};

TEST_F(ControllerTest, StartShowsOnePanelPerScreenAndEqualSettingsChangeNothing) {
  ::testing::internal::CaptureStderr();
  started();
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(controller->panels().size(), 1u);
  const auto panel = controller->panels()[0];
  EXPECT_TRUE(panel->isVisible());
  // The card's modules may say something first (a bare executable, a pruned stack).
  EXPECT_NE(("\n" + err).find("\nINFO PANEL win#" + std::to_string(panel->windowNumber()) + " level=3\n"),
            std::string::npos)
      << err;
  EXPECT_TRUE(controller->hasMouseRoutingMonitor());
  EXPECT_TRUE(controller->hasOcclusionWatch());

  const auto before = windowNumbers();
  controller->applySettings(controller->settings());
  EXPECT_EQ(windowNumbers(), before);
  BarSettings changed = controller->settings();
  changed.showClock = false;
  controller->applySettings(changed);
  ASSERT_EQ(controller->panels().size(), 1u);
  EXPECT_NE(windowNumbers(), before);
  EXPECT_TRUE(panel->isClosed());
  // activate() reorders at most: nothing is rebuilt.
  const auto afterChange = windowNumbers();
  controller->activate();
  EXPECT_EQ(windowNumbers(), afterChange);
}

TEST_F(ControllerTest, DisabledBarHasNoPanels) {
  writeSettings(R"({"enabled": false})");
  ::testing::internal::CaptureStderr();
  started();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(controller->panels().empty());
  EXPECT_NE(("\n" + err).find("\nINFO PANEL \n"), std::string::npos) << err;
}

TEST_F(ControllerTest, ADisplayChangeRebuildsEveryPanel) {
  started();
  const auto before = windowNumbers();
  platform::DisplaySpec second;
  second.bounds = {1512, 0, 2560, 1440};
  platform::SimDesktop::shared().addDisplay(second);
  drain();
  ASSERT_EQ(controller->panels().size(), 2u);
  const auto after = windowNumbers();
  EXPECT_EQ(std::find(after.begin(), after.end(), before[0]), after.end());
  EXPECT_EQ(controller->panels()[1]->frame(), (ui::Rect{1512, 944, 2560, 38}));
}

TEST_F(ControllerTest, BadgePulsesLightTheCollarAndTheLatestWins) {
  started();
  pulse();
  EXPECT_EQ(controller->collarMachine().attentionColorHex, "#FF7B72");
  EXPECT_EQ(controller->collarMachine().attentionUntilMs, now + 3000);
  EXPECT_TRUE(collar().isAttention);
  EXPECT_TRUE(controller->hasAttentionTimer());

  now += 1000;
  pulse({{"colorHex", std::string("#00FF00")}, {"holdMs", int64_t(500)}, {"pulses", int64_t(3)}});
  EXPECT_EQ(controller->collarMachine().attentionColorHex, "#00FF00");
  EXPECT_EQ(controller->collarMachine().attentionUntilMs, now + 500);

  // A hold that is not an integer takes the default.
  pulse({{"holdMs", 1.5}, {"colorHex", true}});
  EXPECT_EQ(controller->collarMachine().attentionColorHex, "#FF7B72");
  EXPECT_EQ(controller->collarMachine().attentionUntilMs, now + 3000);
}

TEST_F(ControllerTest, HoldsAtTheEndsOfTheRangeEndOrWaitWithoutOverflow) {
  started();
  pulse({{"holdMs", int64_t(0)}});
  // The timer fires at once and the attention is over.
  EXPECT_FALSE(controller->collarMachine().attentionColorHex);
  EXPECT_FALSE(collar().isAttention);
  EXPECT_FALSE(controller->hasAttentionTimer());

  pulse({{"holdMs", std::numeric_limits<int64_t>::max()}});
  EXPECT_EQ(controller->collarMachine().attentionUntilMs, std::numeric_limits<int64_t>::max());
  EXPECT_TRUE(controller->hasAttentionTimer());
  EXPECT_TRUE(collar().isAttention);

  pulse({{"holdMs", std::numeric_limits<int64_t>::min()}});
  EXPECT_FALSE(controller->collarMachine().attentionColorHex);
}

TEST_F(ControllerTest, ManagedBarRecordsPulsesButStaysDark) {
  ProcessArguments::set({"VelmoraBar", "--parent-pid", "1"});
  started();
  controller->moduleSet()->media->onPlaybackChange(true);
  pulse();
  EXPECT_EQ(controller->collarMachine().attentionColorHex, "#FF7B72");
  EXPECT_FALSE(collar().isAttention);
  EXPECT_FALSE(collar().isLit);
  EXPECT_EQ(controller->moduleSet()->coreClient(), nullptr);
}

TEST_F(ControllerTest, RingLightsForPlaybackUnlessTheEngineIsPaused) {
  started();
  auto& modules = *controller->moduleSet();
  struct Case {
    bool playing, paused, lit;
  } cases[] = {{false, false, false}, {true, false, true}, {true, true, false}, {false, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.playing << c.paused);
    modules.engineToggle->paused = c.paused;
    modules.engineToggle->onStateChange();
    modules.media->onPlaybackChange(c.playing);
    EXPECT_EQ(collar().isLit, c.lit);
    EXPECT_EQ(controller->panels()[0]->barContent()->mediaPlaying, c.playing);
  }
  modules.media->onPlaybackChange(true);
  pulse();
  EXPECT_TRUE(collar().isAttention);
  EXPECT_FALSE(collar().isLit);
}

// ---- front reassertion ----

ui::WindowInfo row(std::optional<std::string> owner, int64_t layer, ui::Rect bounds, int64_t number = 9000,
                   int64_t pid = kForeignPid) {
  ui::WindowInfo r{{wl::kLayer, layer},
                   {wl::kNumber, number},
                   {wl::kOwnerPID, pid},
                   {wl::kBounds, ui::WindowBounds{{"X", bounds.x}, {"Y", bounds.y}, {"Width", bounds.width},
                                                  {"Height", bounds.height}}}};
  if (owner) r[wl::kOwnerName] = *owner;
  return r;
}

TEST_F(ControllerTest, WindowsAcrossTheStripCentreReserveTheirExtent) {
  started();
  const ui::Rect base{700, 0, 120, 30};
  struct Case {
    const char* name;
    ui::WindowInfo row;
    std::optional<std::pair<double, double>> reserved;
  } cases[] = {
      {"over the centre", row("Notes", 25, base), {{692, 828}}},
      {"clipped at the screen's edges", row("Notes", 25, {0, 0, 757, 30}), {}},
      {"SystemUIServer", row("SystemUIServer", 25, base), {}},
      {"Control Center", row("Control Center", 25, base), {}},
      {"Window Server", row("Window Server", 25, base), {}},
      {"no owner", row(std::nullopt, 25, base), {}},
      {"at the bar's level", row("Notes", 3, base), {}},
      {"half the screen wide", row("Notes", 25, {700, 0, 756, 30}), {}},
      {"just under half", row("Notes", 25, {740, 0, 755, 30}), {{732, 1503}}},
      {"76 high", row("Notes", 25, {700, 0, 120, 76}), {{692, 828}}},
      {"77 high", row("Notes", 25, {700, 0, 120, 77}), {}},
      {"79 wide", row("Notes", 25, {700, 0, 79, 30}), {}},
      {"80 wide", row("Notes", 25, {700, 0, 80, 30}), {{692, 788}}},
      {"beside the centre", row("Notes", 25, {800, 0, 200, 30}), {}},
      {"below the centre", row("Notes", 25, {700, 20, 120, 30}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    controller->reassertFront(std::vector<ui::WindowInfo>{c.row});
    const auto& ranges = controller->panels()[0]->barContent()->reservedRanges();
    ASSERT_EQ(ranges.size(), c.reserved ? 1u : 0u);
    if (!c.reserved) continue;
    EXPECT_EQ(ranges[0].lower, c.reserved->first);
    EXPECT_EQ(ranges[0].upper, c.reserved->second);
  }
  // A failed window list leaves no reservation.
  controller->reassertFront(std::nullopt);
  EXPECT_TRUE(controller->panels()[0]->barContent()->reservedRanges().empty());
}

TEST_F(ControllerTest, WideSameLevelWindowsAreLoggedAsOccluders) {
  started();
  struct Case {
    ui::WindowInfo row;
    std::string logged;
  } cases[] = {
      {row("Notes", 3, {100.7, 40, 800, 600}, 4821),
       "WARN SAME_LEVEL_OCCLUDER level=3 Notes#4821(100,40 800x600) — orderFront 재적용\n"},
      {row("Notes", 3, {100, 40, 700, 600}, 4822), ""},
      // Off every screen: measured against the widest.
      {row(std::nullopt, 3, {5000, 5000, 760, 10}, 4823),
       "WARN SAME_LEVEL_OCCLUDER level=3 ?#4823(5000,5000 760x10) — orderFront 재적용\n"},
      {row("Notes", 4, {0, 0, 1400, 600}, 4824), ""},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    controller->reassertFront(std::vector<ui::WindowInfo>{c.row});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.logged);
  }
  // The panel's own window is never an occluder.
  const int64_t own = controller->panels()[0]->windowNumber();
  auto found = SameLevelOcclusion::foreignWindows(3, {own}, std::vector<ui::WindowInfo>{
                                                             row("VelmoraBar", 3, {0, 0, 1512, 38}, own, ::getpid()),
                                                             row("Notes", 3, {0, 0, 10, 10}, 77)});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].windowID, 77u);
}

TEST_F(ControllerTest, PanelsComeBackInFrontOfAnotherProgramsFloatingWindow) {
  started();
  auto frontLevel3Pid = [] {
    for (const auto& r : ui::copyWindowListInfo(17).value_or(std::vector<ui::WindowInfo>{}))
      if (ui::windowInfoInteger(r, wl::kLayer) == 3) return ui::windowInfoInteger(r, wl::kOwnerPID).value_or(0);
    return int64_t(0);
  };
  EXPECT_EQ(frontLevel3Pid(), ::getpid());
  platform::WindowSpec floating;
  floating.pid = kForeignPid;
  floating.level = 3;
  floating.frame = {300, 300, 200, 200};
  platform::SimDesktop::shared().openWindow(floating);
  EXPECT_EQ(frontLevel3Pid(), kForeignPid);
  controller->activate();
  EXPECT_EQ(frontLevel3Pid(), ::getpid());
}

TEST_F(ControllerTest, PanelsStayInTheirOrderWhileTheBarLeadsItsLevel) {
  platform::DisplaySpec second;
  second.bounds = {1512, 0, 2560, 1440};
  platform::SimDesktop::shared().addDisplay(second);
  started();
  ASSERT_EQ(controller->panels().size(), 2u);
  // The first panel in front of the second, another program's floating
  // window behind both: nothing is reordered.
  platform::WindowSpec floating;
  floating.pid = kForeignPid;
  floating.level = 3;
  floating.frame = {300, 300, 200, 200};
  platform::SimDesktop::shared().openWindow(floating);
  controller->panels()[1]->orderFrontRegardless();
  controller->panels()[0]->orderFrontRegardless();
  auto frontNumber = [] {
    for (const auto& r : ui::copyWindowListInfo(17).value_or(std::vector<ui::WindowInfo>{}))
      if (ui::windowInfoInteger(r, wl::kLayer) == 3) return ui::windowInfoInteger(r, wl::kNumber).value_or(0);
    return int64_t(0);
  };
  const int64_t first = controller->panels()[0]->windowNumber();
  ASSERT_EQ(frontNumber(), first);
  controller->activate();
  EXPECT_EQ(frontNumber(), first);
  // With no floating window at all there is nothing to reorder either.
  controller->reassertFront(std::vector<ui::WindowInfo>{});
  EXPECT_EQ(frontNumber(), first);
}

// ---- mouse routing ----

TEST(MouseRouting, PointsWithinSixPointsOfARectangleAreTaken) {
  const std::vector<ui::Rect> rect{{0, 0, 100, 38}};
  struct Case {
    ui::Point p;
    std::vector<ui::Rect> rects;
    bool taken;
  } cases[] = {
      {{50, 19}, rect, true},      {{-4, 19}, rect, true},   {{120, 19}, rect, false},
      {{-6, 19}, rect, true},      {{-6.5, 19}, rect, false}, {{50, 19}, {}, false},
      {{100, 19}, {{100, 5, 0, 28}}, false},  // an empty island takes nothing
      {{50, 19}, {{500, 0, 10, 10}, {0, 0, 100, 38}}, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BarPanelController::acceptsMouse(c.p, c.rects), c.taken) << c.p.x << "," << c.p.y;
  // Moves and left or other drags, never right drags.
  EXPECT_EQ(kMouseRoutingMask, ui::eventMask(ui::eventtype::mouseMoved) |
                                   ui::eventMask(ui::eventtype::leftMouseDragged) |
                                   ui::eventMask(ui::eventtype::otherMouseDragged));
  EXPECT_FALSE(kMouseRoutingMask & ui::eventMask(ui::eventtype::rightMouseDragged));
}

TEST_F(ControllerTest, EachPanelTakesTheMouseOnlyNearItsIslandsAndNotch) {
  fillSlots();
  platform::DisplaySpec second;
  second.bounds = {1512, 0, 2560, 1440};
  platform::SimDesktop::shared().addDisplay(second);
  started();
  ASSERT_EQ(controller->panels().size(), 2u);
  const auto& notched = *controller->panels()[0];
  const auto& plain = *controller->panels()[1];
  const auto rects = BarPanelController::interactiveRects(notched);
  ASSERT_EQ(rects.size(), 3u);
  EXPECT_EQ(rects[2], (ui::Rect{656, 944, 200, 38}));
  EXPECT_EQ(BarPanelController::interactiveRects(plain).size(), 2u);
  const ui::Rect left = rects[0];
  struct Case {
    const char* name;
    ui::Point p;
    bool notchedTakes, plainTakes;
  } cases[] = {
      {"over the notch", {756, 960}, true, false},
      {"6 left of the left island", {left.minX() - 6, left.midY()}, true, false},
      {"6.5 left of the left island", {left.minX() - 6.5, left.midY()}, false, false},
      {"between the islands on the plain screen", {1512 + 1280, 960}, false, false},
      {"below the bars", {756, 500}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    controller->updateMouseRouting(c.p);
    EXPECT_EQ(notched.ignoresMouseEvents(), !c.notchedTakes);
    EXPECT_EQ(plain.ignoresMouseEvents(), !c.plainTakes);
  }
  controller->shutdown();
  EXPECT_FALSE(controller->hasMouseRoutingMonitor());
  EXPECT_FALSE(controller->hasOcclusionWatch());
  EXPECT_FALSE(notched.isVisible());
}

}  // namespace
}  // namespace bar_panel_controller_test
}  // namespace velmora::bar
