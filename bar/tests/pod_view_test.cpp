// Pods and islands: the surface a pod paints, the glass and material
// backdrops, the notch-side corners, and how islands measure and lay out
// their segments.
#include <gtest/gtest.h>

#include "design/design_tokens.hpp"
#include "view_fixture.hpp"
#include "views/pod_view.hpp"

namespace velmora::bar {
namespace pod_view_test {
namespace {

using testing::ViewTest;
using PodTest = ViewTest;

// A pod that reports a fixed width.
class FixedPod : public PodView {
 public:
  explicit FixedPod(double w) : w_(w) {}
  double fittingWidth() const override { return w_; }

 private:
  double w_;
};

TEST_F(PodTest, ANewPodPaintsThePodSurfaceAndDropsItAllWithoutOne) {
  auto pod = ui::make<PodView>();
  ui::Color pod_colour = DesignTokens::cgColor(DesignTokens::surfacePod(), ui::Appearance::light());
  EXPECT_TRUE(pod->drawsSurface());
  EXPECT_FALSE(pod->tintView()->isHidden());
  ASSERT_TRUE(pod->paintedSurfaceColor());
  EXPECT_EQ(*pod->paintedSurfaceColor(), pod_colour);
  EXPECT_EQ(pod->layer()->borderWidth(), 1);
  EXPECT_EQ(pod->layer()->cornerRadius(), 14);
  EXPECT_TRUE(pod->layer()->masksToBounds());
  EXPECT_EQ(pod->contentInsetX(), 12);
  EXPECT_FALSE(pod->materialView()->isHidden());

  pod->setDrawsSurface(false);
  EXPECT_TRUE(pod->tintView()->isHidden());
  EXPECT_TRUE(pod->materialView()->isHidden());
  EXPECT_EQ(pod->layer()->borderWidth(), 0);
  EXPECT_FALSE(pod->layer()->masksToBounds());
  EXPECT_FALSE(pod->paintedSurfaceColor());
}

TEST_F(PodTest, GlassIsUsedWhereItExistsAndIsAllowed) {
  struct Case {
    const char* what;
    bool glassClass, disabledByDefault, allowGlass, drawsSurface;
    bool usesGlass, glassShown, materialShown;
  } cases[] = {
      {"glass present", true, false, true, true, true, true, false},
      {"glass present, no surface", true, false, true, false, true, false, false},
      {"glass switched off by the user default", true, true, true, true, false, false, true},
      {"no glass class", false, false, true, true, false, false, true},
      {"a segment pod does not take glass", true, false, false, true, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::DesktopSettings::shared().setGlassEffect(c.glassClass);
    if (c.disabledByDefault)
      ui::UserDefaults::standard().set("disableGlassEffect", true);
    else
      ui::UserDefaults::standard().removeObjectForKey("disableGlassEffect");
    auto pod = ui::make<PodView>();
    pod->setAllowsAdaptiveGlass(c.allowGlass);
    pod->setDrawsSurface(c.drawsSurface);
    EXPECT_EQ(pod->usesGlassEffect(), c.usesGlass);
    EXPECT_TRUE(pod->surfaceOverlayIsAboveBackdrop());
    const ui::ViewRef& glass = pod->glassView();
    EXPECT_EQ(glass != nullptr, c.glassClass && !c.disabledByDefault);
    if (glass) {
      EXPECT_EQ(!glass->isHidden(), c.glassShown);
      auto* g = dynamic_cast<ui::GlassEffectView*>(glass.get());
      ASSERT_TRUE(g);
      if (c.allowGlass) {
        EXPECT_EQ(g->cornerRadius(), 14);
      }
      // Material, glass, tint: the tint lies above the backdrop.
      ASSERT_EQ(pod->subviews().size(), 3u);
      EXPECT_EQ(pod->subviews()[1], glass);
    }
    EXPECT_EQ(!pod->materialView()->isHidden(), c.materialShown);
  }
}

TEST_F(PodTest, TheNotchSideIsSquare) {
  auto pod = ui::make<PodView>();
  const std::pair<std::optional<NotchFlushSide>, unsigned> cases[] = {
      {NotchFlushSide::left, 10u}, {NotchFlushSide::right, 5u}, {std::nullopt, 15u}};
  for (const auto& [side, mask] : cases) {
    pod->setNotchFlushSide(side);
    EXPECT_EQ(pod->layer()->maskedCorners(), mask);
  }
  flush();
  for (const auto& change : ui::TransactionLog::changesOf(pod->layer()->label(), "maskedCorners"))
    EXPECT_FALSE(change.implicitDuration);
}

TEST_F(PodTest, ColoursFollowTheAppearance) {
  auto parent = ui::make<ui::View>();
  auto pod = ui::make<PodView>();
  parent->addSubview(pod);
  parent->setAppearance(ui::Appearance::dark());
  EXPECT_EQ(*pod->paintedSurfaceColor(), DesignTokens::cgColor(DesignTokens::surfacePod(), ui::Appearance::dark()));
  EXPECT_EQ(*pod->layer()->borderColor(), DesignTokens::cgColor(DesignTokens::pillHairline(), ui::Appearance::dark()));
}

TEST_F(PodTest, ANewIslandIsAnInvisibleContainer) {
  auto island = ui::make<IslandView>();
  EXPECT_FALSE(island->drawsSurface());
  EXPECT_EQ(island->contentInsetX(), 0);
  EXPECT_EQ(island->fittingWidth(), 0);
  EXPECT_EQ(island->materialView()->material(), DesignTokens::Native::pillMaterial);
}

TEST_F(PodTest, IslandWidths) {
  struct Case {
    const char* what;
    double minimum;
    int suppressed;  // index, or -1
    bool hideIsland;
    bool hideAll;
    double width;
  } cases[] = {
      {"three segments", 0, -1, false, false, 246},
      {"the minimum wins", 300, -1, false, false, 300},
      {"a suppressed segment takes no width", 0, 1, false, false, 188},
      {"a hidden island", 300, -1, true, false, 0},
      {"no visible segments, whatever the minimum", 300, -1, false, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto island = ui::make<IslandView>();
    std::vector<ui::ViewRef> segments = {ui::make<FixedPod>(100), ui::make<FixedPod>(50), ui::make<FixedPod>(80)};
    island->setSegments(segments);
    island->setMinimumWidth(c.minimum);
    if (c.suppressed >= 0) island->setSuppressedSegments({segments[c.suppressed].get()});
    island->setHidden(c.hideIsland);
    if (c.hideAll)
      for (auto& s : segments) s->setHidden(true);
    EXPECT_EQ(island->fittingWidth(), c.width);
  }
  auto empty = ui::make<IslandView>();
  empty->setSegments({});
  EXPECT_TRUE(empty->dividers().empty());
  EXPECT_EQ(empty->fittingWidth(), 0);
}

TEST_F(PodTest, SegmentsGetTheSegmentSurfaceAndHiddenDividers) {
  auto island = ui::make<IslandView>();
  auto a = ui::make<FixedPod>(100), b = ui::make<FixedPod>(50), c = ui::make<FixedPod>(80);
  auto plain = ui::make<ui::View>();
  island->setSegments({a, b, c});
  ASSERT_EQ(island->dividers().size(), 2u);
  for (const auto& d : island->dividers()) {
    EXPECT_TRUE(d->isHidden());
    EXPECT_EQ(d->superlayer(), island->layer().get());
    EXPECT_EQ(*d->backgroundColor(), DesignTokens::cgColor(DesignTokens::statusDivider(), ui::Appearance::light()));
  }
  for (const auto& pod : {a, b, c}) {
    EXPECT_FALSE(pod->allowsAdaptiveGlass());
    EXPECT_TRUE(pod->drawsSurface());
    EXPECT_EQ(pod->contentInsetX(), 12);
    EXPECT_EQ(pod->surfaceColor(), ui::Color::clear());
    EXPECT_EQ(pod->materialView()->material(), DesignTokens::Native::pillMaterial);
    EXPECT_EQ(pod->superview(), island.get());
  }

  // Laid out side by side with the gap; a suppressed one keeps its frame.
  island->setFrame({0, 0, 300, 28});
  island->layout();
  EXPECT_EQ(a->frame(), (ui::Rect{0, 0, 100, 28}));
  EXPECT_EQ(b->frame(), (ui::Rect{108, 0, 50, 28}));
  EXPECT_EQ(c->frame(), (ui::Rect{166, 0, 80, 28}));
  EXPECT_EQ(island->dividers()[0]->frame(), (ui::Rect{103.5, 8, 1, 12}));
  island->setSuppressedSegments({b.get()});
  island->layout();
  EXPECT_EQ(b->alphaValue(), 0);
  EXPECT_EQ(b->frame(), (ui::Rect{108, 0, 50, 28}));
  EXPECT_EQ(c->frame(), (ui::Rect{108, 0, 80, 28}));
  for (const auto& d : island->dividers()) EXPECT_TRUE(d->isHidden());

  // New segments replace the old ones, views and dividers alike.
  ui::LayerRef old = island->dividers()[0];
  island->setSegments({plain});
  EXPECT_EQ(a->superview(), nullptr);
  EXPECT_TRUE(island->dividers().empty());
  EXPECT_EQ(old->superlayer(), nullptr);
}

}  // namespace
}  // namespace pod_view_test
}  // namespace velmora::bar
