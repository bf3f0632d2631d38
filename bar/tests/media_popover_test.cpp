// The media popover: what it shows for nothing playing, a song, a device
// with and without settable volume; the slider during a drag and from the
// keyboard; the artwork cache; opening and closing by click.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "media/media_popover_controller.hpp"
#include "media_fakes.hpp"
#include "platform/desktop.hpp"
#include "platform/input/event_system.hpp"
#include "platform/ui/render.hpp"
#include "platform/ui/text.hpp"
#include "platform/ui/window.hpp"
#include "velmora/clock.hpp"
#include "view_fixture.hpp"
#include "views/module_item_view.hpp"

namespace velmora::bar {
namespace media_popover_test {

// Speakers at 0.5 (settable) and a display whose volume is set on the device.
constexpr const char* kOutputs = R"({
  "outputs": [
    {"id": 40, "name": "Speakers", "volume": {"value": 0.5}},
    {"id": 42, "name": "Display", "volume": {"value": 0.9, "settable": false}}
  ],
  "defaultOutput": 40})";


// PNG bytes of a one-colour picture.
std::string png(int side, uint32_t argb) {
  ui::RenderedImage image;
  image.width = image.height = side;
  image.argb.assign(size_t(side) * side, argb);
  auto bytes = ui::encodePng(image);
  EXPECT_TRUE(bytes);
  return {bytes->begin(), bytes->end()};
}

// The module, with every volume request it gets recorded.
struct RecordingMediaModule : MediaModule {
  using MediaModule::MediaModule;
  std::vector<std::pair<double, bool>> volumeCalls;
  void setVolume(double fraction, bool dragEnded) override {
    volumeCalls.emplace_back(fraction, dragEnded);
    MediaModule::setVolume(fraction, dragEnded);
  }
};

class MediaPopoverTest : public testing::ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    ui::Application::shared().setMainLoop(loop);  // the refresh timer runs on the fake clock
    platform::input::EventSystem::shared().reset();
    // The item: x 150…210, 350…370 from the top of the desktop.
    window = ui::Window::make({100, 500, 300, 100}, ui::stylemask::borderless);
    item = ui::make<ui::View>(ui::Rect{50, 30, 60, 20});
    window->contentView()->addSubview(item);
    window->orderFrontRegardless();
    module->start();
    adapter->streams().back()->write("null\n");  // the adapter answers: commands can go
    drainModule();
  }
  void TearDown() override {
    popover.reset();
    module->stop();
    window->close();
    platform::input::EventSystem::shared().reset();
    ViewTest::TearDown();
  }
  void drainModule() {
    while (loop.run_once(Nanos(0))) {
    }
  }
  void play(std::optional<MediaState> s) {
    module->apply(s);
    popover->refresh();
  }
  static MediaState song(bool playing, std::optional<std::string> artwork = std::nullopt) {
    return MediaState{"Song", "Artist", playing, 1.0, 200.0, 65.0, 1000.0, std::move(artwork)};
  }
  // A left press at `down` released at `up` (desktop points from the top);
  // false when the desktop does not take them within 5 s. The loop then runs
  // until the popover has closed, for 10 s at the most.
  bool clickClosing(platform::Point down, platform::Point up) {
    auto& input = platform::input::EventSystem::shared();
    input.hardwareButton(platform::input::button::left, true, down);
    input.hardwareButton(platform::input::button::left, false, up);
    if (!input.waitUntilIdle(std::chrono::seconds(5))) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (popover->isShown() && std::chrono::steady_clock::now() < deadline) loop.run_once(std::chrono::milliseconds(20));
    return true;
  }
  MediaPopoverViewController& content() { return popover->content(); }
  std::shared_ptr<ui::Image> shownArtwork() { return content().artwork()->image(); }

  FakeClock clock;
  RunLoop loop{clock};
  platform::SimDesktop desktop;
  platform::SimAudio audio{desktop, audioSpecOf(kOutputs)};
  std::shared_ptr<FakeAdapter> adapter = std::make_shared<FakeAdapter>();
  std::shared_ptr<RecordingMediaModule> module = std::make_shared<RecordingMediaModule>(MediaModule::Environment{
      .loop = &loop, .audio = &audio, .adapter = adapter, .inputQueue = [](auto job) { job(); }});
  std::unique_ptr<MediaPopoverController> popover = std::make_unique<MediaPopoverController>(module);
  std::shared_ptr<ui::Window> window;
  ui::ViewRef item;
};

