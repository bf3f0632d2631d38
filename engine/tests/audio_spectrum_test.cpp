#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "audio_spectrum_analyzer.hpp"

namespace velmora::engine {
namespace audio_spectrum_test {
namespace {

using Analyzer = AudioSpectrumAnalyzer;

std::vector<float> sine(double frequency, double sampleRate, float amplitude = 1.0f, int n = 1024) {
  std::vector<float> s(n);
  for (int i = 0; i < n; ++i) s[i] = amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * frequency * i / sampleRate));
  return s;
}

double bandCentre(int band, double sampleRate) {
  const auto [start, end] = Analyzer::bandRange(band, sampleRate);
  return (start + end) / 2.0 * sampleRate / Analyzer::fftSize;
}

TEST(AudioSpectrumAnalyzer, BandsCoverTheirBinsAtFortyEightKilohertz) {
  struct Case {
    int band, start, end;
  } cases[] = {{0, 1, 1}, {31, 10, 13}, {63, 307, 342}};
  for (const Case& c : cases) {
    const auto [start, end] = Analyzer::bandRange(c.band, 48000);
    EXPECT_EQ(start, c.start) << "band " << c.band;
    EXPECT_EQ(end, c.end) << "band " << c.band;
  }
  // Every band stays within the packed bins and goes upwards.
  for (double rate : {8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 1.0}) {
    int previous = 1;
    for (int band = 0; band < Analyzer::binsPerChannel; ++band) {
      const auto [start, end] = Analyzer::bandRange(band, rate);
      EXPECT_GE(start, 1);
      EXPECT_LE(start, end);
      EXPECT_LE(end, 511);
      EXPECT_GE(start, previous - 1) << rate << " band " << band;
      previous = start;
    }
  }
}

TEST(AudioSpectrumAnalyzer, SilenceIsZeroAndAFullScaleSineAtABandCentreReachesOne) {
  Analyzer a;
  const std::vector<float> silence(1024, 0.0f);
  for (float v : a.process(silence, silence, 48000)) EXPECT_EQ(v, 0.0f);
  for (int band : {5, 31, 50, 63}) {
    Analyzer fresh;
    const auto s = sine(bandCentre(band, 48000), 48000);
    fresh.process(s, silence, 48000);
    const auto& out = fresh.process(s, silence, 48000);
    // Two rising steps of 65%: 0.8775 of the band's level 1.
    EXPECT_NEAR(out[band], 0.8775f, 1e-4) << band;
    EXPECT_EQ(out[64 + band], 0.0f) << band;
  }
}

TEST(AudioSpectrumAnalyzer, RisingBandsFollowSixtyFivePercentAndFallingOnesTwentyFive) {
  Analyzer a;
  const int band = 31;
  const auto s = sine(bandCentre(band, 48000), 48000);
  const std::vector<float> silence(1024, 0.0f);
  EXPECT_NEAR(a.process(s, s, 48000)[band], 0.65f, 1e-5);
  EXPECT_NEAR(a.process(s, s, 48000)[band], 0.8775f, 1e-5);
  for (int i = 0; i < 40; ++i) a.process(s, s, 48000);
  ASSERT_NEAR(a.smoothed()[band], 1.0f, 1e-5);
  EXPECT_NEAR(a.process(silence, silence, 48000)[band + 64], 0.75f, 1e-4);
  EXPECT_NEAR(a.process(silence, silence, 48000)[band + 64], 0.5625f, 1e-4);
  a.reset();
  for (float v : a.smoothed()) EXPECT_EQ(v, 0.0f);
}

TEST(AudioSpectrumAnalyzer, ASampleRateOfZeroCountsAsFortyEightKilohertz) {
  const auto s = sine(1000, 48000);
  Analyzer zero, standard, negative;
  EXPECT_EQ(zero.process(s, s, 0), standard.process(s, s, 48000));
  EXPECT_EQ(negative.process(s, s, -5), standard.smoothed());
  Analyzer other;
  EXPECT_NE(other.process(s, s, 96000), standard.smoothed());
}

TEST(AudioSpectrumAnalyzer, OnlyTheLastFrameOfSamplesIsAnalysedAndShortInputIsPadded) {
  const auto tone = sine(bandCentre(40, 48000), 48000);
  std::vector<float> longer(3000, 0.0f);
  std::copy(tone.begin(), tone.end(), longer.end() - 1024);
  Analyzer a, b;
  EXPECT_EQ(a.process(longer, longer, 48000), b.process(tone, tone, 48000));
  // Half a frame of tone still shows its band; an empty channel is silent.
  Analyzer c;
  const std::vector<float> shortTone(tone.begin(), tone.begin() + 512);
  const auto& out = c.process(shortTone, {}, 48000);
  EXPECT_GT(out[40], 0.3f);
  for (int i = 64; i < 128; ++i) EXPECT_EQ(out[i], 0.0f);
}

TEST(AudioSpectrumAnalyzer, TheFFTMatchesADirectTransform) {
  Analyzer a;
  std::array<float, 1024> frame;
  uint32_t seed = 12345;
  for (int n = 0; n < 1024; ++n) {
    seed = seed * 1664525u + 1013904223u;
    const double noise = (seed >> 8) / double(1 << 24) - 0.5;
    frame[n] = static_cast<float>(0.6 * std::sin(2 * std::numbers::pi * 37.3 * n / 1024) + noise) * a.window()[n];
  }
  std::array<std::complex<float>, 512> fast;
  a.realFFT(frame, fast);
  double largest = 0, worst = 0;
  std::vector<std::complex<double>> direct(512);
  for (int k = 0; k < 512; ++k) {
    std::complex<double> sum = 0;
    for (int n = 0; n < 1024; ++n) sum += double(frame[n]) * std::polar(1.0, -2 * std::numbers::pi * k * n / 1024);
    direct[k] = 2.0 * sum;
    largest = std::max(largest, std::abs(direct[k]));
  }
  for (int k = 0; k < 512; ++k)
    worst = std::max(worst, std::abs(std::complex<double>(fast[k]) - direct[k]));
  EXPECT_LT(worst / largest, 1e-4);
}

}  // namespace
}  // namespace audio_spectrum_test
}  // namespace velmora::engine
