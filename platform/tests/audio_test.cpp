// The simulated audio output devices through their property calls.
#include "platform/audio.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "velmora/json.hpp"

namespace velmora::platform {
namespace {

constexpr AudioObjectPropertyAddress kDefaultDevice{kAudioHardwarePropertyDefaultOutputDevice,
                                                    kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain};
constexpr AudioObjectPropertyAddress volumeOf(uint32_t element) {
  return {kAudioDevicePropertyVolumeScalar, kAudioDevicePropertyScopeOutput, element};
}
constexpr AudioObjectPropertyAddress kName{kAudioObjectPropertyName, kAudioObjectPropertyScopeGlobal,
                                           kAudioObjectPropertyElementMain};
constexpr AudioObjectPropertyAddress kVolumeChanges = volumeOf(kAudioObjectPropertyElementWildcard);

AudioSpec spec(const char* text) {
  auto doc = json::parse(text);
  EXPECT_TRUE(doc) << text;
  auto read = readAudioSpec(*doc, "audio");
  EXPECT_TRUE(read) << read.error();
  return read ? *read : AudioSpec{};
}

// A whole-device speaker (settable 0.3), a headset with only two channels
// (1 settable, 2 fixed), and a device whose name cannot be read.
constexpr const char* kDevices = R"({
  "outputs": [
    {"id": 40, "name": "Speakers", "volume": {"value": 0.3}},
    {"id": 41, "name": "Headset", "channels": [{"channel": 1, "value": 0.2},
                                               {"channel": 2, "value": 0.4, "settable": false}]},
    {"id": 42, "name": null, "volume": {"value": 0.9, "readable": false, "settable": false}}
  ],
  "defaultOutput": 40})";

class AudioTest : public ::testing::Test {
 protected:
  AudioTest() : audio(desktop, spec(kDevices)) {}

  AudioObjectID defaultDevice() {
    AudioObjectID id = 99;
    uint32_t size = sizeof id;
    EXPECT_EQ(audio.getPropertyData(kAudioObjectSystemObject, kDefaultDevice, &size, &id), 0);
    EXPECT_EQ(size, 4u);
    return id;
  }
  // The status and, on success, the value.
  std::pair<OSStatus, float> volume(AudioObjectID device, uint32_t element) {
    float v = -1;
    uint32_t size = sizeof v;
    OSStatus s = audio.getPropertyData(device, volumeOf(element), &size, &v);
    return {s, v};
  }
  OSStatus write(AudioObjectID device, uint32_t element, float v) {
    return audio.setPropertyData(device, volumeOf(element), sizeof v, &v);
  }
  std::pair<OSStatus, bool> settable(AudioObjectID device, uint32_t element) {
    bool yes = false;
    OSStatus s = audio.isPropertySettable(device, volumeOf(element), &yes);
    return {s, yes};
  }

  SimDesktop desktop;
  SimAudio audio;
};

TEST_F(AudioTest, VolumesReadAndSettablePerElement) {
  EXPECT_EQ(defaultDevice(), 40u);
  struct Case {
    AudioObjectID device;
    uint32_t element;
    OSStatus readStatus;
    float value;
    OSStatus settableStatus;
    bool settable;
  };
  const Case cases[] = {
      {40, 0, 0, 0.3f, 0, true},
      {40, 1, kAudioHardwareUnknownPropertyError, 0, kAudioHardwareUnknownPropertyError, false},
      {41, 0, kAudioHardwareUnknownPropertyError, 0, kAudioHardwareUnknownPropertyError, false},
      {41, 1, 0, 0.2f, 0, true},
      {41, 2, 0, 0.4f, 0, false},
      {41, 3, kAudioHardwareUnknownPropertyError, 0, kAudioHardwareUnknownPropertyError, false},
      {42, 0, kAudioHardwareUnknownPropertyError, 0, 0, false},
      {77, 0, kAudioHardwareBadObjectError, 0, kAudioHardwareBadObjectError, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "device " << c.device << " element " << c.element);
    auto [status, value] = volume(c.device, c.element);
    EXPECT_EQ(status, c.readStatus);
    if (status == 0) {
      EXPECT_EQ(value, c.value);  // exactly the stored 32-bit float
    }
    auto [sstatus, yes] = settable(c.device, c.element);
    EXPECT_EQ(sstatus, c.settableStatus);
    if (sstatus == 0) {
      EXPECT_EQ(yes, c.settable);
    }
  }
}

