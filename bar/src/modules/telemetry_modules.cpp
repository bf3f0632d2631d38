#include "modules/telemetry_modules.hpp"

#include <cmath>

namespace velmora::bar {

namespace {
// The whole-number percent 0...100 of an object's "percent", when it is an
// integral number (any number, rounded, when `rounding`).
std::optional<int> percentOf(const json::Value& object, bool rounding) {
  const json::Value* p = object.find("percent");
  if (!p || !p->is_number()) return std::nullopt;
  double v = p->as_double();
  if (rounding)
    v = std::round(v);
  else if (!p->is_integer() && v != std::floor(v))
    return std::nullopt;
  if (!(v >= 0 && v <= 100)) return std::nullopt;
  return static_cast<int>(v);
}

std::optional<uint64_t> unsignedOf(const json::Value& object, std::string_view key) {
  const json::Value* v = object.find(key);
  uint64_t out = 0;
  if (!v || !v->get_u64(&out)) return std::nullopt;
  return out;
}

ui::ViewRef podOf(const std::shared_ptr<ui::View>& item) { return ui::make<ModulePod>(std::vector<ui::ViewRef>{item}); }
}  // namespace

void BatteryModule::applyCore(const std::optional<json::Value>& data) {
  if (!data || !data->is_object()) return;
  std::optional<int> p = percentOf(*data, /*rounding=*/true);
  const json::Value* c = data->find("charging");
  if (!p || !c || !c->is_bool()) return;
  percent = p;
  charging = c->as_bool();
}

MemoryModule::MemoryModule() : MemoryModule(ui::make<ModuleItemView>()) {}
MemoryModule::MemoryModule(std::shared_ptr<ModuleItemView> item)
    : PlaceholderModule("memory", podOf(item)), item_(std::move(item)) {}

void MemoryModule::applyCore(const std::optional<json::Value>& data) {
  if (!data || !data->is_object()) return;
  std::optional<int> p = percentOf(*data, /*rounding=*/false);
  if (!p) return;
  percent = p;
  usedBytes = unsignedOf(*data, "used_bytes");
  totalBytes = unsignedOf(*data, "total_bytes");
}

CPUModule::CPUModule() : CPUModule(ui::make<ModuleItemView>()) {}
CPUModule::CPUModule(std::shared_ptr<ModuleItemView> item)
    : PlaceholderModule("cpu", podOf(item)), item_(std::move(item)) {}

void CPUModule::applyCore(const std::optional<json::Value>& data) {
  if (!data || !data->is_object()) return;
  if (std::optional<int> p = percentOf(*data, /*rounding=*/false)) percent = p;
}

NetworkModule::NetworkModule() : NetworkModule(ui::make<SparklineView>()) {}
NetworkModule::NetworkModule(std::shared_ptr<SparklineView> item)
    : PlaceholderModule("network", podOf(item)), item_(std::move(item)) {}

}  // namespace velmora::bar
