#pragma once
// The machine's load as the bar's telemetry reads it on Linux: CPU tick
// counters from the first line of /proc/stat, memory page counts from
// /proc/meminfo, the load averages and the network interfaces with their
// byte counters. The parsers are pure and take the file's text; the reader
// does one read per file into a fixed buffer, and a short, missing or
// unreadable file gives nothing, so the caller skips that sample.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::platform::telemetry {

// Tick counters since boot, each kept as its low 32 bits so a consumer's
// "a counter below its previous value counts as no time" rule covers the
// wrap. user = user; nice = nice; system = system + irq + softirq;
// idle = idle + iowait. Steal and guest are left out (guest is in user).
struct CpuTicks {
  uint32_t user = 0, system = 0, idle = 0, nice = 0;
  bool operator==(const CpuTicks&) const = default;
};

// Page counts of the page size, and the installed memory in bytes.
// active = Active; wired = Unevictable + SUnreclaim + KernelStack +
// PageTables; compressor = Zswap (0 when the kernel has none).
struct MemoryPages {
  uint64_t pageSize = 0;
  uint64_t installedBytes = 0;
  uint64_t active = 0, wired = 0, compressor = 0;
  bool operator==(const MemoryPages&) const = default;
};

// One entry of the interface address list. An entry without an address has
// family 0. Link-level entries carry the interface's byte counters (their low
// 32 bits). `isVirtual` marks interfaces that have no device behind them
// (bridges, veth pairs, tunnels): their traffic is counted on a physical
// interface already.
struct InterfaceEntry {
  std::string name;
  int family = 0;
  unsigned flags = 0;
  bool hasAddress = false;
  bool hasStatistics = false;
  uint32_t rxBytes = 0, txBytes = 0;
  bool isVirtual = false;
};

// The "cpu" line: the text up to the first newline must be complete and hold
// at least user, nice, system, idle, iowait, irq and softirq.
std::optional<CpuTicks> parseCpuLine(std::string_view text);
// The required keys (MemTotal, Active, Unevictable, SUnreclaim, KernelStack,
// PageTables) on complete lines; a line cut by the end of the text counts as
// missing. Values are in kB. Nothing for a page size of 0.
std::optional<MemoryPages> parseMeminfo(std::string_view text, uint64_t pageSize);

// What the telemetry modules read; tests hand the modules fakes.
class TelemetrySource {
 public:
  virtual ~TelemetrySource() = default;
  virtual std::optional<CpuTicks> cpuTicks() = 0;
  virtual std::optional<MemoryPages> memoryPages() = 0;
  // Exactly three values, or nothing.
  virtual std::optional<std::vector<double>> loadAverages() = 0;
  // Nothing when the list cannot be read.
  virtual std::optional<std::vector<InterfaceEntry>> interfaces() = 0;
};

// The readers of this machine.
std::shared_ptr<TelemetrySource> systemTelemetry();

// The file readers themselves, for the benchmarks: one read of at most
// `capacity` bytes into `buffer`; the length read, or nothing.
std::optional<size_t> readOnce(const char* path, char* buffer, size_t capacity);

}  // namespace velmora::platform::telemetry
