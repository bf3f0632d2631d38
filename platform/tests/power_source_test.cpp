// Power-source descriptions: the batteries of a fake /sys tree, the kernel's
// uevent datagrams, and the simulated desktop's battery with its set_power
// changes and notices.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <string>

#include "platform/desktop.hpp"
#include "platform/desktop_control.hpp"
#include "platform/power_source.hpp"
#include "platform/testing/process_state.hpp"
#include "velmora/run_loop.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora::platform::power {
namespace {
namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

void supply(const fs::path& root, const std::string& name, const Files& files) {
  fs::create_directories(root / name);
  for (const auto& [file, text] : files) std::ofstream(root / name / file) << text << "\n";
}

Description battery(const std::string& name, int64_t current, int64_t max, bool charging, bool discharging) {
  return {{kNameKey, name},
          {kCurrentCapacityKey, current},
          {kMaxCapacityKey, max},
          {kIsChargingKey, charging},
          {kPowerSourceStateKey, std::string(discharging ? kBatteryPowerValue : kAcPowerValue)}};
}

// A battery whose charge cannot be read.
Description noCharge(const std::string& name, bool charging, bool discharging) {
  Description d = battery(name, 0, 0, charging, discharging);
  d.erase(kCurrentCapacityKey);
  d.erase(kMaxCapacityKey);
  return d;
}

TEST(PowerSourceSysfs, ReadsEachBatteryByItsBestCounters) {
  struct Case {
    const char* what;
    Files files;
    Description want;
  } cases[] = {
      {"energy first",
       {{"type", "Battery"}, {"status", "Discharging"}, {"energy_now", "22500000"}, {"energy_full", "50000000"},
        {"charge_now", "1"}, {"charge_full", "2"}, {"capacity", "99"}},
       battery("B", 22500000, 50000000, false, true)},
      {"then charge",
       {{"type", "Battery"}, {"status", "Charging"}, {"charge_now", "3000"}, {"charge_full", "4000"},
        {"capacity", "99"}},
       battery("B", 3000, 4000, true, false)},
      {"then capacity", {{"type", "Battery"}, {"status", "Full"}, {"capacity", "45"}}, battery("B", 45, 100, false, false)},
      {"an energy pair is needed whole", {{"type", "Battery"}, {"energy_now", "5"}, {"charge_now", "1"},
                                          {"charge_full", "2"}}, battery("B", 1, 2, false, false)},
      {"odd energy: no charge", {{"type", "Battery"}, {"energy_now", "-5"}, {"energy_full", "10"},
                                  {"capacity", "50"}}, noCharge("B", false, false)},
      {"text in a counter", {{"type", "Battery"}, {"charge_now", "12abc"}, {"charge_full", "20"}},
       noCharge("B", false, false)},
      {"capacity past 100", {{"type", "Battery"}, {"status", "Discharging"}, {"capacity", "140"}},
       noCharge("B", false, true)},
      {"no counters", {{"type", "Battery"}, {"status", "Charging"}}, noCharge("B", true, false)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    velmora::testing::TempDir root;
    supply(root.path(), "B", c.files);
    auto got = sysfsDescriptions(root.path());
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, std::vector<Description>{c.want});
  }
  {
    velmora::testing::TempDir root;
    supply(root.path(), "AC", {{"type", "Mains"}, {"online", "1"}, {"capacity", "50"}});
    EXPECT_EQ(sysfsDescriptions(root.path()), std::vector<Description>{}) << "mains are no battery";
  }
  velmora::testing::TempDir root;
  EXPECT_FALSE(sysfsDescriptions(root / "missing"));
  supply(root.path(), "BAT1", {{"type", "Battery"}, {"capacity", "20"}});
  supply(root.path(), "AC", {{"type", "Mains"}});
  supply(root.path(), "BAT0", {{"type", "Battery"}, {"capacity", "80"}});
  auto both = sysfsDescriptions(root.path());
  ASSERT_TRUE(both);
  ASSERT_EQ(both->size(), 2u);
  EXPECT_EQ(std::get<std::string>(both->at(0).at(kNameKey)), "BAT0");
  EXPECT_EQ(std::get<std::string>(both->at(1).at(kNameKey)), "BAT1");
}

TEST(PowerSourceUevent, OnlyWellFormedPowerSupplyEventsCount) {
  using namespace std::string_literals;
  struct Case {
    std::string datagram;
    bool want;
  } cases[] = {
      {"change@/devices/LNXSYSTM:00/PNP0C0A:00/power_supply/BAT0\0ACTION=change\0"
       "DEVPATH=/devices/LNXSYSTM:00/PNP0C0A:00/power_supply/BAT0\0SUBSYSTEM=power_supply\0"
       "POWER_SUPPLY_NAME=BAT0\0POWER_SUPPLY_CAPACITY=44\0SEQNUM=4242\0"s,
       true},
      {"change@/x/power_supply/AC\0SUBSYSTEM=power_supply"s, true},
      {"add@/devices/usb1/1-1\0ACTION=add\0SUBSYSTEM=usb\0"s, false},
      {"change@/x\0SUBSYSTEM=power_supplyX\0"s, false},
      {"no action here\0SUBSYSTEM=power_supply\0"s, false},
      {"@/x\0SUBSYSTEM=power_supply\0"s, false},
      {"change@\0SUBSYSTEM=power_supply\0"s, false},
      {"change@/x\0SUBSYSTEM=power_supply\0garbage\0"s, false},
      {"change@/x\0=power_supply\0"s, false},
      {"libudev\0\xfe\xed\xca\xfe"s, false},
      {""s, false},
  };
  for (const Case& c : cases) EXPECT_EQ(isPowerSupplyUevent(c.datagram), c.want) << c.datagram;
}

class SimulatedPower : public ::testing::Test {
 protected:
  void SetUp() override { velmora::platform::testing::resetProcessState(); }
  void TearDown() override { velmora::platform::testing::resetProcessState(); }
};

TEST_F(SimulatedPower, SetPowerGivesTheBatteryItsLevelAndCharging) {
  SimDesktop& d = SimDesktop::shared();
  struct Step {
    const char* line;
    bool ok;
    int percent;
    bool charging, onBattery;
  } steps[] = {
      {R"({"cmd":"set_power","percent":45})", true, 45, false, false},
      {R"({"cmd":"set_power","charging":true})", true, 45, true, false},
      {R"({"cmd":"set_power","onBattery":true})", true, 45, false, true},
      {R"({"cmd":"set_power","percent":12,"charging":true})", true, 12, true, false},
      {R"({"cmd":"set_power","onBattery":true,"charging":true})", false, 12, true, false},
      {R"({"cmd":"set_power","percent":101})", false, 12, true, false},
      {R"({"cmd":"set_power","percent":4.5})", false, 12, true, false},
      {R"({"cmd":"set_power","charging":"yes"})", false, 12, true, false},
      {R"({"cmd":"set_power","onBattery":false,"charging":false,"percent":0})", true, 0, false, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.line);
    const std::string answer = DesktopControl::handleLine(d, s.line);
    EXPECT_EQ(answer.find(R"("ok":true)") != std::string::npos, s.ok) << answer;
    const BatterySpec b = d.battery();
    EXPECT_TRUE(b.present);
    EXPECT_EQ(b.percent, s.percent);
    EXPECT_EQ(b.charging, s.charging);
    EXPECT_EQ(b.onBattery, s.onBattery);
  }
}

TEST_F(SimulatedPower, TheDesktopsBatteryIsTheSourceAndItsChangesAreTold) {
  SimDesktop& d = SimDesktop::shared();
  DesktopControl::handleLine(d, R"({"cmd":"set_power","percent":45,"onBattery":true})");
  auto sources = systemPowerSources();
  auto list = sources->copyDescriptions();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(list->front().at(kCurrentCapacityKey), DescriptionValue(int64_t(45)));
  EXPECT_EQ(list->front().at(kMaxCapacityKey), DescriptionValue(int64_t(100)));
  EXPECT_EQ(list->front().at(kIsChargingKey), DescriptionValue(false));
  EXPECT_EQ(list->front().at(kPowerSourceStateKey), DescriptionValue(std::string(kBatteryPowerValue)));

  RunLoop& loop = RunLoop::current();
  int calls = 0;
  auto sub = sources->notify(loop, [&] { ++calls; });
  ASSERT_TRUE(sub);
  DesktopControl::handleLine(d, R"({"cmd":"set_power","charging":true})");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (calls == 0 && std::chrono::steady_clock::now() < deadline) loop.run_once(Nanos(10'000'000));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(sources->copyDescriptions()->front().at(kIsChargingKey), DescriptionValue(true));
  // Low Power Mode is no power-source change; a gone subscription hears nothing.
  DesktopControl::handleLine(d, R"({"cmd":"set_power","lowPowerMode":true})");
  sub.reset();
  DesktopControl::handleLine(d, R"({"cmd":"set_power","percent":50})");
  for (int i = 0; i < 5; ++i) loop.run_once(Nanos(10'000'000));
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace velmora::platform::power
