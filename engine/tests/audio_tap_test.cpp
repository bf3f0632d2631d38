// The audio tap: its steps on the tap source, the framing of input buffers,
// the analysis limit on a fake clock, and the controller's decisions over
// fake web views.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/audio_tap.hpp"
#include "platform/desktop.hpp"
#include "system_audio_tap.hpp"
#include "web_views_fixture.hpp"

namespace velmora::engine {
namespace audio_tap_test {
namespace {
using namespace std::chrono_literals;
using Spectrum = AudioSpectrumAnalyzer::Spectrum;

std::vector<float> tone(int frames, int channels, int toneChannel, double frequency = 1500) {
  std::vector<float> s(static_cast<size_t>(frames) * channels, 0.0f);
  for (int f = 0; f < frames; ++f)
    s[static_cast<size_t>(f) * channels + toneChannel] =
        static_cast<float>(std::sin(2 * std::numbers::pi * frequency * f / 48000));
  return s;
}

platform::AudioBufferList listOf(const std::vector<std::vector<float>>& buffers, uint32_t channels) {
  platform::AudioBufferList list;
  for (const auto& b : buffers)
    list.buffers.push_back({channels, static_cast<uint32_t>(b.size() * sizeof(float)), b.empty() ? nullptr : b.data()});
  return list;
}

bool halvesEqual(const Spectrum& s) { return std::equal(s.begin(), s.begin() + 64, s.begin() + 64); }
float peak(const Spectrum& s, int from) { return *std::max_element(s.begin() + from, s.begin() + from + 64); }

class AudioTapTest : public ::testing::Test {
 protected:
  AudioTapTest() { taps_.setGenerating(false); }
  std::shared_ptr<SystemAudioTap> makeTap() {
    return SystemAudioTap::make({.taps = &taps_, .mainLoop = &loop_, .clock = &clock_,
                                 .err = [this](std::string_view l) { err_.emplace_back(l); }},
                                [this](const Spectrum& s) { spectra_.push_back(s); });
  }
  void drain() {
    while (loop_.run_once(Nanos(0))) {
    }
  }
  platform::SimDesktop desktop_;
  platform::SimAudioTaps taps_{desktop_};
  FakeClock clock_;
  RunLoop loop_{clock_};
  std::vector<std::string> err_;
  std::vector<Spectrum> spectra_;
};

TEST_F(AudioTapTest, StartsAPrivateTapAndAggregateDeviceAndStopUndoesThem) {
  auto tap = makeTap();
  ASSERT_TRUE(tap->start());
  EXPECT_TRUE(tap->start()) << "already running";
  ASSERT_EQ(taps_.taps().size(), 1u);
  const auto t = taps_.taps()[0];
  EXPECT_EQ(t.description.name, kAudioTapName);
  EXPECT_TRUE(t.description.isPrivate);
  EXPECT_TRUE(t.description.excludedProcesses.empty());
  EXPECT_EQ(t.description.muteBehavior, platform::TapMuteBehavior::unmuted);
  ASSERT_EQ(taps_.devices().size(), 1u);
  const auto d = taps_.devices()[0];
  EXPECT_EQ(d.description.name, "Velmora Audio Tap");
  ASSERT_TRUE(d.description.uid.starts_with("dev.brackmoor.velmora.tap."));
  const std::string uuid = d.description.uid.substr(26);
  EXPECT_EQ(uuid.size(), 36u);
  EXPECT_EQ(uuid.find_first_of("abcdef"), std::string::npos) << "upper case";
  EXPECT_TRUE(d.description.isPrivate);
  EXPECT_FALSE(d.description.isStacked);
  EXPECT_TRUE(d.description.tapAutoStart);
  ASSERT_EQ(d.description.taps.size(), 1u);
  EXPECT_EQ(d.description.taps[0].uid, t.uid);
  EXPECT_TRUE(d.description.taps[0].driftCompensation);
  EXPECT_TRUE(d.running);
  tap->stop();
  EXPECT_FALSE(tap->isRunning());
  EXPECT_TRUE(taps_.taps().empty());
  EXPECT_TRUE(taps_.devices().empty());
  tap->stop();  // again: nothing left to release
  EXPECT_TRUE(err_.empty());
}

TEST_F(AudioTapTest, EachFailingStepWritesItsLineAndLeavesNothingBehind) {
  struct Case {
    const char* call;
    const char* detail;
    std::string line;
  } cases[] = {
      {"AudioHardwareCreateProcessTap", "", "Velmora: AudioHardwareCreateProcessTap failed status=-50\n"},
      {"AudioObjectGetPropertyData", "tuid", "Velmora: kAudioTapPropertyUID failed status=-50\n"},
      {"AudioHardwareCreateAggregateDevice", "", "Velmora: AudioHardwareCreateAggregateDevice failed status=-50\n"},
      {"AudioDeviceCreateIOProcIDWithBlock", "", "Velmora: AudioDeviceCreateIOProcIDWithBlock failed status=-50\n"},
      {"AudioDeviceStart", "", "Velmora: AudioDeviceStart failed status=-50\n"},
  };
  for (const Case& c : cases) {
    err_.clear();
    desktop_.failNext(c.call, -50, 1, c.detail);
    auto tap = makeTap();
    EXPECT_FALSE(tap->start()) << c.call;
    EXPECT_FALSE(tap->isRunning());
    EXPECT_EQ(err_, std::vector<std::string>{c.line});
    EXPECT_TRUE(taps_.taps().empty()) << c.call;
    EXPECT_TRUE(taps_.devices().empty()) << c.call;
  }
}

TEST_F(AudioTapTest, TheFormatInForceIsReadAndAMissingOneKeepsTheDefaults) {
  struct Case {
    const char* name;
    platform::AudioSignalSpec signal;
    bool formatFails;
    double rate;
    uint32_t channels;
    bool nonInterleaved;
  } cases[] = {
      {"44.1 kHz mono", {44100, 1, false, {}}, false, 44100, 1, false},
      {"non-interleaved", {96000, 2, true, {}}, false, 96000, 2, true},
      {"sample rate 0", {0, 2, false, {}}, false, 48000, 2, false},
      {"no format", {44100, 1, true, {}}, true, 48000, 2, false},
  };
  for (const Case& c : cases) {
    taps_.setSignal(c.signal);
    if (c.formatFails) desktop_.failNext("AudioObjectGetPropertyData", -1, 1, "tfmt");
    auto tap = makeTap();
    ASSERT_TRUE(tap->start()) << c.name;
    EXPECT_EQ(tap->sampleRate(), c.rate) << c.name;
    EXPECT_EQ(tap->channelsPerFrame(), c.channels) << c.name;
    EXPECT_EQ(tap->isNonInterleaved(), c.nonInterleaved) << c.name;
  }
}

TEST_F(AudioTapTest, BuffersAreSplitIntoLeftAndRight) {
  const auto leftTone = tone(1024, 1, 0);
  const std::vector<float> silence(1024, 0.0f);
  const auto stereoRightTone = tone(1024, 2, 1);
  struct Case {
    const char* name;
    bool nonInterleaved;
    std::vector<std::vector<float>> buffers;
    uint32_t channels;
    bool leftSounds, rightSounds;
  } cases[] = {
      {"mono interleaved: right is left", false, {leftTone}, 1, true, true},
      {"interleaved stereo, tone on the right", false, {stereoRightTone}, 2, false, true},
      {"non-interleaved stereo", true, {leftTone, silence}, 1, true, false},
      {"non-interleaved, empty second buffer: right is left", true, {leftTone, {}}, 1, true, true},
      {"two buffers in an interleaved format", false, {silence, leftTone}, 1, false, true},
  };
  for (const Case& c : cases) {
    taps_.setSignal({48000, 2, c.nonInterleaved, {}});
    spectra_.clear();
    auto tap = makeTap();
    ASSERT_TRUE(tap->start());
    tap->handleInput(listOf(c.buffers, c.channels));
    drain();
    ASSERT_EQ(spectra_.size(), 1u) << c.name;
    EXPECT_EQ(peak(spectra_[0], 0) > 0.3f, c.leftSounds) << c.name;
    EXPECT_EQ(peak(spectra_[0], 64) > 0.3f, c.rightSounds) << c.name;
    if (c.leftSounds == c.rightSounds) {
      EXPECT_TRUE(halvesEqual(spectra_[0])) << c.name;
    }
    clock_.advance(100ms);
  }
  // Nothing to read: no analysis.
  auto tap = makeTap();
  ASSERT_TRUE(tap->start());
  spectra_.clear();
  tap->handleInput(listOf({}, 2));
  tap->handleInput(listOf({{}}, 2));
  tap->handleInput(listOf({{1.0f, 0.5f, 0.25f}}, 4));  // three floats make no frame of four channels
  drain();
  EXPECT_TRUE(spectra_.empty());
  // At most the first 1024 frames are taken.
  auto longer = tone(4096, 1, 0);
  std::fill(longer.begin() + 1024, longer.end(), 0.0f);
  EXPECT_EQ(splitChannels(listOf({longer}, 1), false).left, std::vector<float>(longer.begin(), longer.begin() + 1024));
}

TEST_F(AudioTapTest, AtMostOneAnalysisPerThirtiethOfASecond) {
  auto tap = makeTap();
  ASSERT_TRUE(tap->start());
  // The list points into these buffers, as the device's list points into its
  // own for the length of one callback, so they outlive every call below.
  const std::vector<std::vector<float>> buffers{tone(1024, 2, 0)};
  const auto list = listOf(buffers, 2);
  tap->handleInput(list);
  clock_.advance(10ms);
  tap->handleInput(list);
  clock_.advance(20ms);
  tap->handleInput(list);  // 30 ms after the first
  drain();
  EXPECT_EQ(spectra_.size(), 1u);
  clock_.advance(4ms);
  tap->handleInput(list);
  drain();
  EXPECT_EQ(spectra_.size(), 2u);
  // A spectrum that arrives after the stop is dropped.
  clock_.advance(50ms);
  tap->handleInput(list);
  tap->stop();
  drain();
  EXPECT_EQ(spectra_.size(), 2u);
  EXPECT_EQ(tap->queue().label(), "dev.brackmoor.velmora.audiotap");
}

TEST_F(AudioTapTest, TheSourcesBuffersReachTheAnalysisOnTheTapsQueue) {
  auto tap = makeTap();
  ASSERT_TRUE(tap->start());
  taps_.push({tone(1024, 2, 0)}, 2);
  for (int i = 0; i < 300 && spectra_.empty(); ++i) loop_.run_once(Nanos(10ms));
  ASSERT_EQ(spectra_.size(), 1u);
  EXPECT_GT(peak(spectra_[0], 0), 0.3f);
  EXPECT_EQ(peak(spectra_[0], 64), 0.0f);
  // The smoothing starts from zero again after a stop.
  tap->stop();
  ASSERT_TRUE(tap->start());
  clock_.advance(1s);
  taps_.push({tone(1024, 2, 0)}, 2);
  for (int i = 0; i < 300 && spectra_.size() < 2; ++i) loop_.run_once(Nanos(10ms));
  ASSERT_EQ(spectra_.size(), 2u);
  EXPECT_EQ(spectra_[1], spectra_[0]);
  // The job that delivered may still hold the tap, and would end it on the
  // queue after the simulated devices have gone with the fixture.
  tap->stop();
  tap->queue().sync([] {});
}

// ---- the controller ----

class AudioControllerTest : public testing::WebViewsTest {
 protected:
  AudioControllerTest() {
    taps_.setGenerating(false);
    ControllerOptions o = options();
    o.audioTaps = &taps_;
    recreate(std::move(o));
  }
  ~AudioControllerTest() override { controller_.reset(); }
  void register0() {
    controller_->handleWebBridgeMessage(view(0), kBridgeHandlerName,
                                        json::Object{{"type", "audioListener"}, {"registered", true}});
  }
  std::vector<std::string> spectra(size_t i = 0) {
    std::vector<std::string> s;
    for (const std::string& e : view(i).evaluatedScripts)
      if (e.starts_with(page_expression::kSpectrumBefore)) s.push_back(e);
    return s;
  }
  static std::string zeros() {
    std::string z = "[0";
    for (int i = 1; i < 128; ++i) z += ",0";
    return page_expression::spectrum(z + "]");
  }
  bool tapRuns() { return controller_->audioTap() && controller_->audioTap()->isRunning(); }
  platform::SimDesktop simDesktop_;
  platform::SimAudioTaps taps_{simDesktop_};
};

TEST_F(AudioControllerTest, AListeningPageWithTheVisualizerOnGetsRoundedValues) {
  show(webPackage("page"), R"(,"audioVisualizer":true)");
  finish(0);
  EXPECT_FALSE(tapRuns()) << "no listener yet";
  register0();
  ASSERT_TRUE(tapRuns());
  EXPECT_EQ(taps_.devices().size(), 1u);
  Spectrum values{};
  values[0] = 0.12345f;
  values[1] = 1.5f;
  values[2] = -0.2f;
  values[3] = std::nanf("");
  values[4] = 0.00004f;
  values[5] = 0.5f;
  values[127] = 1.0f;
  controller_->dispatchAudioSpectrum(values);
  std::string expected = "[0.1235,1,0,0,0,0.5";
  for (int i = 6; i < 127; ++i) expected += ",0";
  expected += ",1]";
  EXPECT_EQ(spectra(), std::vector<std::string>{page_expression::spectrum(expected)});

  // The page stops listening: the tap stops, and the page, no longer a
  // listener, gets nothing more.
  view(0).evaluatedScripts.clear();
  controller_->handleWebBridgeMessage(view(0), kBridgeHandlerName,
                                      json::Object{{"type", "audioListener"}, {"registered", false}});
  EXPECT_FALSE(controller_->audioTap());
  EXPECT_TRUE(taps_.devices().empty());
  EXPECT_TRUE(spectra().empty());
}

TEST_F(AudioControllerTest, TheVisualizerSwitchedOffStartsNoTapAndSilencesARunningOne) {
  show(webPackage("page"));
  finish(0);
  register0();
  EXPECT_FALSE(controller_->audioTap());
  EXPECT_TRUE(taps_.taps().empty());
  controller_->dispatchAudioSpectrum(Spectrum{0.5f});
  EXPECT_TRUE(spectra().empty()) << "values are dropped without the switch";

  show(webPackage("page"), R"(,"audioVisualizer":true)");
  ASSERT_TRUE(tapRuns());
  view(0).evaluatedScripts.clear();
  show(webPackage("page"), R"(,"audioVisualizer":false)");
  EXPECT_FALSE(controller_->audioTap());
  EXPECT_EQ(spectra(), std::vector<std::string>{zeros()});
}

TEST_F(AudioControllerTest, APageShownAsAStillImageStartsNoTapUntilItIsShownAgain) {
  show(webPackage("page"), R"(,"audioVisualizer":true)");
  finish(0);
  desktop_.otherWindows = {WindowListEntry{9001, 0, desktop_.ownPid + 1, Frame{0, 0, 1440, 900}}};
  controller_->applyPlaybackState();
  advance(Nanos(400ms));
  ASSERT_EQ(view(0).snapshotRequests.size(), 1u);
  auto done = std::move(view(0).snapshotRequests.front().second);
  view(0).snapshotRequests.clear();
  done(WebSnapshot{"\x89PNG picture", 1440, 900});
  ASSERT_EQ(controller_->webSnapshots().size(), 1u);
  register0();
  EXPECT_FALSE(controller_->audioTap());
  desktop_.otherWindows.clear();
  controller_->applyPlaybackState();
  EXPECT_TRUE(tapRuns());
}

TEST_F(AudioControllerTest, OneUnavailabilityMessagePerRunOfFailures) {
  show(webPackage("page"), R"(,"audioVisualizer":true)");
  finish(0);
  const std::string unavailable =
      "Velmora: audio visualizer tap unavailable (permission denied or audio device error)\n";
  simDesktop_.failNext("AudioHardwareCreateProcessTap", 561145187, 3);
  register0();
  controller_->syncAudioTapState();
  controller_->syncAudioTapState();
  EXPECT_FALSE(controller_->audioTap());
  EXPECT_EQ(errLines("Velmora: AudioHardwareCreateProcessTap failed status=561145187").size(), 3u);
  EXPECT_EQ(errLines(unavailable), std::vector<std::string>{unavailable});
  controller_->syncAudioTapState();
  ASSERT_TRUE(tapRuns());
  // After a success the next failure is reported again.
  controller_->stopAudioTap();
  simDesktop_.failNext("AudioDeviceStart", 7);
  controller_->syncAudioTapState();
  EXPECT_EQ(errLines(unavailable).size(), 2u);
  EXPECT_EQ(errLines("Velmora: AudioDeviceStart failed status=7").size(), 1u);
}

TEST_F(AudioControllerTest, APausedWallpaperStopsTheTap) {
  show(webPackage("page"), R"(,"audioVisualizer":true)");
  finish(0);
  register0();
  ASSERT_TRUE(tapRuns());
  view(0).evaluatedScripts.clear();
  controller_->togglePause();
  EXPECT_FALSE(controller_->audioTap());
  EXPECT_EQ(spectra(), std::vector<std::string>{zeros()});
  controller_->togglePause();
  EXPECT_TRUE(tapRuns());
}

}  // namespace
}  // namespace audio_tap_test
}  // namespace velmora::engine
