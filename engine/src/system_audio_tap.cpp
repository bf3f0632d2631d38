#include "system_audio_tap.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "velmora/uuid.hpp"

namespace velmora::engine {

namespace {

std::vector<float> floats(const platform::AudioBuffer& b, size_t count) {
  std::vector<float> out(count);
  if (count) std::memcpy(out.data(), b.mData, count * sizeof(float));
  return out;
}

size_t floatCount(const platform::AudioBuffer& b) { return b.mData ? b.mDataByteSize / sizeof(float) : 0; }

}  // namespace

ChannelSamples splitChannels(const platform::AudioBufferList& input, bool nonInterleaved) {
  constexpr size_t kFrames = AudioSpectrumAnalyzer::fftSize;
  ChannelSamples out;
  if (input.buffers.empty()) return out;
  if (nonInterleaved || input.buffers.size() > 1) {
    const auto& first = input.buffers[0];
    out.left = floats(first, std::min(floatCount(first), kFrames));
    if (input.buffers.size() > 1 && floatCount(input.buffers[1]) > 0)
      out.right = floats(input.buffers[1], std::min(floatCount(input.buffers[1]), kFrames));
    else
      out.right = out.left;
    return out;
  }
  const auto& b = input.buffers[0];
  const size_t channels = std::max<uint32_t>(b.mNumberChannels, 1);
  const size_t frames = std::min(floatCount(b) / channels, kFrames);
  const auto* data = static_cast<const float*>(b.mData);
  out.left.resize(frames);
  out.right.resize(frames);
  for (size_t f = 0; f < frames; ++f) {
    std::memcpy(&out.left[f], data + f * channels, sizeof(float));
    std::memcpy(&out.right[f], data + f * channels + (channels > 1 ? 1 : 0), sizeof(float));
  }
  return out;
}

std::shared_ptr<SystemAudioTap> SystemAudioTap::make(Environment environment, SpectrumFn onSpectrum) {
  return std::shared_ptr<SystemAudioTap>(new SystemAudioTap(std::move(environment), std::move(onSpectrum)));
}

SystemAudioTap::SystemAudioTap(Environment environment, SpectrumFn onSpectrum)
    : env_(std::move(environment)), onSpectrum_(std::move(onSpectrum)) {
  if (!env_.taps) env_.taps = &platform::SimAudioTaps::shared();
  if (!env_.clock && env_.mainLoop) env_.clock = &env_.mainLoop->clock();
  if (!env_.clock) env_.clock = &system_clock();
}

SystemAudioTap::~SystemAudioTap() { stop(); }

bool SystemAudioTap::fail(std::string_view call, platform::OSStatus status) {
  if (env_.err) env_.err("Velmora: " + std::string(call) + " failed status=" + std::to_string(status) + "\n");
  stop();
  return false;
}

bool SystemAudioTap::start() {
  if (isRunning_) return true;
  platform::SimAudioTaps& taps = *env_.taps;
  platform::TapDescription description{.name = kAudioTapName,
                                       .excludedProcesses = {},
                                       .muteBehavior = platform::TapMuteBehavior::unmuted,
                                       .isPrivate = true};
  platform::AudioObjectID tap = 0;
  if (auto status = taps.createProcessTap(description, &tap); status != 0 || tap == 0) {
    // Nothing was made yet: the line only.
    if (env_.err)
      env_.err("Velmora: AudioHardwareCreateProcessTap failed status=" + std::to_string(status) + "\n");
    return false;
  }
  tapID_ = tap;
  std::string uid;
  if (auto status = taps.getTapUID(tapID_, &uid); status != 0) return fail("kAudioTapPropertyUID", status);
  platform::AudioStreamBasicDescription format;
  if (taps.getTapFormat(tapID_, &format) == 0) {
    if (format.mSampleRate > 0) sampleRate_ = format.mSampleRate;
    if (format.mChannelsPerFrame != 0) channelsPerFrame_ = format.mChannelsPerFrame;
    isNonInterleaved_ = (format.mFormatFlags & platform::kAudioFormatFlagIsNonInterleaved) != 0;
  }
  std::string deviceUUID = uuid_v4();
  for (char& c : deviceUUID) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  platform::AggregateDeviceDescription device{.name = kAudioTapDeviceName,
                                              .uid = kAudioTapDeviceUIDPrefix + deviceUUID,
                                              .isPrivate = true,
                                              .isStacked = false,
                                              .tapAutoStart = true,
                                              .taps = {{.uid = uid, .driftCompensation = true}}};
  platform::AudioObjectID aggregate = 0;
  if (auto status = taps.createAggregateDevice(device, &aggregate); status != 0 || aggregate == 0)
    return fail("AudioHardwareCreateAggregateDevice", status);
  aggregateID_ = aggregate;
  std::weak_ptr<SystemAudioTap> weak = weak_from_this();
  std::shared_ptr<SerialQueue> queue = audioQueue_;
  platform::AudioDeviceIOProcID proc = 0;
  const auto status = taps.createIOProcIDWithBlock(
      aggregateID_,
      // The jobs hold the tap weakly.
      [queue](std::function<void()> job) { queue->async(std::move(job)); },
      [weak](const platform::AudioBufferList& input) {
        if (auto self = weak.lock()) self->handleInput(input);
      },
      &proc);
  if (status != 0 || proc == 0) return fail("AudioDeviceCreateIOProcIDWithBlock", status);
  ioProcID_ = proc;
  if (auto s = taps.deviceStart(aggregateID_, *ioProcID_); s != 0) return fail("AudioDeviceStart", s);
  isRunning_ = true;
  return true;
}

void SystemAudioTap::stop() {
  isRunning_ = false;
  platform::SimAudioTaps& taps = *env_.taps;
  if (aggregateID_ != 0) {
    if (ioProcID_) {
      taps.deviceStop(aggregateID_, *ioProcID_);
      taps.destroyIOProcID(aggregateID_, *ioProcID_);
      ioProcID_.reset();
    }
    taps.destroyAggregateDevice(aggregateID_);
    aggregateID_ = 0;
  }
  if (tapID_ != 0) {
    taps.destroyProcessTap(tapID_);
    tapID_ = 0;
  }
  // After the device stopped, on the queue, so it never overlaps an analysis.
  audioQueue_->sync([this] { analyzer_.reset(); });
}

void SystemAudioTap::handleInput(const platform::AudioBufferList& input) {
  if (!isRunning_) return;
  const double now = env_.clock->monotonic_seconds();
  if (now - lastEmit_ < kAudioAnalysisInterval) return;
  if (input.buffers.empty()) return;
  ChannelSamples samples = splitChannels(input, isNonInterleaved_);
  if (samples.left.empty()) return;
  lastEmit_ = now;
  const AudioSpectrumAnalyzer::Spectrum spectrum = analyzer_.process(samples.left, samples.right, sampleRate_);
  if (!env_.mainLoop) return;
  std::weak_ptr<SystemAudioTap> weak = weak_from_this();
  env_.mainLoop->post([weak, spectrum] {
    auto self = weak.lock();
    if (self && self->isRunning_ && self->onSpectrum_) self->onSpectrum_(spectrum);
  });
}

}  // namespace velmora::engine
