// Power as programs read it: the machine's batteries, and the simulated
// desktop's power and sound set through its control socket's commands.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/desktop.hpp"
#include "platform/desktop_control.hpp"
#include "platform/power_supply.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora::platform {
namespace {
namespace fs = std::filesystem;

void supply(const fs::path& root, const std::string& name, const std::string& type, const std::string& status) {
  fs::create_directories(root / name);
  std::ofstream(root / name / "type") << type << "\n";
  if (!status.empty()) std::ofstream(root / name / "status") << status << "\n";
}

TEST(PowerSupply, BatteriesAreOnBatteryPowerWhileTheyDischarge) {
  velmora::testing::TempDir root;
  EXPECT_FALSE(powerSourceStates(root / "missing"));
  EXPECT_EQ(powerSourceStates(root.path()), std::vector<std::string>{});
  supply(root.path(), "AC", "Mains", "");
  supply(root.path(), "BAT0", "Battery", "Charging");
  EXPECT_EQ(powerSourceStates(root.path()), std::vector<std::string>{"AC Power"});
  supply(root.path(), "BAT0", "Battery", "Discharging");
  EXPECT_EQ(powerSourceStates(root.path()), std::vector<std::string>{"Battery Power"});
}

TEST(DesktopControlPower, SetsLowPowerBatteryAndSound) {
  SimDesktop d;
  std::vector<std::string> events;
  d.subscribeWorkspace([&](const WorkspaceEvent& e) { events.push_back(e.name); });
  EXPECT_EQ(DesktopControl::handleLine(d, R"({"id":1,"cmd":"set_power","lowPowerMode":true,"onBattery":true})"),
            R"({"id":1,"ok":true})");
  EXPECT_TRUE(d.lowPowerModeEnabled());
  EXPECT_TRUE(d.battery().present);
  EXPECT_TRUE(d.battery().onBattery);
  EXPECT_EQ(events, (std::vector<std::string>{"NSProcessInfoPowerStateDidChangeNotification", "IOPSPowerSourcesChanged"}));
  DesktopControl::handleLine(d, R"({"cmd":"set_power","onBattery":false})");
  EXPECT_TRUE(d.lowPowerModeEnabled()) << "what is not given stays";
  EXPECT_FALSE(d.battery().onBattery);

  EXPECT_EQ(DesktopControl::handleLine(d, R"({"id":2,"cmd":"set_audio","pid":812,"playing":true})"), R"({"id":2,"ok":true})");
  EXPECT_EQ(d.processesPlayingAudio(), std::vector<int>{812});
  DesktopControl::handleLine(d, R"({"cmd":"set_audio","pid":812,"playing":false})");
  EXPECT_TRUE(d.processesPlayingAudio().empty());

  for (const char* bad : {R"({"cmd":"set_power","lowPowerMode":1})", R"({"cmd":"set_audio","pid":812})",
                          R"({"cmd":"set_audio","playing":true})"})
    EXPECT_NE(DesktopControl::handleLine(d, bad).find(R"("ok":false)"), std::string::npos) << bad;
}

}  // namespace
}  // namespace velmora::platform
