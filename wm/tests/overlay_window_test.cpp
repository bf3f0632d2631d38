// Overlay windows and surfaces on the simulated desktop: the rounded window
// shape, what each constructor leaves behind when a step fails, releasing,
// the backdrop blur, and a compositor window drawn through its surface.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/desktop.hpp"
#include "platform/desktop_control.hpp"
#include "platform/ui/application.hpp"
#include "platform/ui/inspect.hpp"
#include "platform/ui/overlay_server.hpp"
#include "platform/ui/remote_layer.hpp"
#include "platform/ui/render.hpp"
#include "sim_fixture.hpp"
#include "sys/backdrop_layer.hpp"
#include "sys/cgs_window.hpp"
#include "sys/skylight.hpp"
#include "sys/window_surface.hpp"

namespace quarn_wm::sys {
namespace overlay_window_test {
namespace {

using cgs_window::CgsError;
using cgs_window::CgsWindow;
using cgs_window::CGRect;
using cgs_window::rounded_rect_region;
using velmora::platform::Rect;
using window_surface::WindowSurface;
using V = CgsError::Variant;

class OverlayWindowTest : public testing::SimDesktopTest {
 protected:
  void SetUp() override {
    SimDesktopTest::SetUp();
    velmora::ui::Application::shared().resetForTesting();
    // The fresh desktop numbers its windows from the start again: what the
    // window server kept of an earlier test's window (its shape) must not
    // fall to this test's window of the same number.
    velmora::ui::overlay_server::reset();
  }
  // This process's windows in the model's window list.
  int own_windows() {
    int n = 0;
    for (const auto& w : desk().windows()) n += w.spec.pid == getpid();
    return n;
  }
  std::vector<std::string> call_names() {
    std::vector<std::string> out;
    for (const auto& c : desk().wsCalls()) out.push_back(c.name);
    return out;
  }
  std::string args_of(std::string_view name) {
    for (const auto& c : desk().wsCalls())
      if (c.name == name) return c.args;
    return "<not called>";
  }
};

std::vector<Rect> rects_of(const cgs_window::Region& region) {
  return velmora::platform::SimDesktop::shared().regionRects(region.handle()).value_or(std::vector<Rect>{});
}

TEST_F(OverlayWindowTest, RoundedRectRegionIsARectangleOrABandAndStripsHalfAUnitHigh) {
  struct Case {
    double w, h, r;
    size_t count;
    std::optional<Rect> band;             // the first rectangle when there is a middle band
    std::vector<double> strip_heights;    // of the strip pairs, top to bottom
  };
  const Case cases[] = {
      {100, 40, 0, 1, Rect{0, 0, 100, 40}, {}},
      {100, 40, -3, 1, Rect{0, 0, 100, 40}, {}},
      {100, 40, 50, 80, std::nullopt, std::vector<double>(40, 0.5)},
      {100, 40, 1.25, 7, Rect{0, 1.25, 100, 37.5}, {0.5, 0.5, 0.25}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("({}, {}, {})", c.w, c.h, c.r));
    auto region = rounded_rect_region(c.w, c.h, c.r);
    ASSERT_TRUE(region) << region.error().debug_text();
    auto rects = rects_of(*region);
    ASSERT_EQ(rects.size(), c.count);
    size_t at = 0;
    if (c.band) {
      EXPECT_EQ(rects[at++], *c.band);
    }
    double y = 0, last_inset = INFINITY;
    for (double height : c.strip_heights) {
      const Rect& top = rects[at++];
      const Rect& bottom = rects[at++];
      EXPECT_DOUBLE_EQ(top.height, height);
      EXPECT_DOUBLE_EQ(top.y, y);
      EXPECT_DOUBLE_EQ(bottom.y, c.h - y - height);
      EXPECT_EQ(top.x, bottom.x);
      EXPECT_DOUBLE_EQ(top.width, c.w - 2 * top.x);
      EXPECT_LT(top.x, last_inset);  // the corner curves outwards towards the middle
      last_inset = top.x;
      y += height;
    }
  }
  // The first strip of radius 1.25 lies 0.5 in: its middle is 1 below the circle's centre line.
  auto region = rounded_rect_region(100, 40, 1.25);
  ASSERT_TRUE(region);
  EXPECT_EQ(rects_of(*region)[1], (Rect{0.5, 0, 99, 0.5}));
  EXPECT_EQ(rects_of(*region)[2], (Rect{0.5, 39.5, 99, 0.5}));
}

TEST_F(OverlayWindowTest, RegionFailuresAndReleaseOfTheRegion) {
  desk().failNext("CGSNewRegionWithRectList", -7);
  EXPECT_EQ(rounded_rect_region(100, 40, 10).error(), (CgsError{V::Region, -7}));
  desk().failNext("CGSNewRegionWithRect", -8);
  EXPECT_EQ(rounded_rect_region(100, 40, 0).error(), (CgsError{V::Region, -8}));
  {
    auto region = rounded_rect_region(100, 40, 10);
    ASSERT_TRUE(region);
    EXPECT_EQ(desk().liveRegionCount(), 1);
  }
  EXPECT_EQ(desk().liveRegionCount(), 0);
}

TEST_F(OverlayWindowTest, ErrorDebugTextIsTheVariantAndItsStatus) {
  const std::pair<CgsError, const char*> cases[] = {
      {{V::Alpha, -1}, "Alpha(-1)"},       {{V::Region, 1000}, "Region(1000)"},
      {{V::Property, 7}, "Property(7)"},   {{V::Surface, -25200}, "Surface(-25200)"},
  };
  for (const auto& [e, text] : cases) EXPECT_EQ(e.debug_text(), text);
}

TEST_F(OverlayWindowTest, PlainWindowIsListedAsThisProcessesWindowWithItsShapeUntilDropped) {
  uint32_t id = 0;
  {
    auto window = CgsWindow::create({0, 0, 300, 20});
    ASSERT_TRUE(window) << window.error().debug_text();
    id = window->id();
    EXPECT_TRUE(window->owned());
    EXPECT_EQ(window->cid(), skylight::main_connection_id());
    auto listed = desk().window(id);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->spec.pid, getpid());
    EXPECT_EQ(listed->shape, (std::vector<Rect>{{0, 0, 300, 20}}));
    EXPECT_EQ(listed->spec.tags, 0x202u);
    EXPECT_EQ(desk().overlayWindow(id)->resolution, 1.0);
    EXPECT_EQ(args_of("SLSNewWindowWithOpaqueShapeAndContext"),
              fmt::format("cid={} type=2 shape=1 opaqueShape=2 options=0xd tags=[0x202] tagSize=64 position=(0, 0) "
                          "context=0",
                          window->cid()));
    EXPECT_EQ(desk().liveRegionCount(), 0);  // both regions were released
    auto reply = velmora::platform::DesktopControl::handleLine(desk(), R"({"id":1,"cmd":"windows"})");
    EXPECT_NE(reply.find(R"("shape":[[0.0,0.0,300.0,20.0]])"), std::string::npos) << reply;
  }
  EXPECT_FALSE(desk().window(id));
  EXPECT_EQ(call_names().back(), "SLSReleaseWindow");
}

TEST_F(OverlayWindowTest, CompositorWindowClearsAndFlushesItsBackingOnce) {
  auto window = CgsWindow::new_compositor({40, 50, 200, 100}, 12);
  ASSERT_TRUE(window) << window.error().debug_text();
  auto state = desk().overlayWindow(window->id());
  ASSERT_TRUE(state);
  EXPECT_EQ(state->frame, (Rect{40, 50, 200, 100}));
  EXPECT_EQ(state->options, 0x4000Du);
  EXPECT_EQ(state->tags, (std::vector<uint64_t>{0x10202}));
  EXPECT_EQ(state->resolution, 2.0);
  EXPECT_FALSE(state->opaque);
  EXPECT_EQ(state->backingPixels, (velmora::platform::Size{400, 200}));
  EXPECT_EQ(state->cleared, (std::vector<Rect>{{0, 0, 200, 100}}));
  EXPECT_EQ(state->contextFlushes, 1);
  EXPECT_EQ(state->contentFlushes, 1);
  EXPECT_EQ(call_names(), (std::vector<std::string>{"CGSNewRegionWithRectList", "CGRegionCreateEmptyRegion",
                                                    "SLSNewWindowWithOpaqueShapeAndContext", "SLSSetWindowResolution",
                                                    "SLSSetWindowOpacity", "SLWindowContextCreate", "CGContextClearRect",
                                                    "CGContextFlush", "CGContextRelease", "SLSFlushWindowContentRegion",
                                                    "CFRelease", "CFRelease"}));
  EXPECT_EQ(desk().liveRegionCount(), 0);
}

TEST_F(OverlayWindowTest, AFailedStepOfAWindowConstructorLeavesNothingBehind) {
  struct Case {
    bool compositor;
    const char* call;
    int32_t code;
    CgsError expected;
  };
  const Case cases[] = {
      {false, "CGSNewRegionWithRect", -2, {V::Region, -2}},
      {false, "SLSNewWindowWithOpaqueShapeAndContext", -3, {V::Window, -3}},
      {false, "SLSSetWindowResolution", -4, {V::Resolution, -4}},
      {true, "CGSNewRegionWithRectList", -5, {V::Region, -5}},
      {true, "SLSNewWindowWithOpaqueShapeAndContext", -6, {V::Window, -6}},
      {true, "SLSSetWindowResolution", -7, {V::Resolution, -7}},
      {true, "SLSSetWindowOpacity", -1, {V::Alpha, -1}},
      {true, "SLWindowContextCreate", -9, {V::Surface, 1000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.compositor ? "compositor" : "plain", c.call));
    desk().clearWsCalls();
    desk().failNext(c.call, c.code);
    auto window = c.compositor ? CgsWindow::new_compositor({0, 0, 120, 80}, 12) : CgsWindow::create({0, 0, 120, 80});
    ASSERT_FALSE(window);
    EXPECT_EQ(window.error(), c.expected);
    EXPECT_EQ(own_windows(), 0);
    EXPECT_EQ(desk().liveRegionCount(), 0);
    bool created = args_of("SLSNewWindowWithOpaqueShapeAndContext") != "<not called>" &&
                   std::string_view(c.call) != "SLSNewWindowWithOpaqueShapeAndContext";
    EXPECT_EQ(args_of("SLSReleaseWindow") != "<not called>", created);
  }
}

TEST_F(OverlayWindowTest, DroppingAWindowNotOwnedMakesNoCallAndAFailedReleaseIsLogged) {
  auto window = CgsWindow::create({0, 0, 10, 10});
  ASSERT_TRUE(window);
  uint32_t id = window->id(), cid = window->cid();
  desk().clearWsCalls();
  { CgsWindow borrowed(id, cid, false); }
  EXPECT_TRUE(desk().wsCalls().empty());
  { CgsWindow moved_from = std::move(*window); }
  EXPECT_EQ(call_names(), (std::vector<std::string>{"SLSReleaseWindow"}));  // once, by the new holder

  auto other = CgsWindow::create({0, 0, 10, 10});
  ASSERT_TRUE(other);
  uint32_t other_id = other->id();
  desk().failNext("SLSReleaseWindow", -11);
  other = CgsWindow(0, 0, false);
  ASSERT_EQ(sink->count("failed to release CGS window"), 1);
  for (const auto& r : sink->records)
    if (r.message == "failed to release CGS window") {
      EXPECT_EQ(r.level, velmora::log::Level::Warn);
      EXPECT_EQ(r.fields, (velmora::log::Fields{{"error", "-11"}, {"id", std::to_string(other_id)}}));
    }
}

TEST_F(OverlayWindowTest, SurfaceBindsTheLayersContextAndDroppingRemovesIt) {
  auto window = CgsWindow::new_compositor({0, 0, 64, 32}, 12);
  ASSERT_TRUE(window);
  auto root = velmora::ui::Layer::make();
  uint32_t context_id = 0;
  {
    auto surface = WindowSurface::create(window->id(), {0, 0, 64, 32}, root);
    ASSERT_TRUE(surface) << surface.error().debug_text();
    context_id = surface->context()->contextId();
    EXPECT_EQ(surface->context()->layer(), root);
    auto state = desk().overlayWindow(window->id());
    ASSERT_EQ(state->surfaces.size(), 1u);
    const auto& sf = state->surfaces[0];
    EXPECT_EQ(sf.id, surface->surface());
    EXPECT_EQ(sf.contextId, context_id);
    EXPECT_EQ(sf.bindMode, 4);
    EXPECT_EQ(sf.bounds, (Rect{0, 0, 64, 32}));
    EXPECT_EQ(sf.resolution, 2.0);
    EXPECT_FALSE(sf.opaque);
    EXPECT_NE(sf.colorSpace, 0u);
    EXPECT_TRUE(sf.ordered);
  }
  EXPECT_TRUE(desk().overlayWindow(window->id())->surfaces.empty());
  EXPECT_FALSE(desk().caContextValid(context_id));
  EXPECT_FALSE(velmora::ui::RemoteLayerContext::layerOfContext(context_id));
}

TEST_F(OverlayWindowTest, AFailedStepOfASurfaceLeavesNoSurfaceAndAnInvalidContext) {
  auto window = CgsWindow::new_compositor({0, 0, 64, 32}, 12);
  ASSERT_TRUE(window);
  const std::pair<const char*, CgsError> cases[] = {
      {"contextWithCGSConnection:options:", {V::Surface, 1000}},
      {"SLSAddSurface", {V::Surface, -21}},
      {"SLSBindSurface", {V::Surface, -21}},
      {"SLSSetSurfaceBounds", {V::Surface, -21}},
      {"SLSSetSurfaceResolution", {V::Surface, -21}},
      {"SLSSetSurfaceOpacity", {V::Surface, -21}},
      {"SLSOrderSurface", {V::Surface, -21}},
  };
  for (const auto& [call, expected] : cases) {
    SCOPED_TRACE(call);
    desk().clearWsCalls();
    desk().failNext(call, -21);
    auto surface = WindowSurface::create(window->id(), {0, 0, 64, 32}, velmora::ui::Layer::make());
    ASSERT_FALSE(surface);
    EXPECT_EQ(surface.error(), expected);
    EXPECT_TRUE(desk().overlayWindow(window->id())->surfaces.empty());
    bool made_context = std::string_view(call) != "contextWithCGSConnection:options:";
    EXPECT_EQ(args_of("invalidate") != "<not called>", made_context);
    EXPECT_EQ(args_of("setLayer:").find("layer=") != std::string::npos, made_context);
    for (const auto& c : desk().wsCalls()) {
      if (c.name == "invalidate") {
        EXPECT_FALSE(desk().caContextValid(std::stoul(c.args.substr(8))));
      }
    }
  }
  // Without a colour space the surface is made all the same.
  desk().clearWsCalls();
  desk().failNext("CGColorSpaceCreateDeviceRGB", 0);
  auto surface = WindowSurface::create(window->id(), {0, 0, 64, 32}, velmora::ui::Layer::make());
  ASSERT_TRUE(surface);
  EXPECT_EQ(desk().overlayWindow(window->id())->surfaces.at(0).colorSpace, 0u);
  EXPECT_EQ(args_of("SLSSetSurfaceColorSpace"), "<not called>");
}

TEST_F(OverlayWindowTest, BackdropBlurIsOneGaussianFilterOrNone) {
  auto layer = backdrop_layer::backdrop_blur(6);
  ASSERT_TRUE(layer);
  ASSERT_EQ(layer->filters().size(), 1u);
  const auto& filter = *layer->filters()[0];
  EXPECT_EQ(filter.type(), "gaussianBlur");
  EXPECT_EQ(filter.value("inputRadius"), velmora::ui::Filter::Input(6.0));
  EXPECT_EQ(filter.value("inputNormalizeEdges"), velmora::ui::Filter::Input(true));
  EXPECT_EQ(layer->scale(), 0.25);
  EXPECT_EQ(layer->bleedAmount(), 5.0);
  EXPECT_TRUE(layer->windowServerAware());

  desk().failNext("filterWithType:", 1, 1, "gaussianBlur");
  EXPECT_FALSE(backdrop_layer::backdrop_blur(6));
}

TEST_F(OverlayWindowTest, SnapshotOfACompositorWindowShowsItsLayerInsideTheRoundedShape) {
  auto window = CgsWindow::new_compositor({10, 10, 60, 40}, 12);
  ASSERT_TRUE(window);
  auto root = velmora::ui::Layer::make();
  root->setFrame({0, 0, 60, 40});
  root->setBackgroundColor(velmora::ui::Color::srgb(1, 0, 0));
  auto surface = WindowSurface::create(window->id(), {0, 0, 60, 40}, root);
  ASSERT_TRUE(surface);

  auto dir = std::filesystem::temp_directory_path() / fmt::format("overlay-shot-{}", getpid());
  std::filesystem::create_directories(dir);
  auto path = (dir / "shot.png").string();
  auto answer = velmora::ui::snapshotCommand(
      velmora::json::Object{{"window", window->id()}, {"path", path}, {"scale", 2}});
  ASSERT_TRUE(answer) << answer.error();
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  std::filesystem::remove_all(dir);
  auto image = velmora::ui::decodePng(bytes.str());
  ASSERT_TRUE(image) << image.error();
  ASSERT_EQ(image->width, 120);
  ASSERT_EQ(image->height, 80);
  using P = velmora::ui::RenderedImage::Pixel;
  EXPECT_EQ(image->pixel(60, 40), (P{255, 0, 0, 255}));
  EXPECT_EQ(image->pixel(60, 1), (P{255, 0, 0, 255}));  // the top edge between the corners
  for (auto [x, y] : {std::pair{0, 0}, {119, 0}, {0, 79}, {119, 79}, {3, 3}}) EXPECT_EQ(image->pixel(x, y).a, 0);
}

}  // namespace
}  // namespace overlay_window_test
}  // namespace quarn_wm::sys
