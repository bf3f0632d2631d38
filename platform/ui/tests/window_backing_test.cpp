// This process's window-server windows on the simulated desktop: drawing
// into a window's backing store through its window context, what the window
// shows once its content is flushed, the window settings and orderings, and
// window-server transactions.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>

#include "platform/desktop.hpp"
#include "platform/desktop_control.hpp"
#include "platform/ui/overlay_server.hpp"
#include "platform/ui/render.hpp"
#include "platform/ui/screen_capture.hpp"
#include "platform/ui/window_context.hpp"
#include "ui_fixture.hpp"

namespace velmora::ui::window_backing_test {

using PRect = platform::Rect;
using Pixel = RenderedImage::Pixel;

namespace os = overlay_server;

class WindowBackingTest : public testing::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    os::reset();
  }
  platform::SimDesktop& desk() { return platform::SimDesktop::shared(); }
  uint32_t cid() { return desk().wsMainConnectionId(); }
  // A window of this process at `frame`, with the given resolution.
  uint32_t make_window(PRect frame, double resolution = 1) {
    uint64_t shape = 0;
    EXPECT_EQ(desk().cgsNewRegionWithRect({0, 0, frame.width, frame.height}, &shape), 0);
    uint64_t opaque = desk().cgRegionCreateEmptyRegion();
    std::array<uint64_t, 1> tags{0x202};
    uint32_t id = 0;
    EXPECT_EQ(desk().wsNewWindowWithOpaqueShapeAndContext(cid(), 2, shape, opaque, 0xD, tags, 64, &id,
                                                          static_cast<float>(frame.x), static_cast<float>(frame.y), 0),
              0);
    desk().cgsReleaseRegion(shape);
    desk().cgsReleaseRegion(opaque);
    EXPECT_EQ(desk().wsSetWindowResolution(cid(), id, resolution), 0);
    return id;
  }
  // Fills the window's rectangle (base points, y up) in a colour and flushes it.
  void paint(uint32_t id, Rect r, Color c, bool flushContent = true) {
    auto context = WindowContext::create(cid(), id);
    ASSERT_TRUE(context);
    context->setFillColor(c);
    context->fillRect(r);
    context->flush();
    context.reset();
    if (flushContent) {
      EXPECT_EQ(os::flushWindowContent(cid(), id), 0);
    }
  }
  std::vector<std::string> callNames() {
    std::vector<std::string> out;
    for (auto& c : desk().wsCalls()) out.push_back(c.name);
    return out;
  }
};

TEST_F(WindowBackingTest, TheWindowShowsItsBackingStoreAsLastFlushed) {
  const uint32_t id = make_window({50, 60, 40, 20}, 2);
  // Nothing shown before the first content flush.
  paint(id, {0, 0, 40, 20}, Color::srgb(1, 0, 0), false);
  auto before = renderWindowNumber(id, 2);
  ASSERT_TRUE(before);
  EXPECT_EQ(before->pixel(10, 10).a, 0);
  ASSERT_EQ(os::flushWindowContent(cid(), id), 0);
  // The bottom half in blue: y up in the base space, so the lower rows.
  paint(id, {0, 0, 40, 10}, Color::srgb(0, 0, 1));
  auto image = renderWindowNumber(id, 2);
  ASSERT_TRUE(image);
  ASSERT_EQ(image->width, 80);
  EXPECT_EQ(image->pixel(40, 5), (Pixel{255, 0, 0, 255}));
  EXPECT_EQ(image->pixel(40, 35), (Pixel{0, 0, 255, 255}));
  // Resampled for another scale.
  auto half = renderWindowNumber(id, 1);
  ASSERT_TRUE(half);
  EXPECT_EQ(half->pixel(20, 17), (Pixel{0, 0, 255, 255}));
  // A cleared rectangle is transparent once flushed; the clear is recorded in base points.
  auto context = WindowContext::create(cid(), id);
  context->translate(10, 0);
  context->clearRect({0, 0, 10, 20});
  context->flush();
  context.reset();
  os::flushWindowContent(cid(), id);
  EXPECT_EQ(desk().overlayWindow(id)->cleared.back(), (PRect{10, 0, 10, 20}));
  auto cleared = renderWindowNumber(id, 2);
  EXPECT_EQ(cleared->pixel(30, 5).a, 0);
  EXPECT_EQ(cleared->pixel(10, 5), (Pixel{255, 0, 0, 255}));
}

