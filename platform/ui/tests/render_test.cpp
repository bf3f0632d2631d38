// The renderer: pixels of small view and layer trees (y up, corners,
// borders, opacity, masks, custom drawing with the destination-out blend,
// flipped geometry, committed state only), PNG round trips, and the
// demonstration window against its committed reference picture.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/controls.hpp"
#include "platform/ui/render.hpp"
#include "platform/ui/window.hpp"
#include "ui_fixture.hpp"
#include "velmora/test_paths.hpp"

namespace velmora::ui {
namespace {

using testing::UiTest;
using Pixel = RenderedImage::Pixel;

class RenderTest : public UiTest {
 protected:
  std::shared_ptr<Window> clearWindow(Size size) {
    auto w = Window::make({0, 0, size.width, size.height}, stylemask::borderless);
    w->setOpaque(false);
    w->setBackgroundColor(Color::clear());
    return w;
  }
};

constexpr Pixel kClear{0, 0, 0, 0};

bool near(const Pixel& a, const Pixel& b, int tol = 2) {
  return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol &&
         std::abs(a.a - b.a) <= tol;
}

std::string show(const Pixel& p) { return fmt::format("({}, {}, {}, {})", p.r, p.g, p.b, p.a); }

TEST_F(RenderTest, LayerLooksLandWhereYUpPutsThem) {
  struct Probe {
    int x, y;  // image pixel, y down
    Pixel expected;
  };
  struct Case {
    const char* what;
    std::function<void(Layer&)> setup;
    std::vector<Probe> probes;
  };
  const Case cases[] = {
      {"background at the bottom-left",
       [](Layer& l) {
         l.setFrame({0, 0, 10, 10});
         l.setBackgroundColor(Color::srgb(0, 0, 1));
       },
       {{5, 35, {0, 0, 255, 255}}, {5, 5, kClear}, {15, 35, kClear}}},
      {"rounded corners leave the corner clear",
       [](Layer& l) {
         l.setFrame({0, 0, 40, 40});
         l.setBackgroundColor(Color::srgb(1, 0, 0));
         l.setCornerRadius(12);
       },
       {{0, 39, kClear}, {20, 20, {255, 0, 0, 255}}, {1, 20, {255, 0, 0, 255}}}},
      {"masked corners round only the maximum-x side",
       [](Layer& l) {
         l.setFrame({0, 0, 40, 40});
         l.setBackgroundColor(Color::srgb(1, 0, 0));
         l.setCornerRadius(12);
         l.setMaskedCorners(corner::maxXMinY | corner::maxXMaxY);
       },
       {{0, 0, {255, 0, 0, 255}}, {0, 39, {255, 0, 0, 255}}, {39, 0, kClear}, {39, 39, kClear}}},
      {"a border without a background",
       [](Layer& l) {
         l.setFrame({10, 10, 20, 20});
         l.setBorderWidth(2);
         l.setBorderColor(Color::srgb(0, 1, 0));
       },
       {{10, 20, {0, 255, 0, 255}}, {20, 20, kClear}}},
      {"opacity halves the alpha",
       [](Layer& l) {
         l.setFrame({0, 0, 40, 40});
         l.setBackgroundColor(Color::srgb(1, 1, 1));
         l.setOpacity(0.5);
       },
       {{20, 20, {255, 255, 255, 128}}}},
      {"hidden layers are not drawn",
       [](Layer& l) {
         l.setFrame({0, 0, 40, 40});
         l.setBackgroundColor(Color::srgb(1, 1, 1));
         l.setHidden(true);
       },
       {{20, 20, kClear}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto root = Layer::make();
    root->setFrame({0, 0, 40, 40});
    auto l = Layer::make();
    root->addSublayer(l);
    {
      ScopedTransaction t(true);
      c.setup(*l);
    }
    auto image = renderLayerTree(root, {40, 40});
    ASSERT_TRUE(image) << image.error();
    for (const auto& p : c.probes)
      EXPECT_TRUE(near(image->pixel(p.x, p.y), p.expected))
          << p.x << "," << p.y << " is " << show(image->pixel(p.x, p.y)) << " not " << show(p.expected);
  }
}

TEST_F(RenderTest, OnlyCommittedChangesAreDrawn) {
  auto root = Layer::make();
  root->setFrame({0, 0, 4, 4});
  root->setBackgroundColor(Color::srgb(1, 0, 0));
  Transaction::flush();
  Transaction::begin();
  root->setBackgroundColor(Color::srgb(0, 1, 0));
  EXPECT_TRUE(near(renderLayerTree(root, {4, 4})->pixel(2, 2), {255, 0, 0, 255}));
  Transaction::commit();
  EXPECT_TRUE(near(renderLayerTree(root, {4, 4})->pixel(2, 2), {0, 255, 0, 255}));
}

TEST_F(RenderTest, FlippedGeometryPutsSublayersFromTheTop) {
  auto root = Layer::make();
  root->setFrame({0, 0, 40, 40});
  root->setGeometryFlipped(true);
  auto tile = Layer::make();
  tile->setFrame({0, 0, 10, 10});
  tile->setBackgroundColor(Color::srgb(1, 1, 0));
  root->addSublayer(tile);
  auto image = renderLayerTree(root, {40, 40});
  EXPECT_TRUE(near(image->pixel(5, 5), {255, 255, 0, 255}));
  EXPECT_TRUE(near(image->pixel(5, 35), kClear));
}

// A picture shows with its first row at the top wherever a layer or an
// image view shows it: flipped geometry moves where things go, it does not
// turn pictures over.
TEST_F(RenderTest, PicturesAreDrawnUprightInEveryKindOfLayer) {
  auto picture = testing::markedPicture();
  const Pixel red{255, 0, 0, 255}, blue{0, 0, 255, 255};
  struct Case {
    const char* what;
    bool rootFlipped, layerFlipped;
  } cases[] = {{"plain", false, false}, {"in a flipped root", true, false}, {"flipped itself", false, true},
               {"both flipped", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto root = Layer::make();
    root->setFrame({0, 0, 40, 40});
    root->setGeometryFlipped(c.rootFlipped);
    auto shown = Layer::make();
    shown->setFrame({0, 0, 40, 40});
    shown->setGeometryFlipped(c.layerFlipped);
    shown->setContents(picture);
    root->addSublayer(shown);
    auto image = renderLayerTree(root, {40, 40});
    ASSERT_TRUE(image);
    EXPECT_TRUE(near(image->pixel(5, 5), red)) << show(image->pixel(5, 5));
    EXPECT_TRUE(near(image->pixel(35, 35), blue)) << show(image->pixel(35, 35));
  }
  auto w = clearWindow({40, 40});
  auto view = make<ImageView>();
  view->setFrame({0, 0, 40, 40});
  view->setImageScaling(ImageScaling::axesIndependently);
  view->setImage(picture);
  w->contentView()->addSubview(view);
  auto image = renderWindow(*w);
  ASSERT_TRUE(image);
  EXPECT_TRUE(near(image->pixel(5, 5), red)) << show(image->pixel(5, 5));
}

// A wrapping label shows as many lines as it may and has room for; a label
// of one line, or one that may not wrap, shows one.
TEST_F(RenderTest, AWrappingLabelShowsAtMostItsMaximumNumberOfLines) {
  // The fixed-advance measurer: 13 pt text is 6.5 pt a character, so a
  // 70 pt wide label holds two of these words a line.
  const std::string words = "aaaa bbbb cccc dddd eeee ffff hhhh iiii kkkk llll";  // no descenders
  const double lineHeight = TextLine::make("a", Font::system(13))->metrics.lineHeight;
  ASSERT_GT(lineHeight, 0);
  auto inkedLines = [&](int maxLines, LineBreakMode mode) {
    auto w = clearWindow({70, 200});
    auto label = TextField::label(words);
    label->setFrame({0, 0, 70, 200});
    label->setLineBreakMode(mode);
    label->setMaximumNumberOfLines(maxLines);
    label->setTextColor(Color::black());
    w->contentView()->addSubview(label);
    auto image = renderWindow(*w);
    EXPECT_TRUE(image);
    int lines = 0;
    for (int band = 0; image && (band + 1) * lineHeight <= image->height; ++band) {
      bool ink = false;
      for (int y = static_cast<int>(band * lineHeight); !ink && y < static_cast<int>((band + 1) * lineHeight); ++y)
        for (int x = 0; !ink && x < image->width; ++x) ink = image->pixel(x, y).a > 128;
      if (ink) lines = band + 1;
    }
    return lines;
  };
  EXPECT_EQ(inkedLines(3, LineBreakMode::wordWrapping), 3);
  EXPECT_EQ(inkedLines(0, LineBreakMode::wordWrapping), 5) << "ten words, two a line";
  EXPECT_EQ(inkedLines(1, LineBreakMode::wordWrapping), 1);
  EXPECT_EQ(inkedLines(3, LineBreakMode::truncatingTail), 1);
}

// Named symbols come from the icon theme in their tint: the gear is a ring
// with a hole, not the placeholder square with a dot in its middle; every
// catalogued symbol draws something.
TEST_F(RenderTest, SymbolsAreDrawnFromTheIconThemeInTheirTint) {
  auto draw = [&](const std::string& name) {
    auto w = clearWindow({32, 32});
    auto icon = make<ImageView>();
    icon->setFrame({0, 0, 32, 32});
    icon->setImageScaling(ImageScaling::axesIndependently);
    icon->setImage(Image::symbol(name));
    icon->setContentTintColor(Color::srgb(0, 0.5, 0));
    w->contentView()->addSubview(icon);
    return renderWindow(*w);
  };
  auto gear = draw("gearshape");
  ASSERT_TRUE(gear);
  EXPECT_EQ(gear->pixel(16, 16).a, 0) << "the gear's hole";
  int inked = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      if (gear->pixel(x, y).a > 200) {
        ++inked;
        EXPECT_TRUE(near(gear->pixel(x, y), {0, 128, 0, gear->pixel(x, y).a})) << x << "," << y;
      }
  EXPECT_GT(inked, 100);
  for (const std::string& name : Image::symbolNames()) {
    auto image = draw(name);
    ASSERT_TRUE(image) << name;
    bool any = false;
    for (int y = 0; !any && y < 32; ++y)
      for (int x = 0; !any && x < 32; ++x) any = image->pixel(x, y).a > 128;
    EXPECT_TRUE(any) << name << " draws nothing";
  }
}

// A name the catalogue lacks gives no image, and the log says which name,
// once; a catalogued one ("gauge", the CPU card's load row) says nothing.
TEST_F(RenderTest, AnUnknownSymbolNameIsNamedInAWarningOnce) {
  static int run = 0;  // a name of its own each time the test runs in this process
  const std::string name = "no.such.symbol." + std::to_string(++run);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(Image::symbol(name));
  EXPECT_FALSE(Image::symbol(name));
  EXPECT_TRUE(Image::symbol("gauge"));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "WARN SYMBOL unknown symbol name \"" + name + "\": no image\n");
}

// A symbol's icon is drawn whole wherever it lands and in the tint of the
// moment: at a fraction of a pixel and at another scale it puts down the ink
// it does at a whole pixel, scaled, none of it cut away at its edges, and
// its ink sits that fraction further on; drawn again in another tint, its
// ink takes that tint.
TEST_F(RenderTest, ASymbolKeepsItsInkAtEveryPlaceScaleAndTint) {
  struct Case {
    double x, y, scale;
    Rgba tint;
  };
  struct Ink {
    double sum = 0, x = 0, y = 0;  // total alpha; where it sits, in points from the top left
    bool tinted = true;
  };
  auto ink = [&](const std::string& name, const Case& c) {
    auto w = clearWindow({40, 40});
    auto icon = make<ImageView>();
    icon->setFrame({4 + c.x, 4 + c.y, 30, 30});
    icon->setImageScaling(ImageScaling::axesIndependently);
    icon->setImage(Image::symbol(name));
    icon->setContentTintColor(Color::srgb(c.tint.r, c.tint.g, c.tint.b));
    w->contentView()->addSubview(icon);
    auto image = renderWindow(*w, c.scale);
    Ink out;
    for (int y = 0; y < image->height; ++y)
      for (int x = 0; x < image->width; ++x) {
        const Pixel p = image->pixel(x, y);
        out.sum += p.a, out.x += p.a * (x + 0.5), out.y += p.a * (y + 0.5);
        if (p.a > 200)
          out.tinted = out.tinted && near(p, {int(c.tint.r * 255), int(c.tint.g * 255), int(c.tint.b * 255), p.a}, 3);
      }
    out.x /= out.sum * c.scale, out.y /= out.sum * c.scale;
    out.sum /= c.scale * c.scale;
    return out;
  };
  const Rgba green{0, 0.5, 0, 1}, red{1, 0, 0, 1}, blue{0, 0, 1, 1};
  for (const char* name : {"gearshape", "battery.100", "speaker.wave.2"}) {
    const Ink whole = ink(name, {0, 0, 1, green});
    ASSERT_GT(whole.sum, 255 * 100) << name;
    for (const Case& c : {Case{0.5, 0.25, 1, green}, Case{0.75, 0.5, 1, red}, Case{0, 0, 1, blue}, Case{0, 0, 2, green},
                          Case{0.3, 0.6, 2, red}, Case{0.5, 0.5, 1.5, blue}, Case{1, 2, 1, green}}) {
      const Ink got = ink(name, c);
      const std::string where = fmt::format("{} at +{},+{} scale {}", name, c.x, c.y, c.scale);
      EXPECT_NEAR(got.sum, whole.sum, whole.sum * 0.02) << where;
      EXPECT_NEAR(got.x, whole.x + c.x, 0.1) << where;
      EXPECT_NEAR(got.y, whole.y - c.y, 0.1) << where;  // y up: a higher frame sits nearer the top
      EXPECT_TRUE(got.tinted) << where;
    }
  }
}

TEST_F(RenderTest, GradientMasksHideWhatTheirClearStopsCover) {
  auto root = Layer::make();
  root->setFrame({0, 0, 100, 10});
  root->setBackgroundColor(Color::srgb(1, 1, 1));
  auto fade = GradientLayer::make();
  fade->setFrame({0, 0, 100, 10});
  fade->setStartPoint({0, 0.5});
  fade->setEndPoint({1, 0.5});
  fade->setColors({Color::black(), Color::black(), Color::clear()});
  fade->setLocations({0, 0.5, 1});
  root->setMask(fade);
  auto image = renderLayerTree(root, {100, 10});
  EXPECT_EQ(image->pixel(10, 5).a, 255);
  EXPECT_LT(image->pixel(99, 5).a, 10);
}

struct CutOut : View {
  using View::View;
  void draw(DrawContext& c, const Rect&) override {
    c.setFillColor(Color::srgb(0, 0, 0));
    c.fillRect(bounds());
    c.setBlendMode(BlendMode::destinationOut);
    Path hole;
    hole.addRoundedRect({10, 10, 20, 20}, 3);
    c.fillPath(hole);
  }
};

TEST_F(RenderTest, ViewsDrawTheirContentBackingLayerAndSubviews) {
  auto w = clearWindow({60, 40});
  auto cut = make<CutOut>(Rect{0, 0, 40, 40});
  auto pill = make<View>(Rect{45, 0, 15, 40});
  pill->layer()->setBackgroundColor(Color::srgb(0, 1, 0));
  pill->setAlphaValue(0.5);
  w->contentView()->addSubview(cut);
  w->contentView()->addSubview(pill);
  auto image = renderWindow(*w);
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->width, 60);
  EXPECT_TRUE(near(image->pixel(2, 2), {0, 0, 0, 255}));
  EXPECT_TRUE(near(image->pixel(20, 20), kClear)) << "the destination-out cut";
  EXPECT_TRUE(near(image->pixel(50, 20), {0, 255, 0, 128}));
  pill->setHidden(true);
  EXPECT_TRUE(near(renderWindow(*w)->pixel(50, 20), kClear));
  auto twice = renderWindow(*w, 2);
  EXPECT_EQ(twice->width, 120);
  EXPECT_EQ(twice->height, 80);
}

// A view at alpha 0 shows nothing of itself or its views, yet it and the
// shown views under it are still told they are about to draw, as drawing
// would tell them; a hidden one is not.
TEST_F(RenderTest, AViewAtAlphaZeroShowsNothingAndItsViewsStillHearTheyWillDraw) {
  struct Told : View {
    using View::View;
    std::vector<std::string>* log = nullptr;
    std::string name;
    void viewWillDraw() override { log->push_back(name); }
  };
  std::vector<std::string> log;
  auto told = [&](const char* name, Rect frame) {
    auto v = make<Told>(frame);
    v->log = &log, v->name = name;
    v->layer()->setBackgroundColor(Color::srgb(1, 0, 0));
    return v;
  };
  auto w = clearWindow({60, 20});
  auto faded = told("faded", {0, 0, 40, 20});
  auto inner = told("inner", {5, 5, 10, 10});
  auto deeper = told("deeper", {1, 1, 4, 4});
  auto hidden = told("hidden", {20, 5, 10, 10});
  auto shown = told("shown", {45, 0, 15, 20});
  faded->setAlphaValue(0);
  hidden->setHidden(true);
  inner->addSubview(deeper);
  faded->addSubview(inner);
  faded->addSubview(hidden);
  w->contentView()->addSubview(faded);
  w->contentView()->addSubview(shown);
  auto image = renderWindow(*w);
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(log, (std::vector<std::string>{"faded", "inner", "deeper", "shown"}));
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(image->pixel(x, y).a, 0) << x << "," << y;
  EXPECT_TRUE(near(image->pixel(50, 10), {255, 0, 0, 255}));
  faded->setAlphaValue(1);
  log.clear();
  EXPECT_TRUE(near(renderWindow(*w)->pixel(10, 10), {255, 0, 0, 255}));
  EXPECT_EQ(log, (std::vector<std::string>{"faded", "inner", "deeper", "shown"}));
}

// Text leaves the drawing's current point where it ended; a symbol drawn
// after it starts a path of its own, so no stray line joins the two.
TEST_F(RenderTest, ASymbolAfterTextDrawsOnlyItself) {
  auto w = clearWindow({200, 40});
  auto text = TextField::label("30%");
  text->setFrame({150, 10, 50, 20});
  w->contentView()->addSubview(text);
  for (const char* symbol : {"clock", "z.circle"}) {
    auto icon = make<ImageView>();
    icon->setFrame({0, 12, 16, 16});
    icon->setImage(Image::symbol(symbol));
    w->contentView()->addSubview(icon);
    auto image = renderWindow(*w);
    ASSERT_TRUE(image) << image.error();
    int inked = 0;
    for (int x = 24; x < 140; ++x)
      for (int y = 0; y < 40; ++y) inked += image->pixel(x, y).a > 0;
    EXPECT_EQ(inked, 0) << symbol;
    icon->removeFromSuperview();
  }
}

TEST_F(RenderTest, RecordingContextShowsWhatAViewDrew) {
  auto v = make<CutOut>(Rect{0, 0, 40, 40});
  RecordingContext rec;
  v->draw(rec, v->bounds());
  ASSERT_EQ(rec.ops.size(), 3u);
  EXPECT_EQ(rec.ops[1], "blend destinationOut");
  EXPECT_EQ(rec.ops[2], "fill path(6 elements in 10,10 20x20) srgb(0, 0, 0, 1)");
}

TEST_F(RenderTest, PngRoundTripKeepsThePixels) {
  auto root = Layer::make();
  root->setFrame({0, 0, 3, 2});
  root->setBackgroundColor(Color::srgb(1, 0.5, 0, 0.5));
  auto image = renderLayerTree(root, {3, 2});
  auto png = encodePng(*image);
  ASSERT_TRUE(png);
  auto back = decodePng(*png);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 3);
  for (int x = 0; x < 3; ++x) EXPECT_TRUE(near(back->pixel(x, 1), image->pixel(x, 1)));
  EXPECT_FALSE(decodePng("not a png"));
  EXPECT_FALSE(encodePng(RenderedImage{}));
  EXPECT_FALSE(renderLayerTree(root, {0, 10}));
  EXPECT_FALSE(renderLayerTree(root, {10, 10}, 0));
}

// Rounded bounds cut what their sublayers draw, wherever the layer sits and
// at any scale: a picture made at one place must not be reused at another
// place a fraction of a pixel away.
TEST_F(RenderTest, RoundedBoundsCutTheirSublayersAtEveryPlaceAndScale) {
  constexpr Pixel kRed{255, 0, 0, 255};
  struct Probe {
    int x, y;
    Pixel expected;
  };
  struct Case {
    const char* what;
    double x, scale, opacity;
    std::vector<Probe> probes;
  };
  const Case cases[] = {
      {"at the origin", 0, 1, 1, {{10, 10, kRed}, {0, 10, kRed}, {0, 0, kClear}, {25, 10, kClear}}},
      {"ten points on", 10, 1, 1, {{20, 10, kRed}, {10, 10, kRed}, {10, 0, kClear}, {9, 10, kClear}, {35, 10, kClear}}},
      {"half a point further", 10.5, 1, 1, {{10, 10, {255, 0, 0, 128}}, {11, 10, kRed}, {30, 10, {255, 0, 0, 128}}}},
      {"ten points on at scale 2", 10, 2, 1, {{21, 20, kRed}, {19, 20, kClear}, {20, 0, kClear}, {61, 20, kClear}}},
      {"ten points on again", 10, 1, 1, {{10, 10, kRed}, {9, 10, kClear}, {30, 10, kClear}}},
      {"translucent", 10.5, 1, 0.5,
       {{20, 10, {255, 0, 0, 128}}, {10, 10, {255, 0, 0, 64}}, {10, 0, kClear}, {35, 10, kClear}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto root = Layer::make();
    auto pill = Layer::make();
    auto fill = Layer::make();
    {
      ScopedTransaction t(true);
      root->setFrame({0, 0, 40, 20});
      pill->setFrame({c.x, 0, 20, 20});
      pill->setCornerRadius(6);
      pill->setMasksToBounds(true);
      pill->setOpacity(c.opacity);
      fill->setFrame({-10, -10, 40, 40});
      fill->setBackgroundColor(Color::srgb(1, 0, 0));
      pill->addSublayer(fill);
      root->addSublayer(pill);
    }
    auto image = renderLayerTree(root, {40, 20}, c.scale);
    ASSERT_TRUE(image) << image.error();
    for (const auto& p : c.probes)
      EXPECT_TRUE(near(image->pixel(p.x, p.y), p.expected, 3))
          << p.x << "," << p.y << " is " << show(image->pixel(p.x, p.y)) << " not " << show(p.expected);
  }
}

// Outlines too large for a kept mask are cut and bordered the plain way,
// with the same looks.
TEST_F(RenderTest, LargeRoundedBoundsCutAndBorderAsSmallOnesDo) {
  auto root = Layer::make();
  auto panel = Layer::make();
  auto fill = Layer::make();
  {
    ScopedTransaction t(true);
    root->setFrame({0, 0, 800, 400});
    panel->setFrame({0, 0, 800, 400});
    panel->setCornerRadius(40);
    panel->setMasksToBounds(true);
    panel->setBorderWidth(2);
    panel->setBorderColor(Color::srgb(0, 1, 0));
    fill->setFrame({-10, -10, 820, 420});
    fill->setBackgroundColor(Color::srgb(1, 0, 0));
    panel->addSublayer(fill);
    root->addSublayer(panel);
  }
  auto image = renderLayerTree(root, {800, 400});
  ASSERT_TRUE(image) << image.error();
  EXPECT_TRUE(near(image->pixel(2, 2), kClear)) << "the corner";
  EXPECT_TRUE(near(image->pixel(400, 200), {255, 0, 0, 255})) << "the fill";
  EXPECT_TRUE(near(image->pixel(0, 200), {0, 255, 0, 255})) << "the border";
  EXPECT_TRUE(near(image->pixel(799, 200), {0, 255, 0, 255})) << "the border";
}

// Rounded bounds inside rounded bounds: each keeps its own corners, and what
// lies between them stays the outer layer's.
TEST_F(RenderTest, NestedRoundedBoundsEachCutTheirOwnCorners) {
  auto root = Layer::make();
  auto outer = Layer::make();
  auto inner = Layer::make();
  auto fill = Layer::make();
  {
    ScopedTransaction t(true);
    root->setFrame({0, 0, 60, 30});
    outer->setFrame({0, 0, 60, 30});
    outer->setCornerRadius(10);
    outer->setMasksToBounds(true);
    outer->setBackgroundColor(Color::srgb(0, 0, 1));
    inner->setFrame({30, 5, 25, 20});
    inner->setCornerRadius(8);
    inner->setMasksToBounds(true);
    inner->setBorderWidth(1);
    inner->setBorderColor(Color::srgb(0, 1, 0));
    fill->setFrame({-5, -5, 40, 40});
    fill->setBackgroundColor(Color::srgb(1, 0, 0));
    inner->addSublayer(fill);
    outer->addSublayer(inner);
    root->addSublayer(outer);
  }
  auto image = renderLayerTree(root, {60, 30});
  ASSERT_TRUE(image) << image.error();
  EXPECT_TRUE(near(image->pixel(0, 0), kClear)) << "the outer corner";
  EXPECT_TRUE(near(image->pixel(15, 15), {0, 0, 255, 255})) << "the outer fill";
  EXPECT_TRUE(near(image->pixel(42, 15), {255, 0, 0, 255})) << "the inner fill";
  EXPECT_TRUE(near(image->pixel(30, 15), {0, 255, 0, 255})) << "the inner border";
  EXPECT_TRUE(near(image->pixel(31, 6), {0, 0, 255, 255})) << "the inner corner shows the outer fill";
  EXPECT_TRUE(near(image->pixel(57, 15), {0, 0, 255, 255})) << "the inner fill stops at its bounds";
}

// A rounded layer flush with its rounded parent's end shows that end as the
// parent alone would: the shared edge is not cut twice.
TEST_F(RenderTest, ASharedRoundedEdgeIsCutOnce) {
  const Color red = Color::srgb(1, 0, 0);
  auto rounded = [](const LayerRef& l, Rect frame) {
    l->setFrame(frame);
    l->setCornerRadius(14);
    l->setMasksToBounds(true);
  };
  // The parent's own fill, against a child's fill cut by the child's bounds
  // and then by the parent's, where a background and a sublayer each fill.
  struct Case {
    const char* what;
    bool childBackground;
  };
  for (const Case c : {Case{"a sublayer's fill", false}, Case{"a rounded background", true}}) {
    SCOPED_TRACE(c.what);
    auto alone = Layer::make();
    {
      ScopedTransaction t(true);
      rounded(alone, {0.25, 0, 60, 28});
      alone->setBackgroundColor(red);
    }
    auto parent = Layer::make(), child = Layer::make(), fill = Layer::make();
    {
      ScopedTransaction t(true);
      rounded(parent, {0.25, 0, 60, 28});
      rounded(child, {0, 0, 30, 28});
      if (c.childBackground) {
        child->setBackgroundColor(red);
      } else {
        fill->setFrame({-5, -5, 40, 40});
        fill->setBackgroundColor(red);
        child->addSublayer(fill);
      }
      parent->addSublayer(child);
    }
    auto expected = renderLayerTree(alone, {60, 30}), nested = renderLayerTree(parent, {60, 30});
    ASSERT_TRUE(expected && nested);
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 16; ++x)
        EXPECT_NEAR(nested->pixel(x, y).a, expected->pixel(x, y).a, 3) << x << "," << y;
  }
}

// Drawn text follows its string, its font and the width it is cut to, and a
// drawing at another scale leaves the next one at the first scale alone.
TEST_F(RenderTest, DrawnTextFollowsItsStringFontAndCutWidth) {
  ScopedTextMeasurer pango(pangoTextMeasurer());
  auto root = Layer::make();
  auto text = TextLayer::make();
  {
    ScopedTransaction t(true);
    root->setFrame({0, 0, 200, 30});
    text->setFrame({0, 0, 200, 30});
    text->setForegroundColor(Color::srgb(0, 0, 0));
    text->setFont(Font::system(14));
    text->setTruncationMode(TruncationMode::end);
    text->setString("Midnight City — M83");
    root->addSublayer(text);
  }
  // The rightmost and lowest inked pixels.
  auto extent = [&](double scale = 1) {
    auto image = renderLayerTree(root, {200, 30}, scale);
    EXPECT_TRUE(image) << image.error();
    int right = -1, bottom = -1;
    for (int y = 0; y < image->height; ++y)
      for (int x = 0; x < image->width; ++x)
        if (image->pixel(x, y).a > 64) right = std::max(right, x), bottom = std::max(bottom, y);
    return std::pair{right, bottom};
  };
  const auto whole = extent();
  ASSERT_GT(whole.first, 60);
  auto change = [&](auto f) {
    ScopedTransaction t(true);
    f();
  };
  change([&] { text->setFrame({0, 0, 60, 30}); });
  const auto cut = extent();
  EXPECT_LE(cut.first, 60) << "cut to the narrower width";
  EXPECT_LT(cut.first, whole.first);
  change([&] { text->setFrame({0, 0, 200, 30}); });
  EXPECT_EQ(extent(), whole) << "back at the full width";
  change([&] { text->setString("Midnight"); });
  EXPECT_LT(extent().first, whole.first) << "a shorter string";
  change([&] { text->setFont(Font::system(20)); });
  EXPECT_GT(extent().second, whole.second) << "a larger font";
  change([&] {
    text->setFont(Font::system(14));
    text->setString("Midnight City — M83");
  });
  const auto twice = extent(2);
  EXPECT_GE(twice.first, 2 * whole.first - 2);
  EXPECT_EQ(extent(), whole) << "after a drawing at scale 2";
}

// The demonstration: a rounded bordered layer, a label with Korean text, a
// shape ring and a tinted symbol, drawn with the real fonts.
std::shared_ptr<Window> demoWindow() {
  auto w = Window::make({0, 0, 240, 80}, stylemask::borderless);
  w->setOpaque(false);
  w->setBackgroundColor(Color::clear());
  auto root = w->contentView();
  auto card = make<View>(Rect{4, 4, 232, 72});
  card->layer()->setBackgroundColor(Color::srgb(0x1F / 255.0, 0x20 / 255.0, 0x26 / 255.0, 217 / 255.0));
  card->layer()->setCornerRadius(14);
  card->layer()->setBorderWidth(1);
  card->layer()->setBorderColor(Color::srgb(1, 1, 1, 0.3));
  root->addSubview(card);
  auto label = TextField::label("Velmora 바 — 12:34");
  label->setFont(Font::system(15, weight::semibold));
  label->setTextColor(Color::srgb(0xE5 / 255.0, 0xE7 / 255.0, 0xEB / 255.0));
  label->sizeToFit();
  label->setFrameOrigin({16, 36 - label->frame().height / 2});
  card->addSubview(label);
  auto ring = ShapeLayer::make();
  Path outline;
  outline.addRoundedRect({178, 16, 40, 40}, 12);
  ring->setPath(outline);
  ring->setFillColor(std::nullopt);
  ring->setStrokeColor(Color::srgb(0x6C / 255.0, 0xB6 / 255.0, 1));
  ring->setLineWidth(1.5);
  ring->setFrame({0, 0, 232, 72});
  card->layer()->addSublayer(ring);
  auto icon = make<ImageView>();
  icon->setImage(Image::symbol("play.fill"));
  icon->setSymbolConfiguration(SymbolConfiguration{16, weight::medium});
  icon->setContentTintColor(Color::srgb(0x8D / 255.0, 0xC8 / 255.0, 0x91 / 255.0));
  icon->setFrame({190, 28, 16, 16});
  card->addSubview(icon);
  return w;
}

TEST_F(RenderTest, DemonstrationWindowMatchesItsReferencePicture) {
  ScopedTextMeasurer pango(pangoTextMeasurer());
  auto w = demoWindow();
  auto image = renderWindow(*w);
  ASSERT_TRUE(image) << image.error();
  const std::string reference = std::string(VELMORA_SOURCE_DIR) + "/platform/ui/tests/data/demo_reference.png";
  if (const char* update = std::getenv("VELMORA_UPDATE_REFERENCE"); update && std::string(update) == "1") {
    ASSERT_TRUE(writePng(*image, reference));
    GTEST_SKIP() << "reference rewritten: " << reference;
  }
  std::ifstream in(reference, std::ios::binary);
  ASSERT_TRUE(in) << "missing " << reference << " (VELMORA_UPDATE_REFERENCE=1 writes it)";
  std::stringstream bytes;
  bytes << in.rdbuf();
  auto expected = decodePng(bytes.str());
  ASSERT_TRUE(expected) << expected.error();
  ASSERT_EQ(expected->width, image->width);
  ASSERT_EQ(expected->height, image->height);
  size_t close = 0, total = static_cast<size_t>(image->width) * image->height;
  for (int y = 0; y < image->height; ++y)
    for (int x = 0; x < image->width; ++x) close += near(image->pixel(x, y), expected->pixel(x, y), 8);
  EXPECT_GE(static_cast<double>(close) / total, 0.995) << close << " of " << total << " pixels within 8";
  // And the picture holds what it should: the card's fill inside, clear outside its corner.
  EXPECT_EQ(image->pixel(1, 1).a, 0);
  EXPECT_GT(image->pixel(120, 70).a, 200);
}

// Snapshots, previews and captures draw layer trees on threads of their own
// while other threads measure and draw text and symbols: each gets the pictures and
// measures one thread alone gets, whatever scale the others draw at.
TEST_F(RenderTest, TextIsMeasuredAndDrawnAlikeOnManyThreadsAtOnce) {
  ScopedTextMeasurer pango(pangoTextMeasurer());
  auto root = Layer::make();
  {
    ScopedTransaction t(true);
    root->setFrame({0, 0, 160, 60});
    const char* strings[] = {"Velmora 바 — 12:34", "재생 중", "Midnight City — M83 and more"};
    for (int i = 0; i < 3; ++i) {
      auto text = TextLayer::make();
      text->setFrame({0, 20.0 * i, 160, 20});
      text->setForegroundColor(Color::srgb(1, 1, 1));
      text->setFont(Font::system(12 + i));
      text->setTruncationMode(TruncationMode::end);
      text->setString(strings[i]);
      root->addSublayer(text);
    }
    // And a symbol, whose icon the threads draw from the one kept picture.
    auto symbol = Layer::make();
    symbol->setFrame({140.5, 40.25, 16, 16});
    symbol->setContents(Image::symbol("speaker.wave.2"));
    symbol->setContentsTint(Color::srgb(0, 1, 0));
    root->addSublayer(symbol);
  }
  std::optional<RenderedImage> alone[2];
  for (int s = 0; s < 2; ++s) {
    auto image = renderLayerTree(root, {160, 60}, s + 1);
    ASSERT_TRUE(image) << image.error();
    alone[s] = std::move(*image);
  }
  const Font font = Font::system(13);
  const TextMetrics measured = textMeasurer()->measure("Velmora 바", font);

  std::atomic<int> differing{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 6; ++i) {
        const int s = (t + i) % 2;
        auto image = renderLayerTree(root, {160, 60}, s + 1);
        if (!image || image->argb != alone[s]->argb) ++differing;
        // Texts not met before, so the threads shape at the same time, not only look up.
        if (!(textMeasurer()->measure(fmt::format("{} 번째 {}", t, i), Font::system(11 + t)).width > 0)) ++differing;
        if (textMeasurer()->measure("Velmora 바", font) != measured) ++differing;
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(differing.load(), 0);
}

TEST_F(RenderTest, AWindowIsDrawnOnTheMainThreadOnly) {
  auto w = clearWindow({20, 20});
  std::optional<Result<RenderedImage>> elsewhere;
  std::thread([&] { elsewhere = renderWindow(*w); }).join();
  ASSERT_FALSE(*elsewhere);
  EXPECT_EQ(elsewhere->error(), "a window is drawn on the main thread only");
  EXPECT_TRUE(renderWindow(*w));
  // A thread whose loop is made the main loop is the main thread for as long.
  testing::withFakeLoop([](FakeClock&, RunLoop&) {
    auto other = Window::make({0, 0, 10, 10}, stylemask::borderless);
    EXPECT_TRUE(renderWindow(*other));
    other->close();
  });
  EXPECT_TRUE(renderWindow(*w));
}

}  // namespace
}  // namespace velmora::ui
