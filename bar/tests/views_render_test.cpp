// The views as the renderer draws them: a pod's rounded surface and the
// collar's ring, lit and dark.
#include <gtest/gtest.h>

#include "design/design_tokens.hpp"
#include "platform/ui/render.hpp"
#include "platform/ui/window.hpp"
#include "view_fixture.hpp"
#include "views/notch_collar.hpp"
#include "views/pod_view.hpp"

namespace velmora::bar {
namespace views_render_test {
namespace {

using testing::ViewTest;
using RenderTest = ViewTest;
using Pixel = ui::RenderedImage::Pixel;

std::shared_ptr<ui::Window> blackWindow() {
  auto w = ui::Window::make({0, 0, 300, 60}, ui::stylemask::borderless);
  w->setBackgroundColor(ui::Color::black());
  return w;
}

TEST_F(RenderTest, APodIsARoundedSurface) {
  auto w = blackWindow();
  auto pod = ui::make<PodView>();
  w->contentView()->addSubview(pod);
  pod->setFrame({10, 10, 120, 28});
  auto image = ui::renderWindow(*w);
  ASSERT_TRUE(image) << image.error();
  // Rows count from the top: the pod covers y 22…50.
  Pixel centre = image->pixel(70, 36), corner = image->pixel(11, 23);
  EXPECT_NE(centre, (Pixel{0, 0, 0, 255}));
  EXPECT_EQ(corner, (Pixel{0, 0, 0, 255}));  // clipped by the radius
  pod->setDrawsSurface(false);
  image = ui::renderWindow(*w);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixel(70, 36), (Pixel{0, 0, 0, 255}));
}

TEST_F(RenderTest, TheCollarRingShowsOnlyWhenLit) {
  ui::Application::shared().setReduceMotion(true);  // no fade to wait for
  auto w = blackWindow();
  auto collar = ui::make<NotchCollarView>();
  w->contentView()->addSubview(collar);
  collar->setOutline({50, 10, 200, 40}, 12);
  // The ring's left side runs down x 50, from the top edge (y 10 from the top) to the corner.
  auto dark = ui::renderWindow(*w);
  ASSERT_TRUE(dark);
  EXPECT_EQ(dark->pixel(50, 30), (Pixel{0, 0, 0, 255}));
  collar->setLit(true);
  auto lit = ui::renderWindow(*w);
  ASSERT_TRUE(lit);
  Pixel side = lit->pixel(50, 30);
  EXPECT_GT(side.r + side.g + side.b, 60);
  EXPECT_EQ(lit->pixel(150, 30), (Pixel{0, 0, 0, 255}));  // no fill inside
}

}  // namespace
}  // namespace views_render_test
}  // namespace velmora::bar
