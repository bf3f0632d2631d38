// The focused application: which screen a window belongs to, the screens'
// rectangles, the candidates from window rows, the module's own item from
// the frontmost application, and the per-display pods.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "modules/focused_app_module.hpp"
#include "platform/desktop.hpp"
#include "platform/ui/notification.hpp"
#include "velmora/run_loop.hpp"
#include "view_fixture.hpp"

namespace velmora::bar {
namespace focused_app_test {
namespace {

namespace wl = ui::windowlist;
using FocusedAppTest = testing::ViewTest;
constexpr const char* kActivated = "NSWorkspaceDidActivateApplicationNotification";

ScreenAppWindow win(int32_t pid, std::string name, ui::Rect r) { return {pid, std::move(name), r}; }

TEST(ScreenAppSelection, EachWindowGoesToTheScreenItOverlapsMost) {
  const std::map<uint32_t, ui::Rect> screens = {{1, {0, 0, 1000, 800}}, {2, {1000, 0, 1000, 800}}};
  struct Case {
    const char* what;
    std::vector<ScreenAppWindow> windows;
    std::map<uint32_t, int32_t> want;  // screen → pid
  } cases[] = {
      {"300 on screen 2, 100 on screen 1", {win(7, "A", {900, 0, 400, 800})}, {{2, 7}}},
      {"the front window of a screen wins",
       {win(7, "A", {100, 100, 200, 200}), win(8, "B", {300, 300, 200, 200})}, {{1, 7}}},
      {"one per screen", {win(7, "A", {100, 100, 200, 200}), win(8, "B", {1100, 100, 200, 200})}, {{1, 7}, {2, 8}}},
      {"off every screen", {win(7, "A", {5000, 100, 200, 200})}, {}},
      {"zero width", {win(7, "A", {100, 100, 0, 200})}, {}},
      {"touching only an edge", {win(7, "A", {1000, 800, 100, 100})}, {}},
  };
  for (const Case& c : cases) {
    std::map<uint32_t, int32_t> got;
    for (const auto& [id, w] : ScreenAppSelection::apps(c.windows, screens)) got[id] = w.pid;
    EXPECT_EQ(got, c.want) << c.what;
  }
  // Equal areas on screens 5 and 3: the smaller identifier.
  const std::map<uint32_t, ui::Rect> split = {{5, {1000, 0, 1000, 800}}, {3, {0, 0, 1000, 800}}};
  auto equal = ScreenAppSelection::apps({win(9, "C", {900, 0, 200, 800})}, split);
  ASSERT_EQ(equal.size(), 1u);
  EXPECT_EQ(equal.begin()->first, 3u);
}

TEST(FocusedAppScreens, RectanglesInWindowCoordinatesFromThePrimaryScreen) {
  // A screen above the primary listed first; one without a number; a
  // repeated number replaces the earlier screen.
  const std::vector<FocusedAppScreen> screens = {
      {{0, 982, 1512, 900}, 4u}, {{0, 0, 1512, 982}, 1u}, {{1512, 0, 800, 600}, std::nullopt}, {{-800, 0, 800, 600}, 4u}};
  EXPECT_EQ(FocusedAppModule::screenRects(screens),
            (std::map<uint32_t, ui::Rect>{{1, {0, 0, 1512, 982}}, {4, {-800, 382, 800, 600}}}));
  // Without a screen at the origin the first one's height counts.
  EXPECT_EQ(FocusedAppModule::screenRects({{{100, 100, 500, 400}, 2u}}),
            (std::map<uint32_t, ui::Rect>{{2, {100, -100, 500, 400}}}));
}

ui::WindowInfo row(std::optional<ui::WindowInfoValue> pid, std::string owner, ui::Rect r, int64_t layer = 0) {
  ui::WindowInfo w = {{wl::kOwnerName, owner},
                      {wl::kBounds, ui::WindowBounds{{"X", r.x}, {"Y", r.y}, {"Width", r.width}, {"Height", r.height}}},
                      {wl::kLayer, layer},
                      {wl::kIsOnscreen, true},
                      {wl::kAlpha, 1.0}};
  if (pid) w[wl::kOwnerPID] = *pid;
  return w;
}

TEST(FocusedAppCandidates, EligibleWindowsWithA32BitOwner) {
  const std::vector<ui::WindowInfo> rows = {
      row(int64_t(10), "Safari", {0, 0, 100, 100}),       row(int64_t(11), "Dock", {0, 0, 100, 100}),
      row(int64_t(12), "Menu", {0, 0, 100, 100}, 25),     row(std::nullopt, "NoPid", {0, 0, 100, 100}),
      row(int64_t(1) << 40, "Huge", {0, 0, 100, 100}),    row(std::string("13"), "TextPid", {0, 0, 100, 100}),
      row(int64_t(-14), "Negative", {0, 0, 100, 100}),
  };
  EXPECT_EQ(FocusedAppModule::candidates(rows),
            (std::vector<ScreenAppWindow>{win(10, "Safari", {0, 0, 100, 100}), win(-14, "Negative", {0, 0, 100, 100})}));
}

class FocusedAppModuleTest : public FocusedAppTest {
 protected:
  std::shared_ptr<FocusedAppModule> make() {
    return std::make_shared<FocusedAppModule>(
        &center, [this] { return snapshot; },
        [] { return std::vector<FocusedAppScreen>{{{0, 0, 1000, 800}, 1u}, {{1000, 0, 1000, 800}, 2u}}; });
  }
  void pump() {
    for (int i = 0; i < 3; ++i) RunLoop::current().run_once(Nanos(0));
  }
  ui::NotificationCenter center;
  std::optional<FocusedAppSnapshot> snapshot;
};

TEST_F(FocusedAppModuleTest, TheOwnItemShowsTheFrontmostApplicationTrimmed) {
  auto icon = ui::Image::symbol("cpu");
  struct Case {
    std::optional<FocusedAppSnapshot> snapshot;
    bool hidden;
    std::string text;
    std::optional<std::string> symbol;  // none: the snapshot's image
  } cases[] = {
      {FocusedAppSnapshot{"  Safari\n", nullptr}, false, "Safari", "app"},
      {FocusedAppSnapshot{"Code", icon}, false, "Code", std::nullopt},
      {FocusedAppSnapshot{" \n\t ", icon}, true, "", std::nullopt},
      {std::nullopt, true, "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    snapshot = c.snapshot;
    auto module = make();
    module->start();
    EXPECT_EQ(module->pod()->isHidden(), c.hidden);
    EXPECT_EQ(module->item()->fullText(), c.text);
    EXPECT_EQ(module->item()->toolTip(), c.text);
    EXPECT_EQ(module->item()->accessibilityLabel(), c.text);
    if (c.symbol) {
      EXPECT_EQ(module->item()->iconView()->image()->symbolName(), *c.symbol);
      EXPECT_EQ(module->item()->symbolColor(), DesignTokens::textMuted());
    } else if (!c.hidden) {
      EXPECT_EQ(module->item()->iconView()->image(), icon);
    }
    EXPECT_EQ(module->statusLine(), std::string(kFocusedAppStatusHead) + "true visible=" + (c.hidden ? "false" : "true"));
  }
}

TEST_F(FocusedAppModuleTest, ActivationsAreFollowedOnlyWhileRunning) {
  snapshot = FocusedAppSnapshot{"Safari", nullptr};
  auto module = make();
  EXPECT_EQ(module->statusLine(), std::string(kFocusedAppStatusHead) + "false visible=false");
  module->start();
  module->start();  // once
  EXPECT_EQ(center.observerCount(), 1u);
  snapshot = FocusedAppSnapshot{"Code", nullptr};
  center.post(kActivated);
  pump();
  EXPECT_EQ(module->item()->fullText(), "Code");

  module->stop();
  EXPECT_EQ(center.observerCount(), 0u);
  EXPECT_TRUE(module->pod()->isHidden());
  EXPECT_EQ(module->statusLine(), std::string(kFocusedAppStatusHead) + "false visible=false");
  snapshot = FocusedAppSnapshot{"Mail", nullptr};
  center.post(kActivated);
  pump();
  EXPECT_TRUE(module->pod()->isHidden());
  EXPECT_EQ(module->item()->fullText(), "");
}

TEST_F(FocusedAppModuleTest, EachDisplayPodShowsItsFrontWindowsApplication) {
  platform::AppSpec app;
  app.name = "Safari 브라우저";
  const int safari = platform::SimDesktop::shared().launchApp(app);
  auto module = make();
  auto one = module->makeDisplayPod(1), two = module->makeDisplayPod(2);
  EXPECT_TRUE(one->isHidden());
  const std::vector<ui::WindowInfo> rows = {
      row(int64_t(safari), "Safari", {100, 100, 400, 400}),
      row(int64_t(99999), "Ghost Editor", {1100, 100, 400, 400}),
  };
  module->refreshDisplays(rows);
  auto itemOf = [](const std::shared_ptr<ModulePod>& p) { return std::static_pointer_cast<ModuleItemView>(p->items()[0]); };
  EXPECT_FALSE(one->isHidden());
  EXPECT_EQ(itemOf(one)->fullText(), "Safari 브라우저") << "the running application's name";
  EXPECT_EQ(itemOf(one)->accessibilityLabel(), std::string(kScreenAppLabelPrefix) + "Safari 브라우저");
  EXPECT_EQ(itemOf(two)->fullText(), "Ghost Editor") << "no such application: the owner's name";
  EXPECT_EQ(itemOf(two)->iconView()->image()->symbolName(), "app");
  EXPECT_EQ(itemOf(two)->textCapWidth(), DesignTokens::focusedAppNameWidth);

  // Screen 2 loses its window: its pod hides, screen 1 keeps its own.
  module->refreshDisplays(std::vector<ui::WindowInfo>{rows[0]});
  EXPECT_FALSE(one->isHidden());
  EXPECT_TRUE(two->isHidden());
  EXPECT_EQ(itemOf(two)->accessibilityLabel(), "");

  // A released pod is forgotten; stopping hides the rest.
  two.reset();
  module->refreshDisplays(rows);
  module->stop();
  EXPECT_TRUE(one->isHidden());
  EXPECT_EQ(itemOf(one)->accessibilityLabel(), "");
}

}  // namespace
}  // namespace focused_app_test
}  // namespace velmora::bar
