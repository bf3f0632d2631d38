#include "platform/telemetry.hpp"

#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/if_link.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cstdlib>

namespace velmora::platform::telemetry {

namespace {

// Skips spaces and reads one unsigned decimal; false at the end or on a
// non-digit.
bool nextNumber(std::string_view& rest, uint64_t& out) {
  size_t i = 0;
  while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t')) ++i;
  auto [end, ec] = std::from_chars(rest.data() + i, rest.data() + rest.size(), out);
  if (ec != std::errc() || end == rest.data() + i) return false;
  rest.remove_prefix(static_cast<size_t>(end - rest.data()));
  return true;
}

constexpr uint32_t low32(uint64_t v) { return static_cast<uint32_t>(v & 0xffffffffu); }

bool hasDevice(const std::string& name) {
  // Kernel names never hold a slash, but the name goes into a path.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return false;
  std::string path = "/sys/class/net/" + name + "/device";
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

class SystemTelemetry final : public TelemetrySource {
 public:
  std::optional<CpuTicks> cpuTicks() override {
    std::array<char, 512> buf;
    std::optional<size_t> n = readOnce("/proc/stat", buf.data(), buf.size());
    if (!n) return std::nullopt;
    return parseCpuLine({buf.data(), *n});
  }

  std::optional<MemoryPages> memoryPages() override {
    std::array<char, 8192> buf;
    std::optional<size_t> n = readOnce("/proc/meminfo", buf.data(), buf.size());
    if (!n) return std::nullopt;
    long page = ::sysconf(_SC_PAGESIZE);
    if (page <= 0) return std::nullopt;
    return parseMeminfo({buf.data(), *n}, static_cast<uint64_t>(page));
  }

  std::optional<std::vector<double>> loadAverages() override {
    double v[3];
    if (::getloadavg(v, 3) != 3) return std::nullopt;
    return std::vector<double>{v[0], v[1], v[2]};
  }

  std::optional<std::vector<InterfaceEntry>> interfaces() override {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return std::nullopt;
    std::vector<InterfaceEntry> out;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
      if (!a->ifa_name) continue;
      InterfaceEntry e;
      e.name = a->ifa_name;
      e.flags = a->ifa_flags;
      if (a->ifa_addr) {
        e.hasAddress = true;
        e.family = a->ifa_addr->sa_family;
        if (e.family == AF_PACKET && a->ifa_data) {
          const auto* stats = static_cast<const rtnl_link_stats*>(a->ifa_data);
          e.hasStatistics = true;
          e.rxBytes = stats->rx_bytes;
          e.txBytes = stats->tx_bytes;
        }
      }
      out.push_back(std::move(e));
    }
    ::freeifaddrs(list);
    // One look per interface at whether a device stands behind it.
    for (size_t i = 0; i < out.size(); ++i) {
      bool seen = false;
      for (size_t j = 0; j < i && !seen; ++j)
        if (out[j].name == out[i].name) {
          out[i].isVirtual = out[j].isVirtual;
          seen = true;
        }
      if (!seen) out[i].isVirtual = !hasDevice(out[i].name);
    }
    return out;
  }
};

}  // namespace

std::optional<size_t> readOnce(const char* path, char* buffer, size_t capacity) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  ssize_t n = ::read(fd, buffer, capacity);
  ::close(fd);
  if (n <= 0) return std::nullopt;
  return static_cast<size_t>(n);
}

std::optional<CpuTicks> parseCpuLine(std::string_view text) {
  size_t nl = text.find('\n');
  if (nl == std::string_view::npos) return std::nullopt;
  std::string_view line = text.substr(0, nl);
  if (line.substr(0, 4) != "cpu ") return std::nullopt;
  line.remove_prefix(4);
  // user nice system idle iowait irq softirq
  uint64_t f[7];
  for (uint64_t& v : f)
    if (!nextNumber(line, v)) return std::nullopt;
  CpuTicks t;
  t.user = low32(f[0]);
  t.nice = low32(f[1]);
  t.system = low32(f[2] + f[5] + f[6]);
  t.idle = low32(f[3] + f[4]);
  return t;
}

std::optional<MemoryPages> parseMeminfo(std::string_view text, uint64_t pageSize) {
  if (pageSize == 0) return std::nullopt;
  struct Key {
    std::string_view name;
    std::optional<uint64_t> kb;
  };
  std::array<Key, 7> keys{{{"MemTotal", {}},
                           {"Active", {}},
                           {"Unevictable", {}},
                           {"SUnreclaim", {}},
                           {"KernelStack", {}},
                           {"PageTables", {}},
                           {"Zswap", {}}}};
  while (!text.empty()) {
    size_t nl = text.find('\n');
    if (nl == std::string_view::npos) break;  // a cut line counts as missing
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl + 1);
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view name = line.substr(0, colon);
    std::string_view rest = line.substr(colon + 1);
    for (Key& k : keys) {
      if (k.name != name) continue;
      uint64_t v = 0;
      if (nextNumber(rest, v)) k.kb = v;
      break;
    }
  }
  for (size_t i = 0; i + 1 < keys.size(); ++i)
    if (!keys[i].kb) return std::nullopt;
  auto pages = [&](uint64_t kb) { return kb * 1024 / pageSize; };
  MemoryPages m;
  m.pageSize = pageSize;
  m.installedBytes = *keys[0].kb * 1024;
  m.active = pages(*keys[1].kb);
  m.wired = pages(*keys[2].kb + *keys[3].kb + *keys[4].kb + *keys[5].kb);
  m.compressor = pages(keys[6].kb.value_or(0));
  return m;
}

std::shared_ptr<TelemetrySource> systemTelemetry() { return std::make_shared<SystemTelemetry>(); }

}  // namespace velmora::platform::telemetry
