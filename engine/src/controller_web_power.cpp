// The web views' power state: frame-rate cap, media suspension and pause
// hooks pushed with every playback pass, and the still image that stands in
// for a page hidden behind another window or in Low Power Mode.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "video_snapshot.hpp"
#include "wallpaper_controller.hpp"
#include "web_page_api.hpp"

namespace velmora::engine {
namespace {

constexpr const char* kAlwaysActive = "alwaysActive";

bool isAutoWeb(const std::shared_ptr<WebPackage>& package) {
  return !package || package->powerPolicy() != kAlwaysActive;
}

std::string windowText(uint64_t number, const char* what) { return "window " + std::to_string(number) + what; }

}  // namespace

std::shared_ptr<WallpaperWindow> WallpaperController::windowShowing(const WebView& view) const {
  for (const auto& w : windows_)
    if (w->webContent().get() == &view) return w;
  return nullptr;
}

void WallpaperController::applyWebPlaybackState(const PlaybackDirective& directive, bool lowPower) {
  const std::vector<Frame> covering = webViews_.empty() ? std::vector<Frame>{} : coveringWindowFrames();
  const bool onBattery = isOnBattery_ && directive.batteryThrottle;

  bool anyWebSlot = false;
  for (const ScreenSlot& s : slots_) anyWebSlot = anyWebSlot || s.kind == SlotKind::web;
  if (anyWebSlot) {
    // A pass may rebuild nothing, but a push may reach code that does:
    // walk by index over the slots as they are now.
    for (size_t i = 0; i < slots_.size(); ++i) {
      if (slots_[i].kind != SlotKind::web || !slots_[i].webView) continue;
      const std::shared_ptr<WebView> view = slots_[i].webView;
      const bool autoWeb = isAutoWeb(slots_[i].webPackage);
      const Frame frame = slots_[i].window ? slots_[i].window->frame() : Frame{};
      const bool snapshot = WebSnapshotPolicy::modes({frame}, covering, autoWeb, isInteractive_, lowPower).front();
      int rate = 1;
      if (snapshot) {
        detachWebViewWithSnapshot(view, autoWeb);
      } else {
        restoreWebView(view);
        rate = WebPowerPolicy::frameRate(autoWeb, isInteractive_, onBattery, false, directive.shouldPlay,
                                         slots_[i].fpsLimit);
      }
      if (i >= slots_.size() || slots_[i].webView != view) return;  // torn down meanwhile
      const WebPowerSignal signal{rate, WebPowerPolicy::mediaSuspended(directive.shouldPlay, snapshot),
                                  WebPowerPolicy::paused(directive.shouldPlay, snapshot)};
      auto known = webPowerSignals_.find(view.get());
      if (known != webPowerSignals_.end() && known->second == signal) {
        pushWebProperties(slots_[i]);
        continue;
      }
      webPowerSignals_[view.get()] = signal;
      pushWebPowerSignal(*view, signal, &slots_[i]);
    }
    return;
  }

  // Web windows built without a contract: one per screen, no slots.
  const bool autoWeb = isAutoWeb(webPackage_);
  std::vector<Frame> frames;
  for (const auto& w : windows_) frames.push_back(w->frame());
  const std::vector<bool> modes = WebSnapshotPolicy::modes(frames, covering, autoWeb, isInteractive_, lowPower);
  const int explicitLimit = hasAppliedContractState_ && currentContract_ ? currentContract_->fpsLimit : 0;
  const auto views = webViews_;
  for (size_t i = 0; i < views.size() && i < modes.size(); ++i) {
    if (modes[i])
      detachWebViewWithSnapshot(views[i], std::nullopt);
    else
      restoreWebView(views[i]);
    const int rate =
        WebPowerPolicy::frameRate(autoWeb, isInteractive_, onBattery, modes[i], directive.shouldPlay, explicitLimit);
    const WebPowerSignal signal{rate, WebPowerPolicy::mediaSuspended(directive.shouldPlay, modes[i]),
                                WebPowerPolicy::paused(directive.shouldPlay, modes[i])};
    auto known = webPowerSignals_.find(views[i].get());
    if (known != webPowerSignals_.end() && known->second == signal) continue;
    webPowerSignals_[views[i].get()] = signal;
    pushWebPowerSignal(*views[i], signal, nullptr);
  }
}

void WallpaperController::pushWebPowerSignal(WebView& view, const WebPowerSignal& signal, ScreenSlot* slot) {
  view.evaluateJavaScript(page_expression::frameRate(signal.frameRate));
  view.setAllMediaPlaybackSuspended(signal.mediaSuspended);
  view.evaluateJavaScript(page_expression::hook(signal.paused ? "pause" : "resume"));
  if (!slot) return;
  if (slot->lastPushedPaused != signal.paused) {
    slot->lastPushedPaused = signal.paused;
    view.evaluateJavaScript(page_expression::pause(signal.paused));
  }
  pushWebProperties(*slot);
}

bool WallpaperController::webViewMustDetach(const WebView& view, bool autoWeb) {
  const auto window = windowShowing(view);
  const Frame frame = window ? window->frame() : Frame{};
  return WebSnapshotPolicy::modes({frame}, coveringWindowFrames(), autoWeb, isInteractive_,
                                  desktop_.lowPowerModeEnabled())
      .front();
}

void WallpaperController::detachWebViewWithSnapshot(const std::shared_ptr<WebView>& view,
                                                    std::optional<bool> autoWebOverride) {
  if (!view || !loadedWebViews_.count(view.get()) || webSnapshots_.count(view.get()) ||
      webSnapshotPending_.count(view.get()) || !windowShowing(*view))
    return;
  const int64_t generation = readinessGeneration_;
  const ScreenSlot* slot = nullptr;
  for (const ScreenSlot& s : slots_)
    if (s.webView == view) slot = &s;
  // A slot without a package, or no slot at all, counts as automatic.
  const bool autoWeb = autoWebOverride.value_or(slot ? isAutoWeb(slot->webPackage) : true);

  webSnapshotPending_.insert(view.get());
  std::weak_ptr<bool> alive = alive_;
  std::weak_ptr<WebView> weakView = view;
  const auto debounce = std::chrono::duration_cast<Nanos>(std::chrono::duration<double>(WebSnapshotPolicy::detachDebounce));
  loop_.post_after(debounce, [this, alive, weakView, generation, autoWeb, autoWebOverride] {
    auto owner = alive.lock();
    if (!owner || !*owner || readinessGeneration_ != generation) return;
    auto v = weakView.lock();
    if (!v) return;
    // The decision is taken again with what covers the wallpaper now.
    bool autoNow = true;
    if (autoWebOverride) {
      autoNow = *autoWebOverride;
    } else {
      const ScreenSlot* s = nullptr;
      for (const ScreenSlot& candidate : slots_)
        if (candidate.webView == v) s = &candidate;
      autoNow = s && s->webPackage ? isAutoWeb(s->webPackage) : isAutoWeb(webPackage_);
    }
    const auto window = windowShowing(*v);
    if (webViewMustDetach(*v, autoNow) && window && !webSnapshots_.count(v.get())) {
      const Frame bounds = v->bounds();
      std::weak_ptr<WallpaperWindow> weakWindow = window;
      v->takeSnapshot({bounds, std::max(v->frame().width, 1.0)},
                      [this, alive, weakView, weakWindow, generation, autoWeb](std::optional<WebSnapshot> image) {
                        auto owner = alive.lock();
                        if (!owner || !*owner) return;
                        webSnapshotCompleted(weakView, weakWindow, generation, autoWeb, std::move(image));
                      });
      return;
    }
    webSnapshotPending_.erase(v.get());
    applyPlaybackState();
  });
}

void WallpaperController::webSnapshotCompleted(const std::weak_ptr<WebView>& weakView,
                                               const std::weak_ptr<WallpaperWindow>& weakWindow, int64_t generation,
                                               bool autoWeb, std::optional<WebSnapshot> image) {
  if (readinessGeneration_ != generation) return;
  auto view = weakView.lock();
  auto window = weakWindow.lock();
  if (view) webSnapshotPending_.erase(view.get());
  if (!view || !window || !image) return;
  if (std::find(webViews_.begin(), webViews_.end(), view) == webViews_.end()) return;
  if (std::find(windows_.begin(), windows_.end(), window) == windows_.end()) return;
  if (window->webContent() != view) return;

  const bool requiredNow = webViewMustDetach(*view, autoWeb);
  if (!WebSnapshotPolicy::acceptsCompletion(autoWeb, isInteractive_, requiredNow, generation, readinessGeneration_)) {
    std::weak_ptr<bool> alive = alive_;
    loop_.post([this, alive] {
      if (auto owner = alive.lock(); owner && *owner) applyPlaybackState();
    });
    return;
  }
  auto still = std::make_shared<ImageView>(ImageView{view->frame(), std::move(*image)});
  window->setContentView(still);
  webSnapshots_[view.get()] = still;
  applyPlaybackState();
}

void WallpaperController::restoreWebView(const std::shared_ptr<WebView>& view) {
  auto it = view ? webSnapshots_.find(view.get()) : webSnapshots_.end();
  if (it == webSnapshots_.end()) return;
  const std::shared_ptr<ImageView> still = it->second;
  webSnapshots_.erase(it);
  for (const auto& w : windows_) {
    if (w->imageContent() != still) continue;
    w->setContentView(view);
    view->setNeedsDisplay();
    std::weak_ptr<bool> alive = alive_;
    loop_.post([this, alive] {
      if (auto owner = alive.lock(); owner && *owner) applyPlaybackState();
    });
    return;
  }
}

void WallpaperController::snapshotWindow(uint64_t windowNumber, std::function<void(Result<WebSnapshot>)> done) {
  std::shared_ptr<WallpaperWindow> window;
  for (const auto& w : windows_)
    if (windowNumber != 0 && w->windowNumber() == windowNumber) window = w;
  if (!window) return done(fail(windowText(windowNumber, " is not drawn by this program")));
  if (const auto& still = window->imageContent()) return done(still->image);
  if (const auto& video = window->videoContent())
    return snapshotVideo(windowNumber, *video, window->frame(), std::move(done));
  const std::shared_ptr<WebView> view = window->webContent();
  if (!view) return done(fail(windowText(windowNumber, " shows nothing")));
  view->takeSnapshot({view->bounds(), std::max(view->frame().width, 1.0)},
                     [windowNumber, done = std::move(done)](std::optional<WebSnapshot> image) {
                       if (!image) return done(fail(windowText(windowNumber, ": the page gave no picture")));
                       done(std::move(*image));
                     });
}

// The frame the player shows now, decoded and placed off the main thread.
void WallpaperController::snapshotVideo(uint64_t windowNumber, const PlayerLayer& layer, Frame frame,
                                        std::function<void(Result<WebSnapshot>)> done) {
  const std::shared_ptr<PlayerItem> item = layer.player ? layer.player->currentItem() : nullptr;
  if (!item || item->status() == MediaStatus::unknown)
    return done(fail(windowText(windowNumber, ": the video is not ready yet")));
  if (item->status() == MediaStatus::failed)
    return done(fail(windowText(windowNumber, ": ") + item->error().value_or("the video cannot be played")));
  const double seconds = layer.player->currentTime();
  const int width = static_cast<int>(std::lround(std::max(frame.width, 1.0)));
  const int height = static_cast<int>(std::lround(std::max(frame.height, 1.0)));
  mediaLoader_->perform([file = item->url(), seconds, gravity = layer.videoGravity, width, height,
                         done = std::move(done)]() mutable -> std::function<void()> {
    auto picture = pictureVideoFrame(file, seconds, gravity, width, height);
    return [done = std::move(done), picture = std::move(picture)] { done(picture); };
  });
}

}  // namespace velmora::engine
