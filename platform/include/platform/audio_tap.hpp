#pragma once
// The system output as a signal source: process taps over the mix of every
// process's output, private aggregate devices built on a tap, and the input
// callbacks that receive the tap's buffers, shaped like the audio hardware
// calls of the system. Each call answers a status (0 for success) and fails on
// request with the desktop's failNext by its platform name:
// "AudioHardwareCreateProcessTap", "AudioHardwareDestroyProcessTap",
// "AudioObjectGetPropertyData" (detail "tuid" for the tap's UID, "tfmt" for
// its format), "AudioHardwareCreateAggregateDevice",
// "AudioHardwareDestroyAggregateDevice", "AudioDeviceCreateIOProcIDWithBlock",
// "AudioDeviceStart", "AudioDeviceStop", "AudioDeviceDestroyIOProcID".
//
//   auto& taps = velmora::platform::SimAudioTaps::shared();
//   AudioObjectID tap = 0;
//   taps.createProcessTap({.name = "…", .isPrivate = true}, &tap);
//   …createAggregateDevice, createIOProcIDWithBlock(device, queue, block, &proc), deviceStart…
//
// While a device runs, buffers of 32-bit floats in the format in force (the
// signal's sample rate, channel count and layout) come every 1024 frames on
// the source's worker thread, which hands each one to the callback's queue:
// the signal's tones (one sine per channel, or silence) and whatever tests
// push. After deviceStop or destroyIOProcID returns, no new buffer is handed
// to that callback. Thread-safe.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio.hpp"
#include "platform/desktop_control.hpp"
#include "velmora/result.hpp"

namespace velmora::json {
class Value;
class Object;
}  // namespace velmora::json

namespace velmora::platform {

class SimDesktop;

inline constexpr uint32_t kAudioTapPropertyUID = fourCharCode("tuid");
inline constexpr uint32_t kAudioTapPropertyFormat = fourCharCode("tfmt");
inline constexpr uint32_t kAudioFormatLinearPCM = fourCharCode("lpcm");
inline constexpr uint32_t kAudioFormatFlagIsFloat = 1u << 0;
inline constexpr uint32_t kAudioFormatFlagIsPacked = 1u << 3;
inline constexpr uint32_t kAudioFormatFlagIsNonInterleaved = 1u << 5;
// A device status the calls answer for an unknown tap, device or callback.
inline constexpr OSStatus kAudioHardwareBadDeviceError = static_cast<OSStatus>(fourCharCode("!dev"));

// Process taps exist on every system this runs on.
inline constexpr bool kProcessTapsAvailable = true;

struct AudioStreamBasicDescription {
  double mSampleRate = 0;
  uint32_t mFormatID = 0;
  uint32_t mFormatFlags = 0;
  uint32_t mBytesPerPacket = 0;
  uint32_t mFramesPerPacket = 0;
  uint32_t mBytesPerFrame = 0;
  uint32_t mChannelsPerFrame = 0;
  uint32_t mBitsPerChannel = 0;
  uint32_t mReserved = 0;
};

enum class TapMuteBehavior { unmuted, muted, mutedWhenTapped };

// A stereo tap of every process's output except the excluded ones.
struct TapDescription {
  std::string name;
  std::vector<int> excludedProcesses;
  TapMuteBehavior muteBehavior = TapMuteBehavior::unmuted;
  bool isPrivate = false;
};

struct SubTapDescription {
  std::string uid;
  bool driftCompensation = false;
};

struct AggregateDeviceDescription {
  std::string name;
  std::string uid;
  bool isPrivate = false;
  bool isStacked = false;
  bool tapAutoStart = false;
  std::vector<SubTapDescription> taps;
};

struct AudioBuffer {
  uint32_t mNumberChannels = 0;
  uint32_t mDataByteSize = 0;
  const void* mData = nullptr;
};
struct AudioBufferList {
  std::vector<AudioBuffer> buffers;
};

using AudioDeviceIOProcID = uint64_t;
using AudioDeviceIOBlock = std::function<void(const AudioBufferList& input)>;
// Where a callback's buffers run: a job for the callback's serial queue.
using AudioIOQueue = std::function<void(std::function<void()> job)>;

// One channel's sine; amplitude 0 is silence.
struct AudioTone {
  double frequency = 0;
  double amplitude = 0;
  bool operator==(const AudioTone&) const = default;
};

// The signal the tap carries, and its format.
struct AudioSignalSpec {
  double sampleRate = 48000;     // what the tap's format reports (0 is allowed)
  uint32_t channels = 2;         // 1 to 8
  bool nonInterleaved = false;   // one buffer per channel
  std::vector<AudioTone> tones;  // per channel; missing channels and an empty list are silent
  bool operator==(const AudioSignalSpec&) const = default;
};

// The scenario's `audioSignal` member and the audio_signal command's fields;
// errors name the field.
// Members that are absent keep `base`'s values; `tones` replaces the list.
Result<AudioSignalSpec> readAudioSignalSpec(const json::Value& v, const std::string& where, AudioSignalSpec base = {});
json::Object audioSignalJson(const AudioSignalSpec& spec);

class SimAudioTaps {
 public:
  explicit SimAudioTaps(SimDesktop& desktop, AudioSignalSpec signal = {});
  ~SimAudioTaps();
  SimAudioTaps(const SimAudioTaps&) = delete;
  SimAudioTaps& operator=(const SimAudioTaps&) = delete;
  // The process's source: the scenario file's `audioSignal` member, else silence at 48 kHz stereo.
  static SimAudioTaps& shared();