// A window redrawn for as long as a session runs: what is kept of its clears
// and of the calls stays bounded, the latest last, and the window still
// answers as the same window.
TEST_F(WindowBackingTest, AWindowRedrawnForLongKeepsOnlyItsLatestRecords) {
  const uint32_t id = make_window({0, 0, 40, 20});
  constexpr int kRedraws = 5000;
  for (int i = 0; i < kRedraws; ++i) {
    auto context = WindowContext::create(cid(), id);
    ASSERT_TRUE(context);
    context->clearRect({0, 0, double(i % 40), 20});
    context->flush();
    context.reset();
    ASSERT_EQ(os::setWindowAlpha(cid(), id, i % 2 ? 0.5f : 1.0f), 0);
  }
  const auto state = desk().overlayWindow(id);
  ASSERT_TRUE(state);
  EXPECT_TRUE(desk().hasOverlayWindow(id));
  EXPECT_FALSE(desk().hasOverlayWindow(id + 1));
  EXPECT_LE(state->cleared.size(), 64u);
  EXPECT_EQ(state->cleared.back(), (PRect{0, 0, double((kRedraws - 1) % 40), 20}));
  EXPECT_EQ(state->contextFlushes, kRedraws);
  // Each log keeps its newest calls, the last one last.
  const auto desktopCalls = desk().wsCalls();
  ASSERT_FALSE(desktopCalls.empty());
  EXPECT_LT(desktopCalls.size(), size_t(4 * kRedraws));
  EXPECT_EQ(desktopCalls.back().name, "CGContextRelease");
  const auto serverCalls = os::calls();
  ASSERT_FALSE(serverCalls.empty());
  EXPECT_LT(serverCalls.size(), size_t(kRedraws));
  EXPECT_EQ(serverCalls.back().name, "SLSSetWindowAlpha");
  EXPECT_EQ(serverCalls.back().args, fmt::format("cid={} wid={} alpha=0.5", cid(), id));
}

TEST_F(WindowBackingTest, ContextsOfMissingWindowsAndFailedCalls) {
  EXPECT_FALSE(WindowContext::create(cid(), 999));
  const uint32_t id = make_window({0, 0, 10, 10});
  desk().failNext("SLWindowContextCreate", -1);
  EXPECT_FALSE(WindowContext::create(cid(), id));
  EXPECT_TRUE(WindowContext::create(cid(), id));
  EXPECT_EQ(callNames().back(), "CGContextRelease");
}

TEST_F(WindowBackingTest, LayersRenderIntoTheContext) {
  const uint32_t id = make_window({0, 0, 20, 20});
  auto root = Layer::make();
  auto square = Layer::make();
  {
    ScopedTransaction quiet(true);
    root->setFrame({0, 0, 20, 20});
    square->setFrame({0, 0, 10, 10});
    square->setBackgroundColor(Color::srgb(0, 1, 0));
    root->addSublayer(square);
  }
  auto context = WindowContext::create(cid(), id);
  context->renderLayer(*root);
  context->flush();
  context.reset();
  os::flushWindowContent(cid(), id);
  auto image = renderWindowNumber(id, 1);
  // Unflipped: the square at the layer origin lands bottom-left.
  EXPECT_EQ(image->pixel(5, 15), (Pixel{0, 255, 0, 255}));
  EXPECT_EQ(image->pixel(5, 5).a, 0);
}