TEST_F(AudioTest, NamesAreHandedOutOrCannotBeRead) {
  AudioStringRef name = nullptr;
  uint32_t size = sizeof name;
  ASSERT_EQ(audio.getPropertyData(40, kName, &size, &name), 0);
  EXPECT_EQ(size, 8u);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(*name, "Speakers");
  releaseAudioString(name);

  name = nullptr;
  size = sizeof name;
  EXPECT_NE(audio.getPropertyData(42, kName, &size, &name), 0);
  EXPECT_EQ(name, nullptr);

  // A buffer too small for the value is refused, whatever the property.
  float small = 0;
  size = 2;
  EXPECT_EQ(audio.getPropertyData(40, volumeOf(0), &size, &small), kAudioHardwareBadPropertySizeError);
  size = 4;
  EXPECT_EQ(audio.getPropertyData(40, kName, &size, &name), kAudioHardwareBadPropertySizeError);
}

TEST_F(AudioTest, WithoutADefaultDeviceTheSystemAnswersZero) {
  audio.load(spec(R"({"outputs": []})"));
  EXPECT_EQ(defaultDevice(), 0u);
  EXPECT_EQ(volume(40, 0).first, kAudioHardwareBadObjectError);
  EXPECT_FALSE(audio.setDefaultOutput(40));
  EXPECT_TRUE(audio.setDefaultOutput(0));
}

TEST_F(AudioTest, WritesChangeSettableElementsOnlyAndAreRecorded) {
  EXPECT_EQ(write(41, 1, 0.75f), 0);
  EXPECT_EQ(write(41, 2, 0.75f), kAudioHardwareIllegalOperationError);
  EXPECT_EQ(write(41, 5, 0.75f), kAudioHardwareUnknownPropertyError);
  EXPECT_EQ(write(40, 0, 1.4f), 0);  // the scalar is kept within 0…1
  double wrong = 0.5;
  EXPECT_EQ(audio.setPropertyData(40, volumeOf(0), sizeof wrong, &wrong), kAudioHardwareBadPropertySizeError);
  EXPECT_EQ(volume(41, 1).second, 0.75f);
  EXPECT_EQ(volume(41, 2).second, 0.4f);
  EXPECT_EQ(volume(40, 0).second, 1.0f);
  auto writes = audio.writes();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].device, 41u);
  EXPECT_EQ(writes[0].element, 1u);
  EXPECT_FLOAT_EQ(writes[0].value, 0.75);
  EXPECT_FLOAT_EQ(writes[1].value, 1.0);
}

TEST_F(AudioTest, ListenersFireThroughTheirQueueForEveryKindOfChange) {
  std::vector<std::function<void()>> queued;
  AudioQueue queue = std::make_shared<const Executor>([&](std::function<void()> job) { queued.push_back(job); });
  std::vector<std::string> heard;
  auto onSystem = makeAudioListener([&](uint32_t n, const AudioObjectPropertyAddress* a) {
    ASSERT_EQ(n, 1u);
    heard.push_back("system " + fourCharText(a->mSelector));
  });
  auto onDevice = makeAudioListener([&](uint32_t n, const AudioObjectPropertyAddress* a) {
    ASSERT_EQ(n, 1u);
    heard.push_back("device " + fourCharText(a->mSelector) + " " + std::to_string(a->mElement));
  });
  ASSERT_EQ(audio.addPropertyListenerBlock(kAudioObjectSystemObject, kDefaultDevice, queue, onSystem), 0);
  ASSERT_EQ(audio.addPropertyListenerBlock(41, kVolumeChanges, queue, onDevice), 0);

  EXPECT_TRUE(audio.setDefaultOutput(41));   // outside: the user picks another device
  EXPECT_TRUE(audio.setVolume(41, 2, 0.1));  // outside: a change made elsewhere
  EXPECT_EQ(write(41, 1, 0.6f), 0);          // the program's own write
  EXPECT_TRUE(audio.setVolume(40, 0, 0.1));  // another device: not listened to
  EXPECT_TRUE(heard.empty()) << "listeners run on their queue, not in the caller";
  for (auto& job : queued) job();
  EXPECT_EQ(heard, (std::vector<std::string>{"system dOut", "device volm 2", "device volm 1"}));
}

