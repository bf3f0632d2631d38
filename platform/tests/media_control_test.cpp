// The audio and now-playing commands from a real client of the control socket,
// and their scenario members.
#include "platform/media_control.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>

#include "control_client.hpp"
#include "platform/desktop_scenario.hpp"
#include "platform/testing/process_state.hpp"
#include "velmora/process.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora::platform {
namespace {

using velmora::json::write;

constexpr const char* kAudio = R"({"outputs": [
    {"id": 40, "name": "Speakers", "volume": {"value": 0.3}},
    {"id": 41, "name": null, "channels": [{"channel": 1, "value": 0.2}, {"channel": 2, "value": 0.4}]}],
  "defaultOutput": 40})";

class MediaControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto audio = readAudioSpec(*json::parse(kAudio), "audio");
    ASSERT_TRUE(audio) << audio.error();
    SimAudio::shared().load(*audio);
    SimAudio::shared().clearWrites();
    NowPlaying::shared().load({});
    auto started = DesktopControl::start(dir.path().string(), "VelmoraBar", SimDesktop::shared());
    ASSERT_TRUE(started) << started.error();
    control = std::move(*started);
  }
  void TearDown() override {
    control.reset();
    testing::resetProcessState();
  }
  std::string ask(ControlClient& c, const std::string& line) { return write(c.ask(line)); }

  velmora::testing::TempDir dir;
  std::unique_ptr<DesktopControl> control;
};

// Takes a listener off the process's devices when the test ends, a failed
// assertion included: what it counts lives in the test's frame.
struct HeldListener {
  AudioObjectID object;
  AudioObjectPropertyAddress address;
  AudioListener listener;
  ~HeldListener() { SimAudio::shared().removePropertyListenerBlock(object, address, nullptr, listener); }
};

TEST_F(MediaControlTest, VolumeAndDefaultOutputChangesReachTheModelAndItsListeners) {
  ControlClient c(control->path());
  ASSERT_TRUE(c.ok());
  std::atomic<int> systemCalls{0}, deviceCalls{0};
  auto onSystem = makeAudioListener([&](uint32_t, const AudioObjectPropertyAddress*) { ++systemCalls; });
  auto onDevice = makeAudioListener([&](uint32_t, const AudioObjectPropertyAddress*) { ++deviceCalls; });
  auto& audio = SimAudio::shared();
  const HeldListener system{kAudioObjectSystemObject,
                            {kAudioHardwarePropertyDefaultOutputDevice, kAudioObjectPropertyScopeGlobal,
                             kAudioObjectPropertyElementMain},
                            onSystem};
  ASSERT_EQ(audio.addPropertyListenerBlock(system.object, system.address, nullptr, onSystem), 0);
  const HeldListener device{41,
                            {kAudioDevicePropertyVolumeScalar, kAudioDevicePropertyScopeOutput,
                             kAudioObjectPropertyElementWildcard},
                            onDevice};
  ASSERT_EQ(audio.addPropertyListenerBlock(device.object, device.address, nullptr, onDevice), 0);

  EXPECT_EQ(ask(c, R"({"id":1,"cmd":"set_volume","device":41,"element":2,"value":0.9})"), R"({"id":1,"ok":true})");
  EXPECT_EQ(ask(c, R"({"id":2,"cmd":"set_default_output","device":41})"), R"({"id":2,"ok":true})");
  EXPECT_EQ(deviceCalls, 1);
  EXPECT_EQ(systemCalls, 1);

  float v = 0;
  uint32_t size = sizeof v;
  ASSERT_EQ(audio.setPropertyData(41, {kAudioDevicePropertyVolumeScalar, kAudioDevicePropertyScopeOutput, 1},
                                  sizeof(float), &(v = 0.5f)),
            0);
  ASSERT_EQ(audio.getPropertyData(41, {kAudioDevicePropertyVolumeScalar, kAudioDevicePropertyScopeOutput, 2}, &size, &v),
            0);
  EXPECT_FLOAT_EQ(v, 0.9f);

  auto reply = c.ask(R"({"id":3,"cmd":"audio"})");
  EXPECT_EQ(write(*reply.find("defaultOutput")), "41");
  EXPECT_EQ(write(*reply.find("writes")), R"([{"device":41,"selector":"volm","element":1,"value":0.5}])")
      << "only the program's own writes";
  const auto& devices = reply.find("devices")->as_array();
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(write(devices[0]),
            R"({"id":40,"name":"Speakers","volume":{"value":0.30000001192092896,"readable":true,"settable":true},)"
            R"("channels":[],"muted":false,"muteSettable":true})");
  EXPECT_TRUE(devices[1].find("name")->is_null());
  EXPECT_TRUE(devices[1].find("volume")->is_null());
  EXPECT_EQ(write(*devices[1].find("channels")),
            R"([{"channel":1,"value":0.5,"readable":true,"settable":true},)"
            R"({"channel":2,"value":0.8999999761581421,"readable":true,"settable":true}])");
  EXPECT_EQ(ask(c, R"({"id":4,"cmd":"set_default_output","device":0})"), R"({"id":4,"ok":true})");
  EXPECT_EQ(write(*c.ask(R"({"cmd":"audio"})").find("defaultOutput")), "0");
}

