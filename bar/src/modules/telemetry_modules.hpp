#pragma once
// The slots of the battery, CPU, memory and network modules: their pods and
// items, and for battery and memory the values that core envelopes set.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "cards/sparkline_view.hpp"
#include "modules/placeholder_module.hpp"
#include "views/module_item_view.hpp"
#include "views/module_pod.hpp"

namespace velmora::bar {

class BatteryModule : public PlaceholderModule, public CorePatchable {
 public:
  BatteryModule() : PlaceholderModule("battery", makeItemPod()) {}
  std::shared_ptr<ModulePod> pod() const { return std::static_pointer_cast<ModulePod>(view()); }

  void setCoreOwned(bool owned) override { coreOwned = owned; }
  // An object with a number "percent" (rounded, 0...100) and a Boolean
  // "charging"; anything else changes nothing.
  void applyCore(const std::optional<json::Value>& data) override;

  std::optional<int> percent;
  bool charging = false;
  bool coreOwned = false;
};

class MemoryModule : public PlaceholderModule, public CorePatchable {
 public:
  MemoryModule();
  std::shared_ptr<ModulePod> pod() const { return std::static_pointer_cast<ModulePod>(view()); }
  const std::shared_ptr<ModuleItemView>& item() const { return item_; }

  void setCoreOwned(bool owned) override { coreOwned = owned; }
  // An object with an integer "percent" in 0...100 and the optional unsigned
  // "used_bytes" and "total_bytes"; anything else changes nothing.
  void applyCore(const std::optional<json::Value>& data) override;

  std::optional<int> percent;
  std::optional<uint64_t> usedBytes, totalBytes;
  bool coreOwned = false;

 private:
  explicit MemoryModule(std::shared_ptr<ModuleItemView> item);
  std::shared_ptr<ModuleItemView> item_;
};

// The CPU module offers the same two operations, for the self-test only: the
// set routes nothing to it.
class CPUModule : public PlaceholderModule {
 public:
  CPUModule();
  std::shared_ptr<ModulePod> pod() const { return std::static_pointer_cast<ModulePod>(view()); }
  const std::shared_ptr<ModuleItemView>& item() const { return item_; }

  void setCoreOwned(bool owned) { coreOwned = owned; }
  void applyCore(const std::optional<json::Value>& data);

  std::optional<int> percent;
  bool coreOwned = false;

 private:
  explicit CPUModule(std::shared_ptr<ModuleItemView> item);
  std::shared_ptr<ModuleItemView> item_;
};

class NetworkModule : public PlaceholderModule {
 public:
  NetworkModule();
  std::shared_ptr<ModulePod> pod() const { return std::static_pointer_cast<ModulePod>(view()); }
  const std::shared_ptr<SparklineView>& item() const { return item_; }

 private:
  explicit NetworkModule(std::shared_ptr<SparklineView> item);
  std::shared_ptr<SparklineView> item_;
};

}  // namespace velmora::bar
