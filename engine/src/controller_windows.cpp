// The window builders: the current video on every screen, and one window per
// prepared target of a contract.
#include <cmath>

#include "package_checks.hpp"
#include "wallpaper_controller.hpp"
#include "web_page_api.hpp"
#include "web_power_policy.hpp"

namespace velmora::engine {
namespace fs = std::filesystem;

namespace {

double manifestVolume(const json::Object& manifest) {
  const json::Value* v = manifest.find("volume");
  double d = v && v->is_number() ? v->as_double() : 0;
  if (!std::isfinite(d)) d = 0;
  return d < 0 ? 0 : d > 1 ? 1 : d;
}

std::string manifestGravity(const json::Object& manifest) {
  const json::Value* g = manifest.find("gravity");
  return normalizeGravity(g && g->is_string() ? std::optional(g->as_string()) : std::nullopt);
}

// What every slot takes from its target, whatever it shows.
ScreenSlot slotFor(const PreparedTarget& t, SlotKind kind, std::shared_ptr<WallpaperWindow> window) {
  ScreenSlot slot;
  slot.displayID = t.displayID;
  slot.frame = t.frame;
  slot.packagePath = t.packageURL.string();
  slot.kind = kind;
  slot.window = std::move(window);
  slot.manifestVolume = manifestVolume(t.manifest);
  slot.volumeOverride = t.target.volumeOverride;
  slot.playbackRate = t.target.playbackRate;
  slot.fpsLimit = t.target.fpsLimit;
  slot.receivesAudio = t.target.receivesAudio;
  return slot;
}

}  // namespace

std::string videoGravity(const std::string& gravity) {
  if (gravity == "contain") return kGravityResizeAspect;
  if (gravity == "stretch") return kGravityResize;
  return kGravityResizeAspectFill;
}

std::shared_ptr<WallpaperWindow> WallpaperController::makeWindow(Frame frame) {
  auto window = std::make_shared<WallpaperWindow>(desktop_, frame);
  window->setFrame(frame);
  return window;
}

void WallpaperController::buildWindows() {
  displayContent_ = {DisplayContent::Kind::video, {}};
  teardown();
  const int64_t generation = readinessGeneration_;
  const std::string id = lastAppliedActive_ ? *lastAppliedActive_ : currentVideo_.string();
  const std::vector<Screen> screens = desktop_.screens();
  if (screens.empty()) return emitReadiness("failure", id, kReasonNoScreens);
  for (const Screen& screen : screens) {
    auto window = makeWindow(screen.frame);
    auto player = std::make_shared<QueuePlayer>(loop_.clock());
    player->setMuted(true);
    const Frame f = window->frame();
    auto item = std::make_shared<PlayerItem>(currentVideo_, f.width, f.height);
    auto looper = std::make_shared<PlayerLooper>(*mediaLoader_, player, item);
    loopers_.push_back(looper);
    players_.push_back(player);
    auto layer = std::make_shared<PlayerLayer>();
    layer->player = player;
    layer->videoGravity = videoGravity(activeGravityOverride_.value_or(packageGravity_));
    playerLayers_.push_back(layer);
    window->setContentView(layer);
    window->configureAsWallpaper(kContentVideo, currentVideo_.string());
    windows_.push_back(window);
  }
  applyPlaybackState();
  startReadinessWatch(generation, screens.size(), id);
}

void WallpaperController::buildVideoTarget(const PreparedTarget& t, const ActiveContract& contract) {
  auto window = makeWindow(t.frame);
  auto player = std::make_shared<QueuePlayer>(loop_.clock());
  const double fromManifest = manifestVolume(t.manifest);
  const double volume = t.target.volumeOverride ? *t.target.volumeOverride
                        : contract.volume > 0   ? contract.volume
                                                : fromManifest;
  player->setMuted(contract.muted || !t.target.receivesAudio || volume <= 0.001);
  player->setVolume(static_cast<float>(volume));
  const Frame f = window->frame();
  auto item = std::make_shared<PlayerItem>(t.entryURL, f.width, f.height);
  auto looper = std::make_shared<PlayerLooper>(*mediaLoader_, player, item);
  loopers_.push_back(looper);
  players_.push_back(player);
  auto layer = std::make_shared<PlayerLayer>();
  layer->player = player;
  const std::string gravity = manifestGravity(t.manifest);
  layer->videoGravity = videoGravity(t.target.gravityOverride.value_or(gravity));
  playerLayers_.push_back(layer);
  window->setContentView(layer);
  window->configureAsWallpaper(kContentVideo, t.packageURL.string());
  windows_.push_back(window);

  ScreenSlot slot = slotFor(t, SlotKind::video, window);
  slot.player = player;
  slot.looper = looper;
  slot.playerLayer = layer;
  slot.packageGravity = gravity;
  slot.overrideGravity = t.target.gravityOverride;
  slots_.push_back(std::move(slot));
}

void WallpaperController::buildWebTargets(const std::vector<PreparedTarget>& webTargets, const ActiveContract& contract,
                                          const std::shared_ptr<ContentRuleList>& ruleList) {
  // A page starts at the rate the playback state would give it now.
  const bool shouldPlay = !isPausedByUser_ && !isPausedByContract_ && !desktop_.lowPowerModeEnabled() &&
                          !fullscreenPause_.isPaused;
  for (const PreparedTarget& t : webTargets) {
    auto window = makeWindow(t.frame);
    const std::string policy = t.webPackage->powerPolicy();
    const int rate = WebPowerPolicy::frameRate(policy != "alwaysActive", false, isOnBattery_, false, shouldPlay,
                                               t.target.fpsLimit);
    auto view = makeWebView(window->frame(), policy, rate, ruleList);
    window->setContentView(view);
    window->configureAsWallpaper(kContentWeb, t.packageURL.string());
    windows_.push_back(window);
    webViews_.push_back(view);

    ScreenSlot slot = slotFor(t, SlotKind::web, window);
    slot.webView = view;
    slot.webPackage = t.webPackage;
    slot.defaultProperties = defaultProperties(t.manifest);
    slot.propertyOverrides = t.target.properties;
    const json::Value* cursor = t.manifest.find("cursorFeed");
    slot.webCursorFeedEnabled = cursor && cursor->is_bool() && cursor->as_bool();
    slots_.push_back(std::move(slot));

    view->load(t.webPackage->entry(), t.webPackage->root());
  }
  webCursorFeedEnabled_ = false;
  for (const ScreenSlot& s : slots_) webCursorFeedEnabled_ = webCursorFeedEnabled_ || s.webCursorFeedEnabled;
  installWebCursorMonitorIfNeeded();
  if (contract.interactive) setInteractive(true);
}

void WallpaperController::buildPreparedTargets(std::vector<PreparedTarget> targets, const ActiveContract& contract) {
  bool anyVideo = false;
  for (const PreparedTarget& t : targets) anyVideo = anyVideo || !t.webPackage;
  if (anyVideo)
    displayContent_ = {DisplayContent::Kind::video, {}};
  else if (!targets.empty())
    displayContent_ = {DisplayContent::Kind::web, targets.front().webPackage->root()};
  else
    displayContent_ = {};
  teardown();
  const int64_t generation = readinessGeneration_;
  const std::string id = contract.active != "none" ? contract.active
                         : targets.empty()         ? std::string("none")
                                                   : targets.front().packageURL.string();
  if (targets.empty()) return emitReadiness("failure", id, kReasonNoScreens);

  std::vector<PreparedTarget> webTargets;
  size_t videoCount = 0;
  for (PreparedTarget& t : targets) {
    if (t.webPackage) {
      webTargets.push_back(std::move(t));
    } else {
      buildVideoTarget(t, contract);
      ++videoCount;
    }
  }
  if (webTargets.empty()) {
    applyPlaybackState();
    return startReadinessWatch(generation, videoCount, id);
  }

  std::vector<fs::path> roots;
  for (const PreparedTarget& t : webTargets) roots.push_back(t.webPackage->root());
  auto alive = alive_;
  auto completion = [this, alive, generation, webTargets = std::move(webTargets), contract, videoCount, id](
                        std::shared_ptr<ContentRuleList> list, std::optional<std::string> error) {
    // A newer build or a teardown in between: this build is over.
    if (!*alive || readinessGeneration_ != generation) return;
    if (!list) return emitReadiness("failure", id, error.value_or(kReasonNetworkPolicyUnavailable));
    buildWebTargets(webTargets, contract, list);
    applyPlaybackState();
    if (videoCount > 0) startReadinessWatch(generation, videoCount, id);
  };
  compileRuleList(contentRuleListJSON(roots), std::move(completion));
}

void WallpaperController::compileRuleList(
    std::string rules,
    std::function<void(std::shared_ptr<ContentRuleList>, std::optional<std::string>)> completion) {
  if (options_.compileRuleList) return options_.compileRuleList(kContentRuleListIdentifier, std::move(rules), completion);
  // Compiled here, delivered later on the main loop as the store does.
  auto compiled = ContentRuleList::compile(kContentRuleListIdentifier, rules);
  loop_.post([completion = std::move(completion), compiled = std::move(compiled)]() mutable {
    if (compiled)
      completion(std::move(*compiled), std::nullopt);
    else
      completion(nullptr, compiled.error());
  });
}

}  // namespace velmora::engine
