#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "media_fakes.hpp"
#include "modules/media_module.hpp"
#include "platform/desktop.hpp"
#include "velmora/clock.hpp"
#include "velmora/json.hpp"

namespace velmora::bar {
namespace media_module_test {
namespace {

using platform::AudioObjectID;

// Speakers with a whole-device volume; a headset with two channels only.
constexpr const char* kDevices = R"({
  "outputs": [
    {"id": 40, "name": "Speakers", "volume": {"value": 0.5}},
    {"id": 41, "name": "Headset", "channels": [{"channel": 1, "value": 0.2}, {"channel": 2, "value": 0.4}]},
    {"id": 42, "name": null, "volume": {"value": 0.9, "settable": false}}
  ],
  "defaultOutput": 40})";

platform::AudioSpec devices() { return audioSpecOf(kDevices); }

MediaState song(bool playing, std::string artist = "Artist") {
  return MediaState{"Song", std::move(artist), playing, 1.0, 200.0, 65.0, 1000.0, std::nullopt};
}

struct MediaModuleTest : ::testing::Test {
  FakeClock clock;
  RunLoop loop{clock};
  platform::SimDesktop desktop;
  platform::SimAudio audio{desktop, devices()};
  std::shared_ptr<FakeAdapter> adapter = std::make_shared<FakeAdapter>();
  std::shared_ptr<MediaModule> module = std::make_shared<MediaModule>(MediaModule::Environment{
      .loop = &loop, .audio = &audio, .adapter = adapter, .inputQueue = [](auto job) { job(); }});
  std::vector<bool> playbackChanges;
  int nowPlayingChanges = 0;
  std::vector<std::optional<double>> volumes;

