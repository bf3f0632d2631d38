// The content view of one panel: where the islands go around the notch or at
// the edges, how an island that does not fit gives up width, and the file
// drags over the notch and the right island.
#include <gtest/gtest.h>

#include "bar_content_fixture.hpp"
#include "platform/ui/drag.hpp"
#include "platform/ui/notification.hpp"

namespace velmora::bar {
namespace bar_content_view_test {
namespace {

using testing::ContentTest;
using testing::itemOf;
using testing::showText;

constexpr NotchRange kNotch{656, 856};

BarSettings edges() {
  BarSettings s;
  s.position = BarSettings::Position::edges;
  return s;
}

TEST_F(ContentTest, NotchModeHugsTheNotchWithSquareInnerCorners) {
  fillSlots();
  for (std::optional<double> inset : {std::optional<double>(32), std::optional<double>()}) {
    SCOPED_TRACE(inset.value_or(-1));
    auto v = content({}, 1512, kNotch, inset);
    const ui::Rect left = v->leftIsland()->frame(), right = v->rightIsland()->frame();
    EXPECT_FALSE(v->leftIsland()->isHidden());
    EXPECT_GT(left.width, 0);
    EXPECT_EQ(left.maxX(), 656);
    EXPECT_EQ(right.minX(), 856);
    EXPECT_GT(right.width, 0);
    // 5 points below the bar's top edge, 28 high.
    EXPECT_EQ(left.y, 5);
    EXPECT_EQ(left.height, 28);
    EXPECT_EQ(v->leftIsland()->layer()->maskedCorners(), 5u);
    EXPECT_EQ(v->rightIsland()->layer()->maskedCorners(), 10u);
    EXPECT_EQ(v->collar()->isHidden(), !inset);
    ASSERT_EQ(v->fileStackZones().size(), 2u);
    EXPECT_EQ(v->fileStackZones()[0]->frame(), (ui::Rect{656, 0, 200, 38}));
    EXPECT_EQ(v->fileStackZones()[1]->frame(), right);
    EXPECT_FALSE(v->fileStackZones()[0]->isHidden());
    EXPECT_FALSE(v->fileStackZones()[1]->isHidden());
  }
}

TEST_F(ContentTest, CollarOutlinesTheNotchForTheInset) {
  fillSlots();
  auto v = content({}, 1512, kNotch, 32);
  const auto outline = NotchCollarGeometry::outline(kNotch, 32, 38);
  auto fresh = ui::make<NotchCollarView>();
  fresh->setOutline(outline.rect, outline.notchSideRadius);
  EXPECT_EQ(v->collar()->frame(), fresh->frame());
  EXPECT_EQ(v->collar()->ringLayer()->path(), fresh->ringLayer()->path());
}

TEST_F(ContentTest, EdgesModeSitsAtTheMarginsAndHidesCollarAndZones) {
  fillSlots();
  auto v = content(edges(), 1512, kNotch, 32);
  EXPECT_EQ(v->leftIsland()->frame().minX(), 10);
  EXPECT_EQ(v->rightIsland()->frame().maxX(), 1502);
  EXPECT_EQ(v->leftIsland()->layer()->maskedCorners(), 15u);
  EXPECT_EQ(v->rightIsland()->layer()->maskedCorners(), 15u);
  EXPECT_TRUE(v->collar()->isHidden());
  for (const auto& zone : v->fileStackZones()) EXPECT_TRUE(zone->isHidden());
}

TEST_F(ContentTest, WithoutANotchEachIslandGetsHalfTheScreenLessTheMargin) {
  fillSlots();
  auto v = content({}, 1512, std::nullopt);
  // A left island that cannot shrink below its minimum shows what fits.
  v->leftIsland()->setMinimumWidth(900);
  struct Case {
    double rightMinimum;
    ui::Rect right;
  } cases[] = {{746, {756, 5, 746, 28}}, {747, {1502, 5, 0, 28}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rightMinimum);
    // One point more than the space and every segment drops out.
    v->rightIsland()->setMinimumWidth(c.rightMinimum);
    v->setNeedsLayout();
    v->layoutSubtreeIfNeeded();
    EXPECT_EQ(v->leftIsland()->frame(), (ui::Rect{10, 5, 746, 28}));
    EXPECT_EQ(v->rightIsland()->frame(), c.right);
  }
  EXPECT_EQ(v->leftIsland()->layer()->maskedCorners(), 15u);
  EXPECT_TRUE(v->collar()->isHidden());
}

TEST_F(ContentTest, ReservedRangesPushTheIslandsFurtherOut) {
  fillSlots();
  auto v = content({}, 1512, kNotch, 32);
  v->setReservedRanges({{400, 500}});
  v->layoutSubtreeIfNeeded();
  EXPECT_EQ(v->leftIsland()->frame().maxX(), 400);
  EXPECT_EQ(v->rightIsland()->frame().minX(), 856);
  v->setReservedRanges({{900, 1000}});
  v->layoutSubtreeIfNeeded();
  EXPECT_EQ(v->leftIsland()->frame().maxX(), 656);
  EXPECT_EQ(v->rightIsland()->frame().minX(), 1000);
}

TEST_F(ContentTest, LeftIslandHidesWhenNothingOnItShows) {
  auto v = content({}, 1512, kNotch, 32);
  EXPECT_TRUE(v->leftIsland()->isHidden());
  EXPECT_EQ(v->leftIsland()->frame().width, 0);
  showText(modules->media->pod(), "Song");
  v->setNeedsLayout();
  v->layoutSubtreeIfNeeded();
  EXPECT_FALSE(v->leftIsland()->isHidden());
}

TEST_F(ContentTest, RightIslandDropsUsageThenTelemetryThenStatus) {
  fillSlots();
  auto roomy = content({}, 3000, kNotch, 32);
  const auto& segments = roomy->rightIsland()->segments();
  ASSERT_EQ(segments.size(), 3u);
  const double usage = presentationWidth(*segments[0]), telemetry = presentationWidth(*segments[1]),
               status = presentationWidth(*segments[2]), gap = DesignTokens::segmentGap;
  const double all = usage + gap + telemetry + gap + status;
  ASSERT_GT(usage, 0);
  ASSERT_GT(telemetry, 0);
  ASSERT_GT(status, 0);
  ASSERT_EQ(roomy->rightIsland()->fittingWidth(), all);
  struct Case {
    double limit;
    size_t dropped;
  } cases[] = {{all, 0}, {all - 1, 1}, {telemetry + gap + status, 1}, {telemetry + gap + status - 1, 2},
               {status, 2}, {status - 1, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    // The right island's limit is what lies right of the notch, less the margin.
    auto v = content({}, 856 + c.limit + 10, kNotch, 32);
    const auto& island = *v->rightIsland();
    for (size_t i = 0; i < 3; ++i)
      EXPECT_EQ(island.suppressedSegments().contains(island.segments()[i].get()), i < c.dropped) << i;
    EXPECT_TRUE(island.layer()->masksToBounds());
  }
}

TEST_F(ContentTest, LeftOverflowShrinksTheTitleFirstThenTheName) {
  const std::string longText(80, 'x');
  showText(modules->media->pod(), longText);
  BarSettings s;
  s.showWorkspaces = false;
  // Title and name at their full caps: 12 + 180 + 12, the gap, 12 + 160 + 12.
  const double full = 204 + 8 + 184;
  struct Case {
    double overflow, titleCap, nameCap;
  } cases[] = {{100, 80, 160}, {200, 32, 108}, {0, 180, 160}};
  auto v = content(s, 1512, kNotch, 32, 7);
  itemOf(v->focusedAppZone()).setText(longText);
  v->focusedAppZone()->setHidden(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.overflow);
    // The left island's limit is what lies left of the notch, less the margin.
    const double lower = full - c.overflow + 10;
    v->setNotchRange(NotchRange{lower, lower + 200});
    v->layoutSubtreeIfNeeded();
    EXPECT_EQ(itemOf(v->mediaZone()).textCapWidth(), c.titleCap);
    EXPECT_EQ(itemOf(v->focusedAppZone()).textCapWidth(), c.nameCap);
    EXPECT_TRUE(v->leftIsland()->suppressedSegments().empty());
  }
}

TEST_F(ContentTest, ItemsTurnCompactTogetherWhenTheirFullTextWouldNotFit) {
  fillSlots();
  modules->cpu->item()->setCompactText("1");
  modules->memory->item()->setCompactText("4");
  auto roomy = content({}, 3000, kNotch, 32);
  const double all = roomy->rightIsland()->fittingWidth();
  for (auto [limit, compact] : {std::pair{all, false}, std::pair{all - 1, true}}) {
    auto v = content({}, 856 + limit + 10, kNotch, 32);
    for (ModuleItemView* item : visibleItems(*v->rightIsland()->segments()[1]))
      EXPECT_EQ(item->prefersCompactText(), compact) << limit;
  }
}

TEST_F(ContentTest, PlaceholderDescribesTwoHiddenIslands) {
  auto v = std::make_shared<BarContentView>(nullptr);
  EXPECT_EQ(v->frame(), (ui::Rect{0, 0, 300, 38}));
  EXPECT_TRUE(v->fileStackZones().empty());
  EXPECT_EQ(v->layoutDescription(), "layout leftIsland(10..10) HIDDEN rightIsland(290..290) HIDDEN");
  fillSlots();
  auto full = content({}, 1512, kNotch, 32);
  const ui::Rect l = full->leftIsland()->frame(), r = full->rightIsland()->frame();
  EXPECT_EQ(full->layoutDescription(),
            "layout leftIsland(" + std::to_string(int(l.minX())) + "..656) rightIsland(856.." +
                std::to_string(int(r.maxX())) + ") workspace(0..0) HIDDEN");
}

TEST_F(ContentTest, ManagedBarTakesNoFileDrags) {
  ProcessArguments::set({"VelmoraBar", "--parent-pid"});
  auto v = content({}, 1512, kNotch, 32);
  EXPECT_TRUE(v->fileStackZones().empty());
  EXPECT_TRUE(v->registeredDraggedTypes().empty());
}

class DragTest : public ContentTest {
 protected:
  void SetUp() override {
    ContentTest::SetUp();
    auto& center = ui::NotificationCenter::defaultCenter();
    tokens_ = {center.addObserver(kFileStackDragEnteredNotification, nullptr, ui::NotificationQueue::posting,
                                  [this](const ui::Notification&) { ++entered; }),
               center.addObserver(kFileStackDragExitedNotification, nullptr, ui::NotificationQueue::posting,
                                  [this](const ui::Notification&) { ++exited; })};
    ui::Pasteboard::drag().clearContents();
    ui::Pasteboard::drag().writeFileURLs({{"/tmp/a.txt"}, {"/tmp/b.png"}});
  }
  void TearDown() override {
    for (uint64_t t : tokens_) ui::NotificationCenter::defaultCenter().removeObserver(t);
    ContentTest::TearDown();
  }
  static ui::DraggingInfo at(double x, double y) { return {{x, y}, &ui::Pasteboard::drag()}; }

