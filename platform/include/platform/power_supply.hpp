#pragma once
// The machine's power sources as Linux lists them in /sys/class/power_supply,
// in the words the system's power-source descriptions use.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmora::platform {

inline constexpr const char* kBatteryPowerState = "Battery Power";
inline constexpr const char* kAcPowerState = "AC Power";

// One state per battery: "Battery Power" while it discharges, else
// "AC Power". Absent when the folder cannot be read.
std::optional<std::vector<std::string>> powerSourceStates(
    const std::filesystem::path& root = "/sys/class/power_supply");

}  // namespace velmora::platform
