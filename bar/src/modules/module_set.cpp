#include "modules/module_set.hpp"

#include <cstdio>
#include <utility>

#include "process/process_arguments.hpp"

namespace velmora::bar {

ModuleSet::ModuleSet(std::shared_ptr<FocusedAppModule> focused)
    : workspace(std::make_shared<WorkspaceModule>()),
      focusedApp(std::move(focused)),
      clock(std::make_shared<ClockModule>()),
      media(std::make_shared<MediaModule>()),
      battery(std::make_shared<BatteryModule>()),
      cpu(std::make_shared<CPUModule>()),
      network(std::make_shared<NetworkModule>()),
      memory(std::make_shared<MemoryModule>()),
      badge(std::make_shared<BadgeModule>()),
      quickUtils(std::make_shared<QuickUtilsModule>()),
      engineToggle(std::make_shared<EngineToggleModule>()),
      codexUsage(std::make_shared<CodexUsageModule>()),
      fileStack(std::make_shared<FileStackModule>()),
      self_(std::make_shared<ModuleSet*>(this)) {
  if (ProcessArguments::contains(kSelftestArgument)) {
    for (const auto& m : all()) std::printf("%s%s\n", kSelftestPrefix, m->statusLine().c_str());
    std::fflush(stdout);
  }
}

ModuleSet::~ModuleSet() { self_.reset(); }

std::vector<std::shared_ptr<BarModule>> ModuleSet::all() const {
  return {workspace, focusedApp, clock,  media,        battery,   cpu,       network,
          memory,    badge,      quickUtils, engineToggle, fileStack, codexUsage};
}

void ModuleSet::configure(const BarSettings& s, bool managed) {
  clock->configure(s);
  media->configureSongCollection(s.showMedia);
  workspace->strip()->setShowAppIcons(s.showAppIcons);
  codexUsage->configure(s.usageProviders);

  const std::pair<bool, const BarModule*> flags[] = {
      {s.enabled && s.showFocusedApp, focusedApp.get()},
      {s.showWorkspaces, workspace.get()},
      {s.showClock, clock.get()},
      {s.showCpu, cpu.get()},
      {s.showMemory, memory.get()},
      {s.showNetwork, network.get()},
      {s.showMedia || s.showVolume, media.get()},
      {s.showBattery, battery.get()},
      {usageVisible(s), codexUsage.get()},
  };
  std::set<std::string> wanted;
  if (managed) {
    for (const auto& [on, module] : flags)
      if (on) wanted.insert(module->name());
  } else {
    for (const auto& m : all()) wanted.insert(m->name());
  }
  for (const auto& m : all()) {
    bool want = wanted.contains(m->name()), runs = running_.contains(m->name());
    if (want && !runs) m->start();
    if (!want && runs) m->stop();
  }
  running_ = std::move(wanted);
}

void ModuleSet::startCoreSubscription() {
  if (coreClient_) return;
  auto client = std::make_unique<CoreIPCClient>();
  std::weak_ptr<ModuleSet*> weak = self_;
  client->onConnection = [weak](bool connected) {
    auto self = weak.lock();
    if (!self) return;
    for (const auto& m : {std::static_pointer_cast<BarModule>((*self)->battery),
                          std::static_pointer_cast<BarModule>((*self)->memory)})
      if (auto* patchable = dynamic_cast<CorePatchable*>(m.get())) patchable->setCoreOwned(connected);
  };
  client->onMessage = [weak](const std::string& module, const std::optional<json::Value>& data) {
    auto self = weak.lock();
    if (!self) return;
    std::shared_ptr<BarModule> target;
    if (module == "battery") target = (*self)->battery;
    if (module == "memory") target = (*self)->memory;
    if (auto* patchable = dynamic_cast<CorePatchable*>(target.get())) patchable->applyCore(data);
  };
  client->onUpdateLog = [](const std::string& text) {
    std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  };
  coreClient_ = std::move(client);
  coreClient_->start();
}

void ModuleSet::stopAll() {
  if (coreClient_) {
    coreClient_->stop();
    coreClient_.reset();
  }
  for (const auto& m : all()) m->stop();
  running_.clear();
}

void ModuleSet::startAll() {
  std::set<std::string> names;
  for (const auto& m : all()) {
    m->start();
    names.insert(m->name());
  }
  running_ = std::move(names);
}

}  // namespace velmora::bar