  int entered = 0, exited = 0;
  std::vector<uint64_t> tokens_;
};

TEST_F(DragTest, FileDragsOverTheNotchOrTheRightIslandAreTakenEvenWithZonesHidden) {
  fillSlots();
  auto v = content(edges(), 1512, kNotch, 32);
  ASSERT_EQ(v->fileStackZones().size(), 2u);
  const ui::Rect right = v->rightIsland()->frame();
  struct Step {
    double x, y;
    ui::DragOperation answer;
    int entered, exited;
  } steps[] = {
      {700, 2, ui::DragOperation::copy, 1, 0},   // the notch's range, whatever the height
      {856, 30, ui::DragOperation::copy, 1, 0},  // its upper bound too, same zone
      {right.midX(), right.midY(), ui::DragOperation::copy, 2, 0},
      {300, 20, ui::DragOperation::none, 2, 1},
      {310, 20, ui::DragOperation::none, 2, 1},  // nothing active: nothing posted
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.x);
    EXPECT_EQ(v->draggingUpdated(at(s.x, s.y)), s.answer);
    EXPECT_EQ(entered, s.entered);
    EXPECT_EQ(exited, s.exited);
  }
  EXPECT_FALSE(v->performDragOperation(at(310, 20)));

  EXPECT_EQ(v->draggingEntered(at(700, 20)), ui::DragOperation::copy);
  EXPECT_TRUE(v->fileStackZones()[0]->hintShown());
  EXPECT_TRUE(v->performDragOperation(at(700, 20)));
  EXPECT_FALSE(v->fileStackZones()[0]->hintShown());
  EXPECT_EQ(exited, 2);
  ASSERT_EQ(modules->fileStack->entries().size(), 2u);
  // The last file of a drop goes on top.
  EXPECT_EQ(modules->fileStack->entries()[0].path, "/tmp/b.png");
}

TEST_F(DragTest, DragsWithoutFilesAreRefused) {
  fillSlots();
  auto v = content({}, 1512, kNotch, 32);
  ui::Pasteboard::drag().clearContents();
  ui::Pasteboard::drag().setString("text");
  EXPECT_EQ(v->draggingEntered(at(700, 20)), ui::DragOperation::none);
  EXPECT_FALSE(v->performDragOperation(at(700, 20)));
  ui::DraggingInfo none{{700, 20}, nullptr};
  EXPECT_EQ(v->draggingEntered(none), ui::DragOperation::none);
  EXPECT_EQ(entered, 0);
  EXPECT_TRUE(modules->fileStack->entries().empty());
}

}  // namespace
}  // namespace bar_content_view_test
}  // namespace velmora::bar
