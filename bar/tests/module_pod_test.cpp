// Module pods: their width and layout, nested empty pods, the hit test that
// lets inline buttons win, and replica pods.
#include <gtest/gtest.h>

#include "cards/sparkline_view.hpp"
#include "design/design_tokens.hpp"
#include "view_fixture.hpp"
#include "views/module_item_view.hpp"
#include "views/module_pod.hpp"

namespace velmora::bar {
namespace module_pod_test {
namespace {

using testing::ViewTest;
using ModulePodTest = ViewTest;

// A plain view of a fixed intrinsic width.
class Fixed : public ui::View {
 public:
  explicit Fixed(double w) : w_(w) {}
  ui::Size intrinsicContentSize() const override { return {w_, 10}; }

 private:
  double w_;
};

std::shared_ptr<ModulePod> podOf(std::vector<ui::ViewRef> items, double inset) {
  auto pod = ui::make<ModulePod>(std::move(items));
  pod->setContentInsetX(inset);
  return pod;
}

TEST_F(ModulePodTest, WidthAndLayoutOfTheVisibleItems) {
  auto a = ui::make<Fixed>(20), b = ui::make<Fixed>(30), hidden = ui::make<Fixed>(50);
  hidden->setHidden(true);
  auto emptyInner = podOf({ui::make<Fixed>(40)}, 10);
  emptyInner->items()[0]->setHidden(true);
  auto pod = podOf({a, hidden, emptyInner, b}, 10);
  EXPECT_EQ(pod->fittingWidth(), 78);
  pod->setFrame({0, 0, 78, 28});
  pod->layout();
  EXPECT_EQ(a->frame(), (ui::Rect{10, 0, 20, 28}));
  EXPECT_EQ(b->frame(), (ui::Rect{38, 0, 30, 28}));
  EXPECT_EQ(emptyInner->frame(), ui::Rect{});
  EXPECT_EQ(hidden->frame(), ui::Rect{});

  // A nested pod that shows something counts with its own inset.
  emptyInner->items()[0]->setHidden(false);
  EXPECT_EQ(pod->fittingWidth(), 20 + 8 + 60 + 8 + 30 + 20);

  a->setHidden(true);
  b->setHidden(true);
  emptyInner->setHidden(true);
  EXPECT_EQ(pod->fittingWidth(), 0);  // no inset without items
}

TEST_F(ModulePodTest, InlineButtonsWinTheHitTest) {
  int clicks = 0;
  auto clickable = ui::make<ModuleItemView>(std::nullopt, DesignTokens::textMuted(), "abcdef");
  clickable->setOnActivate([&](ui::View&) { ++clicks; });
  auto media = ui::make<ModuleItemView>(std::nullopt, DesignTokens::textMuted(), "abcdef");
  media->setOnActivate([&](ui::View&) { ++clicks; });
  media->setInlinePlayback(true, true, {}, {});
  auto plain = ui::make<ModuleItemView>(std::nullopt, DesignTokens::textMuted(), "ab");
  auto pod = podOf({clickable, media, plain}, 10);
  pod->setFrame({100, 0, pod->fittingWidth(), 28});
  pod->layout();
  media->layout();
  media->inlinePlayback()->layout();
  // clickable 10…46, media 54…103 (toggle centred on its first 13 points), plain 111…123.
  ASSERT_EQ(media->frame().x, 54);
  auto* toggle = media->inlinePlayback()->toggle().get();
  EXPECT_EQ(pod->hitTest({100 + 54 + 3, 14}), toggle);
  EXPECT_EQ(pod->hitTest({100 + 20, 14}), clickable.get());
  EXPECT_EQ(pod->hitTest({100 + 90, 14}), media.get());
  ui::View* onSurface = pod->hitTest({100 + 3, 14});  // the inset: no item there
  EXPECT_NE(onSurface, nullptr);
  EXPECT_TRUE(onSurface == pod.get() || onSurface->superview() == pod.get());
  EXPECT_EQ(pod->hitTest({100 + 500, 14}), nullptr);
  pod->setHidden(true);
  EXPECT_EQ(pod->hitTest({100 + 54 + 3, 14}), nullptr);
}

TEST_F(ModulePodTest, TheHiddenStateIsMirroredOncePerChange) {
  auto pod = podOf({ui::make<ModuleItemView>(std::nullopt, DesignTokens::textMuted(), "ab")}, 12);
  auto a = pod->makeReplica(), b = pod->makeReplica();
  pod->setHidden(true);
  EXPECT_TRUE(a->isHidden());
  EXPECT_TRUE(b->isHidden());
  // Hiding again mirrors nothing: a replica shown meanwhile stays shown.
  a->setHidden(false);
  pod->setHidden(true);
  EXPECT_FALSE(a->isHidden());
  pod->setHidden(false);
  EXPECT_FALSE(b->isHidden());
  // A replica made from a hidden master starts hidden.
  pod->setHidden(true);
  EXPECT_TRUE(pod->makeReplica()->isHidden());
}

TEST_F(ModulePodTest, AReplicaPodHoldsReplicasOfTheItemsInOrder) {
  auto item = ui::make<ModuleItemView>("cpu", DesignTokens::textMuted(), "ab");
  auto spark = ui::make<SparklineView>("wifi", DesignTokens::text());
  spark->show({0, 0.5, 1}, "1.2 MB/s");
  auto pod = podOf({item, spark}, 20);
  pod->setHidden(true);
  auto replica = pod->makeReplica();
  ASSERT_EQ(replica->items().size(), 2u);
  auto* itemCopy = dynamic_cast<ModuleItemView*>(replica->items()[0].get());
  auto* sparkCopy = dynamic_cast<SparklineView*>(replica->items()[1].get());
  ASSERT_TRUE(itemCopy && sparkCopy);
  EXPECT_NE(itemCopy, item.get());
  EXPECT_EQ(itemCopy->label()->stringValue(), "ab");
  EXPECT_EQ(sparkCopy->text(), "1.2 MB/s");
  EXPECT_EQ(sparkCopy->points(), (std::vector<double>{0, 0.5, 1}));
  EXPECT_TRUE(replica->isHidden());
  EXPECT_EQ(replica->contentInsetX(), 12);  // only the hidden state is copied
  EXPECT_EQ(item->liveReplicaCount(), 1u);
  EXPECT_EQ(spark->liveReplicaCount(), 1u);
  spark->show({1}, "0 B/s");
  EXPECT_EQ(sparkCopy->text(), "0 B/s");

  EXPECT_EQ(pod->liveReplicaCount(), 1u);
  replica.reset();
  EXPECT_EQ(pod->liveReplicaCount(), 0u);
  EXPECT_EQ(item->liveReplicaCount(), 0u);
}

}  // namespace
}  // namespace module_pod_test
}  // namespace velmora::bar