TEST_F(MediaControlTest, BadArgumentsNameTheFieldAndChangeNothing) {
  ControlClient c(control->path());
  ASSERT_TRUE(c.ok());
  const std::string before = write(c.ask(R"({"cmd":"audio"})"));
  const std::string playingBefore = write(c.ask(R"({"cmd":"now_playing"})"));
  const std::pair<const char*, const char*> cases[] = {
      {R"({"cmd":"set_volume","element":0,"value":0.5})", "device: expected an integer from 1 to 4294967294"},
      {R"({"cmd":"set_volume","device":"40","element":0,"value":0.5})",
       "device: expected an integer from 1 to 4294967294"},
      {R"({"cmd":"set_volume","device":40,"value":0.5})", "element: expected an integer from 0 to 32"},
      {R"({"cmd":"set_volume","device":40,"element":0,"value":1.5})", "value: expected a number from 0 to 1"},
      {R"({"cmd":"set_volume","device":40,"element":0})", "value: expected a number from 0 to 1"},
      {R"({"cmd":"set_volume","device":99,"element":0,"value":0.5})", "device: no output device 99"},
      {R"({"cmd":"set_volume","device":41,"element":0,"value":0.5})", "element: device 41 has no volume element 0"},
      {R"({"cmd":"set_volume","device":40,"element":0,"value":0.5,"mute":true})", "mute: unknown field"},
      {R"({"cmd":"set_default_output"})", "device: expected an integer from 0 to 4294967294"},
      {R"({"cmd":"set_default_output","device":7})", "device: no output device 7 (0: none)"},
      {R"({"cmd":"set_now_playing"})", "state: required: the now-playing fields, or null when nothing plays"},
      {R"({"cmd":"set_now_playing","state":{"title":""}})", "state.title: expected a non-blank string"},
      {R"({"cmd":"set_now_playing","state":{"title":"a","playing":"yes"}})", "state.playing: expected true or false"},
      {R"({"cmd":"set_now_playing","state":{"title":"a"},"queue":[]})", "queue: unknown field"},
  };
  for (const auto& [line, error] : cases) {
    auto reply = c.ask(line);
    EXPECT_EQ(write(reply), write(json::Value(json::Object{{"ok", false}, {"error", error}}))) << line;
  }
  EXPECT_EQ(write(c.ask(R"({"cmd":"audio"})")), before);
  EXPECT_EQ(write(c.ask(R"({"cmd":"now_playing"})")), playingBefore);
}