TEST_F(AudioTest, RemovalNamesTheVeryListenerAndQueue) {
  int calls = 0;
  AudioQueue queue = std::make_shared<const Executor>([](std::function<void()> job) { job(); });
  AudioListenerBlock block = [&](uint32_t, const AudioObjectPropertyAddress*) { ++calls; };
  auto installed = makeAudioListener(block);
  auto lookalike = makeAudioListener(block);
  AudioQueue otherQueue = std::make_shared<const Executor>(*queue);
  ASSERT_EQ(audio.addPropertyListenerBlock(40, kVolumeChanges, queue, installed), 0);

  EXPECT_NE(audio.removePropertyListenerBlock(40, kVolumeChanges, queue, lookalike), 0);
  EXPECT_NE(audio.removePropertyListenerBlock(40, kVolumeChanges, otherQueue, installed), 0);
  EXPECT_NE(audio.removePropertyListenerBlock(40, volumeOf(0), queue, installed), 0);
  EXPECT_NE(audio.removePropertyListenerBlock(41, kVolumeChanges, queue, installed), 0);
  audio.setVolume(40, 0, 0.2);
  EXPECT_EQ(calls, 1) << "a failed removal leaves the listener in place";

  EXPECT_EQ(audio.removePropertyListenerBlock(40, kVolumeChanges, queue, installed), 0);
  audio.setVolume(40, 0, 0.25);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(audio.listenerCount(), 0u);
}

TEST_F(AudioTest, FailNextTakesTheCallsByTheirPlatformNames) {
  auto listener = makeAudioListener([](uint32_t, const AudioObjectPropertyAddress*) {});
  const OSStatus code = 560947818;
  desktop.failNext("AudioObjectGetPropertyData", code, 1, "volm");
  EXPECT_EQ(defaultDevice(), 40u) << "a failure for the volume leaves the default device alone";
  EXPECT_EQ(volume(40, 0).first, code);
  EXPECT_EQ(volume(40, 0).first, 0);

  desktop.failNext("AudioObjectSetPropertyData", code);
  EXPECT_EQ(write(40, 0, 0.8f), code);
  EXPECT_EQ(volume(40, 0).second, 0.3f) << "a failed write changes nothing";
  EXPECT_TRUE(audio.writes().empty());

  desktop.failNext("AudioObjectIsPropertySettable", code);
  EXPECT_EQ(settable(40, 0).first, code);

  desktop.failNext("AudioObjectAddPropertyListenerBlock", code);
  EXPECT_EQ(audio.addPropertyListenerBlock(40, kVolumeChanges, nullptr, listener), code);
  EXPECT_EQ(audio.listenerCount(), 0u);
  ASSERT_EQ(audio.addPropertyListenerBlock(40, kVolumeChanges, nullptr, listener), 0);
  desktop.failNext("AudioObjectRemovePropertyListenerBlock", code);
  EXPECT_EQ(audio.removePropertyListenerBlock(40, kVolumeChanges, nullptr, listener), code);
  EXPECT_EQ(audio.listenerCount(), 1u);
}

TEST(AudioScenario, BadRecordsNameTheirField) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"outputs": [{"id": 40, "volume": {"value": 1.5}}]})",
       "audio.outputs[0].volume.value: expected a number from 0 to 1"},
      {R"({"outputs": [{"id": 40, "channels": [{"channel": 33}]}]})",
       "audio.outputs[0].channels[0].channel: expected an integer from 1 to 32"},
      {R"({"outputs": [{"id": 40, "channels": [{"channel": 1}, {"channel": 1}]}]})",
       "audio.outputs[0].channels[1].channel: listed twice"},
      {R"({"outputs": [{"id": 40}, {"id": 40}]})", "audio.outputs[1].id: device 40 is listed twice"},
      {R"({"outputs": [{"name": "x"}]})", "audio.outputs[0].id: required"},
      {R"({"outputs": [{"id": 1}]})", "audio.outputs[0].id: expected an integer from 2 to 4294967294"},
      {R"({"outputs": [{"id": 40, "name": 3}]})",
       "audio.outputs[0].name: expected a string, or null for a name that cannot be read"},
      {R"({"outputs": [{"id": 40, "volume": {"value": 0.5, "loud": true}}]})",
       "audio.outputs[0].volume.loud: unknown field"},
      {R"({"outputs": [{"id": 40}], "defaultOutput": 41})", "audio.defaultOutput: no output has id 41 (0: none)"},
      {R"({"outputs": {}})", "audio.outputs: expected an array"},
  };
  for (const auto& [text, error] : cases) {
    auto read = readAudioSpec(*json::parse(text), "audio");
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error(), error);
  }
  auto none = readAudioSpec(*json::parse(R"({"outputs": [{"id": 40}, {"id": 41}], "defaultOutput": 0})"), "audio");
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(none->defaultOutput, 0u);
  auto first = readAudioSpec(*json::parse(R"({"outputs": [{"id": 40}, {"id": 41}]})"), "audio");
  EXPECT_EQ(first->defaultOutput, 40u);
}

}  // namespace
}  // namespace velmora::platform