TEST_F(MediaPopoverTest, TheFirstOpenWithNothingPlayingSaysSoUnderTheItem) {
  popover->toggle(*item);
  ASSERT_TRUE(popover->isShown());
  EXPECT_TRUE(popover->hasTimer());
  EXPECT_EQ(popover->popover()->behavior(), ui::PopoverBehavior::transient);
  EXPECT_FALSE(popover->popover()->animates());
  // Centred under the item (its window is at y 500…600, the item 30…50 up).
  EXPECT_EQ(popover->popover()->window()->frame(), (ui::Rect{180 - 160, 530 - 256, 320, 256}));
  EXPECT_EQ(content().titleLabel()->stringValue(), "재생 중인 곡 없음");
  EXPECT_EQ(content().titleLabel()->toolTip(), "");
  EXPECT_EQ(content().artistLabel()->stringValue(), "");
  EXPECT_EQ(shownArtwork()->symbolName(), "music.note");
  EXPECT_TRUE(content().progress()->isHidden());
  EXPECT_TRUE(content().elapsedLabel()->isHidden());
  EXPECT_EQ(content().toggle()->image()->symbolName(), "play.fill");
  for (const auto& b : {content().previous(), content().toggle(), content().next()}) EXPECT_FALSE(b->isEnabled());
  EXPECT_EQ(content().outputLabel()->stringValue(), "시스템 출력 · Speakers");
  EXPECT_EQ(content().outputLabel()->toolTip(), "시스템 출력 · Speakers");
}

TEST_F(MediaPopoverTest, ASongShowsItsProgressAndTheTransportSendsCommands) {
  popover->toggle(*item);
  play(song(false));  // paused: the position stays at 65 s
  EXPECT_EQ(content().titleLabel()->stringValue(), "Song");
  EXPECT_EQ(content().titleLabel()->toolTip(), "Song");
  EXPECT_EQ(content().artistLabel()->stringValue(), "Artist");
  EXPECT_FALSE(content().progress()->isHidden());
  EXPECT_DOUBLE_EQ(content().progress()->doubleValue(), 0.325);
  EXPECT_EQ(content().elapsedLabel()->stringValue(), MediaTime::label(65) + " / " + MediaTime::label(200));
  EXPECT_EQ(content().elapsedLabel()->stringValue(), "1:05 / 3:20");
  EXPECT_EQ(content().toggle()->image()->symbolName(), "play.fill");
  play(song(true));
  EXPECT_EQ(content().toggle()->image()->symbolName(), "pause.fill");

  content().previous()->performClick();
  content().toggle()->performClick();
  content().next()->performClick();
  std::vector<std::string> sent;
  for (const auto& child : adapter->started)
    if (child->args.front() == "send") sent.push_back(child->args.at(1));
  EXPECT_EQ(sent, (std::vector<std::string>{"5", "2", "4"}));
}