TEST_F(MediaControlTest, NowPlayingIsSetClearedAndReportsTheCommandsReceived) {
  ControlClient c(control->path());
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(ask(c, R"({"cmd":"now_playing"})"),
            R"({"ok":true,"state":null,"playOrder":[],"position":0,"commands":[],"adapter":true})");
  EXPECT_EQ(ask(c, R"({"cmd":"set_now_playing","state":{"title":"Song","artist":"Band","playing":false,)"
                   R"("duration":200,"elapsedTime":12,"artworkData":"iVBORw==","artworkMimeType":"image/png",)"
                   R"("bundleIdentifier":"com.example.player"}})"),
            R"({"ok":true})");
  NowPlaying::shared().command(kMediaCommandNextTrack);
  auto reply = c.ask(R"({"cmd":"now_playing"})");
  const json::Value* state = reply.find("state");
  ASSERT_TRUE(state && state->is_object()) << write(reply);
  EXPECT_EQ(state->find("title")->as_string(), "Song");
  EXPECT_EQ(state->find("artist")->as_string(), "Band");
  EXPECT_DOUBLE_EQ(state->find("elapsedTime")->as_double(), 12);
  EXPECT_EQ(state->find("artworkData")->as_string(), "iVBORw==");
  EXPECT_EQ(state->find("bundleIdentifier")->as_string(), "com.example.player");
  EXPECT_EQ(write(*reply.find("commands")), "[4]");

  EXPECT_EQ(ask(c, R"({"cmd":"set_now_playing","state":null})"), R"({"ok":true})");
  EXPECT_TRUE(c.ask(R"({"cmd":"now_playing"})").find("state")->is_null());
}

TEST(MediaScenario, TheScenarioFileChecksAudioAndNowPlaying) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"audio": {"outputs": [{"id": 40, "volume": {"value": "loud"}}]}})",
       "audio.outputs[0].volume.value: expected a number from 0 to 1"},
      {R"({"audio": {"speakers": []}})", "audio.speakers: unknown field"},
      {R"({"nowPlaying": {"state": {"title": "a"}, "queue": [{"title": " "}]}})",
       "nowPlaying.queue[0].title: expected a non-blank string"},
      {R"({"nowPlaying": 3})", "nowPlaying: expected an object or null"},
  };
  for (const auto& [text, error] : cases) {
    auto sc = parseScenario(text);
    ASSERT_FALSE(sc) << text;
    EXPECT_EQ(sc.error(), error);
  }
  EXPECT_TRUE(parseScenario(R"({"audio": {"outputs": [], "defaultOutput": 0},
                                "nowPlaying": {"state": null, "queue": [{"title": "Next"}], "adapter": false}})"));
}

// Run in a child process of the test below, with the scenario file set.
TEST(MediaScenarioFile, ChildSeesTheFile) {
  if (!std::getenv("VELMORA_MEDIA_SCENARIO_CHILD")) GTEST_SKIP() << "run by TheProcessModelsLoadTheScenarioFile";
  auto audio = SimAudio::shared().state();
  EXPECT_EQ(audio.defaultOutput, 41u);
  ASSERT_EQ(audio.outputs.size(), 2u);
  EXPECT_FALSE(audio.outputs[1].name);
  auto playing = NowPlaying::shared().snapshot();
  ASSERT_TRUE(playing);
  EXPECT_EQ(playing->title, "From the file");
  EXPECT_EQ(NowPlaying::shared().playOrder().size(), 2u);
  EXPECT_FALSE(NowPlaying::shared().adapterPresent());
}

TEST(MediaScenarioFile, TheProcessModelsLoadTheScenarioFile) {
  velmora::testing::TempDir dir;
  auto file = dir.path() / "desk.json";
  std::ofstream(file) << R"({"audio": {"outputs": [{"id": 40}, {"id": 41, "name": null}], "defaultOutput": 41},
    "nowPlaying": {"state": {"title": "From the file"}, "queue": [{"title": "Next"}], "adapter": false}})";
  SpawnOptions o;
  o.program = "/proc/self/exe";
  o.args = {"--gtest_filter=MediaScenarioFile.ChildSeesTheFile"};
  o.env_set = {{"VELMORA_SIM_DESKTOP", file.string()}, {"VELMORA_MEDIA_SCENARIO_CHILD", "1"}};
  auto ran = run_and_capture(o);
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_TRUE(ran->status.success()) << ran->stdout_text;
  EXPECT_NE(ran->stdout_text.find("[  PASSED  ] 1 test"), std::string::npos) << ran->stdout_text;
}

}  // namespace
}  // namespace velmora::platform