  // ---- the hardware calls ----
  OSStatus createProcessTap(const TapDescription& description, AudioObjectID* outTap);
  OSStatus destroyProcessTap(AudioObjectID tap);
  OSStatus getTapUID(AudioObjectID tap, std::string* outUID);
  OSStatus getTapFormat(AudioObjectID tap, AudioStreamBasicDescription* outFormat);
  OSStatus createAggregateDevice(const AggregateDeviceDescription& description, AudioObjectID* outDevice);
  OSStatus destroyAggregateDevice(AudioObjectID device);
  OSStatus createIOProcIDWithBlock(AudioObjectID device, AudioIOQueue queue, AudioDeviceIOBlock block,
                                   AudioDeviceIOProcID* outID);
  OSStatus deviceStart(AudioObjectID device, AudioDeviceIOProcID proc);
  OSStatus deviceStop(AudioObjectID device, AudioDeviceIOProcID proc);
  OSStatus destroyIOProcID(AudioObjectID device, AudioDeviceIOProcID proc);

  // ---- the signal ----
  void setSignal(AudioSignalSpec signal);
  AudioSignalSpec signal() const;
  // Whether the signal's buffers are made (on by default); off, only pushed
  // buffers come.
  void setGenerating(bool generating);
  // Hands one buffer list (each buffer's interleaved samples and channel
  // count) to every started callback, in order with the generated ones.
  void push(std::vector<std::vector<float>> buffers, uint32_t channelsPerBuffer);

  // ---- snapshots ----
  struct TapRecord {
    AudioObjectID id;
    TapDescription description;
    std::string uid;
  };
  struct DeviceRecord {
    AudioObjectID id;
    AggregateDeviceDescription description;
    size_t callbacks;
    bool running;
  };
  std::vector<TapRecord> taps() const;
  std::vector<DeviceRecord> devices() const;
  uint64_t buffersHandedOut() const;

 private:
  struct Proc {
    AudioIOQueue queue;
    AudioDeviceIOBlock block;
    bool started = false;
  };
  struct Device {
    AggregateDeviceDescription description;
    std::map<AudioDeviceIOProcID, Proc> procs;
  };
  using Samples = std::vector<std::vector<float>>;
  void run();
  void deliver(const std::shared_ptr<const Samples>& samples, uint32_t channelsPerBuffer);
  bool anyStarted() const;  // with m_ held
  void ensureWorker();      // with m_ held

  SimDesktop& desktop_;
  mutable std::mutex m_;
  std::mutex deliver_;  // held while buffers are handed out
  std::condition_variable cv_;
  AudioSignalSpec signal_;
  std::map<AudioObjectID, TapRecord> taps_;
  std::map<AudioObjectID, Device> devices_;
  std::vector<std::pair<Samples, uint32_t>> pushed_;
  AudioObjectID nextObject_ = 1000;
  AudioDeviceIOProcID nextProc_ = 1;
  uint64_t handedOut_ = 0;
  uint64_t phaseFrames_ = 0;
  bool generating_ = true;
  bool quit_ = false;
  std::thread worker_;
};

// The control socket's audio_signal command: `tones` (required: an array of
// {frequency, amplitude} per channel, or null for silence) and optionally
// `sampleRate`, `channels`, `nonInterleaved`; it answers the signal in force
// and the aggregate devices.
std::vector<std::pair<std::string, DesktopControl::Command>> audioSignalCommands(
    SimAudioTaps& taps = SimAudioTaps::shared());
void addAudioSignalCommands(DesktopControl& control);

}  // namespace velmora::platform