// An overlay drawn into its window on this thread while screenshots are drawn
// on the capture service's threads, as mission control draws its previews
// while it asks for more: each side draws with Cairo objects of its own (or
// shared under a lock), so both pictures come out whole, every time.
TEST_F(WindowBackingTest, AnOverlayDrawsWhileScreenshotsAreDrawn) {
  namespace sc = screen_capture;
  platform::Scenario scenario;
  platform::AppSpec app;
  app.pid = 700;
  scenario.apps.push_back(app);
  platform::WindowSpec shot;
  shot.id = 71;
  shot.pid = 700;
  shot.title = "shot";
  scenario.windows = {shot};
  desk().load(scenario);
  sc::reset();
  const uint32_t id = make_window({0, 0, 60, 40});
  // What the overlay draws: a tile with a rounded border, a picture cut to
  // rounded corners, a label and a symbol.
  auto root = Layer::make();
  auto tile = Layer::make();
  auto preview = Layer::make();
  auto label = TextLayer::make();
  auto badge = Layer::make();
  {
    ScopedTransaction quiet(true);
    root->setFrame({0, 0, 60, 40});
    root->setBackgroundColor(Color::srgb(0, 0, 0, 0.5));
    tile->setFrame({2, 2, 56, 36});
    tile->setCornerRadius(6);
    tile->setBorderWidth(2);
    tile->setBorderColor(Color::whiteColor());
    tile->setBackgroundColor(Color::srgb(0, 1, 0));
    preview->setFrame({8, 8, 24, 16});
    preview->setContents(testing::markedPicture());
    preview->setCornerRadius(4);
    preview->setMasksToBounds(true);
    preview->setOpacity(0.9);
    label->setFrame({8, 26, 40, 12});
    label->setFontSize(10);
    label->setForegroundColor(Color::whiteColor());
    label->setString("web");
    badge->setFrame({40, 8, 12, 12});
    badge->setContents(Image::symbol("c.circle"));
    root->addSublayer(tile);
    root->addSublayer(preview);
    root->addSublayer(label);
    root->addSublayer(badge);
  }
  // Each screenshot is asked for in a round of its own and drawn a moment
  // later, while this thread goes on drawing.
  constexpr int kShots = 12;
  sc::setDelay(std::chrono::milliseconds(15));
  std::atomic<int> whole{0};
  for (int round = 0; round < 40 || sc::pending() > 0; ++round) {
    if (round < kShots) {
      sc::StreamConfiguration c;
      c.width = 48 + static_cast<uint64_t>(round);
      c.height = 32;
      sc::captureImage({71}, c, [&whole, w = c.width](std::shared_ptr<Image> image) {
        if (image && image->pixelWidth() == static_cast<int>(w) && image->pixelHeight() == 32) ++whole;
      });
    }
    auto context = WindowContext::create(cid(), id);
    ASSERT_TRUE(context);
    context->clearRect({0, 0, 60, 40});
    context->renderLayer(*root);
    context->flush();
    context.reset();
    ASSERT_EQ(os::flushWindowContent(cid(), id), 0);
    auto image = renderWindowNumber(id, 1);
    ASSERT_TRUE(image);
    // The tile's green away from the picture, the label and the symbol.
    EXPECT_EQ(image->pixel(36, 30).g, 255) << round;
    EXPECT_EQ(image->pixel(36, 30).a, 255) << round;
  }
  EXPECT_EQ(whole.load(), kShots);
}

