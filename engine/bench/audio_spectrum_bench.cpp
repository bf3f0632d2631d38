// One stereo analysis of 1024 frames (two real FFTs, the bands and the
// smoothing) against a direct transform of the same bins of both channels,
// in the same run. Goal: the analysis at least 20 times faster.
#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "audio_spectrum_analyzer.hpp"

namespace {

using velmora::engine::AudioSpectrumAnalyzer;

std::vector<float> signal(double frequency) {
  std::vector<float> s(1024);
  for (int n = 0; n < 1024; ++n) s[n] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * frequency * n / 48000));
  return s;
}

void BM_StereoAnalysis(benchmark::State& state) {
  AudioSpectrumAnalyzer analyzer;
  const auto left = signal(440), right = signal(3000);
  for (auto _ : state) benchmark::DoNotOptimize(analyzer.process(left, right, 48000).data());
}
BENCHMARK(BM_StereoAnalysis);

// Bins 1…511 of both windowed channels by the defining sum, with the
// twiddles taken from a table made once.
void BM_DirectTransform(benchmark::State& state) {
  AudioSpectrumAnalyzer analyzer;
  const auto left = signal(440), right = signal(3000);
  std::vector<std::complex<float>> table(1024);
  for (int i = 0; i < 1024; ++i) table[i] = std::polar(1.0f, static_cast<float>(-2 * std::numbers::pi * i / 1024));
  std::vector<float> power(512);
  for (auto _ : state) {
    for (const auto* channel : {&left, &right}) {
      std::vector<float> frame(1024);
      for (int n = 0; n < 1024; ++n) frame[n] = (*channel)[n] * analyzer.window()[n];
      for (int k = 1; k < 512; ++k) {
        std::complex<float> sum = 0;
        for (int n = 0; n < 1024; ++n) sum += frame[n] * table[(k * n) & 1023];
        power[k] = std::norm(2.0f * sum);
      }
      benchmark::DoNotOptimize(power.data());
    }
  }
}
BENCHMARK(BM_DirectTransform);

}  // namespace

