#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "telemetry/readouts.hpp"

namespace velmora::bar {
namespace telemetry_readouts_test {
namespace {

TEST(VolumeDisplay, Percents) {
  const std::pair<double, int> cases[] = {{-0.2, 0},  {0, 0},     {0.004, 0}, {0.005, 1}, {0.006, 1},
                                          {0.5, 50}, {0.995, 100}, {1, 100}, {1.7, 100},
                                          {std::numeric_limits<double>::quiet_NaN(), 0},
                                          {std::numeric_limits<double>::infinity(), 100}};
  for (auto [fraction, want] : cases) EXPECT_EQ(VolumeDisplay::percent(fraction), want) << fraction;
}

TEST(NetworkThroughput, Labels) {
  const std::pair<double, const char*> cases[] = {
      {0, "  0.0B/s"},          {-5, "  0.0B/s"},         {999.9, "999.9B/s"},   {999.96, "1000.0B/s"},
      {1000, "  1.0KB/s"},      {300'000, "300.0KB/s"},   {12.3e6, " 12.3MB/s"}, {2.5e9, "  2.5GB/s"},
      {1.5e12, "1500.0GB/s"},
  };
  for (auto [rate, want] : cases) EXPECT_EQ(NetworkThroughput::label(rate), want) << rate;
}

TEST(NetworkThroughput, Rates) {
  using NetworkThroughput::bytesPerSecond;
  using NetworkThroughput::deltaPerSecond;
  EXPECT_EQ(deltaPerSecond(1'000'000, 0, 5), 200'000.0);
  EXPECT_EQ(deltaPerSecond(10, 20, 5), 0.0);  // an interface reset is no traffic
  EXPECT_FALSE(deltaPerSecond(10, std::nullopt, 5));
  EXPECT_FALSE(deltaPerSecond(10, 0, 0));
  EXPECT_FALSE(deltaPerSecond(10, 0, -1));
  EXPECT_EQ(bytesPerSecond(1'000'000, 500'000, 0, 0, 5), 300'000.0);
  EXPECT_EQ(bytesPerSecond(1'000'000, 5, 0, 10, 5), 200'000.0);
  EXPECT_FALSE(bytesPerSecond(1, 1, 0, std::nullopt, 5));
  EXPECT_FALSE(bytesPerSecond(1, 1, std::nullopt, 0, 5));
}

TEST(CPUDisplay, SharesFromTicks) {
  // Ticks in user, system, idle, nice order.
  struct Case {
    CpuTicks now, before;
    std::optional<int> percent;
    std::optional<CpuSplit> split;
  };
  const Case cases[] = {
      {{160, 80, 860, 100}, {100, 50, 800, 50}, 70, CpuSplit{55, 15}},
      {{100, 50, 800, 50}, {100, 50, 800, 50}, std::nullopt, std::nullopt},
      // A counter below its previous value is no time, for busy and total alike.
      {{160, 10, 860, 100}, {100, 50, 800, 50}, 65, CpuSplit{65, 0}},
      // A 32-bit counter that wrapped reads as no time, not as four billion ticks.
      {{5, 0, 10, 0}, {4294967290u, 0, 0, 0}, 0, CpuSplit{0, 0}},
      {{4294967295u, 4294967295u, 4294967295u, 4294967295u}, {0, 0, 0, 0}, 75, CpuSplit{50, 25}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CPUDisplay::percent(c.now, c.before), c.percent);
    EXPECT_EQ(CPUDisplay::split(c.now, c.before), c.split);
  }
}

TEST(CPUDisplay, LoadAverageText) {
  EXPECT_EQ(CPUDisplay::loadAverageText(std::vector<double>{1.52, 1.4, 1.306}), "1.52 1.40 1.31");
  EXPECT_EQ(CPUDisplay::loadAverageText(std::nullopt), "--");
  EXPECT_EQ(CPUDisplay::loadAverageText(std::vector<double>{1, 2}), "--");
}

TEST(MemoryDisplay, SharesAndTexts) {
  EXPECT_EQ(MemoryDisplay::percent(500'000, 300'000, 200'000, 16'384, 32'000'000'000ull), 51);
  EXPECT_EQ(MemoryDisplay::percent(1, 1, 1, 0, 100), std::nullopt);
  EXPECT_EQ(MemoryDisplay::percent(1, 1, 1, 4096, 0), std::nullopt);
  EXPECT_EQ(MemoryDisplay::percent(16'384'000'000ull, 32'000'000'000ull), 51);
  EXPECT_EQ(MemoryDisplay::percent(1, 0), std::nullopt);
  EXPECT_EQ(MemoryDisplay::byteSummary(16'384'000'000ull, 32'000'000'000ull), "16.4 GB / 32.0 GB");
  EXPECT_EQ(MemoryDisplay::byteSummary(1, 0), std::nullopt);
  EXPECT_EQ(MemoryDisplay::byteSummary(1, 2, 0), std::nullopt);
  EXPECT_EQ(MemoryDisplay::gbString(8'200'000'000ull), "8.2 GB");
}

TEST(ReadingBand, Thresholds) {
  const std::pair<int, ReadingBand> cases[] = {{0, ReadingBand::normal},  {49, ReadingBand::normal},
                                               {50, ReadingBand::warning}, {79, ReadingBand::warning},
                                               {80, ReadingBand::alert},   {100, ReadingBand::alert}};
  for (auto [p, want] : cases) EXPECT_EQ(bandOf(p), want) << p;
}

TEST(SparklineBuffer, RollsAndScales) {
  SparklineBuffer b;
  EXPECT_TRUE(b.normalizedPoints(true).empty());
  for (int i = 1; i <= 35; ++i) b.push(i);
  ASSERT_EQ(b.samples().size(), 30u);
  EXPECT_EQ(b.samples().front(), 6);
  EXPECT_EQ(b.samples().back(), 35);
  std::vector<double> pts = b.normalizedPoints(true);
  EXPECT_DOUBLE_EQ(pts.front(), 6.0 / 35);
  EXPECT_DOUBLE_EQ(pts.back(), 1.0);
  EXPECT_DOUBLE_EQ(b.normalizedPoints(false).back(), 0.35);

  // A peak below 1 keeps the divisor at 1; negatives and NaN clamp to 0.
  SparklineBuffer small(4);
  for (double v : {0.5, -2.0, std::nan(""), 0.25}) small.push(v);
  EXPECT_EQ(small.normalizedPoints(true), (std::vector<double>{0.5, 0, 0, 0.25}));
  SparklineBuffer over(2);
  over.push(250);
  EXPECT_EQ(over.normalizedPoints(false), (std::vector<double>{1}));

  SparklineBuffer none(0);
  none.push(1);
  EXPECT_TRUE(none.samples().empty());
  EXPECT_EQ(SparklineBuffer(-3).capacity(), 0);
}

}  // namespace
}  // namespace telemetry_readouts_test
}  // namespace velmora::bar