// A picture in a layer drawn into the window's context with y down (as the
// overlays draw) shows with its first row at the top, in a flipped layer too.
TEST_F(WindowBackingTest, PicturesInTheContextStayUpright) {
  auto picture = testing::markedPicture();
  for (bool flipped : {false, true}) {
    SCOPED_TRACE(flipped);
    const uint32_t id = make_window({0, 0, 40, 40});
    auto root = Layer::make();
    auto shown = Layer::make();
    {
      ScopedTransaction quiet(true);
      root->setFrame({0, 0, 40, 40});
      root->setGeometryFlipped(flipped);
      shown->setFrame({0, 0, 40, 20});
      shown->setContents(picture);
      root->addSublayer(shown);
    }
    auto context = WindowContext::create(cid(), id);
    context->save();
    context->translate(0, 40);
    context->scale(1, -1);
    context->renderLayer(*root);
    context->restore();
    context->flush();
    context.reset();
    os::flushWindowContent(cid(), id);
    auto image = renderWindowNumber(id, 1);
    ASSERT_TRUE(image);
    // y down: the layer's frame from the top (not flipped) or the bottom (flipped), its picture upright.
    const int top = flipped ? 22 : 2;
    EXPECT_EQ(image->pixel(2, top), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(image->pixel(30, top + 15), (Pixel{0, 0, 255, 255}));
  }
}

TEST_F(WindowBackingTest, OrderingLevelsAndTags) {
  platform::AppSpec app;
  app.pid = 812;
  desk().launchApp(app);
  platform::WindowSpec a;
  a.pid = 812;
  a.frame = {0, 0, 100, 100};
  const uint32_t first = desk().openWindow(a);
  const uint32_t own = make_window({0, 0, 10, 10});
  auto position = [&](uint32_t id) {
    auto all = desk().windows();
    for (size_t i = 0; i < all.size(); ++i)
      if (all[i].spec.id == id) return static_cast<int>(i);
    return -1;
  };
  EXPECT_FALSE(desk().window(own)->spec.orderedIn);
  ASSERT_EQ(os::orderWindow(cid(), own, -1, 0), 0);  // in, where it stands
  EXPECT_TRUE(desk().window(own)->spec.orderedIn);
  desk().raiseWindow(first);
  ASSERT_EQ(os::orderWindow(cid(), own, 1, first), 0);
  EXPECT_LT(position(own), position(first));
  ASSERT_EQ(os::orderWindow(cid(), own, 0, 0), 0);
  EXPECT_FALSE(desk().window(own)->spec.orderedIn);
  EXPECT_NE(os::orderWindow(cid(), own, 1, 4242), 0);  // no such window
  EXPECT_NE(os::orderWindow(cid(), first, 1, 0), 0);   // not this process's
  std::array<uint64_t, 1> tags{0x8};
  ASSERT_EQ(os::setWindowTags(cid(), own, tags, 64), 0);
  EXPECT_EQ(os::extras(own)->tags, 0x8u);
  ASSERT_EQ(os::setWindowLevel(cid(), own, 3), 0);
  ASSERT_EQ(os::setWindowAlpha(cid(), own, 0.5f), 0);
  EXPECT_EQ(desk().window(own)->spec.level, 3);
  EXPECT_FLOAT_EQ(desk().window(own)->spec.alpha, 0.5f);
  desk().failNext("SLSSetWindowAlpha", -9);
  EXPECT_EQ(os::setWindowAlpha(cid(), own, 1.0f), -9);
  EXPECT_EQ(os::calls().back().name, "SLSSetWindowAlpha");
}

// Ordering above or below another window puts the window just there in the
// desktop's order, which the windows query follows.
TEST_F(WindowBackingTest, OrderingAboveOrBelowAWindowPlacesItThere) {
  platform::AppSpec app;
  app.pid = 812;
  desk().launchApp(app);
  auto open = [&](platform::Rect frame) {
    platform::WindowSpec w;
    w.pid = 812;
    w.frame = frame;
    return desk().openWindow(w);
  };
  const uint32_t back = open({0, 0, 100, 100}), front = open({0, 0, 100, 100});
  desk().raiseWindow(back);
  desk().raiseWindow(front);
  const uint32_t own = make_window({0, 0, 10, 10});
  auto stack = [&] {  // front to back, the desktop's own windows left out
    std::vector<uint32_t> out;
    for (const auto& w : desk().windows())
      if (w.spec.pid == 812 || w.spec.id == own) out.push_back(w.spec.id);
    return out;
  };
  struct Case {
    int mode;
    uint32_t relativeTo;
    std::vector<uint32_t> expected;
  } cases[] = {
      {1, back, {front, own, back}},   // just above the back one, under the front one
      {-1, front, {front, own, back}},  // just below the front one
      {-1, back, {front, back, own}},
      {1, 0, {own, front, back}},
      {-1, 0, {front, back, own}},
      {1, front, {own, front, back}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(os::orderWindow(cid(), own, c.mode, c.relativeTo), 0);
    EXPECT_EQ(stack(), c.expected) << "mode " << c.mode << " relative to " << c.relativeTo;
    EXPECT_TRUE(desk().window(own)->spec.orderedIn);
  }
  ASSERT_EQ(os::orderWindow(cid(), own, -1, front), 0);
  ASSERT_EQ(os::orderWindow(cid(), own, 0, 0), 0);
  EXPECT_EQ(stack(), (std::vector<uint32_t>{front, own, back})) << "ordered out, it keeps its place";
  EXPECT_FALSE(desk().window(own)->spec.orderedIn);
}

TEST_F(WindowBackingTest, TransactionsChangeEverythingAtTheCommit) {
  const uint32_t id = make_window({0, 0, 40, 40});
  uint32_t surface = 0;
  ASSERT_EQ(desk().wsAddSurface(cid(), id, &surface), 0);
  uint64_t region = 0;
  desk().cgsNewRegionWithRect({0, 0, 30, 20}, &region);
  const uint64_t tx = os::transactionCreate(cid());
  ASSERT_NE(tx, 0u);
  os::transactionSetWindowShape(tx, id, region, 5, 6);
  desk().cgsReleaseRegion(region);  // the transaction kept its rectangles
  os::transactionMoveWindowWithGroup(tx, id, 5, 6);
  os::transactionSetSurfaceBounds(tx, id, surface, {0, 0, 30, 20});
  EXPECT_EQ(desk().window(id)->spec.frame, (PRect{0, 0, 40, 40}));
  ASSERT_EQ(os::transactionCommit(tx, 0), 0);
  os::transactionRelease(tx);
  EXPECT_EQ(desk().window(id)->spec.frame, (PRect{5, 6, 30, 20}));
  EXPECT_EQ(desk().overlayWindow(id)->surfaces.at(0).bounds, (PRect{0, 0, 30, 20}));
  EXPECT_EQ(*os::extras(id)->shape, (std::vector<PRect>{{0, 0, 30, 20}}));
  EXPECT_EQ(desk().overlayWindow(id)->shape, (std::vector<PRect>{{0, 0, 30, 20}}));
  EXPECT_NE(os::transactionCommit(tx, 0), 0);  // released
  desk().failNext("SLSTransactionCreate", -1);
  EXPECT_EQ(os::transactionCreate(cid()), 0u);
}

TEST_F(WindowBackingTest, TheWindowsQueryShowsTheShapeAReshapeLeft) {
  const uint32_t id = make_window({0, 0, 40, 40});
  auto shapeOf = [&] {
    const std::string reply = platform::DesktopControl::handleLine(desk(), R"({"id":1,"cmd":"windows"})");
    const auto at = reply.find(fmt::format(R"("id":{},)", id));
    const auto shape = reply.find(R"("shape":)", at);
    return at == std::string::npos || shape == std::string::npos ? std::string()
                                                                 : reply.substr(shape, reply.find("]]", shape) + 2 - shape);
  };
  EXPECT_EQ(shapeOf(), R"("shape":[[0.0,0.0,40.0,40.0]])");
  uint64_t region = 0;
  desk().cgsNewRegionWithRectList(std::vector<PRect>{{0, 0, 30, 10}, {0, 10, 10, 10}}, &region);
  ASSERT_EQ(os::setWindowShape(cid(), id, 7, 8, region), 0);
  desk().cgsReleaseRegion(region);
  EXPECT_EQ(shapeOf(), R"("shape":[[0.0,0.0,30.0,10.0],[0.0,10.0,10.0,10.0]])");
  EXPECT_EQ(desk().window(id)->spec.frame, (PRect{7, 8, 30, 20}));
}

}  // namespace velmora::ui::window_backing_test
