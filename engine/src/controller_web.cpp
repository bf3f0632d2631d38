// The web windows: the views' configuration, the rebuild outside a
// contract, the controller's answers as every web view's delegate, the
// page's messages and the values pushed to it.
#include <cmath>

#include "wallpaper_controller.hpp"
#include "web_page_api.hpp"
#include "web_power_policy.hpp"

namespace velmora::engine {
namespace fs = std::filesystem;

namespace {

constexpr int kDefaultGeneralFps = 12;
constexpr double kTinyVolume = 0.001;

}  // namespace

std::shared_ptr<WebView> WallpaperController::makeWebView(const Frame& frame, const std::string& powerPolicy,
                                                          int initialRate,
                                                          const std::shared_ptr<ContentRuleList>& rules) {
  WebViewConfiguration c;
  c.contentRuleList = rules;
  c.powerPolicy = powerPolicy;
  c.initialFrameRate = initialRate;
  c.userScript = makeWebBridgeUserScript(powerPolicy, initialRate);
  c.width = frame.width;
  c.height = frame.height;
  std::shared_ptr<WebView> view =
      options_.makeWebView ? options_.makeWebView(c) : std::make_shared<WebView>(std::move(c));
  if (std::find(view->scriptMessageHandlers.begin(), view->scriptMessageHandlers.end(), kBridgeHandlerName) ==
      view->scriptMessageHandlers.end())
    view->scriptMessageHandlers.push_back(kBridgeHandlerName);
  // The view may report while the controller tears it down: each answer
  // keeps the view alive through the call.
  auto alive = alive_;
  view->delegate.decidePolicy = [this, alive](WebView& v, const NavigationAction& a) {
    return *alive && decideNavigationPolicy(v, a);
  };
  view->delegate.didFinish = [this, alive](WebView& v) {
    auto keep = v.shared_from_this();
    if (*alive) webViewDidFinish(v);
  };
  view->delegate.didFail = [this, alive](WebView& v, const std::string& description) {
    auto keep = v.shared_from_this();
    if (*alive) webViewDidFail(v, description);
  };
  view->delegate.contentProcessDidTerminate = [this, alive](WebView& v) {
    auto keep = v.shared_from_this();
    if (*alive) webViewContentProcessDidTerminate(v);
  };
  view->delegate.didReceiveScriptMessage = [this, alive](WebView& v, const std::string& name, const json::Value& body) {
    auto keep = v.shared_from_this();
    if (*alive) handleWebBridgeMessage(v, name, body);
  };
  return view;
}

void WallpaperController::rebuildWebWindows(const fs::path& root) { buildWebWindows(root); }

void WallpaperController::buildWebWindows(const fs::path& packageRoot) {
  displayContent_ = {DisplayContent::Kind::web, packageRoot};
  teardown();
  if (desktop_.screens().empty() || !currentWebEntry_) return;
  const int64_t generation = readinessGeneration_;
  auto alive = alive_;
  compileRuleList(contentRuleListJSON({packageRoot}),
                  [this, alive, generation, packageRoot](std::shared_ptr<ContentRuleList> list,
                                                         std::optional<std::string> error) {
                    if (!*alive || readinessGeneration_ != generation) return;
                    if (list) return installWebWindows(packageRoot, list);
                    emitReadiness("failure", lastAppliedActive_.value_or(kWebReadinessID),
                                  error.value_or(kReasonNetworkPolicyUnavailable));
                  });
}

void WallpaperController::installWebWindows(const fs::path& packageRoot, const std::shared_ptr<ContentRuleList>& rules) {
  if (!currentWebEntry_) return;
  const std::string policy = webPackage_ ? webPackage_->powerPolicy() : std::string("auto");
  const bool shouldPlay = !isPausedByUser_ && !isPausedByContract_ && !desktop_.lowPowerModeEnabled() &&
                          !fullscreenPause_.isPaused;
  const int rate = WebPowerPolicy::frameRate(policy != "alwaysActive", false, isOnBattery_, false, shouldPlay, 0);
  for (const Screen& screen : desktop_.screens()) {
    auto window = makeWindow(screen.frame);
    auto view = makeWebView(window->frame(), policy, rate, rules);
    window->setContentView(view);
    window->configureAsWallpaper(kContentWeb, packageRoot.string());
    windows_.push_back(window);
    webViews_.push_back(view);
    view->load(*currentWebEntry_, packageRoot);
  }
  installWebCursorMonitorIfNeeded();
  applyPlaybackState();
}

bool WallpaperController::decideNavigationPolicy(WebView& view, const NavigationAction& action) {
  std::optional<fs::path> root;
  const ScreenSlot* slot = nullptr;
  for (const ScreenSlot& s : slots_)
    if (s.webView.get() == &view) {
      slot = &s;
      break;
    }
  if (slot && slot->webPackage)
    root = slot->webPackage->root();
  else if (webPackage_)
    root = webPackage_->root();
  bool known = false;
  for (const auto& v : webViews_) known = known || v.get() == &view;
  return allowsNavigation(action, known, root);
}

void WallpaperController::webViewDidFinish(WebView& view) {
  bool known = false;
  for (const auto& v : webViews_) known = known || v.get() == &view;
  if (!known) return;
  webPowerSignals_.erase(&view);
  loadedWebViews_.insert(&view);
  for (ScreenSlot& slot : slots_)
    if (slot.webView.get() == &view) {
      slot.lastPushedPropsJSON.reset();
      slot.lastPushedGeneralJSON.reset();
      slot.lastPushedPaused.reset();
      break;
    }
  applyPlaybackState();
  if (loadedWebViews_.size() == webViews_.size())
    emitReadiness("ack", lastAppliedActive_.value_or(kWebReadinessID));
}

void WallpaperController::webViewDidFail(WebView&, const std::string& description) {
  if (webViews_.empty()) return;
  emitReadiness("failure", lastAppliedActive_.value_or(kWebReadinessID), description);
  setInteractive(false);
  teardown();
}

void WallpaperController::webViewContentProcessDidTerminate(WebView& view) {
  webViewDidFail(view, kReasonWebContentProcessTerminated);
}

void WallpaperController::handleWebBridgeMessage(WebView& view, const std::string& name, const json::Value& body) {
  if (name != kBridgeHandlerName) return;
  const json::Value* type = body.is_object() ? body.find("type") : nullptr;
  if (!type || !type->is_string()) return;
  ScreenSlot* slot = nullptr;
  for (ScreenSlot& s : slots_)
    if (s.webView.get() == &view) {
      slot = &s;
      break;
    }
  if (!slot) return;
  const json::Value* flag = body.find("registered");
  const bool registered = flag && flag->is_bool() ? flag->as_bool() : true;
  if (type->as_string() == "audioListener") {
    slot->audioListenerRegistered = registered;
    syncAudioTapState();
  } else if (type->as_string() == "mediaListener") {
    slot->mediaListenerRegistered = registered;
    syncMediaClientState();
    // A page that has loaded gets the last known state at once, with fresh colours.
    if (loadedWebViews_.count(&view)) pushMediaState(latestMediaState_, {slot->webView}, true);
  }
}

void WallpaperController::pushWebProperties(ScreenSlot& slot) {
  if (!slot.webView || !loadedWebViews_.count(slot.webView.get())) return;
  WebView& view = *slot.webView;

  json::Object merged = slot.defaultProperties;
  for (const json::Member& m : slot.propertyOverrides) merged.set(m.key, m.value);
  merged.sort_by_key();
  const std::string props = json::write(json::Value(std::move(merged)));
  if (slot.lastPushedPropsJSON != props) {
    slot.lastPushedPropsJSON = props;
    view.evaluateJavaScript(page_expression::properties(props));
  }

  const ActiveContract* contract = hasAppliedContractState_ && currentContract_ ? &*currentContract_ : nullptr;
  double volume = 0;
  bool muted = true;
  if (!(contract && contract->muted) && slot.receivesAudio) {
    volume = slot.volumeOverride ? *slot.volumeOverride : contract ? contract->volume : slot.manifestVolume;
    muted = volume <= kTinyVolume || (lastDirective_ && (!lastDirective_->shouldPlay || lastDirective_->shouldMute));
  }

  json::Object general;
  general.set("fps", slot.fpsLimit >= 1 ? slot.fpsLimit : kDefaultGeneralFps);
  general.set("volume", muted ? int64_t(0) : static_cast<int64_t>(std::round(volume * 100)));
  const std::string generalText = json::write(json::Value(std::move(general)));
  if (slot.lastPushedGeneralJSON != generalText) {
    slot.lastPushedGeneralJSON = generalText;
    view.evaluateJavaScript(page_expression::general(generalText));
  }

  if (slot.lastPushedAudioMuted != muted || slot.lastPushedAudioVolume != volume) {
    slot.lastPushedAudioMuted = muted;
    slot.lastPushedAudioVolume = volume;
    view.evaluateJavaScript(page_expression::audioMute(muted, volume));
  }
}

}  // namespace velmora::engine
