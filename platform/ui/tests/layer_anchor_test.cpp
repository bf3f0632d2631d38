// A layer's anchor point ties its position to its frame; the renderer draws
// the frame that follows. `opaque` is kept and logged.
#include <gtest/gtest.h>

#include "platform/ui/render.hpp"
#include "ui_fixture.hpp"

namespace velmora::ui::layer_anchor_test {

TEST(LayerAnchor, PositionBoundsAndAnchorAgree) {
  struct Case {
    Point anchor;
    Point position;
    Rect bounds;
    Rect frame;
  };
  for (const Case& c : {Case{{0.5, 0.5}, {50, 50}, {0, 0, 20, 10}, {40, 45, 20, 10}},
                        Case{{0, 0}, {0, 0}, {0, 0, 30, 40}, {0, 0, 30, 40}},
                        Case{{1, 1}, {100, 100}, {0, 0, 30, 40}, {70, 60, 30, 40}}}) {
    SCOPED_TRACE(::testing::Message() << c.anchor.x << "," << c.anchor.y);
    LayerRef l = Layer::make();
    ScopedTransaction quiet(true);
    l->setAnchorPoint(c.anchor);
    l->setBounds(c.bounds);
    l->setPosition(c.position);
    EXPECT_EQ(l->frame(), c.frame);
    EXPECT_EQ(l->position(), c.position);
  }
  // A new anchor keeps the position: the frame moves.
  LayerRef l = Layer::make();
  ScopedTransaction quiet(true);
  l->setFrame({10, 10, 20, 20});
  l->setAnchorPoint({0, 0});
  EXPECT_EQ(l->position(), (Point{20, 20}));
  EXPECT_EQ(l->frame(), (Rect{20, 20, 20, 20}));
}

// A parent grown by 40 x 20 from 100 x 50: each flexible part takes an
// equal share; a sublayer without flags keeps its frame.
TEST(LayerAutoresizing, SublayersShareTheSuperlayersChange) {
  using namespace autoresizing;
  struct Case {
    unsigned mask;
    Rect after;
  };
  for (const Case& c : {Case{0, {10, 10, 30, 20}}, Case{widthSizable | heightSizable, {10, 10, 70, 40}},
                        Case{minXMargin | maxYMargin, {50, 10, 30, 20}},
                        Case{minXMargin | widthSizable, {30, 10, 50, 20}},
                        Case{minXMargin | widthSizable | maxXMargin | minYMargin | heightSizable | maxYMargin,
                             {10 + 40.0 / 3, 10 + 20.0 / 3, 30 + 40.0 / 3, 20 + 20.0 / 3}}}) {
    SCOPED_TRACE(c.mask);
    ScopedTransaction quiet(true);
    LayerRef parent = Layer::make(), child = Layer::make(), grandchild = Layer::make();
    parent->setFrame({0, 0, 100, 50});
    child->setFrame({10, 10, 30, 20});
    grandchild->setFrame({0, 0, 30, 20});
    grandchild->setAutoresizingMask(widthSizable | heightSizable);
    child->setAutoresizingMask(c.mask);
    parent->addSublayer(child);
    child->addSublayer(grandchild);
    parent->setFrame({5, 5, 140, 70});
    EXPECT_EQ(child->frame(), c.after);
    // The change goes down the tree as far as the flags reach.
    EXPECT_EQ(grandchild->frame().size(), c.after.size());
    // A move without a new size changes no sublayer.
    parent->setFrame({0, 0, 140, 70});
    EXPECT_EQ(child->frame(), c.after);
  }
}

class LayerAnchorDrawing : public testing::UiTest {};

TEST_F(LayerAnchorDrawing, TheRendererPlacesTheLayerByItsAnchor) {
  LayerRef root = Layer::make();
  LayerRef box = Layer::make();
  box->setName("box");
  {
    ScopedTransaction quiet(true);
    root->setFrame({0, 0, 40, 40});
    box->setAnchorPoint({0, 0});
    box->setBounds({0, 0, 10, 10});
    box->setPosition({20, 20});
    box->setBackgroundColor(Color::srgb(1, 0, 0));
    box->setOpaque(true);
    root->addSublayer(box);
  }
  auto image = renderLayerTree(root, {40, 40});
  ASSERT_TRUE(image);
  // y up: the box covers x 20–30 and, counted from the top, rows 10–20.
  EXPECT_EQ(image->pixel(25, 15), (RenderedImage::Pixel{255, 0, 0, 255}));
  EXPECT_EQ(image->pixel(15, 15).a, 0);
  EXPECT_EQ(image->pixel(25, 25).a, 0);
  EXPECT_TRUE(box->isOpaque());
  const auto logged = TransactionLog::changesOf("box", "opaque");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(std::get<bool>(logged[0].to), true);
}

}  // namespace velmora::ui::layer_anchor_test
