// Workspace icons and views: the icon plan, the icon cache and its generic
// fallback, the chips (icons, badge, widths, dimming through the desktop's
// own pointer events, clicks), the strip (filtering, glow, replicas) and the
// self-test probes.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "design/design_tokens.hpp"
#include "platform/input/event_system.hpp"
#include "platform/ui/window.hpp"
#include "process/process_arguments.hpp"
#include "velmora/run_loop.hpp"
#include "view_fixture.hpp"
#include "workspace/workspace_icons.hpp"
#include "workspace/workspace_module.hpp"
#include "workspace/workspace_strip_view.hpp"

namespace velmora::bar {
namespace workspace_views_test {

using testing::ViewTest;

std::vector<QuarnWindow> windowsOf(std::initializer_list<int32_t> pids) {
  std::vector<QuarnWindow> out;
  int64_t n = 1;
  for (int32_t pid : pids) out.push_back(QuarnWindow("App" + std::to_string(pid), pid, n++));
  return out;
}

std::vector<int32_t> pidsOf(const std::vector<QuarnWindow>& windows) {
  std::vector<int32_t> out;
  for (const auto& w : windows) out.push_back(w.pid);
  return out;
}

std::shared_ptr<ui::Image> blank() { return ui::Image::bitmap(1, 1, std::vector<uint8_t>(4, 0)); }

TEST(ChipIconPlanTest, OneIconPerProcessUpToTheCap) {
  struct Case {
    const char* what;
    std::vector<QuarnWindow> windows;
    int cap;
    std::vector<int32_t> shown;
    int overflow;
  } cases[] = {
      {"six processes", windowsOf({1, 2, 3, 4, 5, 6}), 4, {1, 2, 3, 4}, 2},
      {"a repeated process", windowsOf({1, 1, 2}), 4, {1, 2}, 0},
      {"repeats after the cap count once", windowsOf({1, 2, 1, 3, 2, 4}), 2, {1, 2}, 2},
      {"cap 0", windowsOf({1, 2, 2}), 0, {}, 2},
      {"no windows", {}, 4, {}, 0},
  };
  for (const auto& c : cases) {
    ChipIconPlan plan(c.windows, c.cap);
    EXPECT_EQ(pidsOf(plan.shown), c.shown) << c.what;
    EXPECT_EQ(plan.overflow, c.overflow) << c.what;
  }
}

TEST(ChipDimTest, TheRule) {
  EXPECT_EQ(ChipDim::alpha(true, false), 1.0);
  EXPECT_EQ(ChipDim::alpha(true, true), 1.0);
  EXPECT_EQ(ChipDim::alpha(false, true), 0.85);
  EXPECT_EQ(ChipDim::alpha(false, false), 0.65);
}

class IconCacheTest : public ViewTest {};

TEST_F(IconCacheTest, LeastRecentlyUsedGoesFirstAndLookupsCountAsUse) {
  WorkspaceIconCache cache(2);
  auto one = blank(), two = blank(), three = blank(), again = blank();
  cache.insert(one, 1);
  cache.insert(two, 2);
  EXPECT_EQ(cache.count(), 2);
  EXPECT_EQ(cache.lookup(1), one);
  cache.insert(three, 3);
  EXPECT_EQ(cache.count(), 2);
  EXPECT_EQ(cache.lookup(2), nullptr);
  EXPECT_EQ(cache.lookup(1), one);
  EXPECT_EQ(cache.lookup(3), three);
  cache.insert(again, 1);  // replaced, most recent, no growth
  EXPECT_EQ(cache.count(), 2);
  EXPECT_EQ(cache.lookup(1), again);
  EXPECT_EQ(cache.hitCount + cache.missCount, 0);  // lookups alone count nothing
}

TEST_F(IconCacheTest, ChipLookupsCountHitsAndMisses) {
  WorkspaceIconCache cache(4);
  auto first = cache.image(-7, "없는앱");
  ASSERT_TRUE(first);
  EXPECT_EQ(cache.image(-7, "없는앱"), first);
  EXPECT_EQ(cache.hitCount, 1);
  EXPECT_EQ(cache.missCount, 1);
  WorkspaceIconCache none(0);
  none.image(1, "a");
  none.image(1, "a");
  EXPECT_EQ(none.missCount, 2);
  EXPECT_EQ(none.count(), 0);
}

TEST_F(IconCacheTest, AnUnknownProcessGetsTheGenericApplicationIcon) {
  auto icon = WorkspaceIconCache::resolve(-1, "분명히없는앱xyz");
  ASSERT_TRUE(icon);
  EXPECT_GT(icon->size().width, 0);
}

class StripTest : public ViewTest {
 protected:
  std::shared_ptr<WorkspaceStripView> strip(const QuarnWorkspaceList& list, double width = 600) {
    auto s = ui::make<WorkspaceStripView>();
    s->update(list);
    s->setFrame({0, 0, width, DesignTokens::islandHeight});
    s->layout();
    return s;
  }
};

TEST_F(StripTest, SixProcessesShowFourIconsAndPlusTwo) {
  auto s = strip({{1, "1", true, windowsOf({1, 2, 3, 4, 5, 6})}});
  ASSERT_EQ(s->chipViews().size(), 1u);
  auto& chip = *s->chipViews()[0];
  EXPECT_EQ(chip.shownIconCount(), 4);
  EXPECT_EQ(chip.overflowIconCount(), 2);
  EXPECT_EQ(chip.iconViews().size(), 4u);
  EXPECT_EQ(chip.badge()->stringValue(), "+2");
  EXPECT_FALSE(chip.badge()->isHidden());
  // Label 6 pt a character, four 13-point icons two apart, the badge 4.5 a character.
  EXPECT_EQ(chip.fittingWidth(), 6 + 4 + (4 * 13 + 3 * 2) + 4 + 9);
  EXPECT_EQ(chip.iconViews()[1]->frame().x, 6 + 4 + 15);
  EXPECT_EQ(chip.iconViews()[0]->layer()->cornerRadius(), 6.5);
  EXPECT_EQ(chip.resolvedTextColor(), DesignTokens::resolvedColor(DesignTokens::accent(), ui::Appearance::light()));
}

TEST_F(StripTest, OnlyActiveOrOccupiedWorkspacesGetChips) {
  auto s = strip({{0, "A", false, {}}, {1, "B", false, windowsOf({1})}, {2, "C", true, {}}});
  EXPECT_EQ(s->chipLabels(), (std::vector<std::string>{"B", "C"}));
  EXPECT_EQ(s->activeChipIndex(), 1u);
  EXPECT_TRUE(s->chipViews()[1]->badge()->isHidden());
  EXPECT_EQ(s->lastWorkspaces().size(), 3u);  // kept unfiltered
  auto none = strip({{0, "A", false, {}}});
  EXPECT_TRUE(none->isEmpty());
  EXPECT_EQ(none->fittingWidth(), 0);
  EXPECT_EQ(none->glowLayer()->opacity(), 0);
  EXPECT_TRUE(none->isHidden());
}

TEST_F(StripTest, TheGlowSitsBehindTheActiveChipWithoutAnimation) {
  auto s = strip({{0, "One", false, windowsOf({1})}, {1, "Two", true, {}}});
  const ui::Rect chip = s->chipViews()[1]->frame();
  EXPECT_EQ(chip.x, 12 + s->chipViews()[0]->fittingWidth() + 12);
  EXPECT_EQ(s->glowLayer()->frame(), (ui::Rect{chip.x - 4, chip.y + 4, chip.width + 8, chip.height - 8}));
  EXPECT_EQ(s->glowLayer()->opacity(), 1);
  EXPECT_EQ(s->glowLayer()->cornerRadius(), 14);
  EXPECT_EQ(s->glowLayer()->backgroundColor(),
            DesignTokens::cgColor(DesignTokens::accent(), ui::Appearance::light()).withAlpha(0.08));
  EXPECT_EQ(s->fittingWidth(), 12 + s->chipViews()[0]->fittingWidth() + 12 + s->chipViews()[1]->fittingWidth() + 12);
  s->update({{0, "One", false, windowsOf({1})}});
  s->layout();
  EXPECT_EQ(s->glowLayer()->opacity(), 0);
}

// An update keeps the chip of every workspace that reads the same and makes
// the others anew; the strip's chip subviews follow the chips' order.
TEST_F(StripTest, AnUpdateRemakesOnlyTheChipsWhoseWorkspaceChanged) {
  const QuarnWorkspaceList before{{0, "A", true, windowsOf({1})}, {1, "B", false, windowsOf({2})},
                                  {2, "C", false, windowsOf({3})}, {3, "D", false, {}}};
  struct Case {
    const char* name;
    QuarnWorkspaceList after;
    std::vector<std::string> labels;
    std::vector<int> keptFrom;  // per chip: the index of the chip it is, -1 for a new one
  } cases[] = {
      {"the same", before, {"A", "B", "C"}, {0, 1, 2}},
      {"active moved",
       {{0, "A", false, windowsOf({1})}, {1, "B", true, windowsOf({2})}, {2, "C", false, windowsOf({3})},
        {3, "D", false, {}}},
       {"A", "B", "C"},
       {-1, -1, 2}},
      {"a workspace in front",
       {{9, "Z", false, windowsOf({4})}, before[0], before[1], before[2], before[3]},
       {"Z", "A", "B", "C"},
       {-1, 0, 1, 2}},
      {"one gone, one new at the end",
       {before[0], before[2], {3, "D", false, windowsOf({5})}},
       {"A", "C", "D"},
       {0, 2, -1}},
      {"renamed", {{0, "A2", true, windowsOf({1})}, before[1], before[2], before[3]}, {"A2", "B", "C"}, {-1, 1, 2}},
      {"windows changed", {before[0], {1, "B", false, windowsOf({2, 6})}, before[2], before[3]}, {"A", "B", "C"}, {0, -1, 2}},
  };
  for (const Case& c : cases) {
    auto s = strip(before);
    const auto old = s->chipViews();
    s->update(c.after);
    EXPECT_EQ(s->chipLabels(), c.labels) << c.name;
    ASSERT_EQ(s->chipViews().size(), c.keptFrom.size()) << c.name;
    for (size_t i = 0; i < c.keptFrom.size(); ++i) {
      const auto& chip = s->chipViews()[i];
      if (c.keptFrom[i] >= 0)
        EXPECT_EQ(chip, old[c.keptFrom[i]]) << c.name << " chip " << i;
      else
        EXPECT_TRUE(std::find(old.begin(), old.end(), chip) == old.end()) << c.name << " chip " << i;
      EXPECT_EQ(chip->superview(), s.get()) << c.name << " chip " << i;
    }
    for (const auto& chip : old) {
      if (std::find(s->chipViews().begin(), s->chipViews().end(), chip) == s->chipViews().end()) {
        EXPECT_EQ(chip->superview(), nullptr) << c.name;
      }
    }
    // The chips are the strip's last subviews, in their order.
    const auto& subviews = s->subviews();
    ASSERT_GE(subviews.size(), s->chipViews().size()) << c.name;
    const auto tail = subviews.end() - static_cast<std::ptrdiff_t>(s->chipViews().size());
    EXPECT_TRUE(std::equal(tail, subviews.end(), s->chipViews().begin(),
                           [](const auto& v, const auto& chip) { return v == chip; }))
        << c.name;
    EXPECT_EQ(s->activeChipIndex(), std::optional<size_t>(c.name == std::string("active moved") ? 1
                                                          : c.name == std::string("a workspace in front") ? 1
                                                                                                          : 0))
        << c.name;
  }
}

TEST_F(StripTest, TurningIconsOffRebuildsTheChipsWithoutIcons) {
  auto s = strip({{1, "1", true, windowsOf({1, 2, 3, 4, 5, 6})}});
  auto before = s->chipViews()[0];
  s->setShowAppIcons(true);  // unchanged: nothing rebuilt
  EXPECT_EQ(s->chipViews()[0], before);
  s->setShowAppIcons(false);
  ASSERT_EQ(s->chipViews().size(), 1u);
  EXPECT_TRUE(s->chipViews()[0]->iconViews().empty());
  EXPECT_TRUE(s->chipViews()[0]->badge()->isHidden());
  EXPECT_EQ(s->chipViews()[0]->overflowIconCount(), 0);
}

TEST_F(StripTest, AReplicasClickReachesTheOwnerWithTheWorkspaceIndex) {
  auto s = strip({{0, "A", false, {}}, {7, "B", false, windowsOf({1})}, {9, "C", true, {}}});
  std::vector<int64_t> clicked;
  s->setOnChipActivate([&](int64_t index) { clicked.push_back(index); });
  s->setChipsClickable(true);
  auto replica = s->makeReplica();
  EXPECT_TRUE(replica->chipsClickable());
  EXPECT_EQ(replica->chipLabels(), s->chipLabels());
  replica->setFrame({0, 0, 600, DesignTokens::islandHeight});
  replica->layout();
  auto& chip = *replica->chipViews()[0];
  ui::Event up;
  up.type = ui::eventtype::leftMouseUp;
  up.locationInWindow = chip.convertPointTo({2, 2}, nullptr);
  chip.mouseUp(up);
  up.locationInWindow = chip.convertPointTo({-3, 2}, nullptr);  // released outside
  chip.mouseUp(up);
  EXPECT_EQ(clicked, std::vector<int64_t>{7});
  s->setChipsClickable(false);
  EXPECT_FALSE(chip.isClickable());
  up.locationInWindow = chip.convertPointTo({2, 2}, nullptr);
  chip.mouseUp(up);
  EXPECT_EQ(clicked.size(), 1u);

  s->update({{3, "D", true, {}}});
  EXPECT_EQ(replica->chipLabels(), std::vector<std::string>{"D"});
  EXPECT_EQ(s->liveReplicaCount(), 1u);
  replica.reset();
  EXPECT_EQ(s->liveReplicaCount(), 0u);
  s->update({{4, "E", true, {}}});  // reaches nobody, breaks nothing
}

// A bar left running rebuilds its strip at every workspace change: the chips
// it drops go at once with their subviews and layers, whether the loop turns
// between the rebuilds (as in the bar) or not (as in a benchmark), and with
// the transaction log off, as in a program, nothing is noted of them.
TEST_F(StripTest, RebuildsLetTheDroppedChipsGo) {
  ui::TransactionLog::stop();
  auto window = ui::Window::make({100, 500, 900, DesignTokens::islandHeight}, ui::stylemask::borderless);
  window->orderFrontRegardless();
  auto s = ui::make<WorkspaceStripView>();
  window->contentView()->addSubview(s);
  s->setChipsClickable(true);
  s->setFrame({0, 0, 900, DesignTokens::islandHeight});
  QuarnWorkspaceList ten;
  for (int32_t i = 0; i < 10; ++i) ten.push_back({i, "W" + std::to_string(i), i == 3, windowsOf({100 + i, 200 + i})});
  RunLoop& loop = ui::Application::shared().mainLoop();
  for (bool turns : {true, false}) {
    std::vector<std::weak_ptr<ui::View>> views;
    std::vector<std::weak_ptr<ui::Layer>> layers;
    auto keep = [&](const std::shared_ptr<ui::View>& v, auto& self) -> void {
      views.push_back(v);
      layers.push_back(v->layer());
      for (const auto& sub : v->subviews()) self(sub, self);
    };
    for (int i = 0; i < 50; ++i) {
      s->update(ten);
      s->layoutSubtreeIfNeeded();
      for (const auto& chip : s->chipViews()) keep(chip, keep);
      if (turns)
        while (loop.run_once(Nanos(0))) {
        }
    }
    s->update({});
    if (turns)
      while (loop.run_once(Nanos(0))) {
      }
    auto live = [](const auto& refs) { return std::count_if(refs.begin(), refs.end(), [](auto& r) { return !r.expired(); }); };
    EXPECT_EQ(live(views), 0) << (turns ? "with" : "without") << " turns of the loop, of " << views.size();
    EXPECT_EQ(live(layers), 0) << (turns ? "with" : "without") << " turns of the loop, of " << layers.size();
  }
  ui::Transaction::flush();
  EXPECT_TRUE(ui::TransactionLog::records().empty());
  window->close();
}

class ChipHoverTest : public StripTest {
 protected:
  void SetUp() override {
    StripTest::SetUp();
    platform::input::EventSystem::shared().reset();
  }
  void TearDown() override {
    platform::input::EventSystem::shared().reset();
    StripTest::TearDown();
  }
  void moveTo(double x, double y) {
    auto& input = platform::input::EventSystem::shared();
    input.hardwareMoveTo({x, y});
    ASSERT_TRUE(input.waitUntilIdle(std::chrono::seconds(2)));
  }
};

TEST_F(ChipHoverTest, OnlyTheInactiveChipsIconsDimAndHoverBrightensThem) {
  // The window covers x 100…700 and, counted from the top, y 372…400.
  auto window = ui::Window::make({100, 500, 600, DesignTokens::islandHeight}, ui::stylemask::borderless);
  window->orderFrontRegardless();
  auto s = ui::make<WorkspaceStripView>();
  window->contentView()->addSubview(s);
  s->update({{1, "1", false, windowsOf({1, 2})}, {2, "2", true, windowsOf({3})}});
  s->setChipsClickable(true);
  s->setFrame({0, 0, 600, DesignTokens::islandHeight});
  s->layout();
  auto& inactive = *s->chipViews()[0];
  auto& active = *s->chipViews()[1];
  const double midY = 372 + DesignTokens::islandHeight / 2;
  auto centreX = [&](const WorkspaceChipView& c) { return 100 + c.frame().midX(); };
  auto state = [&] {
    return std::vector<double>{inactive.iconOpacities()[0], inactive.iconOpacities()[1], active.iconOpacities()[0],
                               inactive.textOpacity(), inactive.badgeOpacity(), active.textOpacity()};
  };
  EXPECT_EQ(state(), (std::vector<double>{0.65, 0.65, 1, 1, 1, 1}));
  moveTo(50, midY);
  moveTo(centreX(inactive), midY);
  EXPECT_EQ(state(), (std::vector<double>{0.85, 0.85, 1, 1, 1, 1}));
  EXPECT_EQ(ui::Cursor::current(), ui::Cursor::pointingHand());
  moveTo(centreX(active), midY);
  EXPECT_EQ(state(), (std::vector<double>{0.65, 0.65, 1, 1, 1, 1}));
  moveTo(50, midY);
  EXPECT_EQ(state(), (std::vector<double>{0.65, 0.65, 1, 1, 1, 1}));
  EXPECT_EQ(ui::Cursor::current(), ui::Cursor::arrow());
  EXPECT_TRUE(inactive.isClickable());
  window->close();
}

TEST_F(StripTest, TheSelftestProbesPassAndOnlyRunUnderTheArgument) {
  for (auto probe : {&WorkspaceModule::selftestChipNavProbe, &WorkspaceModule::selftestChipIconProbe,
                     &WorkspaceModule::selftestChipDimProbe, &WorkspaceModule::selftestLifecycleProbe}) {
    auto [passed, detail] = probe();
    EXPECT_TRUE(passed) << detail;
  }
  EXPECT_EQ(WorkspaceModule::selftestChipIconProbe().second,
            "pid-중복제거 cap=4+N lru=16(상한방출·접촉재정렬) 폴백=generic·appname");
  EXPECT_EQ(WorkspaceModule::selftestChipDimProbe().second,
            "active=1.0(idle0.65·hover0.85와 무관) icons dim→hover 밝아짐; number/badge opaque; 클릭유지");

  auto saved = ProcessArguments::current();
  auto m = std::make_shared<WorkspaceModule>();
  const std::string plain = m->statusLine();
  EXPECT_TRUE(plain.ends_with(" retryUsed=false")) << plain;
  ProcessArguments::set({"VelmoraBar", "--selftest"});
  const std::string full = m->statusLine();
  ProcessArguments::set(saved);
  EXPECT_EQ(full,
            plain +
                " | PASS CHIP_NAV=명령 인자/롤백 상태머신 검증 payload=execute_command/layout/switch_to_workspace "
                "index=0-based noop·single-flight·rollback·confirm·empty-render"
                " | PASS CHIP_ICONS=아이콘 매핑/상한/캐시 검증 pid-중복제거 cap=4+N lru=16(상한방출·접촉재정렬) "
                "폴백=generic·appname"
                " | PASS CHIP_DIM=활성/비활성 알파 상태머신 active=1.0(idle0.65·hover0.85와 무관) icons dim→hover "
                "밝아짐; number/badge opaque; 클릭유지"
                " | PASS WORKSPACE_REENABLE stop-cancels-retry stale-session-rejected reenable-rearms");
}

}  // namespace workspace_views_test
}  // namespace velmora::bar
