#pragma once
// The simulated desktop's audio output devices, reached through calls shaped
// like the hardware-object property calls of the system's audio layer.
//
// Devices have an id, a name (or one that cannot be read), a whole-device
// volume (element 0) and/or channel volumes (elements 1 to 32), each readable
// and settable or not, and a mute switch. The system object (id 1) holds the
// default output device (0 for none).
//
//   auto& audio = velmora::platform::SimAudio::shared();
//   AudioObjectPropertyAddress dOut{kAudioHardwarePropertyDefaultOutputDevice,
//                                   kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain};
//   AudioObjectID device = 0;
//   uint32_t size = sizeof device;
//   if (audio.getPropertyData(kAudioObjectSystemObject, dOut, &size, &device) == 0 && device != 0) …
//
// Listeners are objects (`AudioListener`) removed by identity, delivered
// through the queue they were added with (`AudioQueue`, also compared by
// identity). Every change fires them, the program's own writes as well as
// outside changes (the control socket's `set_volume`, `set_default_output`).
// Each call fails on request with the desktop's failNext, by its platform name
// ("AudioObjectGetPropertyData", "AudioObjectSetPropertyData",
// "AudioObjectIsPropertySettable", "AudioObjectAddPropertyListenerBlock",
// "AudioObjectRemovePropertyListenerBlock"); a detail names the selector as its
// four characters ("volm"). Thread-safe; listeners run outside the lock.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop.hpp"
#include "velmora/result.hpp"
#include "velmora/run_loop.hpp"

namespace velmora::json {
class Value;
}

namespace velmora::platform {

using AudioObjectID = uint32_t;
using OSStatus = int32_t;

constexpr uint32_t fourCharCode(const char (&c)[5]) {
  return (uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) | (uint32_t(uint8_t(c[2])) << 8) |
         uint32_t(uint8_t(c[3]));
}
std::string fourCharText(uint32_t code);

inline constexpr AudioObjectID kAudioObjectSystemObject = 1;
inline constexpr AudioObjectID kAudioObjectUnknown = 0;

inline constexpr uint32_t kAudioHardwarePropertyDefaultOutputDevice = fourCharCode("dOut");
inline constexpr uint32_t kAudioDevicePropertyVolumeScalar = fourCharCode("volm");
inline constexpr uint32_t kAudioDevicePropertyMute = fourCharCode("mute");
inline constexpr uint32_t kAudioObjectPropertyName = fourCharCode("lnam");
inline constexpr uint32_t kAudioObjectPropertySelectorWildcard = fourCharCode("****");

inline constexpr uint32_t kAudioObjectPropertyScopeGlobal = fourCharCode("glob");
inline constexpr uint32_t kAudioDevicePropertyScopeOutput = fourCharCode("outp");
inline constexpr uint32_t kAudioObjectPropertyScopeWildcard = fourCharCode("****");

inline constexpr uint32_t kAudioObjectPropertyElementMain = 0;
inline constexpr uint32_t kAudioObjectPropertyElementWildcard = 0xFFFFFFFFu;

// Non-zero statuses the calls answer.
inline constexpr OSStatus kAudioHardwareNoError = 0;
inline constexpr OSStatus kAudioHardwareUnknownPropertyError = static_cast<OSStatus>(fourCharCode("who?"));
inline constexpr OSStatus kAudioHardwareBadPropertySizeError = static_cast<OSStatus>(fourCharCode("!siz"));
inline constexpr OSStatus kAudioHardwareIllegalOperationError = static_cast<OSStatus>(fourCharCode("nope"));
inline constexpr OSStatus kAudioHardwareBadObjectError = static_cast<OSStatus>(fourCharCode("!obj"));

inline constexpr uint32_t kMaxAudioChannel = 32;

struct AudioObjectPropertyAddress {
  uint32_t mSelector = 0;
  uint32_t mScope = 0;
  uint32_t mElement = 0;
  bool operator==(const AudioObjectPropertyAddress&) const = default;
};

// The name property hands out a string the caller owns: release it with
// releaseAudioString. It is pointer-sized, as the name's data size says.
using AudioStringRef = const std::string*;
void releaseAudioString(AudioStringRef ref);

// A listener: called with the changed addresses. Identity is the object.
using AudioListenerBlock = std::function<void(uint32_t count, const AudioObjectPropertyAddress* addresses)>;
using AudioListener = std::shared_ptr<const AudioListenerBlock>;
AudioListener makeAudioListener(AudioListenerBlock block);
// A delivery queue, compared by identity; null delivers on the thread that
// made the change.
using AudioQueue = std::shared_ptr<const Executor>;
// A queue that posts to `loop` (the program's main queue).
AudioQueue loopQueue(RunLoop& loop);

// One volume control of a device: element 0 (the whole device) or a channel.
struct VolumeElementSpec {
  uint32_t element = 0;
  float value = 0.5f;
  bool readable = true;
  bool settable = true;
};

struct OutputDeviceSpec {
  AudioObjectID id = 0;
  std::optional<std::string> name{};        // none: the name cannot be read
  std::vector<VolumeElementSpec> volumes{};  // element 0 and/or channels 1…32
  bool muted = false;
  bool muteSettable = true;
};

struct AudioSpec {
  std::vector<OutputDeviceSpec> outputs{};
  AudioObjectID defaultOutput = 0;  // 0: none
  // The built-in desktop: one device, "Built-in Output", whole-device volume 0.5.
  static AudioSpec builtIn();
};

// The scenario's `audio` member (format in platform/SIMULATED_DESKTOP.md);
// `where` prefixes errors, e.g. "audio.outputs[0].volume.value: expected a number from 0 to 1".
Result<AudioSpec> readAudioSpec(const json::Value& v, const std::string& where);

// A write the program made through setPropertyData (outside changes are not
// writes of the program).
struct AudioWrite {
  AudioObjectID device = 0;
  uint32_t selector = 0;
  uint32_t element = 0;
  double value = 0;  // the volume, or the mute switch as 0/1
};

class SimAudio {
 public:
  explicit SimAudio(SimDesktop& desktop, AudioSpec spec = AudioSpec::builtIn());
  // The process's devices: the scenario file's `audio` member, else built-in.
  static SimAudio& shared();

