#pragma once
// The one set of modules per process. It decides from the bar settings which
// modules run, starts and stops them, and in the standalone bar subscribes to
// the core socket and routes battery and memory envelopes to them.
//
//   ModuleSet modules;                       // nothing runs yet
//   modules.configure(settings, managed);   // at start and on every change
//   if (!managed) modules.startCoreSubscription();
//   ...
//   modules.stopAll();                       // before the set goes
//
// Main thread only: the core client calls back on the creating thread's loop.
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core_ipc/core_ipc_client.hpp"
#include "modules/badge_module.hpp"
#include "modules/battery_module.hpp"
#include "modules/bar_module.hpp"
#include "modules/clock_module.hpp"
#include "modules/codex_usage_module.hpp"
#include "modules/engine_toggle_module.hpp"
#include "modules/file_stack_module.hpp"
#include "modules/focused_app_module.hpp"
#include "modules/media_module.hpp"
#include "modules/quick_utils_module.hpp"
#include "modules/telemetry_modules.hpp"
#include "modules/workspace_module.hpp"
#include "settings/bar_settings.hpp"

namespace velmora::bar {

inline constexpr const char* kSelftestArgument = "--selftest";
inline constexpr const char* kSelftestPrefix = "selftest: ";

class ModuleSet final {
 public:
  explicit ModuleSet(std::shared_ptr<FocusedAppModule> focusedApp = std::make_shared<FocusedAppModule>());
  ~ModuleSet();
  ModuleSet(const ModuleSet&) = delete;
  ModuleSet& operator=(const ModuleSet&) = delete;

  const std::shared_ptr<WorkspaceModule> workspace;
  const std::shared_ptr<FocusedAppModule> focusedApp;
  const std::shared_ptr<ClockModule> clock;
  const std::shared_ptr<MediaModule> media;
  const std::shared_ptr<BatteryModule> battery;
  const std::shared_ptr<CPUModule> cpu;
  const std::shared_ptr<NetworkModule> network;
  const std::shared_ptr<MemoryModule> memory;
  const std::shared_ptr<BadgeModule> badge;
  const std::shared_ptr<QuickUtilsModule> quickUtils;
  const std::shared_ptr<EngineToggleModule> engineToggle;
  const std::shared_ptr<CodexUsageModule> codexUsage;
  const std::shared_ptr<FileStackModule> fileStack;

  // The 13 modules in their fixed order (the AI-usage module last).
  std::vector<std::shared_ptr<BarModule>> all() const;
  const std::set<std::string>& runningModules() const { return running_; }
  const CoreIPCClient* coreClient() const { return coreClient_.get(); }

  // `managed`: the bar runs under the suite's control application.
  void configure(const BarSettings& settings, bool managed);
  // Creates and starts the core-socket client once.
  void startCoreSubscription();
  void stopAll();
  void startAll();

 private:
  std::set<std::string> running_;
  std::unique_ptr<CoreIPCClient> coreClient_;
  // What the core client's callbacks reach; gone with the set.
  std::shared_ptr<ModuleSet*> self_;
};

}  // namespace velmora::bar
