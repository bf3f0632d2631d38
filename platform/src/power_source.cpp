#include "platform/power_source.hpp"

#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>

#include "platform/desktop.hpp"
#include "velmora/run_loop.hpp"

namespace velmora::platform::power {
namespace fs = std::filesystem;

namespace {

std::optional<std::string> sysfsLine(const fs::path& file) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

// A whole non-negative number and nothing else; none otherwise.
std::optional<int64_t> sysfsWhole(const std::string& text) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty() || v < 0) return std::nullopt;
  return v;
}

enum class SysfsPair { absent, odd, read };

// Both files of a now/full pair: absent when either is missing.
SysfsPair readSysfsPair(const fs::path& dir, const char* now, const char* full, int64_t& current, int64_t& max) {
  auto a = sysfsLine(dir / now), b = sysfsLine(dir / full);
  if (!a || !b) return SysfsPair::absent;
  auto x = sysfsWhole(*a), y = sysfsWhole(*b);
  if (!x || !y) return SysfsPair::odd;
  current = *x, max = *y;
  return SysfsPair::read;
}

std::optional<Description> sysfsBattery(const fs::path& dir) {
  if (sysfsLine(dir / "type") != "Battery") return std::nullopt;
  const std::string status = sysfsLine(dir / "status").value_or("");
  Description d;
  d[kNameKey] = dir.filename().string();
  d[kIsChargingKey] = status == "Charging";
  d[kPowerSourceStateKey] = std::string(status == "Discharging" ? kBatteryPowerValue : kAcPowerValue);
  int64_t current = 0, max = 0;
  SysfsPair p = readSysfsPair(dir, "energy_now", "energy_full", current, max);
  if (p == SysfsPair::absent) p = readSysfsPair(dir, "charge_now", "charge_full", current, max);
  if (p == SysfsPair::absent) {
    auto capacity = sysfsLine(dir / "capacity");
    auto v = capacity ? sysfsWhole(*capacity) : std::nullopt;
    if (v && *v <= 100) current = *v, max = 100, p = SysfsPair::read;
  }
  // Odd or missing counters: the source stays, without a charge to read.
  if (p == SysfsPair::read) {
    d[kCurrentCapacityKey] = current;
    d[kMaxCapacityKey] = max;
  }
  return d;
}

Description simulatedBattery(const BatterySpec& b) {
  Description d;
  d[kNameKey] = std::string("InternalBattery-0");
  d[kCurrentCapacityKey] = int64_t(b.percent);
  d[kMaxCapacityKey] = int64_t(100);
  d[kIsChargingKey] = b.charging;
  d[kPowerSourceStateKey] = std::string(b.onBattery ? kBatteryPowerValue : kAcPowerValue);
  return d;
}

class SystemSubscription final : public Subscription {
 public:
  SystemSubscription(RunLoop& loop, std::function<void()> changed)
      : loop_(loop), changed_(std::make_shared<std::function<void()>>(std::move(changed))) {
    auto alive = alive_;
    auto changedRef = changed_;
    RunLoop* target = &loop_;
    desktopToken_ = SimDesktop::shared().subscribeWorkspace([alive, changedRef, target](const WorkspaceEvent& e) {
      if (e.name != "IOPSPowerSourcesChanged") return;
      target->post([alive, changedRef] {
        if (*alive) (*changedRef)();
      });
    });
    openUevents();
  }
  ~SystemSubscription() override {
    *alive_ = false;
    SimDesktop::shared().unsubscribe(desktopToken_);
    if (source_) loop_.remove_fd(source_);
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  // The kernel's uevents; without them (no netlink here) only the
  // desktop's notices arrive.
  void openUevents() {
    fd_ = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
    if (fd_ < 0) return;
    sockaddr_nl addr{};
    addr.nl_family = AF_NETLINK;
    addr.nl_groups = 1;  // the kernel's own messages, not udev's
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
    auto id = loop_.add_fd(fd_, EPOLLIN, [this](uint32_t) { drain(); });
    if (!id) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
    source_ = *id;
  }
  void drain() {
    bool relevant = false;
    char buffer[8192];
    for (;;) {
      sockaddr_nl from{};
      socklen_t len = sizeof from;
      const ssize_t n = ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n < 0) {
        // Datagrams were dropped: one of them may have been a battery's.
        if (errno == ENOBUFS) {
          relevant = true;
          continue;
        }
        break;
      }
      // Only the kernel speaks for the devices.
      if (len != sizeof from || from.nl_pid != 0) continue;
      relevant = relevant || isPowerSupplyUevent(std::string_view(buffer, static_cast<size_t>(n)));
    }
    if (relevant && *alive_) (*changed_)();
  }

  RunLoop& loop_;
  std::shared_ptr<std::function<void()>> changed_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  uint64_t desktopToken_ = 0;
  int fd_ = -1;
  RunLoop::FdId source_ = 0;
};

class SystemPowerSources final : public PowerSources {
 public:
  std::optional<std::vector<Description>> copyDescriptions() override {
    const BatterySpec battery = SimDesktop::shared().battery();
    if (battery.present) return std::vector<Description>{simulatedBattery(battery)};
    return sysfsDescriptions();
  }
  std::unique_ptr<Subscription> notify(RunLoop& loop, std::function<void()> changed) override {
    return std::make_unique<SystemSubscription>(loop, std::move(changed));
  }
};

}  // namespace

std::shared_ptr<PowerSources> systemPowerSources() {
  static const std::shared_ptr<PowerSources> shared = std::make_shared<SystemPowerSources>();
  return shared;
}

std::optional<std::vector<Description>> sysfsDescriptions(const fs::path& root) {
  std::error_code ec;
  fs::directory_iterator it(root, ec);
  if (ec) return std::nullopt;
  std::vector<fs::path> dirs;
  for (const fs::directory_entry& e : it) dirs.push_back(e.path());
  std::sort(dirs.begin(), dirs.end());
  std::vector<Description> out;
  for (const fs::path& dir : dirs)
    if (auto d = sysfsBattery(dir)) out.push_back(std::move(*d));
  return out;
}

bool isPowerSupplyUevent(std::string_view datagram) {
  // "<action>@<devpath>" first, then KEY=value fields.
  size_t end = datagram.find('\0');
  const std::string_view head = datagram.substr(0, end);
  const size_t at = head.find('@');
  if (at == std::string_view::npos || at == 0 || at + 1 == head.size()) return false;
  bool powerSupply = false;
  while (end != std::string_view::npos && end + 1 < datagram.size()) {
    const size_t start = end + 1;
    end = datagram.find('\0', start);
    const std::string_view field = datagram.substr(start, end == std::string_view::npos ? end : end - start);
    if (field.empty()) continue;
    const size_t eq = field.find('=');
    if (eq == std::string_view::npos || eq == 0) return false;
    if (field.substr(0, eq) == "SUBSYSTEM") powerSupply = field.substr(eq + 1) == "power_supply";
  }
  return powerSupply;
}

}  // namespace velmora::platform::power