  // Replaces every device and the default output; listeners stay.
  void load(AudioSpec spec);

  // ---- the hardware-object calls ----
  // The default device (4 bytes, AudioObjectID) on the system object; a
  // volume (4 bytes, float) or the mute switch (4 bytes, uint32_t) in the
  // output scope; the name (pointer-sized, AudioStringRef) in the global
  // scope. *ioDataSize must be at least the value's size and is set to it.
  OSStatus getPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address, uint32_t* ioDataSize,
                           void* outData);
  OSStatus setPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address, uint32_t dataSize,
                           const void* data);
  OSStatus isPropertySettable(AudioObjectID object, const AudioObjectPropertyAddress& address, bool* outIsSettable);
  OSStatus addPropertyListenerBlock(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                    AudioQueue queue, AudioListener listener);
  // Removes exactly that listener with that address and queue; the unknown
  // property status when none matches.
  OSStatus removePropertyListenerBlock(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                       AudioQueue queue, AudioListener listener);

  // ---- outside changes (the desktop's own; they fire the listeners) ----
  // False when the device or the element does not exist (value clamped to 0…1).
  bool setVolume(AudioObjectID device, uint32_t element, double value);
  bool setMuted(AudioObjectID device, bool muted);
  // False when `device` is neither 0 nor an output.
  bool setDefaultOutput(AudioObjectID device);

  // ---- snapshots ----
  AudioSpec state() const;
  std::vector<AudioWrite> writes() const;  // oldest first, the latest 1000
  void clearWrites();
  size_t listenerCount() const;

 private:
  struct Listener {
    AudioObjectID object;
    AudioObjectPropertyAddress address;
    AudioQueue queue;
    AudioListener block;
  };
  using Pending = std::vector<std::function<void()>>;
  OutputDeviceSpec* device(AudioObjectID id);
  void fire(Pending& out, AudioObjectID object, AudioObjectPropertyAddress changed);
  void finishFire(Pending& pending);

  SimDesktop& desktop_;
  mutable std::mutex m_;
  AudioSpec spec_;
  std::vector<Listener> listeners_;
  std::vector<AudioWrite> writes_;
};

}  // namespace velmora::platform
