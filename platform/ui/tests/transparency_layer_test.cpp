// Transparency layers of the drawing context: what is drawn inside one is
// composited as a whole when it ends, a destination-out blend inside it
// erases only the layer's own drawing, and nothing outside its drawing is
// painted (the source set before the layer must not come back over the view).
#include <gtest/gtest.h>

#include "platform/ui/render.hpp"
#include "platform/ui/window.hpp"
#include "ui_fixture.hpp"

namespace transparency_layer_test {

using velmora::ui::Color;
using velmora::ui::DrawContext;
using velmora::ui::Rect;
using Pixel = velmora::ui::RenderedImage::Pixel;

struct Layered : velmora::ui::View {
  using View::View;
  void draw(DrawContext& c, const Rect&) override {
    c.setFillColor(Color::srgb(1, 0, 0));
    c.fillRect({0, 0, 10, 10});
    c.beginTransparencyLayer();
    c.setFillColor(Color::srgb(0, 1, 0));
    c.fillRect({5, 5, 10, 10});
    c.setBlendMode(velmora::ui::BlendMode::destinationOut);
    c.fillRect({6, 6, 2, 2});
    c.endTransparencyLayer();
  }
};

class TransparencyLayer : public velmora::ui::testing::UiTest {};

TEST_F(TransparencyLayer, ComposesOnlyWhatWasDrawnInside) {
  auto w = velmora::ui::Window::make({0, 0, 40, 40}, velmora::ui::stylemask::borderless);
  w->setOpaque(false);
  w->setBackgroundColor(Color::clear());
  w->contentView()->addSubview(velmora::ui::make<Layered>(Rect{0, 0, 40, 40}));
  auto image = velmora::ui::renderWindow(*w);
  ASSERT_TRUE(image) << image.error();
  // Pixels are read y down: point (x, y) is pixel (x, 39 - y).
  struct Probe {
    const char* what;
    int x, y;
    Pixel want;
  } probes[] = {
      {"red below the layer", 2, 2, {255, 0, 0, 255}},
      {"the layer's green", 12, 12, {0, 255, 0, 255}},
      {"erased inside the layer: the red beneath shows", 7, 7, {255, 0, 0, 255}},
      {"nothing drawn there", 30, 30, {0, 0, 0, 0}},
  };
  for (const Probe& p : probes) EXPECT_EQ(image->pixel(p.x, 39 - p.y), p.want) << p.what;
}

}  // namespace transparency_layer_test
