#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <string>

#include "platform/telemetry.hpp"

namespace velmora::platform::telemetry {
namespace {

// Recorded from a Debian machine (shortened to the lines that matter).
constexpr std::string_view kStat =
    "cpu  4705 356 584 3699176 23060 0 277 11 7 3\n"
    "cpu0 1393 280 283 1851483 11578 0 213 0 0 0\n"
    "intr 114930548 113199788 3 0 5 263 0 4 [...]\n";

TEST(TelemetryParse, CpuLineSumsAndCuts) {
  struct Case {
    const char* what;
    std::string text;
    std::optional<CpuTicks> want;
  };
  const Case cases[] = {
      {"recorded", std::string(kStat), CpuTicks{4705, 584 + 0 + 277, 3699176 + 23060, 356}},
      // Steal and guest are left out; old kernels end after softirq.
      {"seven fields", "cpu  1 2 3 4 5 6 7\n", CpuTicks{1, 3 + 6 + 7, 4 + 5, 2}},
      {"low 32 bits kept", "cpu  4294967301 0 4294967295 0 1 0 0\n", CpuTicks{5, 4294967295u, 1, 0}},
      {"system sum wraps", "cpu  0 0 4294967295 0 0 1 1\n", CpuTicks{0, 1, 0, 0}},
      {"cut before newline", "cpu  4705 356 584 3699176 23060 0 27", std::nullopt},
      {"too few fields", "cpu  4705 356 584 3699176 23060 0\n", std::nullopt},
      {"not the cpu line", "cpu0 1 2 3 4 5 6 7\n", std::nullopt},
      {"garbage number", "cpu  1 2 x 4 5 6 7\n", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parseCpuLine(c.text), c.want) << c.what;
}

constexpr std::string_view kMeminfoHead =
    "MemTotal:       16314460 kB\n"
    "MemFree:         9087720 kB\n"
    "Active:          4093188 kB\n"
    "Inactive:        2206552 kB\n"
    "Unevictable:       16384 kB\n"
    "SUnreclaim:       131072 kB\n"
    "KernelStack:       12288 kB\n"
    "PageTables:        40960 kB\n";

TEST(TelemetryParse, MeminfoPagesWithAndWithoutZswap) {
  std::optional<MemoryPages> m = parseMeminfo(kMeminfoHead, 4096);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->installedBytes, 16314460ull * 1024);
  EXPECT_EQ(m->active, 4093188ull / 4);
  EXPECT_EQ(m->wired, (16384ull + 131072 + 12288 + 40960) / 4);
  EXPECT_EQ(m->compressor, 0u);  // no Zswap line on this kernel
  EXPECT_EQ(m->pageSize, 4096u);

  std::string withZswap(kMeminfoHead);
  withZswap.append("Zswap:              8192 kB\nZswapped:   65536 kB\n");
  m = parseMeminfo(withZswap, 16384);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->compressor, 8192u / 16);
  EXPECT_EQ(m->active, 4093188ull * 1024 / 16384);
}

TEST(TelemetryParse, MeminfoRefusesMissingOrCutLines) {
  std::string text(kMeminfoHead);
  // The last line without its newline: read as cut, so PageTables is missing.
  EXPECT_FALSE(parseMeminfo(text.substr(0, text.size() - 1), 4096));
  // A line cut in its middle.
  EXPECT_FALSE(parseMeminfo(text.substr(0, text.size() - 12), 4096));
  std::string noActive = text;
  noActive.erase(noActive.find("Active:"), noActive.find("Inactive:") - noActive.find("Active:"));
  EXPECT_FALSE(parseMeminfo(noActive, 4096));
  EXPECT_FALSE(parseMeminfo(text, 0));
  EXPECT_FALSE(parseMeminfo("", 4096));
  // "Inactive" and "Active(anon)" must not stand in for "Active".
  std::string lookalikes = "MemTotal: 10 kB\nActive(anon): 5 kB\nInactive: 4 kB\nUnevictable: 0 kB\n"
                           "SUnreclaim: 0 kB\nKernelStack: 0 kB\nPageTables: 0 kB\n";
  EXPECT_FALSE(parseMeminfo(lookalikes, 4096));
}

TEST(TelemetryParse, ReadOnceRefusesMissingFiles) {
  char buf[16];
  EXPECT_FALSE(readOnce("/nonexistent/velmora-telemetry", buf, sizeof buf));
  std::optional<size_t> n = readOnce("/proc/stat", buf, sizeof buf);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, sizeof buf);  // one read, cut at the buffer's end
}

// The readers of the machine the tests run on.
TEST(TelemetrySystem, ReadsThisMachine) {
  std::shared_ptr<TelemetrySource> src = systemTelemetry();
  std::optional<CpuTicks> t = src->cpuTicks();
  ASSERT_TRUE(t);
  EXPECT_GT(uint64_t(t->user) + t->system + t->idle + t->nice, 0u);

  std::optional<MemoryPages> m = src->memoryPages();
  ASSERT_TRUE(m);
  EXPECT_GT(m->installedBytes, 0u);
  uint64_t used = (m->active + m->wired + m->compressor) * m->pageSize;
  EXPECT_LE(used, m->installedBytes);

  std::optional<std::vector<double>> load = src->loadAverages();
  ASSERT_TRUE(load);
  EXPECT_EQ(load->size(), 3u);

  std::optional<std::vector<InterfaceEntry>> list = src->interfaces();
  ASSERT_TRUE(list);
  auto lo = std::find_if(list->begin(), list->end(),
                         [](const InterfaceEntry& e) { return e.name == "lo" && e.family == AF_PACKET; });
  ASSERT_NE(lo, list->end());
  EXPECT_TRUE(lo->hasStatistics);
  EXPECT_TRUE(lo->isVirtual);
}

}  // namespace
}  // namespace velmora::platform::telemetry
