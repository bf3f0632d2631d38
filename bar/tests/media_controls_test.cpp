// The card row of transport controls: icons and optimism, geometry, the
// buttons' clicks and looks, the slider's press, drag and release, and the
// controller's volume handler.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "design/design_tokens.hpp"
#include "media/media_controls_view.hpp"
#include "velmora/clock.hpp"
#include "view_fixture.hpp"

namespace velmora::bar {
namespace media_controls_test {

// Records what the row asks of it.
struct RecordingControls : MediaControlsControlling {
  bool commands = true, playing = false;
  std::optional<double> volume = 0.5;
  std::vector<std::string> sent;
  std::vector<std::pair<double, bool>> volumes;
  bool canSendCommands() const override { return commands; }
  bool isPlaying() const override { return playing; }
  void sendPrevious() override { sent.push_back("prev"); }
  void sendTogglePlay() override { sent.push_back("toggle"); }
  void sendNext() override { sent.push_back("next"); }
  void setVolume(double f, bool ended) override { volumes.emplace_back(f, ended); }
  std::optional<double> readVolume() const override { return volume; }
};

ui::Event mouseAt(int type, double x, double y = 16) {
  ui::Event e;
  e.type = type;
  e.locationInWindow = {x, y};
  return e;
}

// A press and a release on a button, at points in its own coordinates (the
// button stands alone, so window and view coordinates agree).
void clickButton(MediaControlButton& b, double downX, double upX) {
  b.mouseDown(mouseAt(ui::eventtype::leftMouseDown, downX));
  b.mouseUp(mouseAt(ui::eventtype::leftMouseUp, upX));
}

class MediaControlsTest : public testing::ViewTest {
 protected:
  std::shared_ptr<MediaControlsView> row() { return ui::make<MediaControlsView>(controls, clock); }
  void click(MediaControlsView& v, const std::shared_ptr<MediaControlButton>& b) {
    b->setFrame({0, 0, 32, 32});
    clickButton(*b, 16, 16);
    (void)v;
  }