// The title wraps to at most three lines, and the snapshot shows them: a
// title of five lines' words is inked in exactly three line-high bands from
// the top of its frame, nothing of it below the frame (the artist's row is
// left empty), where one line or a fourth would show otherwise.
TEST_F(MediaPopoverTest, ALongTitleIsDrawnThreeLinesHigh) {
  popover->toggle(*item);
  std::string title;
  for (int i = 0; i < 30; ++i) title += std::string(i ? " " : "") + "aaaa";  // six words a line, no descenders
  play(MediaState{title, "", false, 1.0, 200.0, 65.0, 1000.0, std::nullopt});
  ui::Window* shown = content().titleLabel()->window();
  ASSERT_NE(shown, nullptr);
  auto image = ui::renderWindow(*shown);
  ASSERT_TRUE(image) << image.error();
  const auto& label = *content().titleLabel();
  const double lineHeight = ui::TextLine::make("a", label.font())->metrics.lineHeight;
  ASSERT_GT(lineHeight, 0);
  // The frame in the picture's rows (y down) and columns.
  const ui::Point topLeft = label.convertPointTo({0, label.bounds().height}, nullptr);
  const int top = image->height - static_cast<int>(std::lround(topLeft.y));
  const int left = static_cast<int>(std::lround(topLeft.x));
  const int right = left + static_cast<int>(label.bounds().width);
  const int artistBottom = top + static_cast<int>(label.bounds().height + content().artistLabel()->frame().height);
  ASSERT_GT(left, 2);
  // Ink: far from the background just left of the title on the same row.
  auto inked = [&](int y) {
    const auto bg = image->pixel(left - 2, y);
    for (int x = left; x < right; ++x) {
      const auto p = image->pixel(x, y);
      if (std::abs(p.r - bg.r) + std::abs(p.g - bg.g) + std::abs(p.b - bg.b) > 96) return true;
    }
    return false;
  };
  std::vector<int> bands;
  for (int y = top; y < artistBottom; ++y)
    if (inked(y)) {
      const int band = static_cast<int>((y - top) / lineHeight);
      if (bands.empty() || bands.back() != band) bands.push_back(band);
    }
  EXPECT_EQ(bands, (std::vector<int>{0, 1, 2})) << "line height " << lineHeight;
}

TEST_F(MediaPopoverTest, TheSliderShowsOnlyForASettableVolume) {
  struct Case {
    platform::AudioObjectID device;
    bool adjustable;
  };
  popover->toggle(*item);
  for (const Case& c : {Case{40, true}, Case{42, false}, Case{40, true}}) {
    audio.setDefaultOutput(c.device);
    drainModule();
    popover->refresh();
    EXPECT_EQ(content().slider()->isHidden(), !c.adjustable) << c.device;
    EXPECT_EQ(content().volumeLabel()->isHidden(), !c.adjustable) << c.device;
    EXPECT_EQ(content().unavailableLabel()->isHidden(), c.adjustable) << c.device;
    EXPECT_EQ(content().unavailableLabel()->stringValue(), "이 출력 장치는 기기에서 볼륨을 조절하세요.");
    if (c.adjustable) {
      EXPECT_EQ(content().slider()->doubleValue(), 0.5);
      EXPECT_EQ(content().volumeLabel()->stringValue(), "50%");
    }
  }
}

TEST_F(MediaPopoverTest, ARefreshDuringADragLeavesTheSliderWhereTheUserPutIt) {
  popover->toggle(*item);
  ui::Event drag;
  drag.type = ui::eventtype::leftMouseDragged;
  ui::Application::shared().withCurrentEvent(drag, [&] {
    content().slider()->setDoubleValue(0.8);
    content().volumeChanged();
  });
  EXPECT_TRUE(content().adjustingVolume());
  EXPECT_EQ(module->volumeCalls, (std::vector<std::pair<double, bool>>{{0.8, false}}));
  audio.setVolume(40, 0, 0.3);  // the device changes meanwhile
  drainModule();
  popover->refresh();
  EXPECT_EQ(content().slider()->doubleValue(), 0.8);
  EXPECT_EQ(content().volumeLabel()->stringValue(), "80%");
}

TEST_F(MediaPopoverTest, AKeyPressOnTheSliderWritesTheValueAndEndsTheGesture) {
  popover->toggle(*item);
  ui::Event key;
  key.type = ui::eventtype::keyDown;
  key.keyCode = 124;  // right arrow
  ui::Application::shared().withCurrentEvent(key, [&] { content().slider()->keyDown(key); });
  EXPECT_EQ(module->volumeCalls, (std::vector<std::pair<double, bool>>{{0.55, false}, {0.55, true}}));
  EXPECT_FALSE(content().adjustingVolume());
  EXPECT_EQ(content().volumeLabel()->stringValue(), "55%");
  EXPECT_NEAR(*module->readVolume(), 0.55, 1e-6);  // the device keeps 32-bit floats
}

