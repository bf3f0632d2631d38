// Transactions and the animation log: which changes animate implicitly and
// for how long, nesting, the implicit transaction of a loop turn, explicit
// animations kept as added, and completions on the loop's clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "platform/ui/layer.hpp"
#include "platform/ui/view.hpp"
#include "ui_fixture.hpp"

namespace velmora::ui {
namespace {

using testing::drain;
using testing::UiTest;
using testing::withFakeLoop;
using namespace std::chrono_literals;

class TransactionTest : public UiTest {};

struct ImplicitCase {
  const char* what;
  bool backing;
  bool explicitTransaction;
  bool disable;
  std::optional<double> duration;
  std::optional<double> expected;  // none: no implicit animation
};

TEST_F(TransactionTest, ImplicitAnimationFollowsTheTransactionAndTheLayerKind) {
  const ImplicitCase cases[] = {
      {"standalone, implicit transaction", false, false, false, std::nullopt, 0.25},
      {"standalone, explicit default", false, true, false, std::nullopt, 0.25},
      {"standalone, faded over 0.15 s", false, true, false, 0.15, 0.15},
      {"standalone, actions disabled", false, true, true, 0.15, std::nullopt},
      {"standalone, zero duration", false, true, false, 0.0, std::nullopt},
      {"view backing, default", true, true, false, std::nullopt, std::nullopt},
      {"view backing, with duration", true, true, false, 0.3, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ViewRef view = make<View>(Rect{0, 0, 10, 10});
    LayerRef layer = c.backing ? view->layer() : Layer::make();
    layer->setName("subject");
    Transaction::flush();  // the view's own frame went into an implicit transaction
    TransactionLog::clear();
    if (c.explicitTransaction) {
      Transaction::begin();
      if (c.disable) Transaction::setDisableActions(true);
      if (c.duration) Transaction::setAnimationDuration(*c.duration);
    }
    layer->setOpacity(0.5);
    if (c.explicitTransaction)
      Transaction::commit();
    else
      Transaction::flush();
    auto changes = TransactionLog::changesOf("subject", "opacity");
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(describe(changes[0].from), "1");
    EXPECT_EQ(describe(changes[0].to), "0.5");
    EXPECT_EQ(changes[0].implicitDuration, c.expected);
    EXPECT_EQ(layer->animationForKey("opacity") != nullptr, c.expected.has_value());
    EXPECT_EQ(layer->committed().opacity, 0.5);
  }
}

TEST_F(TransactionTest, NonAnimatablePropertiesAndUnchangedValuesLogNoAnimation) {
  LayerRef layer = Layer::make();
  layer->setName("l");
  layer->setHidden(true);
  layer->setMasksToBounds(true);
  layer->setOpacity(1);  // unchanged: no entry
  Transaction::flush();
  auto records = TransactionLog::records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(records[0].implicit);
  ASSERT_EQ(records[0].changes.size(), 2u);
  for (const auto& c : records[0].changes) EXPECT_FALSE(c.implicitDuration) << c.key;
}

TEST_F(TransactionTest, NestedTransactionsInheritAndCommitOnceAtTheOutermost) {
  LayerRef ring = Layer::make();
  ring->setName("ring");
  Transaction::begin();
  Transaction::setAnimationDuration(0.15);
  {
    ScopedTransaction inner(/*disableActions=*/true);
    ring->setBorderColor(Color::srgb(1, 0, 0));
    EXPECT_EQ(Transaction::depth(), 2);
  }
  EXPECT_EQ(ring->committed().borderColor, Color::black());  // not visible before the outer commit
  EXPECT_TRUE(TransactionLog::records().empty());
  ring->setOpacity(0);
  Transaction::commit();

  auto records = TransactionLog::records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_FALSE(records[0].implicit);
  const LayerChange* colour = records[0].find("ring", "borderColor");
  const LayerChange* fade = records[0].find("ring", "opacity");
  ASSERT_TRUE(colour && fade);
  EXPECT_FALSE(colour->implicitDuration);
  EXPECT_EQ(fade->implicitDuration, 0.15);
  EXPECT_EQ(ring->committed().borderColor, Color::srgb(1, 0, 0));
}

// A program never starts the log, so it keeps nothing of its changes, which
// commit and animate all the same.
TEST_F(TransactionTest, TheLogKeepsNothingUntilATestStartsIt) {
  LayerRef l = Layer::make();
  l->setName("l");
  Transaction::flush();
  TransactionLog::stop();
  EXPECT_FALSE(TransactionLog::isRecording());
  l->setOpacity(0.5);
  Transaction::flush();
  EXPECT_TRUE(TransactionLog::records().empty());
  EXPECT_EQ(l->committed().opacity, 0.5);
  EXPECT_TRUE(l->animationForKey("opacity")) << "the implicit fade starts all the same";
  TransactionLog::clear();
  EXPECT_TRUE(TransactionLog::isRecording());
  l->setOpacity(0.25);
  Transaction::flush();
  ASSERT_EQ(TransactionLog::changesOf("l", "opacity").size(), 1u);
  TransactionLog::stop();
  EXPECT_TRUE(TransactionLog::records().empty());
}

// A transaction that waits for its commit (a thread whose loop does not
// turn) does not keep the layers changed in it alive: one dropped goes at
// once; one kept is committed as ever.
TEST_F(TransactionTest, AChangedLayerDroppedBeforeTheCommitGoes) {
  LayerRef kept = Layer::make();
  std::vector<std::weak_ptr<Layer>> dropped;
  for (int i = 1; i <= 1000; ++i) {
    LayerRef l = Layer::make();
    l->setOpacity(0.5);
    dropped.push_back(l);
    kept->setZPosition(i);
  }
  EXPECT_TRUE(std::all_of(dropped.begin(), dropped.end(), [](auto& l) { return l.expired(); }));
  EXPECT_EQ(kept->committed().zPosition, 0);
  Transaction::flush();
  EXPECT_EQ(kept->committed().zPosition, 1000);
}

TEST_F(TransactionTest, AnUnbalancedCommitChangesNothing) {
  LayerRef l = Layer::make();
  l->setName("l");
  l->setZPosition(2);
  Transaction::commit();  // no explicit transaction: the implicit one stays open
  EXPECT_TRUE(TransactionLog::records().empty());
  Transaction::flush();
  EXPECT_EQ(TransactionLog::records().size(), 1u);
}

TEST_F(TransactionTest, ChangesOutsideATransactionCommitAtTheEndOfTheLoopTurn) {
  withFakeLoop([](FakeClock&, RunLoop& loop) {
    LayerRef l = Layer::make();
    l->setName("turn");
    l->setCornerRadius(6);
    l->setBorderWidth(1);
    EXPECT_EQ(l->committed().cornerRadius, 0);
    drain(loop);
    EXPECT_EQ(l->committed().cornerRadius, 6);
    auto records = TransactionLog::records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].implicit);
    EXPECT_EQ(records[0].changes.size(), 2u);
  });
}

TEST_F(TransactionTest, ExplicitAnimationsKeepEveryFieldAndLookupGivesTheSameObject) {
  LayerRef ring = Layer::make();
  ring->setName("ring");
  auto pulse = std::make_shared<KeyframeAnimation>("opacity");
  pulse->values = {1.0, 0.4, 1.0, 0.4, 1.0, 0.8};
  pulse->keyTimes = {0, 0.214, 0.428, 0.643, 0.857, 1.0};
  pulse->duration = 0.7;
  pulse->removedOnCompletion = false;
  pulse->fillMode = FillMode::forwards;
  {
    ScopedTransaction t(true);
    ring->addAnimation(pulse, "collar-attention-pulse");
    ring->setOpacity(0.8);
  }
  auto found = ring->animationForKey("collar-attention-pulse");
  EXPECT_EQ(found, pulse);
  EXPECT_EQ(ring->animationForKey("collar-attention-pulse"), found);
  auto* kf = dynamic_cast<KeyframeAnimation*>(found.get());
  ASSERT_TRUE(kf);
  EXPECT_EQ(kf->values.size(), 6u);
  EXPECT_EQ(kf->keyTimes[2], 0.428);
  EXPECT_EQ(kf->duration, 0.7);
  EXPECT_FALSE(kf->removedOnCompletion);
  EXPECT_EQ(kf->fillMode, FillMode::forwards);

  ring->removeAnimation("collar-attention-pulse");
  ring->removeAnimation("collar-attention-pulse");  // already gone: not logged again
  Transaction::flush();
  auto records = TransactionLog::records();
  ASSERT_EQ(records.size(), 2u);
  ASSERT_EQ(records[0].animations.size(), 1u);
  EXPECT_TRUE(records[0].animations[0].added);
  EXPECT_EQ(records[0].animations[0].key, "collar-attention-pulse");
  EXPECT_EQ(records[0].animations[0].animation, pulse);
  ASSERT_EQ(records[1].animations.size(), 1u);
  EXPECT_FALSE(records[1].animations[0].added);
  EXPECT_EQ(ring->animationForKey("collar-attention-pulse"), nullptr);
}

TEST_F(TransactionTest, CompletionFiresOnTheClockWhenTheTransactionsAnimationsEnd) {
  struct Case {
    const char* what;
    double duration;       // of the transaction
    double extra;          // an explicit animation's duration, 0: none
    double beginOffset;    // its begin time after now
    double firesAfter;     // seconds; < 0: on the next turn
  };
  const Case cases[] = {
      {"implicit fade", 0.15, 0, 0, 0.15},
      {"explicit animation outlasts the fade", 0.15, 0.7, 0, 0.7},
      {"begin time pushes the end", 0.15, 0.5, 2, 2.5},
      {"no animation: next turn", 0.15, -1, 0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    withFakeLoop([&](FakeClock& clock, RunLoop& loop) {
      LayerRef l = Layer::make();
      int fired = 0;
      Transaction::begin();
      Transaction::setAnimationDuration(c.duration);
      Transaction::setCompletionBlock([&] { ++fired; });
      if (c.extra >= 0) l->setOpacity(0);
      if (c.extra > 0) {
        auto a = std::make_shared<BasicAnimation>("transform.translation.x");
        a->duration = c.extra;
        if (c.beginOffset > 0) a->beginTime = currentMediaTime() + c.beginOffset;
        l->addAnimation(a, "move");
      }
      Transaction::commit();
      if (c.firesAfter < 0) {
        EXPECT_EQ(fired, 0);
        drain(loop);
        EXPECT_EQ(fired, 1);
        return;
      }
      drain(loop);
      clock.advance(std::chrono::duration_cast<Nanos>(std::chrono::duration<double>(c.firesAfter - 0.01)));
      drain(loop);
      EXPECT_EQ(fired, 0);
      clock.advance(20ms);
      drain(loop);
      EXPECT_EQ(fired, 1);
    });
  }
}

TEST_F(TransactionTest, FinishedAnimationsLeaveTheLayerUnlessAskedToStay) {
  withFakeLoop([](FakeClock& clock, RunLoop& loop) {
    LayerRef l = Layer::make();
    auto gone = std::make_shared<BasicAnimation>("opacity");
    gone->duration = 1;
    auto kept = std::make_shared<BasicAnimation>("borderWidth");
    kept->duration = 1;
    kept->removedOnCompletion = false;
    auto endless = std::make_shared<BasicAnimation>("transform.translation.x");
    endless->duration = 1;
    endless->repeatCount = Animation::forever;
    l->addAnimation(gone, "gone");
    l->addAnimation(kept, "kept");
    l->addAnimation(endless, "endless");
    clock.advance(2s);
    drain(loop);
    EXPECT_EQ(l->animationForKey("gone"), nullptr);
    EXPECT_EQ(l->animationForKey("kept"), kept);
    EXPECT_EQ(l->animationForKey("endless"), endless);
    EXPECT_TRUE(std::isinf(endless->endTime()));
  });
}

TEST_F(TransactionTest, TreeChangesAreLoggedAndKeepTheOrder) {
  LayerRef root = Layer::make(), a = Layer::make(), b = Layer::make();
  root->setName("root"), a->setName("a"), b->setName("b");
  root->addSublayer(a);
  root->insertSublayer(b, 0);
  Transaction::flush();
  ASSERT_EQ(root->committed().sublayers.size(), 2u);
  EXPECT_EQ(root->committed().sublayers[0], b);
  EXPECT_EQ(a->superlayer(), root.get());
  a->removeFromSuperlayer();
  Transaction::flush();
  EXPECT_EQ(a->superlayer(), nullptr);
  auto changes = TransactionLog::changesOf("root", "sublayers");
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(describe(changes[1].to), "[b, a]");
  EXPECT_EQ(describe(changes[2].to), "[b]");
}

}  // namespace
}  // namespace velmora::ui
