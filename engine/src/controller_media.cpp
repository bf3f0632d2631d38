// Now playing for web pages: when the client runs, and the media events the
// listening pages get.
#include <chrono>

#include "velmora/base64.hpp"
#include "wallpaper_controller.hpp"
#include "web_page_api.hpp"

namespace velmora::engine {

namespace {

inline constexpr const char* kMediaStatus = "_dispatchMediaStatus";
inline constexpr const char* kMediaPlayback = "_dispatchMediaPlayback";
inline constexpr const char* kMediaProperties = "_dispatchMediaProperties";
inline constexpr const char* kMediaTimeline = "_dispatchMediaTimeline";
inline constexpr const char* kMediaThumbnail = "_dispatchMediaThumbnail";

double wallSeconds(const Clock& clock) { return std::chrono::duration<double>(clock.wall()).count(); }

json::Object timeline(double position, double duration) {
  return json::Object{{"position", position}, {"duration", duration}};
}

// Length in characters, ":" and the first 64 characters; empty without artwork.
std::string artworkKey(const EngineMediaState& s) {
  if (!s.artworkBase64) return {};
  return std::to_string(s.artworkBase64->size()) + ":" + s.artworkBase64->substr(0, 64);
}

}  // namespace

void WallpaperController::syncMediaClientState() {
  bool wanted = false;
  for (const ScreenSlot& slot : slots_)
    wanted = wanted || (slot.kind == SlotKind::web && slot.mediaListenerRegistered && slot.webView &&
                        !webSnapshots_.count(slot.webView.get()));
  if (!wanted || (lastDirective_ && !lastDirective_->shouldPlay)) {
    stopMediaClient();
    return;
  }
  if (mediaClient_ && mediaClient_->running()) return;
  EngineMediaRemoteClient::AdapterFactory factory = options_.mediaAdapter;
  if (!factory) {
    const std::string executable = options_.executablePath;
    factory = [executable] { return platform::chooseMediaAdapter(mediaAdapterCandidates(executable)); };
  }
  mediaClient_ = EngineMediaRemoteClient::make(loop_, std::move(factory));
  std::weak_ptr<bool> alive = alive_;
  mediaClient_->onChange = [this, alive](const std::optional<EngineMediaState>& state) {
    auto a = alive.lock();
    if (!a || !*a) return;
    latestMediaState_ = state;
    const auto views = subscribedMediaWebViews();
    if (!views.empty()) pushMediaState(state, views, false);
    startMediaTimelineTimerIfNeeded();
  };
  mediaClient_->start();
}

void WallpaperController::stopMediaClient() {
  if (mediaTimelineTimer_) {
    loop_.cancel_timer(*mediaTimelineTimer_);
    mediaTimelineTimer_.reset();
  }
  if (mediaClient_) {
    auto client = std::move(mediaClient_);
    mediaClient_.reset();
    client->stop();
  }
}

std::vector<std::shared_ptr<WebView>> WallpaperController::subscribedMediaWebViews() const {
  std::vector<std::shared_ptr<WebView>> out;
  for (const ScreenSlot& slot : slots_)
    if (slot.kind == SlotKind::web && slot.mediaListenerRegistered && slot.webView &&
        loadedWebViews_.count(slot.webView.get()) && !webSnapshots_.count(slot.webView.get()))
      out.push_back(slot.webView);
  return out;
}

void WallpaperController::dispatchMediaDict(const json::Object& object, std::string_view fn,
                                            const std::vector<std::shared_ptr<WebView>>& views) {
  if (views.empty()) return;
  const std::string expression = page_expression::media(fn, json::write(json::Value(object)));
  for (const auto& view : views) view->evaluateJavaScript(expression);
}

void WallpaperController::pushMediaState(const std::optional<EngineMediaState>& state,
                                         const std::vector<std::shared_ptr<WebView>>& views, bool forceThumbnail) {
  dispatchMediaDict(json::Object{{"enabled", state.has_value()}}, kMediaStatus, views);
  if (!state) {
    dispatchMediaDict(json::Object{{"state", 0}}, kMediaPlayback, views);
    dispatchMediaDict(json::Object{{"title", ""},
                                   {"artist", ""},
                                   {"subTitle", ""},
                                   {"albumTitle", ""},
                                   {"albumArtist", ""},
                                   {"genres", ""},
                                   {"contentType", "music"}},
                      kMediaProperties, views);
    dispatchMediaDict(timeline(0, 0), kMediaTimeline, views);
    return;
  }
  const EngineMediaState& s = *state;
  dispatchMediaDict(json::Object{{"state", s.playing ? 1 : 2}}, kMediaPlayback, views);
  json::Object properties{{"title", s.title},         {"artist", s.artist},     {"subTitle", s.album},
                          {"albumTitle", s.album},    {"albumArtist", s.artist}, {"genres", ""},
                          {"contentType", "music"}};
  if (s.artworkBase64)
    properties.push_back("artwork",
                         "data:" + s.artworkMimeType.value_or("image/jpeg") + ";base64," + *s.artworkBase64);
  dispatchMediaDict(properties, kMediaProperties, views);
  if (s.duration && *s.duration > 0)
    dispatchMediaDict(timeline(s.elapsed(wallSeconds(loop_.clock())).value_or(0), *s.duration), kMediaTimeline, views);

  const std::string key = artworkKey(s);
  if (forceThumbnail || lastMediaThumbnailArtworkKey_ != key || !lastMediaThumbnailColors_) {
    lastMediaThumbnailArtworkKey_ = key;
    std::vector<uint8_t> bytes;
    if (s.artworkBase64)
      if (auto decoded = base64_decode_strict(*s.artworkBase64)) bytes = std::move(*decoded);
    lastMediaThumbnailColors_ = EngineMediaPalette::extract(bytes);
  }
  dispatchMediaDict(lastMediaThumbnailColors_->toJSON(), kMediaThumbnail, views);
}

void WallpaperController::startMediaTimelineTimerIfNeeded() {
  if (mediaTimelineTimer_) {
    loop_.cancel_timer(*mediaTimelineTimer_);
    mediaTimelineTimer_.reset();
  }
  if (!latestMediaState_ || !latestMediaState_->playing || subscribedMediaWebViews().empty()) return;
  std::weak_ptr<bool> alive = alive_;
  mediaTimelineTimer_ = loop_.add_timer(std::chrono::seconds(1), std::chrono::seconds(1), [this, alive] {
    auto a = alive.lock();
    if (!a || !*a || !latestMediaState_) return;
    const auto views = subscribedMediaWebViews();
    if (views.empty()) return;
    const auto& s = *latestMediaState_;
    if (auto position = s.elapsed(wallSeconds(loop_.clock())))
      dispatchMediaDict(timeline(*position, *s.duration), kMediaTimeline, views);
  });
}

}  // namespace velmora::engine