TEST_F(MediaPopoverTest, AMouseGestureEndsWithTheReleasedValue) {
  popover->toggle(*item);
  // Without a tracked press the slider's tracking returns at once: the
  // press's action, then the end of the drag.
  ui::Event press;
  press.type = ui::eventtype::leftMouseDown;
  press.locationInWindow = content().slider()->convertPointTo({59, 10}, nullptr);
  ui::Application::shared().withCurrentEvent(press, [&] { content().slider()->mouseDown(press); });
  EXPECT_EQ(module->volumeCalls, (std::vector<std::pair<double, bool>>{{0.25, false}, {0.25, true}}));
  EXPECT_FALSE(content().adjustingVolume());
  EXPECT_EQ(content().volumeLabel()->stringValue(), "25%");
}

TEST_F(MediaPopoverTest, TheArtworkIsDecodedOnlyWhenItsBytesChange) {
  popover->toggle(*item);
  const auto red = png(4, 0xFFFF0000), blue = png(6, 0xFF0000FF);
  play(song(true, red));
  auto first = shownArtwork();
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->isSymbol());
  EXPECT_EQ(first->pixelWidth(), 4);
  play(song(true, red));
  EXPECT_EQ(shownArtwork(), first) << "the same bytes keep the same image";
  play(song(true, blue));
  EXPECT_EQ(shownArtwork()->pixelWidth(), 6) << "new bytes replace it";
  play(song(true));
  EXPECT_EQ(shownArtwork()->symbolName(), "music.note") << "artwork gone";
  play(song(true, "\x01\x02\x03"));
  auto broken = shownArtwork();
  EXPECT_EQ(broken->symbolName(), "music.note") << "bytes that do not decode";
  play(song(true, "\x01\x02\x03"));
  EXPECT_EQ(shownArtwork(), broken) << "and are not decoded again";
}

TEST_F(MediaPopoverTest, AVolumeChangeRefreshesItWhileShown) {
  popover->toggle(*item);
  audio.setVolume(40, 0, 0.2);
  drainModule();
  EXPECT_EQ(content().volumeLabel()->stringValue(), "20%");
  popover->close();
  audio.setVolume(40, 0, 0.7);
  drainModule();
  EXPECT_EQ(content().volumeLabel()->stringValue(), "20%") << "closed: not refreshed";
}

TEST_F(MediaPopoverTest, ASecondClickClosesItAndAClickOutsideToo) {
  popover->toggle(*item);
  popover->toggle(*item);
  EXPECT_FALSE(popover->isShown());
  EXPECT_FALSE(popover->hasTimer());

  popover->toggle(*item);
  ASSERT_TRUE(popover->isShown());
  module->apply(song(true));  // no refresh asked for: the timer's tick shows it
  clock.advance(std::chrono::seconds(1));
  drainModule();
  EXPECT_EQ(content().titleLabel()->stringValue(), "Song");

  ASSERT_TRUE(clickClosing({900, 800}, {900, 800}));
  EXPECT_FALSE(popover->isShown());
  EXPECT_TRUE(popover->hasTimer());
  clock.advance(std::chrono::seconds(1));
  drainModule();
  EXPECT_FALSE(popover->hasTimer()) << "the next tick notices and stops it";
}

TEST_F(MediaPopoverTest, APressThatClosedItAndWasReleasedElsewhereLeavesTheNextActivationAlone) {
  auto media = ui::make<ModuleItemView>();
  media->setFrame({50, 30, 60, 20});  // over the item: x 150…210, 350…370 from the top
  media->setOnActivate([this](ui::View& from) { popover->toggle(from); });
  item->removeFromSuperview();
  window->contentView()->addSubview(media);
  ASSERT_TRUE(media->accessibilityPerformPress());
  ASSERT_TRUE(popover->isShown());

  // A press on the item closes the popover; its release lands outside the item.
  ASSERT_TRUE(clickClosing({180, 360}, {900, 800}));
  drainModule();
  ASSERT_FALSE(popover->isShown());
  ASSERT_TRUE(media->lastPressTimestamp()) << "the press reached the item";

  // The next activation, with no click of its own, opens it again; so does one after.
  EXPECT_TRUE(media->accessibilityPerformPress());
  EXPECT_TRUE(popover->isShown());
  EXPECT_TRUE(media->accessibilityPerformPress());
  EXPECT_FALSE(popover->isShown());
}

}  // namespace media_popover_test
}  // namespace velmora::bar
