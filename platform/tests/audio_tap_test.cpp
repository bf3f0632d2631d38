// The audio tap's signal source: its calls, the buffers it makes while a
// callback runs, the audio_signal command and the scenario member.
#include "platform/audio_tap.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#include "platform/desktop.hpp"
#include "platform/desktop_scenario.hpp"
#include "velmora/json.hpp"

namespace velmora::platform {
namespace {
using namespace std::chrono_literals;

// A callback's queue that runs its jobs at once, on the source's thread.
struct Received {
  std::mutex m;
  std::vector<std::vector<std::vector<float>>> lists;
  std::vector<uint32_t> channels;
  size_t count() {
    std::lock_guard l(m);
    return lists.size();
  }
};

struct Running {
  AudioObjectID tap = 0, device = 0;
  AudioDeviceIOProcID proc = 0;
};

Running startOn(SimAudioTaps& taps, Received& got) {
  Running r;
  EXPECT_EQ(taps.createProcessTap({.name = "t", .excludedProcesses = {}, .isPrivate = true}, &r.tap), 0);
  std::string uid;
  EXPECT_EQ(taps.getTapUID(r.tap, &uid), 0);
  EXPECT_EQ(taps.createAggregateDevice({.name = "d", .uid = "u", .taps = {{uid, true}}}, &r.device), 0);
  EXPECT_EQ(taps.createIOProcIDWithBlock(
                r.device, [](std::function<void()> job) { job(); },
                [&got](const AudioBufferList& list) {
                  std::lock_guard l(got.m);
                  std::vector<std::vector<float>> copy;
                  for (const auto& b : list.buffers) {
                    const auto* f = static_cast<const float*>(b.mData);
                    copy.emplace_back(f, f + b.mDataByteSize / 4);
                  }
                  got.lists.push_back(std::move(copy));
                  got.channels.push_back(list.buffers.empty() ? 0 : list.buffers[0].mNumberChannels);
                },
                &r.proc),
            0);
  EXPECT_EQ(taps.deviceStart(r.device, r.proc), 0);
  return r;
}

bool waitFor(Received& got, size_t n) {
  for (int i = 0; i < 300 && got.count() < n; ++i) std::this_thread::sleep_for(10ms);
  return got.count() >= n;
}

TEST(SimAudioTaps, TheSignalComesInTheFormatInForceAndStopsWithTheCallback) {
  SimDesktop desktop;
  struct Case {
    const char* name;
    AudioSignalSpec signal;
    size_t buffers;
    uint32_t channelsPerBuffer;
  } cases[] = {
      {"interleaved stereo", {48000, 2, false, {{1000, 0.5}, {2000, 0.25}}}, 1, 2},
      {"non-interleaved stereo", {48000, 2, true, {{1000, 0.5}, {2000, 0.25}}}, 2, 1},
  };
  for (const Case& c : cases) {
    SimAudioTaps taps(desktop, c.signal);
    Received got;
    const Running r = startOn(taps, got);
    AudioStreamBasicDescription f;
    ASSERT_EQ(taps.getTapFormat(r.tap, &f), 0);
    EXPECT_EQ(f.mSampleRate, 48000);
    EXPECT_EQ(f.mChannelsPerFrame, 2u);
    EXPECT_EQ((f.mFormatFlags & kAudioFormatFlagIsNonInterleaved) != 0, c.signal.nonInterleaved);
    ASSERT_TRUE(waitFor(got, 2)) << c.name;
    std::lock_guard l(got.m);
    const auto& list = got.lists[1];
    ASSERT_EQ(list.size(), c.buffers) << c.name;
    EXPECT_EQ(got.channels[1], c.channelsPerBuffer);
    // Frame 12 of the second buffer, channel by channel.
    const int frame = 1024 + 12;
    for (int ch = 0; ch < 2; ++ch) {
      const double expected = c.signal.tones[ch].amplitude *
                              std::sin(2 * 3.14159265358979 * c.signal.tones[ch].frequency * frame / 48000);
      const float value = c.signal.nonInterleaved ? list[ch][12] : list[0][12 * 2 + ch];
      EXPECT_NEAR(value, expected, 1e-5) << c.name << " channel " << ch;
    }
  }
  // Stopped: nothing more is handed out.
  SimAudioTaps taps(desktop);
  Received got;
  const Running r = startOn(taps, got);
  ASSERT_TRUE(waitFor(got, 1));
  ASSERT_EQ(taps.deviceStop(r.device, r.proc), 0);
  const size_t seen = got.count();
  std::this_thread::sleep_for(60ms);
  EXPECT_EQ(got.count(), seen);
}

TEST(SimAudioTaps, PushedBuffersArriveAsGivenAndCallsFailOnRequest) {
  SimDesktop desktop;
  SimAudioTaps taps(desktop);
  taps.setGenerating(false);
  Received got;
  const Running r = startOn(taps, got);
  taps.push({{1, 2, 3}, {}}, 1);
  ASSERT_TRUE(waitFor(got, 1));
  {
    std::lock_guard l(got.m);
    EXPECT_EQ(got.lists[0], (std::vector<std::vector<float>>{{1, 2, 3}, {}}));
  }
  EXPECT_EQ(taps.devices().at(0).running, true);

  struct Case {
    const char* call;
    const char* detail;
    std::function<OSStatus()> run;
  } cases[] = {
      {"AudioHardwareCreateProcessTap", "", [&] { AudioObjectID t; return taps.createProcessTap({}, &t); }},
      {"AudioObjectGetPropertyData", "tuid", [&] { std::string u; return taps.getTapUID(r.tap, &u); }},
      {"AudioObjectGetPropertyData", "tfmt", [&] { AudioStreamBasicDescription f; return taps.getTapFormat(r.tap, &f); }},
      {"AudioHardwareCreateAggregateDevice", "", [&] { AudioObjectID d; return taps.createAggregateDevice({}, &d); }},
      {"AudioDeviceStart", "", [&] { return taps.deviceStart(r.device, r.proc); }},
      {"AudioDeviceStop", "", [&] { return taps.deviceStop(r.device, r.proc); }},
  };
  for (const Case& c : cases) {
    desktop.failNext(c.call, 1852797029, 1, c.detail);
    EXPECT_EQ(c.run(), 1852797029) << c.call << " " << c.detail;
  }
  // Unknown objects and sub-taps that do not exist are refused.
  std::string uid;
  EXPECT_NE(taps.getTapUID(4242, &uid), 0);
  AudioObjectID d = 0;
  EXPECT_NE(taps.createAggregateDevice({.name = "", .uid = "", .taps = {{"NO-SUCH-TAP", true}}}, &d), 0);
  EXPECT_NE(taps.deviceStart(r.device, 999), 0);
  EXPECT_EQ(taps.destroyIOProcID(r.device, r.proc), 0);
  EXPECT_EQ(taps.destroyAggregateDevice(r.device), 0);
  EXPECT_EQ(taps.destroyProcessTap(r.tap), 0);
  EXPECT_TRUE(taps.taps().empty());
  EXPECT_TRUE(taps.devices().empty());
}

TEST(AudioSignalCommand, SetsTheSignalOrNamesTheBadFieldAndChangesNothing) {
  SimDesktop desktop;
  SimAudioTaps taps(desktop);
  auto commands = audioSignalCommands(taps);
  ASSERT_EQ(commands.size(), 1u);
  ASSERT_EQ(commands[0].first, "audio_signal");
  auto& run = commands[0].second;
  auto ok = run(json::parse(R"({"cmd":"audio_signal","tones":[{"frequency":440,"amplitude":0.5}],"sampleRate":44100})")
                    ->as_object());
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(taps.signal(), (AudioSignalSpec{44100, 2, false, {{440, 0.5}}}));
  EXPECT_EQ(json::write(json::Value(ok->find("signal")->as_object())),
            R"({"sampleRate":44100.0,"channels":2,"nonInterleaved":false,"tones":[{"frequency":440.0,"amplitude":0.5}]})");
  const AudioSignalSpec before = taps.signal();
  struct Case {
    const char* command;
    const char* field;
  } cases[] = {
      {R"({"cmd":"audio_signal"})", "tones"},
      {R"({"cmd":"audio_signal","tones":5})", "tones"},
      {R"({"cmd":"audio_signal","tones":[{"frequency":440}]})", "tones[0].amplitude"},
      {R"({"cmd":"audio_signal","tones":[{"frequency":"440","amplitude":1}]})", "tones[0].frequency"},
      {R"({"cmd":"audio_signal","tones":[{"frequency":440,"amplitude":2}]})", "tones[0].amplitude"},
      {R"({"cmd":"audio_signal","tones":[{"frequency":440,"amplitude":1,"phase":0}]})", "tones[0].phase"},
      {R"({"cmd":"audio_signal","tones":null,"channels":0})", "channels"},
      {R"({"cmd":"audio_signal","tones":null,"channels":1.5})", "channels"},
      {R"({"cmd":"audio_signal","tones":null,"sampleRate":-1})", "sampleRate"},
      {R"({"cmd":"audio_signal","tones":null,"nonInterleaved":"yes"})", "nonInterleaved"},
      {R"({"cmd":"audio_signal","tones":null,"volume":1})", "volume"},
      {R"({"cmd":"audio_signal","channels":1,"tones":[{"frequency":1,"amplitude":1},{"frequency":2,"amplitude":1}]})",
       "tones"},
  };
  for (const Case& c : cases) {
    auto r = run(json::parse(c.command)->as_object());
    ASSERT_FALSE(r) << c.command;
    EXPECT_TRUE(r.error().starts_with(std::string(c.field) + ":")) << c.command << " → " << r.error();
    EXPECT_EQ(taps.signal(), before) << c.command;
  }
  // null is silence; the format stays.
  ASSERT_TRUE(run(json::parse(R"({"cmd":"audio_signal","tones":null})")->as_object()));
  EXPECT_EQ(taps.signal(), (AudioSignalSpec{44100, 2, false, {}}));
}

TEST(AudioSignalScenario, TheScenarioChecksItsAudioSignal) {
  EXPECT_TRUE(parseScenario(R"({"audioSignal": {"sampleRate": 0, "channels": 1, "tones": [{"frequency": 50, "amplitude": 1}]}})"));
  auto bad = parseScenario(R"({"audioSignal": {"tones": [{"frequency": 50}]}})");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find("audioSignal.tones[0].amplitude"), std::string::npos) << bad.error();
}

}  // namespace
}  // namespace velmora::platform
