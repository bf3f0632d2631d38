#pragma once
// The pure rules behind the bar's telemetry numbers and texts: volume
// percents, byte rates and their labels, CPU shares from tick counters,
// memory shares and byte summaries, and the rolling sample buffer of the
// sparklines. They hold no state and are shared by the modules, the cards
// and the self-test.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/telemetry.hpp"

namespace velmora::bar {

namespace VolumeDisplay {
// A whole percent 0...100: 0 at or below 0 (and for a value that is not a
// number), the fraction capped at 1, rounded half away from zero.
int percent(double fraction);
}  // namespace VolumeDisplay

namespace NetworkThroughput {
inline constexpr const char* kUnits[] = {"B/s", "KB/s", "MB/s", "GB/s"};
// Nothing without a previous value or for an interval not above 0; a counter
// that went down gives 0.
std::optional<double> deltaPerSecond(uint64_t current, std::optional<uint64_t> previous, double interval);
std::optional<double> bytesPerSecond(uint64_t rx, uint64_t tx, std::optional<uint64_t> previousRx,
                                     std::optional<uint64_t> previousTx, double interval);
// "%5.1f" of the rate scaled by 1000 up to three times, then the unit.
std::string label(double bytesPerSecond);
}  // namespace NetworkThroughput

using CpuTicks = platform::telemetry::CpuTicks;

struct CpuSplit {
  int user = 0, system = 0;
  bool operator==(const CpuSplit&) const = default;
};

namespace CPUDisplay {
// The busy share of the ticks since `previous`; nothing when no time passed.
// A counter below its previous value counts as no time.
std::optional<int> percent(const CpuTicks& current, const CpuTicks& previous);
std::optional<CpuSplit> split(const CpuTicks& current, const CpuTicks& previous);
// "1.52 1.40 1.31", or "--" without exactly three values.
std::string loadAverageText(const std::optional<std::vector<double>>& averages);
}  // namespace CPUDisplay

namespace MemoryDisplay {
std::optional<int> percent(uint64_t usedBytes, uint64_t totalBytes);
std::optional<int> percent(uint64_t activePages, uint64_t wiredPages, uint64_t compressorPages, uint64_t pageSize,
                           uint64_t totalBytes);
std::optional<std::string> byteSummary(uint64_t usedBytes, uint64_t totalBytes, double gbFactor = 1e9);
std::string gbString(uint64_t bytes, double gbFactor = 1e9);
}  // namespace MemoryDisplay

// A telemetry value's colour band: alert from 80, warning from 50.
enum class ReadingBand { normal, warning, alert };
ReadingBand bandOf(int percent);

namespace SparklineSpec {
inline constexpr int capacity = 30;
}  // namespace SparklineSpec

// The newest `capacity` samples, oldest first.
class SparklineBuffer {
 public:
  // A negative capacity is taken as 0.
  explicit SparklineBuffer(int capacity = SparklineSpec::capacity) : capacity_(capacity < 0 ? 0 : capacity) {}
  int capacity() const { return capacity_; }
  const std::vector<double>& samples() const { return samples_; }
  void push(double sample);
  // Each sample over the peak floored at 1 (auto scale) or over 100, clamped
  // to 0...1.
  std::vector<double> normalizedPoints(bool autoScale) const;
  bool operator==(const SparklineBuffer&) const = default;

 private:
  int capacity_;
  std::vector<double> samples_;
};

}  // namespace velmora::bar
