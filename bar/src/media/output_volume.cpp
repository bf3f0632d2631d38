#include "media/output_volume.hpp"

namespace velmora::bar {
namespace {

using platform::AudioObjectID;
using platform::AudioObjectPropertyAddress;

constexpr AudioObjectPropertyAddress kDefaultOutputAddress{platform::kAudioHardwarePropertyDefaultOutputDevice,
                                                           platform::kAudioObjectPropertyScopeGlobal,
                                                           platform::kAudioObjectPropertyElementMain};
constexpr AudioObjectPropertyAddress volumeAddress(uint32_t element) {
  return {platform::kAudioDevicePropertyVolumeScalar, platform::kAudioDevicePropertyScopeOutput, element};
}
constexpr AudioObjectPropertyAddress kNameAddress{platform::kAudioObjectPropertyName,
                                                  platform::kAudioObjectPropertyScopeGlobal,
                                                  platform::kAudioObjectPropertyElementMain};

}  // namespace

std::shared_ptr<OutputVolume> OutputVolume::make(platform::SimAudio& audio, RunLoop& loop) {
  return std::shared_ptr<OutputVolume>(new OutputVolume(audio, loop));
}

OutputVolume::OutputVolume(platform::SimAudio& audio, RunLoop& loop)
    : audio_(audio), loop_(loop), queue_(platform::loopQueue(loop)) {}

std::optional<AudioObjectID> OutputVolume::defaultDevice() const {
  AudioObjectID device = 0;
  uint32_t size = sizeof device;
  if (audio_.getPropertyData(platform::kAudioObjectSystemObject, kDefaultOutputAddress, &size, &device) != 0 ||
      device == 0)
    return std::nullopt;
  return device;
}

std::optional<double> OutputVolume::readVolume() const {
  auto device = defaultDevice();
  if (!device) return std::nullopt;
  auto read = [&](uint32_t element) -> std::optional<double> {
    float v = 0;
    uint32_t size = sizeof v;
    if (audio_.getPropertyData(*device, volumeAddress(element), &size, &v) != 0) return std::nullopt;
    return double(v);
  };
  if (auto whole = read(0)) return whole;
  double sum = 0;
  int count = 0;
  for (uint32_t ch = 1; ch <= platform::kMaxAudioChannel; ++ch)
    if (auto v = read(ch)) sum += *v, ++count;
  if (count == 0) return std::nullopt;
  return sum / count;
}

std::string OutputVolume::outputDeviceName() const {
  auto device = defaultDevice();
  if (!device) return kNoOutputDeviceName;
  platform::AudioStringRef name = nullptr;
  uint32_t size = sizeof name;
  if (audio_.getPropertyData(*device, kNameAddress, &size, &name) != 0 || !name) return kUnnamedOutputDeviceName;
  std::string out = *name;
  platform::releaseAudioString(name);
  return out;
}

std::vector<uint32_t> OutputVolume::writeElements(AudioObjectID device) const {
  auto settable = [&](uint32_t element) {
    bool yes = false;
    return audio_.isPropertySettable(device, volumeAddress(element), &yes) == 0 && yes;
  };
  if (settable(0)) return {0};
  std::vector<uint32_t> out;
  for (uint32_t ch = 1; ch <= platform::kMaxAudioChannel; ++ch)
    if (settable(ch)) out.push_back(ch);
  return out;
}

bool OutputVolume::canSetVolume() const {
  auto device = defaultDevice();
  return device && !writeElements(*device).empty();
}

bool OutputVolume::writeVolumeRaw(double fraction) {
  auto device = defaultDevice();
  if (!device) return true;
  const float value = fraction <= 0 ? 0.0f : fraction > 1 ? 1.0f : static_cast<float>(fraction);
  for (uint32_t element : writeElements(*device))
    if (audio_.setPropertyData(*device, volumeAddress(element), sizeof value, &value) != 0) return false;
  return true;
}

platform::AudioListener OutputVolume::checked(uint64_t g, std::function<void()> then) {
  std::weak_ptr<OutputVolume> weak = weak_from_this();
  RunLoop* loop = &loop_;
  return platform::makeAudioListener([weak, g, then, loop](uint32_t, const AudioObjectPropertyAddress*) {
    loop->post([weak, g, then] {
      auto self = weak.lock();
      if (self && self->generation_ == g && then) then();
    });
  });
}

bool OutputVolume::arm(Listeners listeners) {
  disarm();
  const uint64_t g = ++generation_;
  systemListenerBlock_ = checked(g, listeners.defaultDeviceChanged);
  audio_.addPropertyListenerBlock(platform::kAudioObjectSystemObject, kDefaultOutputAddress, queue_,
                                  systemListenerBlock_);
  auto device = defaultDevice();
  if (!device) return false;
  auto block = checked(g, listeners.volumeChanged);
  if (audio_.addPropertyListenerBlock(*device, volumeAddress(platform::kAudioObjectPropertyElementWildcard), queue_,
                                      block) == 0) {
    deviceListenerBlock_ = block;
    deviceListenerInstalled_ = *device;
  }
  return true;
}

void OutputVolume::disarm() {
  ++generation_;
  if (systemListenerBlock_)
    audio_.removePropertyListenerBlock(platform::kAudioObjectSystemObject, kDefaultOutputAddress, queue_,
                                       systemListenerBlock_);
  systemListenerBlock_.reset();
  if (deviceListenerInstalled_ && deviceListenerBlock_)
    audio_.removePropertyListenerBlock(*deviceListenerInstalled_,
                                       volumeAddress(platform::kAudioObjectPropertyElementWildcard), queue_,
                                       deviceListenerBlock_);
  deviceListenerInstalled_.reset();
  deviceListenerBlock_.reset();
}

}  // namespace velmora::bar
