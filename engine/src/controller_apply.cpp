// applyContract: nothing to show, an in-place update of the windows on screen
// when only settings changed, or a rebuild after every package has passed its
// checks. Scenes go to the scene path.
#include "package_checks.hpp"
#include "wallpaper_controller.hpp"

namespace velmora::engine {
namespace fs = std::filesystem;

namespace {

std::optional<std::string> normalizedGravity(const std::optional<std::string>& g) {
  if (!g) return std::nullopt;
  return normalizeGravity(g);
}

bool isSceneManifest(const json::Value& manifest) {
  const json::Value* type = manifest.find("type");
  return manifest.is_object() && type && type->is_string() && type->as_string() == "scene";
}

}  // namespace

void WallpaperController::applyContract(const ActiveContract& contract, const std::optional<std::string>& rawData) {
  auto storeBytes = [&] {
    if (rawData) lastAppliedData_ = *rawData;
  };
  auto finishScene = [&] {
    lastRequestedInteraction_ = contract.interactive;
    hasAppliedContractState_ = true;
    storeBytes();
    applyPlaybackState();
  };
  auto takeContract = [&] {
    currentContract_ = contract;
    currentDisplayMode_ = contract.displayMode;
    currentRules_ = contract.rules;
    isPausedByContract_ = contract.paused;
  };
  auto launchSceneOf = [&](const fs::path& packageURL, const fs::path& entry, const json::Object& manifest) {
    const SceneRuntime runtime = parseSceneRuntime(manifest);
    sceneInteractive_ = runtime.interactive;
    if (runtime.unity) {
      sceneHostInteractive_ = runtime.interactive;
      launchUnityScene(packageURL, manifest);
    } else {
      launchScene(entry);
    }
  };

  // Screens and the live targets.
  const std::vector<Screen> screens = desktop_.screens();
  std::vector<ScreenEntry> entries;
  for (const Screen& s : screens) entries.push_back({displayIdentifier(desktop_, s), s.frame});
  std::vector<ResolvedDisplayTarget> targets = DisplayAssignmentResolver::resolve(contract, entries);
  std::erase_if(targets, [](const ResolvedDisplayTarget& t) { return t.active == "none"; });

  // A scene chosen for the whole desktop.
  if (contract.displayMode != DisplayMode::perDisplay && contract.active != "none") {
    const fs::path packageURL = standardized(contract.active);
    auto entry = inspectManifest(packageURL);
    if (!entry) return reject(entry.error());
    auto manifest = readManifest(packageURL);
    if (!manifest) return reject(PackageFault{packageURL / "wall.json", manifest.error(), {}});
    if (isSceneManifest(*manifest)) {
      if (hasAppliedContractState_ && lastAppliedActive_ == contract.active &&
          currentDisplayMode_ == contract.displayMode) {
        currentContract_ = contract;
        currentRules_ = contract.rules;
        isPausedByContract_ = contract.paused;
        return finishScene();
      }
      currentWebEntry_.reset();
      webPackage_.reset();
      lastAppliedActive_ = contract.active;
      takeContract();
      activeGravityOverride_ = normalizedGravity(contract.gravity);
      launchSceneOf(packageURL, *entry, manifest->as_object());
      return finishScene();
    }
  }

  // Nothing to show.
  if (targets.empty()) {
    displayContent_ = {};
    teardown();
    currentWebEntry_.reset();
    webPackage_.reset();
    takeContract();
    lastAppliedActive_ = contract.active;
    lastRequestedInteraction_ = contract.interactive;
    hasAppliedContractState_ = true;
    storeBytes();
    applyPlaybackState();
    return;
  }

  // Only settings changed: update the windows on screen.
  bool sameSlots = hasAppliedContractState_ && contract.displayMode == currentDisplayMode_ &&
                   slots_.size() == targets.size();
  for (size_t i = 0; sameSlots && i < targets.size(); ++i)
    sameSlots = slots_[i].displayID == targets[i].displayID && slots_[i].frame == targets[i].frame &&
                slots_[i].packagePath == targets[i].active;
  if (sameSlots) {
    const bool oldInteraction = lastRequestedInteraction_;
    if ((!currentContract_ && contract.audioVisualizer) ||
        (currentContract_ && currentContract_->audioVisualizer != contract.audioVisualizer))
      audioTapErrorLogged_ = false;
    currentContract_ = contract;
    currentRules_ = contract.rules;
    activeGravityOverride_ = normalizedGravity(contract.gravity);
    for (size_t i = 0; i < slots_.size(); ++i) {
      ScreenSlot& slot = slots_[i];
      const ResolvedDisplayTarget& t = targets[i];
      slot.overrideGravity = t.gravityOverride;
      slot.volumeOverride = t.volumeOverride;
      slot.playbackRate = t.playbackRate;
      slot.fpsLimit = t.fpsLimit;
      slot.propertyOverrides = t.properties;
      slot.receivesAudio = t.receivesAudio;
      if (slot.kind == SlotKind::web)
        pushWebProperties(slot);
      else if (slot.playerLayer)
        slot.playerLayer->videoGravity = videoGravity(slot.overrideGravity.value_or(slot.packageGravity));
    }
    if (contract.interactive != oldInteraction) setInteractive(contract.interactive);
    isPausedByContract_ = contract.paused;
    lastRequestedInteraction_ = contract.interactive;
    hasAppliedContractState_ = true;
    storeBytes();
    applyPlaybackState();
    return;
  }

  // Rebuild: every target is prepared before anything changes.
  std::vector<PreparedTarget> prepared;
  for (const ResolvedDisplayTarget& t : targets) {
    PreparedTarget p;
    p.packageURL = standardized(t.active);
    auto entry = inspectPackage(p.packageURL);
    if (!entry) return reject(entry.error());
    p.entryURL = *entry;
    const fs::path manifestFile = p.packageURL / "wall.json";
    auto manifest = readManifest(p.packageURL);
    if (!manifest) return reject(PackageFault{manifestFile, manifest.error(), {}});
    if (!manifest->is_object()) return reject(PackageFault{manifestFile, kInvalid, {}});
    const json::Value* type = manifest->find("type");
    if (!type || !type->is_string()) return reject(PackageFault{manifestFile, kInvalid, {}});
    p.type = type->as_string();
    p.manifest = std::move(manifest->as_object());
    if (p.type == "web") {
      const json::Value* policy = p.manifest.find("powerPolicy");
      const std::string power =
          policy && policy->is_string() && policy->as_string() == "alwaysActive" ? "alwaysActive" : "auto";
      auto web = WebPackage::assemble(p.packageURL, p.entryURL, power);
      if (!web) return reject(PackageFault{p.packageURL, web.error(), {}});
      p.webPackage = std::move(*web);
    }
    if (!screens.empty())
      p.screen = t.screenIndex >= 0 && static_cast<size_t>(t.screenIndex) < screens.size() ? screens[t.screenIndex]
                                                                                          : screens.front();
    p.displayID = t.displayID;
    p.frame = t.frame;
    p.target = t;
    prepared.push_back(std::move(p));
  }

  for (const PreparedTarget& p : prepared) {
    if (p.type != "scene") continue;
    currentWebEntry_.reset();
    webPackage_.reset();
    takeContract();
    lastAppliedActive_ = p.packageURL.string();
    activeGravityOverride_ = p.target.gravityOverride;
    launchSceneOf(p.packageURL, p.entryURL, p.manifest);
    return finishScene();
  }

  audioTapErrorLogged_ = false;
  takeContract();
  lastAppliedActive_ = contract.active;
  activeGravityOverride_ = normalizedGravity(contract.gravity);
  const json::Value* gravity = prepared.front().manifest.find("gravity");
  packageGravity_ = normalizeGravity(gravity && gravity->is_string() ? std::optional(gravity->as_string()) : std::nullopt);
  currentWebEntry_.reset();
  webPackage_.reset();
  bool haveWeb = false;
  for (const PreparedTarget& p : prepared) {
    if (!p.webPackage) continue;
    webPackage_ = p.webPackage;
    currentWebEntry_ = p.webPackage->entry();
    haveWeb = true;
    break;
  }
  if (!haveWeb) currentVideo_ = prepared.front().entryURL;
  lastRequestedInteraction_ = contract.interactive;
  hasAppliedContractState_ = true;
  storeBytes();
  buildPreparedTargets(std::move(prepared), contract);
}

}  // namespace velmora::engine