  void SetUp() override {
    module->onPlaybackChange = [this](bool p) { playbackChanges.push_back(p); };
    module->onNowPlayingChange = [this] { ++nowPlayingChanges; };
    module->onVolumeChange = [this](std::optional<double> v) { volumes.push_back(v); };
  }
  void drain() {
    while (loop.run_once(Nanos(0))) {
    }
  }
  // A running module whose adapter has sent one good line.
  void startAvailable() {
    module->start();
    adapter->streams().back()->write("null\n");
    drain();
  }
  std::string volumeSymbol() const { return module->volumeItem()->iconView()->image()->symbolName(); }
  std::vector<platform::AudioWrite> writes() const { return audio.writes(); }
};

TEST_F(MediaModuleTest, AStateBecomesTheItemsTextTooltipAndLabel) {
  startAvailable();
  struct Case {
    const char* name;
    std::optional<MediaState> state;
    std::string text, tip, label;
    bool podHidden;
  };
  const Case cases[] = {
      {"playing", song(true), "Song", "재생 중 \u2014 Artist \u2014 Song", "재생 중. Artist \u2014 Song. 재생 제어 열기",
       false},
      {"paused, no artist", song(false, ""), "Song", "일시정지 \u2014 Song", "일시정지. Song. 재생 제어 열기", false},
      {"absent", std::nullopt, "", "", "현재 곡과 재생 제어", true},
  };
  for (const auto& c : cases) {
    module->apply(c.state);
    const auto& item = *module->item();
    EXPECT_EQ(item.fullText(), c.text) << c.name;
    EXPECT_EQ(item.toolTip(), c.tip) << c.name;
    EXPECT_EQ(item.accessibilityLabel(), c.label) << c.name;
    EXPECT_EQ(module->pod()->isHidden(), c.podHidden) << c.name;
    EXPECT_EQ(bool(item.inlinePlayback()), c.state.has_value()) << c.name;
    if (c.state) {
      EXPECT_EQ(item.inlinePlayback()->playing(), c.state->playing) << c.name;
      EXPECT_TRUE(item.inlinePlayback()->enabled()) << c.name;
    }
  }
}

TEST_F(MediaModuleTest, PlaybackChangesAreToldOnceButEveryStateIsTold) {
  startAvailable();
  nowPlayingChanges = 0;
  module->apply(song(true));
  module->apply(song(true));
  EXPECT_EQ(playbackChanges, (std::vector<bool>{true}));
  EXPECT_EQ(nowPlayingChanges, 2);
  module->apply(std::nullopt);
  EXPECT_EQ(playbackChanges, (std::vector<bool>{true, false}));
  EXPECT_FALSE(module->item()->inlinePlayback());
}

TEST_F(MediaModuleTest, InlineButtonsAreDisabledWhileTheAdapterIsUnavailableAndSendCommands) {
  module->apply(song(true));
  ASSERT_TRUE(module->item()->inlinePlayback());
  EXPECT_FALSE(module->item()->inlinePlayback()->enabled());
  EXPECT_FALSE(module->canSendCommands());
  startAvailable();
  adapter->streams().back()->write("{\"title\":\"Song\",\"playing\":true}\n");
  drain();
  EXPECT_TRUE(module->item()->inlinePlayback()->enabled());
  module->sendTogglePlay();
  module->sendNext();
  module->sendPrevious();
  std::vector<std::vector<std::string>> sent;
  for (auto& c : adapter->started)
    if (c->args.front() == "send") sent.push_back(c->args);
  EXPECT_EQ(sent, (std::vector<std::vector<std::string>>{{"send", "2"}, {"send", "4"}, {"send", "5"}}));
}

TEST_F(MediaModuleTest, TheVolumeItemShowsTheSymbolAndPercent) {
  module->start();
  struct Case {
    double volume;
    const char* symbol;
    const char* tip;
  };
  const Case cases[] = {{0, "speaker.slash", "Speakers \u00B7 0%"},
                        {0.49, "speaker.wave.1", "Speakers \u00B7 49%"},
                        {0.5, "speaker.wave.2", "Speakers \u00B7 50%"}};
  for (const auto& c : cases) {
    audio.setVolume(40, 0, c.volume);  // an outside change reaches the item through the listener
    drain();
    EXPECT_EQ(volumeSymbol(), c.symbol) << c.volume;
    EXPECT_EQ(module->volumeItem()->toolTip(), c.tip) << c.volume;
  }
  audio.setDefaultOutput(0);
  drain();
  EXPECT_EQ(volumeSymbol(), "speaker.wave.2");
  EXPECT_EQ(module->volumeItem()->toolTip(), "출력 장치 없음 \u00B7 기기에서 볼륨 조절");
  EXPECT_EQ(volumes.back(), std::nullopt);
}

TEST(VolumeWriteThrottle, WritesAtMostEveryHundredMillisecondsAndFlushesTheLast) {
  VolumeWriteThrottle t;
  struct Step {
    int64_t ms;
    double value;
    std::optional<double> written;
  };
  const Step steps[] = {{0, 0.1, 0.1}, {40, 0.2, {}}, {90, 0.3, {}}, {120, 0.4, 0.4}, {150, 0.5, {}}};
  for (const auto& s : steps) EXPECT_EQ(t.request(s.value, s.ms), s.written) << s.ms;
  EXPECT_EQ(t.flush(160), 0.5);
  EXPECT_EQ(t.lastWriteMs, 160);
  EXPECT_EQ(t.flush(170), std::nullopt);
  EXPECT_EQ(t.lastWriteMs, 160) << "an empty flush leaves the time";
}

TEST_F(MediaModuleTest, ADragWritesThrottledAndItsEndAtOnce) {
  module->start();
  audio.clearWrites();
  module->setVolume(0.3, false);
  module->setVolume(0.31, false);  // within 100 ms of the first on any real clock
  module->setVolume(std::nan(""), true);
  module->setVolume(0.75, true);
  auto w = writes();
  ASSERT_EQ(w.size(), 2u);
  EXPECT_FLOAT_EQ(w[0].value, 0.3f);
  EXPECT_FLOAT_EQ(w[1].value, 0.75f);
  EXPECT_EQ(module->volumeItem()->toolTip(), "Speakers \u00B7 75%");
}

TEST_F(MediaModuleTest, OutputVolumeWholeDeviceOrChannels) {
  auto& out = *module->output();
  EXPECT_DOUBLE_EQ(*out.readVolume(), double(0.5f));
  EXPECT_EQ(out.writeElements(40), (std::vector<uint32_t>{0}));
  audio.setDefaultOutput(41);
  EXPECT_NEAR(*out.readVolume(), 0.3, 1e-6);
  EXPECT_EQ(out.writeElements(41), (std::vector<uint32_t>{1, 2}));
  audio.clearWrites();
  struct Case {
    double asked;
    float written;
  };
  for (const auto& c : {Case{0.75, 0.75f}, Case{1.4, 1.0f}, Case{-0.1, 0.0f}}) {
    audio.clearWrites();
    EXPECT_TRUE(out.writeVolumeRaw(c.asked));
    auto w = writes();
    ASSERT_EQ(w.size(), 2u) << c.asked;
    EXPECT_EQ(w[0].element, 1u);
    EXPECT_EQ(w[1].element, 2u);
    EXPECT_FLOAT_EQ(w[0].value, c.written) << c.asked;
    EXPECT_FLOAT_EQ(w[1].value, c.written) << c.asked;
  }
  audio.setDefaultOutput(42);
  EXPECT_EQ(out.outputDeviceName(), "시스템 출력");
  EXPECT_FALSE(out.canSetVolume());
  audio.setDefaultOutput(0);
  EXPECT_EQ(out.outputDeviceName(), "출력 장치 없음");
  EXPECT_EQ(out.readVolume(), std::nullopt);
}

TEST_F(MediaModuleTest, ADefaultDeviceSwitchMovesTheListenerAndStopSilencesIt) {
  module->start();
  EXPECT_EQ(module->output()->deviceListenerInstalled(), 40u);
  audio.setDefaultOutput(41);
  drain();
  EXPECT_EQ(module->output()->deviceListenerInstalled(), 41u);
  EXPECT_EQ(module->volumeItem()->toolTip(), "Headset \u00B7 30%");
  audio.setVolume(41, 1, 0.6);
  drain();
  EXPECT_EQ(module->volumeItem()->toolTip(), "Headset \u00B7 50%");

  // A change already queued when the module stops, and one after: nothing.
  audio.setVolume(41, 1, 0.0);
  module->stop();
  audio.setVolume(41, 2, 0.0);
  drain();
  EXPECT_EQ(module->volumeItem()->toolTip(), "Headset \u00B7 50%");
  EXPECT_EQ(audio.listenerCount(), 0u);
}

TEST_F(MediaModuleTest, ARefusedWriteRefreshesTheItemWithTheRealVolume) {
  module->start();
  audio.setDefaultOutput(41);
  drain();
  volumes.clear();
  desktop.failNext("AudioObjectSetPropertyData", -1);
  module->setVolume(0.9, false);
  ASSERT_FALSE(volumes.empty());
  EXPECT_NEAR(*volumes.back(), 0.3, 1e-6);
  EXPECT_TRUE(writes().empty() || writes().back().value != 0.9);
}

TEST_F(MediaModuleTest, SongCollectionFollowsTheSetting) {
  module->start();
  adapter->streams().back()->write("{\"title\":\"Song\",\"playing\":true}\n");
  drain();
  ASSERT_FALSE(module->pod()->isHidden());
  module->configureSongCollection(false);
  EXPECT_TRUE(module->pod()->isHidden());
  EXPECT_FALSE(module->client()->running());
  module->stop();
  module->configureSongCollection(true);
  EXPECT_FALSE(module->client()->running()) << "only recorded while stopped";
  module->start();
  EXPECT_TRUE(module->client()->running());
}

TEST_F(MediaModuleTest, TheStatusLineNamesTheAdapterSessionAndPlayState) {
  EXPECT_TRUE(module->statusLine().starts_with("module media adapter=unavailable session=false playing=false PASS "));
  startAvailable();
  module->apply(song(false));
  EXPECT_TRUE(module->statusLine().starts_with("module media adapter=ready session=true playing=false PASS "))
      << module->statusLine();
}

}  // namespace
}  // namespace media_module_test
}  // namespace velmora::bar
