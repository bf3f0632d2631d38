#pragma once
// The tap of the system's mixed output that feeds audio-responsive pages: a
// private stereo process tap, a private aggregate device "Velmora Audio Tap"
// over it, and an input callback on the tap's own worker queue that analyses
// at most one buffer per 1/30 s and hands the 128 values to the main loop.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "audio_spectrum_analyzer.hpp"
#include "platform/audio_tap.hpp"
#include "serial_queue.hpp"
#include "velmora/clock.hpp"
#include "velmora/run_loop.hpp"

namespace velmora::engine {

inline constexpr const char* kAudioTapName = "Velmora Audio Visualizer";
inline constexpr const char* kAudioTapDeviceName = "Velmora Audio Tap";
inline constexpr const char* kAudioTapDeviceUIDPrefix = "dev.brackmoor.velmora.tap.";
inline constexpr const char* kAudioTapQueueLabel = "dev.brackmoor.velmora.audiotap";
inline constexpr double kAudioAnalysisInterval = 1.0 / 30.0;

// The left and right samples the analysis takes from one input buffer list:
// at most the first 1024 frames; from buffers 0 and 1 when non-interleaved or
// several, else split from one interleaved buffer (right = left for mono).
struct ChannelSamples {
  std::vector<float> left, right;
};
ChannelSamples splitChannels(const platform::AudioBufferList& input, bool nonInterleaved);

class SystemAudioTap : public std::enable_shared_from_this<SystemAudioTap> {
 public:
  using SpectrumFn = std::function<void(const AudioSpectrumAnalyzer::Spectrum&)>;
  struct Environment {
    platform::SimAudioTaps* taps = nullptr;  // absent: the process's
    RunLoop* mainLoop = nullptr;             // where onSpectrum runs
    Clock* clock = nullptr;                  // the analysis limit; absent: the main loop's
    std::function<void(std::string_view)> err;  // failure lines (with their line feed)
  };
  static std::shared_ptr<SystemAudioTap> make(Environment environment, SpectrumFn onSpectrum);
  ~SystemAudioTap();
  SystemAudioTap(const SystemAudioTap&) = delete;
  SystemAudioTap& operator=(const SystemAudioTap&) = delete;

  // True when the tap runs (also when it already ran); a failing step writes
  // its line, undoes everything and gives false.
  bool start();
  // Releases everything; safe at any time.
  void stop();
  bool isRunning() const { return isRunning_.load(); }

  // The input callback's work for one buffer list (on the tap's queue).
  void handleInput(const platform::AudioBufferList& input);

  double sampleRate() const { return sampleRate_; }
  uint32_t channelsPerFrame() const { return channelsPerFrame_; }
  bool isNonInterleaved() const { return isNonInterleaved_; }
  platform::AudioObjectID tapID() const { return tapID_; }
  platform::AudioObjectID aggregateID() const { return aggregateID_; }
  SerialQueue& queue() { return *audioQueue_; }

 private:
  SystemAudioTap(Environment environment, SpectrumFn onSpectrum);
  bool fail(std::string_view call, platform::OSStatus status);

  Environment env_;
  platform::AudioObjectID tapID_ = 0;
  platform::AudioObjectID aggregateID_ = 0;
  std::optional<platform::AudioDeviceIOProcID> ioProcID_;
  AudioSpectrumAnalyzer analyzer_;
  std::shared_ptr<SerialQueue> audioQueue_ = std::make_shared<SerialQueue>(kAudioTapQueueLabel);
  double sampleRate_ = 48000;
  uint32_t channelsPerFrame_ = 2;
  bool isNonInterleaved_ = false;
  double lastEmit_ = 0;
  std::atomic<bool> isRunning_{false};
  SpectrumFn onSpectrum_;
};

}  // namespace velmora::engine
