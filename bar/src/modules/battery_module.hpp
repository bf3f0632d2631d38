#pragma once
// The battery as one bar item: a symbol for the charge level (or charging),
// the percent as text and a Korean tool tip. Event driven: the power sources
// are read at creation, at start and on every change notice, never polled.
// While the core socket owns the battery data, only its envelopes change
// the item.
//
//   auto battery = std::make_shared<BatteryModule>();  // first reading
//   battery->start();                                  // follows changes
//
// Main thread only; tests hand it fake power sources.
#include <memory>
#include <optional>
#include <string>

#include "modules/placeholder_module.hpp"
#include "platform/power_source.hpp"
#include "views/module_item_view.hpp"
#include "views/module_pod.hpp"

namespace velmora {
class RunLoop;
}

namespace velmora::bar {

inline constexpr const char* kBatteryStatusHead =
    "module battery ok source=IOPSNotificationCreateRunLoopSource(event, no polling) state=";

namespace BatteryDisplay {
struct Look {
  const char* symbol;
  ui::Color tint;
};
Look look(int percent, bool charging);
// "배터리 잔량 <n>% · 충전 중" or "… · 배터리 사용 중".
std::string toolTip(int percent, bool charging);
// The first source with whole capacities and a positive maximum: its percent
// (rounded, halves away from zero) and charging flag.
std::optional<std::pair<int, bool>> reading(const std::vector<platform::power::Description>& sources);
}  // namespace BatteryDisplay

class BatteryModule : public PlaceholderModule,
                      public CorePatchable,
                      public std::enable_shared_from_this<BatteryModule> {
 public:
  // `sources`: none, the system's; `loop`: where notices arrive (none: the
  // application's main loop).
  explicit BatteryModule(std::shared_ptr<platform::power::PowerSources> sources = nullptr, RunLoop* loop = nullptr);
  ~BatteryModule() override;

  std::shared_ptr<ModulePod> pod() const { return std::static_pointer_cast<ModulePod>(view()); }
  const std::shared_ptr<ModuleItemView>& item() const { return item_; }

  void start() override;
  void stop() override;
  std::string statusLine() const override;
  void setCoreOwned(bool owned) override { coreOwned = owned; }
  // An object with a number "percent" (rounded, 0...100) and a Boolean
  // "charging"; anything else changes nothing.
  void applyCore(const std::optional<json::Value>& data) override;
  void updateFromPowerSources();
  bool isListening() const { return subscription_ != nullptr; }

  // None until a reading or an envelope gave one.
  std::optional<int> percent;
  bool charging = false;
  bool coreOwned = false;

 private:
  void render(int p, bool c);

  std::shared_ptr<platform::power::PowerSources> sources_;
  RunLoop& loop_;
  std::shared_ptr<ModuleItemView> item_;
  std::unique_ptr<platform::power::Subscription> subscription_;
};

}  // namespace velmora::bar
