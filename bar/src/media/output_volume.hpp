#pragma once
// The default output device's volume through the hardware-object calls:
// reading it as a fraction (the whole device, else the mean of its
// readable channels), naming the device, finding the writable controls,
// writing, and listening for a new default device or a volume change. A
// listener only posts a check to the main loop, which drops it when the
// arming it belongs to has been replaced (by generation). Main loop only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio.hpp"
#include "velmora/run_loop.hpp"

namespace velmora::bar {

inline constexpr const char* kNoOutputDeviceName = "출력 장치 없음";
inline constexpr const char* kUnnamedOutputDeviceName = "시스템 출력";

class OutputVolume : public std::enable_shared_from_this<OutputVolume> {
 public:
  struct Listeners {
    std::function<void()> defaultDeviceChanged;  // after the check, on the main loop
    std::function<void()> volumeChanged;
  };

  static std::shared_ptr<OutputVolume> make(platform::SimAudio& audio, RunLoop& loop);

  std::optional<platform::AudioObjectID> defaultDevice() const;
  std::optional<double> readVolume() const;
  std::string outputDeviceName() const;
  std::vector<uint32_t> writeElements(platform::AudioObjectID device) const;
  bool canSetVolume() const;
  // Clamped to 0…1 and written to every writable control in order; false at
  // the first refused write (the rest are not written).
  bool writeVolumeRaw(double fraction);

  // Disarms, then listens for the default device and, when there is one, its
  // volume. Answers whether a device was found.
  bool arm(Listeners listeners);
  void disarm();

  uint64_t generation() const { return generation_; }
  std::optional<platform::AudioObjectID> deviceListenerInstalled() const { return deviceListenerInstalled_; }

 private:
  OutputVolume(platform::SimAudio& audio, RunLoop& loop);
  platform::AudioListener checked(uint64_t g, std::function<void()> then);

  platform::SimAudio& audio_;
  RunLoop& loop_;
  platform::AudioQueue queue_;
  uint64_t generation_ = 0;
  std::optional<platform::AudioObjectID> deviceListenerInstalled_;
  platform::AudioListener systemListenerBlock_;
  platform::AudioListener deviceListenerBlock_;
};

}  // namespace velmora::bar
