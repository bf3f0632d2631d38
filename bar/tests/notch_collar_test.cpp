// The notch collar: its outline, the lit and attention states as layer
// changes and animations, and the ring's mode rule and state machine.
#include <gtest/gtest.h>

#include "design/design_tokens.hpp"
#include "view_fixture.hpp"
#include "views/notch_collar.hpp"

namespace velmora::bar {
namespace notch_collar_test {
namespace {

using testing::ViewTest;
using CollarTest = ViewTest;
using Mode = CollarRingPriority::Mode;

ui::Color accent() { return DesignTokens::cgColor(DesignTokens::accent(), ui::Appearance::light()); }

std::vector<ui::LayerChange> changes(const NotchCollarView& c, const char* key) {
  ui::Transaction::flush();
  return ui::TransactionLog::changesOf(c.ringLayer()->label(), key);
}

TEST(NotchCollarGeometry, OutlineSpansTheNotchInsideTheBar) {
  struct Case {
    double inset;
    ui::Rect rect;
  } cases[] = {{32, {656, 6, 200, 31.25}}, {50, {656, 0, 200, 37.25}}};
  for (const Case& c : cases) {
    auto o = NotchCollarGeometry::outline({656, 856}, c.inset, 38);
    EXPECT_EQ(o.rect, c.rect) << c.inset;
    EXPECT_EQ(o.notchSideRadius, 12);
  }
}

TEST_F(CollarTest, PlacingTheRingGrowsTheViewAndDrawsTheOutline) {
  auto collar = ui::make<NotchCollarView>();
  EXPECT_EQ(collar->ringLayer()->superlayer(), nullptr);
  collar->setOutline({656, 6, 200, 31.25}, 12);
  EXPECT_EQ(collar->frame(), (ui::Rect{655.25, 5.25, 201.5, 32.75}));
  EXPECT_EQ(collar->ringLayer()->superlayer(), collar->layer().get());
  EXPECT_EQ(collar->ringLayer()->frame(), collar->bounds());
  EXPECT_EQ(collar->ringLayer()->path().bounds(), (ui::Rect{0.75, 0.75, 200, 31.25}));
  EXPECT_FALSE(collar->ringLayer()->fillColor());
  EXPECT_EQ(collar->ringLayer()->lineWidth(), 1.5);
  EXPECT_EQ(*collar->ringLayer()->strokeColor(), accent());
  // Clicks fall through.
  EXPECT_EQ(collar->hitTest({700, 20}), nullptr);
}

TEST_F(CollarTest, LightingFadesOnceAndNotUnderReduceMotion) {
  struct Case {
    bool reduceMotion;
    std::optional<double> fade;
  } cases[] = {{false, 0.15}, {true, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reduceMotion);
    ui::Application::shared().setReduceMotion(c.reduceMotion);
    auto collar = ui::make<NotchCollarView>();
    collar->setOutline({656, 6, 200, 31.25}, 12);
    EXPECT_EQ(collar->ringLayer()->opacity(), 0);
    ui::Transaction::flush();
    ui::TransactionLog::clear();
    collar->setLit(true);
    collar->setLit(true);
    auto fades = changes(*collar, "opacity");
    ASSERT_EQ(fades.size(), 1u);
    EXPECT_EQ(fades[0].to, ui::Value(1.0));
    EXPECT_EQ(fades[0].implicitDuration, c.fade);
    EXPECT_TRUE(collar->isLit);
  }
}

TEST_F(CollarTest, AttentionPulsesOnceAndHoldsItsLastValue) {
  auto collar = ui::make<NotchCollarView>();
  collar->setOutline({656, 6, 200, 31.25}, 12);
  ui::Transaction::flush();
  ui::TransactionLog::clear();
  collar->setAttention(true, "#FF7B72");
  collar->setAttention(true, "#000000");
  ui::Transaction::flush();

  auto pulse = std::dynamic_pointer_cast<ui::KeyframeAnimation>(collar->ringLayer()->animationForKey(kCollarPulseKey));
  ASSERT_TRUE(pulse);
  EXPECT_EQ(pulse->keyPath, "opacity");
  EXPECT_EQ(pulse->values, (std::vector<ui::Value>{1.0, 0.4, 1.0, 0.4, 1.0, 0.8}));
  EXPECT_EQ(pulse->keyTimes, (std::vector<double>{0, 0.214, 0.428, 0.643, 0.857, 1.0}));
  EXPECT_EQ(pulse->duration, 0.7);
  EXPECT_FALSE(pulse->removedOnCompletion);
  EXPECT_EQ(pulse->fillMode, ui::FillMode::forwards);
  EXPECT_EQ(collar->ringLayer()->opacity(), 0.8);
  EXPECT_EQ(*collar->ringLayer()->strokeColor(), ui::Color::srgb(0xFF / 255.0, 0x7B / 255.0, 0x72 / 255.0));

  int added = 0;
  for (const auto& record : ui::TransactionLog::records())
    for (const auto& a : record.animations) added += a.added && a.key == kCollarPulseKey;
  EXPECT_EQ(added, 1);
  for (const char* key : {"opacity", "strokeColor"})
    for (const auto& change : ui::TransactionLog::changesOf(collar->ringLayer()->label(), key))
      EXPECT_FALSE(change.implicitDuration) << key;
}

TEST_F(CollarTest, EndingAttentionFadesBackLitOrDarkInTheAccent) {
  for (bool lit : {true, false}) {
    SCOPED_TRACE(lit);
    auto collar = ui::make<NotchCollarView>();
    collar->setOutline({656, 6, 200, 31.25}, 12);
    collar->setLit(lit);
    collar->setAttention(true, "#FF7B72");
    ui::Transaction::flush();
    ui::TransactionLog::clear();
    collar->setAttention(false, "");
    EXPECT_FALSE(collar->ringLayer()->animationForKey(kCollarPulseKey));
    auto opacity = changes(*collar, "opacity");
    ASSERT_EQ(opacity.size(), 1u);
    EXPECT_EQ(opacity[0].to, ui::Value(lit ? 1.0 : 0.0));
    EXPECT_EQ(opacity[0].implicitDuration, 0.15);
    auto stroke = changes(*collar, "strokeColor");
    ASSERT_EQ(stroke.size(), 1u);
    EXPECT_EQ(stroke[0].to, ui::Value(accent()));
    EXPECT_FALSE(stroke[0].implicitDuration);
  }
}

TEST_F(CollarTest, AnAppearanceChangeDuringThePulseRestoresTheAccent) {
  auto parent = ui::make<ui::View>();
  auto collar = ui::make<NotchCollarView>();
  parent->addSubview(collar);
  collar->setOutline({656, 6, 200, 31.25}, 12);
  collar->setAttention(true, "#FF7B72");
  parent->setAppearance(ui::Appearance::dark());
  EXPECT_EQ(*collar->ringLayer()->strokeColor(), DesignTokens::cgColor(DesignTokens::accent(), ui::Appearance::dark()));
  EXPECT_TRUE(collar->ringLayer()->animationForKey(kCollarPulseKey));
  EXPECT_TRUE(collar->isAttention);
}

TEST(CollarRingPriority, AttentionThenPausedThenPlaying) {
  struct Case {
    bool playing, paused, attention;
    Mode mode;
  } cases[] = {{true, false, true, Mode::attention}, {true, true, true, Mode::attention},
               {true, true, false, Mode::pausedOff}, {true, false, false, Mode::playing},
               {false, false, false, Mode::idle},    {false, true, false, Mode::pausedOff}};
  for (const Case& c : cases)
    EXPECT_EQ(CollarRingPriority::resolve(c.playing, c.paused, c.attention), c.mode)
        << c.playing << c.paused << c.attention;
}

TEST(CollarRingMachine, AttentionExpiresAtItsDeadline) {
  CollarRingMachine m;
  EXPECT_EQ(m.mode(), Mode::idle);
  EXPECT_FALSE(m.expireIfDue(0));
  m.setPlaying(true);
  m.beginAttention("#FF7B72", 1000, 3000);
  EXPECT_EQ(m.mode(), Mode::attention);
  struct Step {
    int64_t now;
    bool expired;
    Mode mode;
  } steps[] = {{3999, false, Mode::attention}, {4000, true, Mode::playing}, {4001, false, Mode::playing}};
  for (const Step& s : steps) {
    EXPECT_EQ(m.expireIfDue(s.now), s.expired) << s.now;
    EXPECT_EQ(m.mode(), s.mode) << s.now;
  }
  EXPECT_FALSE(m.attentionColorHex);
  EXPECT_EQ(m.attentionUntilMs, 4000);
  // A later attention replaces colour and deadline; a paused engine ranks below it.
  m.setEnginePaused(true);
  m.beginAttention("#00FF00", 5000, 1000);
  m.beginAttention("#0000FF", 5000, 2000);
  EXPECT_EQ(m.attentionColorHex, "#0000FF");
  EXPECT_FALSE(m.expireIfDue(6999));
  EXPECT_TRUE(m.expireIfDue(7000));
  EXPECT_EQ(m.mode(), Mode::pausedOff);
}

}  // namespace
}  // namespace notch_collar_test
}  // namespace velmora::bar
