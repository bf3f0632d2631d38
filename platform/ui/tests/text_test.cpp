// Text measuring: the fixed-advance measurer's numbers, the sizes labels and
// text layers report from it, and the Pango measurer's basic shape.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/ui/controls.hpp"
#include "platform/ui/image.hpp"
#include "ui_fixture.hpp"

namespace velmora::ui {
namespace {

using testing::UiTest;

class TextTest : public UiTest {};

TEST_F(TextTest, FixedAdvanceCountsCodePoints) {
  const struct {
    const char* text;
    double size, factor;
    double width;
  } cases[] = {
      {"12:34", 12, 0.5, 30},
      {"바", 13, 0.5, 6.5},          // one code point of three bytes
      {"Velmora 바 — 12:34", 10, 0.5, 85},  // 17 code points
      {"", 13, 0.5, 0},
      {"abcd", 10, 0.6, 24},
  };
  for (const auto& c : cases) {
    FixedAdvanceMeasurer m(c.factor);
    TextMetrics t = m.measure(c.text, Font::system(c.size));
    EXPECT_DOUBLE_EQ(t.width, c.width) << c.text;
    EXPECT_DOUBLE_EQ(t.lineHeight, 1.2 * c.size);
    EXPECT_DOUBLE_EQ(t.ascent, 0.8 * c.size);
    EXPECT_DOUBLE_EQ(t.descent, 0.2 * c.size);
  }
}

TEST_F(TextTest, LabelsAndTextLayersReportTheMeasuredText) {
  auto label = TextField::label("재생 중");
  label->setFont(Font::system(12));
  EXPECT_EQ(label->cellSize(), (Size{24, 1.2 * 12})) << "the text alone, without padding";
  EXPECT_EQ(label->fittingSize(), label->cellSize());
  label->sizeToFit();
  EXPECT_EQ(label->frame().size(), (Size{24, 1.2 * 12}));
  label->setStringValue("");
  EXPECT_EQ(label->cellSize().width, 0);
  EXPECT_FALSE(label->isEditable());
  EXPECT_FALSE(label->isBezeled());

  auto text = TextLayer::make();
  text->setFontSize(12);
  text->setString("m:ss");
  EXPECT_EQ(text->preferredFrameSize(), (Size{24, 1.2 * 12}));
  EXPECT_FALSE(TextLine::make("", Font::system(11)));
  EXPECT_EQ(TextLine::make("|", Font::boldSystem(13))->width(), 6.5);
}

TEST_F(TextTest, TheFactorIsSettableAndTheMeasurerReplaceable) {
  auto m = std::make_shared<FixedAdvanceMeasurer>();
  ScopedTextMeasurer scoped(m);
  m->setFactor(1);
  EXPECT_EQ(TextField::label("ab")->cellSize().width, 26);
}

TEST_F(TextTest, PangoMeasuresKoreanAndLatinInThePinnedFonts) {
  auto pango = pangoTextMeasurer();
  Font f = Font::system(13);
  TextMetrics one = pango->measure("Velmora", f), two = pango->measure("Velmora Velmora", f);
  TextMetrics korean = pango->measure("상단 바", f);
  EXPECT_GT(one.width, 20);
  EXPECT_GT(two.width, 2 * one.width);
  EXPECT_GT(korean.width, 20) << "Korean glyphs are found, not empty boxes of no width";
  EXPECT_GT(one.ascent, 0);
  EXPECT_GT(one.descent, 0);
  EXPECT_NEAR(one.ascent + one.descent, one.lineHeight, 1e-9);
  EXPECT_GT(pango->measure("Velmora", Font::system(26)).width, 1.9 * one.width);
  EXPECT_EQ(pango->measure("", f).width, 0);
}

// Measurements are kept between calls: each text and font keeps its own
// answer, also after many other texts have come and gone.
TEST_F(TextTest, PangoKeepsEachTextAndFontsOwnMeasure) {
  auto pango = pangoTextMeasurer();
  struct Case {
    const char* text;
    Font font;
  };
  const Case cases[] = {
      {"12:34", Font::system(12)},
      {"12:34", Font::system(13)},
      {"12:34", Font::system(12, weight::bold)},
      {"12:34", Font::monospacedSystem(12)},
      {"12:34:56", Font::system(12)},
      {"볼륨 50%", Font::system(12)},
  };
  std::vector<TextMetrics> first;
  for (const auto& c : cases) first.push_back(pango->measure(c.text, c.font));
  for (size_t i = 1; i < first.size(); ++i)
    EXPECT_NE(first[i].width, first[0].width) << cases[i].text << " " << cases[i].font.describe();
  for (int i = 0; i < 3000; ++i) pango->measure("filler " + std::to_string(i), Font::system(12));
  for (size_t i = 0; i < first.size(); ++i) {
    SCOPED_TRACE(cases[i].text);
    EXPECT_EQ(pango->measure(cases[i].text, cases[i].font), first[i]);
  }
}

TEST_F(TextTest, SymbolsComeFromTheCatalogue) {
  for (const char* name : {"circle.fill", "questionmark.circle", "pause.fill", "play.fill", "speaker.wave.2"})
    EXPECT_TRUE(Image::symbol(name)) << name;
  EXPECT_FALSE(Image::symbol("no.such.symbol"));
  EXPECT_FALSE(Image::symbol(""));
  auto s = Image::symbol("play.fill", SymbolConfiguration{14.4, weight::medium});
  EXPECT_EQ(s->size(), (Size{14.4, 14.4}));
  EXPECT_TRUE(s->isTemplate());
}

// A pinned font that is missing is said once on standard error; the text is
// still measured in what stands in for it.
TEST(PinnedFontsDeathTest, AMissingPinnedFontIsSaidOnceOnStandardError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        usePinnedFontFilesForTesting({"/nonexistent/Missing.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"});
        const bool measured = pangoTextMeasurer()->measure("abc", Font::system(13)).width > 0 &&
                              pangoTextMeasurer()->measure("abcd", Font::system(13)).width > 0;
        _exit(measured ? 0 : 1);
      },
      ::testing::ExitedWithCode(0),
      "^velmora: pinned font files missing \\(/nonexistent/Missing\\.ttf\\): the others stand in for them\n$");
}

}  // namespace
}  // namespace velmora::ui