  FakeClock clock;
  std::shared_ptr<RecordingControls> controls = std::make_shared<RecordingControls>();
};

TEST_F(MediaControlsTest, AFreshRowShowsTheActionOfThePolledState) {
  for (bool playing : {true, false}) {
    controls->playing = playing;
    auto v = row();
    EXPECT_EQ(v->toggleSymbol(), playing ? "pause.fill" : "play.fill") << playing;
  }
  auto v = row();
  EXPECT_EQ(v->buttonLabels(), (std::vector<std::string>{"prev", "toggle", "next"}));
  EXPECT_EQ(v->fittingWidth(), 232);
  EXPECT_EQ(v->intrinsicContentSize(), (ui::Size{232, 32}));
  EXPECT_FALSE(v->drawsSurface());
  EXPECT_TRUE(v->hasVolumeSlider());
  EXPECT_EQ(v->prevButton()->accessibilityLabel(), "이전 트랙");
  EXPECT_EQ(v->toggleButton()->accessibilityLabel(), "재생/일시정지");
  EXPECT_EQ(v->nextButton()->accessibilityLabel(), "다음 트랙");
  EXPECT_EQ(v->prevButton()->icon()->image()->symbolName(), "backward.fill");
  EXPECT_EQ(v->nextButton()->icon()->image()->symbolName(), "forward.fill");
  EXPECT_TRUE(v->toggleButton()->emphasized());
  EXPECT_FALSE(v->slider()->isHidden());
  EXPECT_EQ(v->slider()->valueText(), "50");
}

TEST_F(MediaControlsTest, AClickFlipsTheIconForSixSecondsWhateverThePollsSay) {
  controls->playing = true;
  auto v = row();
  click(*v, v->toggleButton());
  EXPECT_EQ(v->toggleSymbol(), "play.fill") << "flipped at once";
  clock.advance(std::chrono::milliseconds(5900));
  v->refresh(true);
  EXPECT_EQ(v->toggleSymbol(), "play.fill") << "the old state within 6 s changes nothing";

  // A second click within the 6 s flips it back and restarts the wait.
  click(*v, v->toggleButton());
  EXPECT_EQ(v->toggleSymbol(), "pause.fill");
  EXPECT_TRUE(v->optimism()->isOptimistic);
  clock.advance(std::chrono::milliseconds(5000));
  v->refresh(false);
  EXPECT_EQ(v->toggleSymbol(), "pause.fill");
  clock.advance(std::chrono::milliseconds(1000));
  v->refresh(false);
  EXPECT_EQ(v->toggleSymbol(), "play.fill") << "the first poll after 6 s holds";
  EXPECT_FALSE(v->optimism()->isOptimistic);
  EXPECT_EQ(controls->sent, (std::vector<std::string>{"toggle", "toggle"}));
}

TEST_F(MediaControlsTest, PreviousAndNextReachTheControllerAndADisabledRowSendsNothing) {
  auto v = row();
  click(*v, v->prevButton());
  click(*v, v->nextButton());
  EXPECT_EQ(controls->sent, (std::vector<std::string>{"prev", "next"}));
  controls->commands = false;
  v->syncEnabledState();
  for (const auto& b : {v->prevButton(), v->toggleButton(), v->nextButton()}) {
    EXPECT_FALSE(b->isEnabled());
    EXPECT_EQ(b->layer()->opacity(), 0.45);
    click(*v, b);
  }
  EXPECT_EQ(controls->sent.size(), 2u);
}

TEST_F(MediaControlsTest, TheSliderTakesTheRoomLeftOfItsLabel) {
  struct Case {
    double width, sliderWidth;
  };
  for (const Case& c : {Case{300, 140}, Case{232, 72}, Case{200, 72}}) {
    auto v = row();
    v->setFrame({0, 0, c.width, 40});
    v->layout();
    EXPECT_EQ(v->prevButton()->frame(), (ui::Rect{0, 4, 32, 32})) << c.width;
    EXPECT_EQ(v->toggleButton()->frame(), (ui::Rect{44, 4, 32, 32})) << c.width;
    EXPECT_EQ(v->nextButton()->frame(), (ui::Rect{88, 4, 32, 32})) << c.width;
    EXPECT_EQ(v->slider()->frame(), (ui::Rect{132, 4, c.sliderWidth, 32})) << c.width;
  }
}

TEST_F(MediaControlsTest, TheVolumeHandlerShowsOrHidesTheSlider) {
  controls->volume.reset();
  auto v = row();
  EXPECT_TRUE(v->slider()->isHidden()) << "no readable volume at first";
  EXPECT_EQ(v->slider()->fraction(), 0);
  ASSERT_TRUE(controls->onVolumeChange);
  controls->onVolumeChange(0.4);
  EXPECT_FALSE(v->slider()->isHidden());
  EXPECT_EQ(v->slider()->valueText(), "40");
  controls->onVolumeChange(std::nullopt);
  EXPECT_TRUE(v->slider()->isHidden());
  EXPECT_EQ(v->slider()->fraction(), 0);

  // The slider's reports become volume writes, and a row that is gone
  // leaves the handler harmless.
  v->slider()->setFrame({0, 0, 104, 32});
  v->slider()->mouseDown(mouseAt(ui::eventtype::leftMouseDown, 50));
  v->slider()->mouseUp(mouseAt(ui::eventtype::leftMouseUp, 75));
  EXPECT_EQ(controls->volumes, (std::vector<std::pair<double, bool>>{{0.5, false}, {0.75, true}}));
  v.reset();
  controls->onVolumeChange(0.3);
}

TEST_F(MediaControlsTest, ATransportButtonActsOnlyOnAReleaseInsideAfterAPressInside) {
  struct Case {
    const char* name;
    bool enabled;
    std::optional<double> downX;  // none: no press
    double upX;
    bool acts;
  };
  const Case cases[] = {
      {"inside, inside", true, 16, 20, true},
      {"inside, outside", true, 16, 40, false},
      {"no press", true, std::nullopt, 16, false},
      {"disabled", false, 16, 16, false},
  };
  for (const Case& c : cases) {
    auto b = ui::make<MediaControlButton>("forward.fill", false, "다음 트랙");
    b->setFrame({0, 0, 32, 32});
    b->setEnabled(c.enabled);
    int acts = 0;
    b->onActivate = [&] { ++acts; };
    if (c.downX) b->mouseDown(mouseAt(ui::eventtype::leftMouseDown, *c.downX));
    b->mouseUp(mouseAt(ui::eventtype::leftMouseUp, c.upX));
    EXPECT_EQ(acts, c.acts ? 1 : 0) << c.name;
  }
}

TEST_F(MediaControlsTest, TheButtonStyleFollowsEnabledEmphasisAndPointer) {
  struct Case {
    bool enabled, emphasized, inside;
    const ui::Color& tint;
    double opacity;
  };
  const Case cases[] = {
      {false, true, true, DesignTokens::textMuted(), 0.45}, {true, true, true, DesignTokens::accent(), 1.0},
      {true, true, false, DesignTokens::accent(), 0.65},    {true, false, true, DesignTokens::text(), 1.0},
      {true, false, false, DesignTokens::text(), 0.65},
  };
  for (const Case& c : cases) {
    auto b = ui::make<MediaControlButton>("play.fill", c.emphasized, "재생/일시정지");
    b->setEnabled(c.enabled);
    if (c.inside) b->mouseEntered({});
    EXPECT_EQ(b->icon()->contentTintColor(), c.tint) << c.enabled << c.emphasized << c.inside;
    EXPECT_EQ(b->layer()->opacity(), c.opacity) << c.enabled << c.emphasized << c.inside;
  }
  auto b = ui::make<MediaControlButton>("play.fill", false, "재생/일시정지");
  EXPECT_EQ(b->intrinsicContentSize(), (ui::Size{32, 32}));
  EXPECT_DOUBLE_EQ(b->icon()->symbolConfiguration()->pointSize, 14.4);
  b->setFrame({0, 0, 40, 40});
  b->layout();
  EXPECT_NEAR(b->icon()->frame().width, 17.6, 1e-9);
  EXPECT_NEAR(b->icon()->frame().x, 11.2, 1e-9);
  ASSERT_EQ(b->trackingAreas().size(), 1u) << "one area, rebuilt for the new size";
  EXPECT_EQ(b->trackingAreas()[0].rect, (ui::Rect{0, 0, 40, 40}));
}

TEST_F(MediaControlsTest, TheSliderReportsEveryPressAndDragAndTheReleaseOnce) {
  // 104 wide: the pointer maps onto 100 points (the last 4 are the inset).
  auto s = ui::make<MediaVolumeSlider>();
  s->setFrame({0, 0, 104, 32});
  std::vector<std::pair<double, bool>> seen;
  s->onValueChange = [&](double f, bool ended) { seen.emplace_back(f, ended); };
  s->mouseDragged(mouseAt(ui::eventtype::leftMouseDragged, 30));  // no press yet: nothing
  s->mouseDown(mouseAt(ui::eventtype::leftMouseDown, 25));
  EXPECT_TRUE(s->isDragging());
  s->mouseDragged(mouseAt(ui::eventtype::leftMouseDragged, 50));
  s->mouseDragged(mouseAt(ui::eventtype::leftMouseDragged, -10));
  s->mouseUp(mouseAt(ui::eventtype::leftMouseUp, 300));  // released right of the slider
  s->mouseUp(mouseAt(ui::eventtype::leftMouseUp, 10));   // a second release: nothing
  using Seen = std::vector<std::pair<double, bool>>;
  EXPECT_EQ(seen, (Seen{{0.25, false}, {0.5, false}, {0.0, false}, {1.0, true}}));
  EXPECT_EQ(s->fraction(), 1.0);
  EXPECT_EQ(s->valueText(), "100");
}

TEST_F(MediaControlsTest, TheSliderClampsItsValueAndPlacesItsParts) {
  struct Case {
    double given, stored;
    const char* text;
  };
  auto s = ui::make<MediaVolumeSlider>();
  for (const Case& c : {Case{1.5, 1.0, "100"}, Case{-1, 0, "0"}, Case{0.5, 0.5, "50"}, Case{NAN, 0, "0"}}) {
    s->setValue(c.given);
    EXPECT_EQ(s->fraction(), c.stored) << c.given;
    EXPECT_EQ(s->valueText(), c.text) << c.given;
  }
  s->setFrame({0, 0, 104, 32});
  s->setValue(0.5);
  s->layout();
  EXPECT_EQ(s->track()->frame(), (ui::Rect{0, 14.5, 100, 3}));
  EXPECT_EQ(s->fill()->frame(), (ui::Rect{0, 0, 50, 3}));
  EXPECT_EQ(s->fill()->fillLayer()->frame(), (ui::Rect{0, 0, 50, 3}));
  EXPECT_EQ(s->knob()->frame(), (ui::Rect{50, 16, 0, 0}));
  EXPECT_EQ(s->valueLabel()->frame().x, 104) << "the label sits just outside, in the row's reserved room";
  EXPECT_EQ(s->knob()->layer()->cornerRadius(), 6);
  EXPECT_EQ(s->fill()->fillLayer()->cornerRadius(), 1.5);
  EXPECT_EQ(s->fill()->fillLayer()->backgroundColor(),
            DesignTokens::cgColor(DesignTokens::accent(), s->effectiveAppearance()));
}

}  // namespace media_controls_test
}  // namespace velmora::bar
