#include "telemetry/readouts.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace velmora::bar {

int VolumeDisplay::percent(double fraction) {
  if (!(fraction > 0)) return 0;  // NaN included
  return static_cast<int>(std::round(std::min(fraction, 1.0) * 100));
}

std::optional<double> NetworkThroughput::deltaPerSecond(uint64_t current, std::optional<uint64_t> previous,
                                                        double interval) {
  if (!previous || !(interval > 0)) return std::nullopt;
  if (current < *previous) return 0.0;
  return static_cast<double>(current - *previous) / interval;
}

std::optional<double> NetworkThroughput::bytesPerSecond(uint64_t rx, uint64_t tx, std::optional<uint64_t> previousRx,
                                                        std::optional<uint64_t> previousTx, double interval) {
  std::optional<double> r = deltaPerSecond(rx, previousRx, interval);
  std::optional<double> t = deltaPerSecond(tx, previousTx, interval);
  if (!r || !t) return std::nullopt;
  return *r + *t;
}

std::string NetworkThroughput::label(double rate) {
  double v = rate > 0 ? rate : 0;
  size_t unit = 0;
  while (v >= 1000 && unit + 1 < std::size(kUnits)) {
    v /= 1000;
    ++unit;
  }
  return fmt::format("{:5.1f}{}", v, kUnits[unit]);
}

namespace {
struct Deltas {
  uint64_t user, system, idle, nice, total;
};
Deltas deltas(const CpuTicks& c, const CpuTicks& p) {
  auto d = [](uint32_t now, uint32_t before) -> uint64_t { return now < before ? 0 : now - before; };
  Deltas x{d(c.user, p.user), d(c.system, p.system), d(c.idle, p.idle), d(c.nice, p.nice), 0};
  x.total = x.user + x.system + x.idle + x.nice;
  return x;
}
int share(uint64_t part, uint64_t total) {
  return static_cast<int>(std::round(static_cast<double>(part) / static_cast<double>(total) * 100));
}
}  // namespace

std::optional<int> CPUDisplay::percent(const CpuTicks& current, const CpuTicks& previous) {
  Deltas d = deltas(current, previous);
  if (d.total == 0) return std::nullopt;
  return share(d.user + d.system + d.nice, d.total);
}

std::optional<CpuSplit> CPUDisplay::split(const CpuTicks& current, const CpuTicks& previous) {
  Deltas d = deltas(current, previous);
  if (d.total == 0) return std::nullopt;
  return CpuSplit{share(d.user + d.nice, d.total), share(d.system, d.total)};
}

std::string CPUDisplay::loadAverageText(const std::optional<std::vector<double>>& a) {
  if (!a || a->size() != 3) return "--";
  return fmt::format("{:.2f} {:.2f} {:.2f}", (*a)[0], (*a)[1], (*a)[2]);
}

std::optional<int> MemoryDisplay::percent(uint64_t used, uint64_t total) {
  if (total == 0) return std::nullopt;
  return static_cast<int>(std::round(static_cast<double>(used) / static_cast<double>(total) * 100));
}

std::optional<int> MemoryDisplay::percent(uint64_t active, uint64_t wired, uint64_t compressor, uint64_t pageSize,
                                          uint64_t total) {
  if (pageSize == 0 || total == 0) return std::nullopt;
  // In doubles: page counts times the page size may pass 64 bits on bad input.
  double used = (static_cast<double>(active) + static_cast<double>(wired) + static_cast<double>(compressor)) *
                static_cast<double>(pageSize);
  return static_cast<int>(std::round(used / static_cast<double>(total) * 100));
}

std::optional<std::string> MemoryDisplay::byteSummary(uint64_t used, uint64_t total, double gbFactor) {
  if (!(gbFactor > 0) || total == 0) return std::nullopt;
  return fmt::format("{:.1f} GB / {:.1f} GB", static_cast<double>(used) / gbFactor,
                     static_cast<double>(total) / gbFactor);
}

std::string MemoryDisplay::gbString(uint64_t bytes, double gbFactor) {
  return fmt::format("{:.1f} GB", static_cast<double>(bytes) / gbFactor);
}

ReadingBand bandOf(int p) {
  if (p >= 80) return ReadingBand::alert;
  if (p >= 50) return ReadingBand::warning;
  return ReadingBand::normal;
}

void SparklineBuffer::push(double sample) {
  samples_.push_back(sample);
  if (samples_.size() > static_cast<size_t>(capacity_))
    samples_.erase(samples_.begin(), samples_.begin() + static_cast<long>(samples_.size() - capacity_));
}

std::vector<double> SparklineBuffer::normalizedPoints(bool autoScale) const {
  double divisor = 100;
  if (autoScale) {
    double peak = samples_.empty() ? 0 : *std::max_element(samples_.begin(), samples_.end());
    divisor = peak > 1 ? peak : 1;
  }
  std::vector<double> out;
  out.reserve(samples_.size());
  for (double s : samples_) {
    double v = s / divisor;
    out.push_back(!(v > 0) ? 0 : (v > 1 ? 1 : v));
  }
  return out;
}

}  // namespace velmora::bar
