#include "audio_spectrum_analyzer.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velmora::engine {

namespace {

constexpr int kLog2Half = 9;  // 512 = 2^9 complex points

}  // namespace

AudioSpectrumAnalyzer::AudioSpectrumAnalyzer() {
  for (int n = 0; n < fftSize; ++n)
    window_[n] = static_cast<float>(0.816496580927726 * (1.0 - std::cos(2.0 * std::numbers::pi * n / fftSize)));
  for (int k = 0; k < halfSize / 2; ++k) {
    const double a = -2.0 * std::numbers::pi * k / halfSize;
    twiddle512_[k] = {static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a))};
  }
  for (int k = 0; k < halfSize; ++k) {
    const double a = -2.0 * std::numbers::pi * k / fftSize;
    twiddle1024_[k] = {static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a))};
  }
  for (int i = 0; i < halfSize; ++i) {
    int r = 0;
    for (int b = 0; b < kLog2Half; ++b)
      if (i & (1 << b)) r |= 1 << (kLog2Half - 1 - b);
    bitReverse_[i] = r;
  }
}

void AudioSpectrumAnalyzer::reset() { smoothed_.fill(0.0f); }

void AudioSpectrumAnalyzer::realFFT(std::span<const float, fftSize> frame,
                                    std::span<std::complex<float>, halfSize> out) const {
  // The even samples as real parts and the odd ones as imaginary parts: one
  // 512-point complex FFT, then the two halves are taken apart.
  std::array<std::complex<float>, halfSize> z;
  for (int n = 0; n < halfSize; ++n) z[bitReverse_[n]] = {frame[2 * n], frame[2 * n + 1]};
  for (int len = 2; len <= halfSize; len <<= 1) {
    const int half = len / 2;
    const int step = halfSize / len;
    for (int start = 0; start < halfSize; start += len)
      for (int j = 0; j < half; ++j) {
        const std::complex<float> t = twiddle512_[j * step] * z[start + j + half];
        z[start + j + half] = z[start + j] - t;
        z[start + j] += t;
      }
  }
  for (int k = 0; k < halfSize; ++k) {
    const std::complex<float> a = z[k];
    const std::complex<float> b = std::conj(z[k == 0 ? 0 : halfSize - k]);
    const std::complex<float> even = a + b;                                  // 2 × the even part
    const std::complex<float> odd = (a - b) * std::complex<float>(0, -1);   // 2 × the odd part
    out[k] = even + twiddle1024_[k] * odd;                                   // 2 × X[k]
  }
}

std::pair<int, int> AudioSpectrumAnalyzer::bandRange(int band, double sampleRate) {
  const double half = sampleRate / 2;
  const double r = half >= 40 ? std::min(half, 16000.0) / 20 : 2;
  const double delta = sampleRate / fftSize;
  const double lo = std::floor(20 * std::pow(r, band / 64.0) / delta);
  const double hi = std::ceil(20 * std::pow(r, (band + 1) / 64.0) / delta);
  const int start = lo >= 2 ? static_cast<int>(std::min(lo, 511.0)) : 1;
  const int end = static_cast<int>(std::min(std::max(hi, static_cast<double>(start)), 511.0));
  return {std::min(start, end), end};
}

void AudioSpectrumAnalyzer::computeChannelBins(std::span<const float> samples, double sampleRate, float* out) const {
  std::array<float, fftSize> frame{};
  const size_t n = std::min<size_t>(samples.size(), fftSize);
  std::copy(samples.end() - static_cast<std::ptrdiff_t>(n), samples.end(), frame.begin());
  for (int i = 0; i < fftSize; ++i) frame[i] *= window_[i];
  std::array<std::complex<float>, halfSize> x;
  realFFT(frame, x);
  std::array<float, halfSize> power;
  for (int k = 0; k < halfSize; ++k) power[k] = std::norm(x[k]);
  for (int band = 0; band < binsPerChannel; ++band) {
    const auto [start, end] = bandRange(band, sampleRate);
    float peak = 0;
    for (int k = start; k <= end; ++k) peak = std::max(peak, power[k]);
    const float m = std::sqrt(std::max(peak / 1048576.0f, 0.0f));
    float level = 0;
    if (m > 0.000001f) {
      level = (20.0f * std::log10(m) + 64.0f) / 58.0f;
      if (!std::isfinite(level)) level = 0;
      level = std::clamp(level, 0.0f, 1.0f);
    }
    out[band] = level;
  }
}

const AudioSpectrumAnalyzer::Spectrum& AudioSpectrumAnalyzer::process(std::span<const float> left,
                                                                      std::span<const float> right,
                                                                      double sampleRate) {
  if (!(sampleRate > 0)) sampleRate = 48000;
  Spectrum bins;
  computeChannelBins(left, sampleRate, bins.data());
  computeChannelBins(right, sampleRate, bins.data() + binsPerChannel);
  for (int i = 0; i < totalBins; ++i) {
    float s = smoothed_[i];
    const float v = bins[i];
    s = v >= s ? s + (v - s) * 0.65f : s + (v - s) * 0.25f;
    if (!std::isfinite(s)) s = 0;
    smoothed_[i] = std::clamp(s, 0.0f, 1.0f);
  }
  return smoothed_;
}

}  // namespace velmora::engine
