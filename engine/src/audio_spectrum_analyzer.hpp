#pragma once
// The spectrum of the system output that audio-responsive pages draw: one
// 1024-point real FFT per channel over the latest samples (normalised Hann
// window), 64 logarithmic bands from 20 Hz to min(half the sample rate, 16 kHz)
// per channel, each band's peak on a −64…−6 dB scale mapped to 0…1, then
// smoothed over time (rising bands follow 65% of the step, falling ones 25%).
// Not thread-safe: one analyzer belongs to one tap's worker.
#include <array>
#include <complex>
#include <span>
#include <utility>
#include <vector>

namespace velmora::engine {

class AudioSpectrumAnalyzer {
 public:
  static constexpr int fftSize = 1024;
  static constexpr int halfSize = 512;
  static constexpr int binsPerChannel = 64;
  static constexpr int totalBins = 128;
  using Spectrum = std::array<float, totalBins>;

  AudioSpectrumAnalyzer();

  // Back to 128 zeros.
  void reset();
  // Left's 64 bands then right's, smoothed; kept as the state for the next
  // call. A sample rate that is not above 0 counts as 48000.
  const Spectrum& process(std::span<const float> left, std::span<const float> right, double sampleRate);
  const Spectrum& smoothed() const { return smoothed_; }

  // The FFT bins (first, last; both included) that band `band` covers.
  static std::pair<int, int> bandRange(int band, double sampleRate);
  // X[k] = 2 × DFT of the frame for k = 0…511 (slot 0 holds the DC term).
  void realFFT(std::span<const float, fftSize> frame, std::span<std::complex<float>, halfSize> out) const;
  const std::array<float, fftSize>& window() const { return window_; }

 private:
  void computeChannelBins(std::span<const float> samples, double sampleRate, float* out) const;

  std::array<float, fftSize> window_;
  std::array<std::complex<float>, halfSize / 2> twiddle512_;  // e^(−2πik/512), k < 256
  std::array<std::complex<float>, halfSize> twiddle1024_;     // e^(−2πik/1024), k < 512
  std::array<int, halfSize> bitReverse_;
  Spectrum smoothed_{};
};

}  // namespace velmora::engine
