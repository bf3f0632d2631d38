#include "modules/battery_module.hpp"

#include <cmath>

#include "platform/ui/application.hpp"
#include "velmora/run_loop.hpp"

namespace velmora::bar {

namespace power = platform::power;

BatteryDisplay::Look BatteryDisplay::look(int p, bool c) {
  if (c) return {"battery.100.bolt", DesignTokens::textMuted()};
  if (p >= 90) return {"battery.100", DesignTokens::textMuted()};
  if (p >= 75) return {"battery.75", DesignTokens::textMuted()};
  if (p >= 50) return {"battery.50", DesignTokens::textMuted()};
  if (p >= 25) return {"battery.25", DesignTokens::textMuted()};
  if (p >= 20) return {"battery.0", DesignTokens::textMuted()};
  if (p >= 10) return {"battery.0", DesignTokens::warning()};
  return {"battery.0", DesignTokens::alert()};
}

std::string BatteryDisplay::toolTip(int p, bool c) {
  return "배터리 잔량 " + std::to_string(p) + "% · " + (c ? "충전 중" : "배터리 사용 중");
}

std::optional<std::pair<int, bool>> BatteryDisplay::reading(const std::vector<power::Description>& sources) {
  for (const power::Description& d : sources) {
    auto whole = [&](const char* key) -> std::optional<int64_t> {
      auto it = d.find(key);
      if (it == d.end()) return std::nullopt;
      if (const auto* v = std::get_if<int64_t>(&it->second)) return *v;
      return std::nullopt;
    };
    const auto current = whole(power::kCurrentCapacityKey), max = whole(power::kMaxCapacityKey);
    if (!current || !max || *max <= 0) continue;
    bool c = false;
    if (auto it = d.find(power::kIsChargingKey); it != d.end())
      if (const auto* b = std::get_if<bool>(&it->second)) c = *b;
    const double p = std::round(double(*current) / double(*max) * 100.0);
    return std::pair<int, bool>(static_cast<int>(p), c);
  }
  return std::nullopt;
}

BatteryModule::BatteryModule(std::shared_ptr<power::PowerSources> sources, RunLoop* loop)
    : PlaceholderModule("battery", ui::make<ModulePod>(std::vector<ui::ViewRef>{ui::make<ModuleItemView>(
                                       "battery.100", DesignTokens::textMuted(), "", DesignTokens::text())})),
      sources_(sources ? std::move(sources) : power::systemPowerSources()),
      loop_(loop ? *loop : ui::Application::shared().mainLoop()) {
  item_ = std::static_pointer_cast<ModuleItemView>(pod()->items().front());
  item_->setIconSlotWidth(DesignTokens::batteryIconWidth);
  item_->setLabelFont(DesignTokens::numFont());
  item_->setAccessibilityElement(true);
  pod()->setHidden(false);
  updateFromPowerSources();
}

BatteryModule::~BatteryModule() { subscription_.reset(); }

void BatteryModule::start() {
  PlaceholderModule::start();
  updateFromPowerSources();
  std::weak_ptr<BatteryModule> weak = weak_from_this();
  subscription_ = sources_->notify(loop_, [weak] {
    if (auto self = weak.lock()) self->updateFromPowerSources();
  });
}

void BatteryModule::stop() {
  PlaceholderModule::stop();
  subscription_.reset();
}

void BatteryModule::updateFromPowerSources() {
  if (coreOwned) return;
  auto list = sources_->copyDescriptions();
  if (!list) return;
  auto r = BatteryDisplay::reading(*list);
  if (!r) return;
  percent = r->first;
  charging = r->second;
  render(r->first, r->second);
}

void BatteryModule::applyCore(const std::optional<json::Value>& data) {
  if (!data || !data->is_object()) return;
  const json::Value* p = data->find("percent");
  const json::Value* c = data->find("charging");
  if (!p || !p->is_number() || !c || !c->is_bool()) return;
  const double rounded = std::round(p->as_double());
  if (!(rounded >= 0 && rounded <= 100)) return;
  percent = static_cast<int>(rounded);
  charging = c->as_bool();
  render(*percent, charging);
}

void BatteryModule::render(int p, bool c) {
  const auto look = BatteryDisplay::look(p, c);
  item_->setSymbol(look.symbol, look.tint);
  item_->setText(std::to_string(p) + "%");
  const std::string tip = BatteryDisplay::toolTip(p, c);
  item_->setToolTip(tip);
  item_->setAccessibilityLabel(tip);
}

std::string BatteryModule::statusLine() const {
  return kBatteryStatusHead + std::to_string(percent.value_or(0)) + "% charging=" + (charging ? "true" : "false");
}

}  // namespace velmora::bar
