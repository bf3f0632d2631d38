#pragma once
// The machine's power sources as descriptions in the system's words ("Current
// Capacity", "Max Capacity", "Is Charging", "Power Source State"), and the
// notice that one of them changed.
//
//   auto sources = velmora::platform::power::systemPowerSources();
//   auto list = sources->copyDescriptions();      // none: no information
//   auto sub = sources->notify(loop, [] { ... });  // none: cannot be created
//   // `sub` gone: no more calls
//
// The system's sources are the simulated desktop's battery when its scenario
// or the control socket's set_power gives it one, else the batteries of
// /sys/class/power_supply. Changes arrive from the desktop and, for /sys,
// as the kernel's uevents of the power_supply subsystem on a netlink socket
// served by the loop: nothing polls.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velmora {
class RunLoop;
}

namespace velmora::platform::power {

inline constexpr const char* kCurrentCapacityKey = "Current Capacity";
inline constexpr const char* kMaxCapacityKey = "Max Capacity";
inline constexpr const char* kIsChargingKey = "Is Charging";
inline constexpr const char* kPowerSourceStateKey = "Power Source State";
inline constexpr const char* kNameKey = "Name";
inline constexpr const char* kBatteryPowerValue = "Battery Power";
inline constexpr const char* kAcPowerValue = "AC Power";

using DescriptionValue = std::variant<bool, int64_t, double, std::string>;
using Description = std::map<std::string, DescriptionValue>;

// A live change notice; destroying it ends the calls.
class Subscription {
 public:
  virtual ~Subscription() = default;
};

class PowerSources {
 public:
  virtual ~PowerSources() = default;
  // Every source's description in order; none when there is no information.
  virtual std::optional<std::vector<Description>> copyDescriptions() = 0;
  // `changed` runs on `loop` after each change of a source; none when the
  // notice cannot be created.
  virtual std::unique_ptr<Subscription> notify(RunLoop& loop, std::function<void()> changed) = 0;
};

std::shared_ptr<PowerSources> systemPowerSources();

// The batteries under a power_supply folder, by entry name: charge from
// energy_now/energy_full, else charge_now/charge_full, else capacity out of
// 100; "Is Charging" from status "Charging", "Battery Power" while it
// discharges. A battery whose counters are not whole non-negative numbers
// has no capacities. None when the folder cannot be read.
std::optional<std::vector<Description>> sysfsDescriptions(
    const std::filesystem::path& root = "/sys/class/power_supply");

// Whether one kernel uevent datagram ("<action>@<devpath>", then
// NUL-separated KEY=value fields) reports a device of the power_supply
// subsystem. Malformed datagrams report nothing.
bool isPowerSupplyUevent(std::string_view datagram);

}  // namespace velmora::platform::power
