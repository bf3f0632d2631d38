// The bar's colours under both appearances, the contrast measure, the
// hexadecimal colour reader and the layout functions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "design/design_tokens.hpp"
#include "platform/ui/application.hpp"

namespace velmora::bar {
namespace design_tokens_test {
namespace {

namespace T = DesignTokens;
using ui::Appearance;
using ui::Rgba;

Rgba hex(uint32_t v, double a = 1) {
  return {((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0, a};
}

void expectRgba(const Rgba& got, const Rgba& want, const std::string& what) {
  EXPECT_DOUBLE_EQ(got.r, want.r) << what;
  EXPECT_DOUBLE_EQ(got.g, want.g) << what;
  EXPECT_DOUBLE_EQ(got.b, want.b) << what;
  EXPECT_DOUBLE_EQ(got.a, want.a) << what;
}

TEST(DesignTokensColour, AdaptiveTokensSwitchWithTheAppearance) {
  struct Case {
    const char* name;
    const ui::Color& (*token)();
    Rgba light, dark;
  };
  const Case cases[] = {
      {"text", T::text, hex(0x24272F), hex(0xE5E7EB)},
      {"textMuted", T::textMuted, hex(0x484D58), hex(0xB8BDC7)},
      {"accent", T::accent, hex(0x1458A6), hex(0x6CB6FF)},
      {"alert", T::alert, hex(0xAF2825), hex(0xFF7B72)},
      {"success", T::success, hex(0x23622C), hex(0x8DC891)},
      {"warning", T::warning, hex(0x735000), hex(0xE5C07B)},
      {"charge", T::charge, hex(0x8B4400), hex(0xFFA657)},
      {"surfacePod", T::surfacePod, hex(0xF7F7F9, 217 / 255.0), hex(0x1F2026, 217 / 255.0)},
      {"surfacePill", T::surfacePill, hex(0xF7F7F9, 230 / 255.0), hex(0x1F2026, 230 / 255.0)},
      {"surfaceIsland", T::surfaceIsland, hex(0xF0F1F4, 230 / 255.0), hex(0x2A2C33, 230 / 255.0)},
      {"hoverCardSurface", T::HoverCard::surface, hex(0xF7F7F9, 112 / 255.0), hex(0x1F2026, 80 / 255.0)},
      {"pillHairline", T::pillHairline, {0, 0, 0, 0.06}, {1, 1, 1, 0.08}},
      {"statusDivider", T::statusDivider, {0, 0, 0, 0.10}, {1, 1, 1, 0.14}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.token().name(), std::string("Velmora.bar.") + c.name);
    EXPECT_TRUE(c.token().isDynamic()) << c.name;
    expectRgba(T::srgbComponents(c.token(), Appearance::light()), c.light, std::string(c.name) + " light");
    expectRgba(T::srgbComponents(c.token(), Appearance::dark()), c.dark, std::string(c.name) + " dark");
    // A variant of the dark family picks the dark colour too.
    expectRgba(T::srgbComponents(c.token(), *Appearance::named(Appearance::vibrantDark)), c.dark,
               std::string(c.name) + " vibrant dark");
  }
  EXPECT_EQ(&T::text(), &T::text()) << "a token is made once";
}

TEST(DesignTokensColour, ResolvedColourIsFixedAndTheDrawingAppearanceComesBack) {
  const Appearance before = ui::currentDrawingAppearance();
  const ui::Color pill = T::resolvedColor(T::surfacePill(), Appearance::dark());
  EXPECT_FALSE(pill.isDynamic());
  expectRgba(pill.resolved(Appearance::light()).components(), {31 / 255.0, 32 / 255.0, 38 / 255.0, 230 / 255.0},
             "resolved pill");
  EXPECT_EQ(ui::currentDrawingAppearance(), before);
  const ui::Color layer = T::cgColor(T::text(), Appearance::light());
  EXPECT_FALSE(layer.isDynamic());
  expectRgba(T::withAppearance(Appearance::dark(), [&] { return layer.components(); }), hex(0x24272F), "layer");
}

TEST(DesignTokensColour, Contrast) {
  const ui::Color black = ui::Color::black(), white = ui::Color::whiteColor();
  for (double wallpaper : {0.0, 0.3, 1.0}) {
    EXPECT_NEAR(T::contrast(black, white, wallpaper, 1.0, std::nullopt, Appearance::light()), 21.0, 1e-9);
    EXPECT_NEAR(T::contrast(white, black, wallpaper, 1.0, std::nullopt, Appearance::light()), 21.0, 1e-9);
    EXPECT_DOUBLE_EQ(T::contrast(T::Palette::blue(), T::Palette::blue(), wallpaper, 1.0, std::nullopt,
                                 Appearance::dark()),
                     1.0);
  }
  // The pill is translucent, so the wallpaper behind it shows through.
  const double overBlack = T::contrast(white, T::surfacePill(), 0.0, 1.0, std::nullopt, Appearance::dark());
  const double overWhite = T::contrast(white, T::surfacePill(), 1.0, 1.0, std::nullopt, Appearance::dark());
  EXPECT_LT(overWhite, overBlack);
  EXPECT_GT(overBlack, 10.0);
  // An invisible foreground leaves only the background.
  EXPECT_DOUBLE_EQ(T::contrast(white, black, 0.5, 0.0, std::nullopt, Appearance::dark()), 1.0);
  // An opaque highlight replaces the background entirely.
  EXPECT_NEAR(T::contrast(black, black, 0.0, 1.0, white, Appearance::dark()), 21.0, 1e-9);
  // A half-transparent black over white: luminance of grey 0.5 against white.
  const double grey = std::pow((0.5 + 0.055) / 1.055, 2.4);
  EXPECT_NEAR(T::contrast(black, white, 0.0, 0.5, std::nullopt, Appearance::light()), 1.05 / (grey + 0.05), 1e-12);
}

TEST(DesignTokensColour, Rgb0HexReadsAsTheScannerDoes) {
  struct Case {
    const char* text;
    uint32_t rgb;
  };
  const Case cases[] = {
      {"#FF8000", 0xFF8000},
      {"FF8000", 0xFF8000},
      {"ff8000", 0xFF8000},
      {"#1FF8000", 0xFF8000},        // seven digits: the lowest 24 bits
      {"  \t0xFF8000", 0xFF8000},    // white space, then the 0x prefix
      {"#0X00ff00", 0x00FF00},
      {"12ab zz", 0x0012AB},         // stops at the first other character
      {"80g0", 0x000080},
      {"", 0},
      {"#", 0},
      {"zz", 0},
      {"0x", 0},
      {"# FF0000", 0xFF0000},        // the scanner skips white space after the sign
      {" #FF0000", 0},               // the sign is dropped only in front
      {"ffffffffffffffffff00", 0xFFFFFF},  // past 64 bits the value stays at its maximum
  };
  for (const Case& c : cases) {
    const ui::Color got = T::rgb0HexToColor(c.text);
    expectRgba(got.resolved(Appearance::light()).components(), hex(c.rgb), std::string("\"") + c.text + "\"");
  }
}

TEST(DesignTokensLayout, FlowWidthGaugeAndHoverCardHeight) {
  EXPECT_DOUBLE_EQ(T::flowWidth({10, 20, 30}, 8), 76);
  EXPECT_DOUBLE_EQ(T::flowWidth({10}, 8), 10);
  EXPECT_DOUBLE_EQ(T::flowWidth({}, 8), 0);

  const std::pair<int64_t, double> gauges[] = {{-5, 0}, {0, 0}, {37, 0.37}, {100, 1}, {250, 1}};
  for (auto [percent, fraction] : gauges) EXPECT_DOUBLE_EQ(T::Gauge::fraction(percent), fraction) << percent;

  struct Card {
    int64_t rows, sections;
    bool footer;
    double height;
  };
  const Card cards[] = {{3, 0, true, 157}, {4, 2, false, 204}, {0, 0, true, 75},
                        {1, 0, false, 76}, {1, 3, false, 150}, {2, -1, false, 54 + 44 + 8}};
  for (const Card& c : cards)
    EXPECT_DOUBLE_EQ(T::HoverCard::height(c.rows, c.sections, c.footer), c.height)
        << c.rows << " rows, " << c.sections << " sections";
  EXPECT_DOUBLE_EQ(T::HoverCard::height(0), 75);
}

TEST(DesignTokensTiming, ReduceMotionIsReadAtEachAccess) {
  auto& app = ui::Application::shared();
  const bool before = app.reduceMotion();
  app.setReduceMotion(true);
  EXPECT_FALSE(T::Animation::motionEnabled());
  EXPECT_EQ(T::Animation::collarFadeReducedMotion(), 0);
  EXPECT_EQ(T::Animation::cardOpenReducedMotion(), 0);
  EXPECT_EQ(T::Animation::cardCloseReducedMotion(), 0);
  EXPECT_EQ(T::Animation::cardOpen, 0.15);
  app.setReduceMotion(false);
  EXPECT_TRUE(T::Animation::motionEnabled());
  EXPECT_EQ(T::Animation::collarFadeReducedMotion(), 0.15);
  EXPECT_EQ(T::Animation::cardOpenReducedMotion(), 0.15);
  EXPECT_EQ(T::Animation::cardCloseReducedMotion(), 0.15);
  app.setReduceMotion(before);
}

}  // namespace
}  // namespace design_tokens_test
}  // namespace velmora::bar
