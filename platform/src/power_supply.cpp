#include "platform/power_supply.hpp"

#include <fstream>

namespace velmora::platform {
namespace fs = std::filesystem;

namespace {

std::string firstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace

std::optional<std::vector<std::string>> powerSourceStates(const fs::path& root) {
  std::error_code ec;
  fs::directory_iterator it(root, ec);
  if (ec) return std::nullopt;
  std::vector<std::string> states;
  for (const fs::directory_entry& e : it) {
    if (firstLine(e.path() / "type") != "Battery") continue;
    states.emplace_back(firstLine(e.path() / "status") == "Discharging" ? kBatteryPowerState : kAcPowerState);
  }
  return states;
}

}  // namespace velmora::platform
