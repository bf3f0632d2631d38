// The battery item on fake power sources: symbol, tint, text and tool tip
// for each level, which source counts, the core socket's envelopes, and the
// change notices that replace polling.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "modules/battery_module.hpp"
#include "power_fixture.hpp"
#include "velmora/run_loop.hpp"
#include "view_fixture.hpp"

namespace velmora::bar {
namespace battery_module_test {
namespace {

namespace power = platform::power;
using BatteryModuleTest = testing::ViewTest;
using testing::FakePowerSources;

struct Shown {
  std::string symbol;
  ui::Color tint;
  std::string text, toolTip;
};

Shown shown(const BatteryModule& b) {
  return {b.item()->iconView()->image() ? b.item()->iconView()->image()->symbolName() : "",
          b.item()->symbolColor().value_or(ui::Color()), b.item()->fullText(), b.item()->toolTip()};
}

TEST_F(BatteryModuleTest, EachLevelHasItsSymbolTintAndTexts) {
  const ui::Color muted = DesignTokens::textMuted(), warning = DesignTokens::warning(), alert = DesignTokens::alert();
  struct Case {
    int64_t current, max;
    bool charging;
    const char* symbol;
    ui::Color tint;
    const char* text;
    const char* tip;
  } cases[] = {
      {45, 100, false, "battery.25", muted, "45%", "배터리 잔량 45% · 배터리 사용 중"},
      {9, 100, false, "battery.0", alert, "9%", "배터리 잔량 9% · 배터리 사용 중"},
      {10, 100, false, "battery.0", warning, "10%", "배터리 잔량 10% · 배터리 사용 중"},
      {19, 100, false, "battery.0", warning, "19%", "배터리 잔량 19% · 배터리 사용 중"},
      {20, 100, false, "battery.0", muted, "20%", "배터리 잔량 20% · 배터리 사용 중"},
      {25, 100, false, "battery.25", muted, "25%", "배터리 잔량 25% · 배터리 사용 중"},
      {74, 100, false, "battery.50", muted, "74%", "배터리 잔량 74% · 배터리 사용 중"},
      {75, 100, false, "battery.75", muted, "75%", "배터리 잔량 75% · 배터리 사용 중"},
      {89, 100, false, "battery.75", muted, "89%", "배터리 잔량 89% · 배터리 사용 중"},
      {90, 100, false, "battery.100", muted, "90%", "배터리 잔량 90% · 배터리 사용 중"},
      {30, 100, true, "battery.100.bolt", muted, "30%", "배터리 잔량 30% · 충전 중"},
      {5, 100, true, "battery.100.bolt", muted, "5%", "배터리 잔량 5% · 충전 중"},
      {1, 3, false, "battery.25", muted, "33%", "배터리 잔량 33% · 배터리 사용 중"},
      {1, 200, false, "battery.0", alert, "1%", "배터리 잔량 1% · 배터리 사용 중"},
      {199, 200, false, "battery.100", muted, "100%", "배터리 잔량 100% · 배터리 사용 중"},
      {0, 100, false, "battery.0", alert, "0%", "배터리 잔량 0% · 배터리 사용 중"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.current) + "/" + std::to_string(c.max));
    auto sources = std::make_shared<FakePowerSources>();
    sources->set(c.current, c.max, c.charging);
    BatteryModule battery(sources);
    const Shown s = shown(battery);
    EXPECT_EQ(s.symbol, c.symbol);
    EXPECT_EQ(s.tint, c.tint);
    EXPECT_EQ(s.text, c.text);
    EXPECT_EQ(s.toolTip, c.tip);
    EXPECT_EQ(battery.item()->accessibilityLabel(), c.tip);
    EXPECT_EQ(battery.statusLine(), std::string(kBatteryStatusHead) + (c.text) + " charging=" +
                                        (c.charging ? "true" : "false"));
  }
}

TEST_F(BatteryModuleTest, TheFirstSourceWithWholeCapacitiesCounts) {
  using D = power::Description;
  const D unusable[] = {
      {},
      {{power::kCurrentCapacityKey, int64_t(50)}},
      {{power::kCurrentCapacityKey, 50.0}, {power::kMaxCapacityKey, int64_t(100)}},
      {{power::kCurrentCapacityKey, int64_t(50)}, {power::kMaxCapacityKey, std::string("100")}},
      {{power::kCurrentCapacityKey, int64_t(50)}, {power::kMaxCapacityKey, int64_t(0)}},
      {{power::kCurrentCapacityKey, int64_t(50)}, {power::kMaxCapacityKey, int64_t(-100)}},
  };
  const D good = {{power::kCurrentCapacityKey, int64_t(3)},
                  {power::kMaxCapacityKey, int64_t(4)},
                  {power::kIsChargingKey, std::string("yes")}};
  for (const D& bad : unusable) {
    auto sources = std::make_shared<FakePowerSources>();
    sources->list = std::vector<D>{bad, good};
    BatteryModule battery(sources);
    EXPECT_EQ(battery.percent, 75);
    EXPECT_FALSE(battery.charging) << "a charging flag that is no Boolean reads false";
    // Alone it changes nothing: the item keeps its first look.
    sources->list = std::vector<D>{bad};
    BatteryModule none(sources);
    EXPECT_FALSE(none.percent);
    const Shown s = shown(none);
    EXPECT_EQ(s.symbol, "battery.100");
    EXPECT_EQ(s.text, "");
    std::string idle = kBatteryStatusHead;
    idle += "0% charging=false";
    EXPECT_EQ(none.statusLine(), idle);
  }
  auto sources = std::make_shared<FakePowerSources>();  // no information at all
  BatteryModule battery(sources);
  EXPECT_EQ(shown(battery).symbol, "battery.100");
  EXPECT_FALSE(battery.pod()->isHidden());
}

TEST_F(BatteryModuleTest, ChangeNoticesReplacePollingAndTheCoreOwnsWhileConnected) {
  auto sources = std::make_shared<FakePowerSources>();
  sources->set(45, 100, false);
  auto battery = std::make_shared<BatteryModule>(sources);
  battery->start();
  EXPECT_TRUE(battery->isListening());
  sources->set(46, 100, true);
  EXPECT_EQ(shown(*battery).text, "46%");
  EXPECT_EQ(shown(*battery).symbol, "battery.100.bolt");

  // The core's envelopes: shown when well formed.
  battery->setCoreOwned(true);
  battery->applyCore(*json::parse(R"({"percent":55.5,"charging":false})"));
  EXPECT_EQ(shown(*battery).text, "56%");
  for (const char* bad : {R"({"percent":101,"charging":true})", R"({"percent":55})",
                          R"({"percent":"60","charging":true})", "[55,true]"}) {
    battery->applyCore(*json::parse(bad));
    EXPECT_EQ(shown(*battery).text, "56%") << bad;
  }
  battery->applyCore(std::nullopt);
  sources->set(10, 100, false);
  EXPECT_EQ(shown(*battery).text, "56%") << "owned by the core, the power sources change nothing";
  battery->setCoreOwned(false);
  EXPECT_EQ(shown(*battery).text, "56%") << "the core's last value stays until the next notice";
  sources->change();
  EXPECT_EQ(shown(*battery).text, "10%");

  battery->stop();
  EXPECT_FALSE(battery->isListening());
  EXPECT_EQ(sources->liveSubscribers(), 0u);
  sources->set(80, 100, false);
  EXPECT_EQ(shown(*battery).text, "10%");

  // A notice that cannot be made leaves the first reading, with no polling.
  auto silent = std::make_shared<FakePowerSources>();
  silent->notifiable = false;
  silent->set(33, 100, false);
  auto quiet = std::make_shared<BatteryModule>(silent);
  quiet->start();
  EXPECT_FALSE(quiet->isListening());
  EXPECT_EQ(shown(*quiet).text, "33%");
}

}  // namespace
}  // namespace battery_module_test
}  // namespace velmora::bar
