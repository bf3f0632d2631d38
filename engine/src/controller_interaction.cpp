// Interactive web wallpapers (lifted to the normal level, taking the pointer
// and keys until Escape) and the cursor feed of pages that follow the
// pointer from behind the desktop.
#include <cstdio>
#include <fstream>
#include <iterator>

#include "velmora/atomic_file.hpp"
#include "velmora/file_lock.hpp"
#include "web_cursor.hpp"
#include "web_page_api.hpp"
#include "wallpaper_controller.hpp"

namespace velmora::engine {
namespace fs = std::filesystem;

namespace {

inline constexpr const char* kInteractionWriteFailed = "Velmora: interaction state write failed: ";
inline constexpr const char* kCursorFeedLine = "WEBCURSOR feed count=";
inline constexpr const char* kKeptChanging = "active.json kept changing while it was rewritten";
inline constexpr int kInteractionWriteTries = 3;
inline constexpr int kInteractiveWindowLevel = 0;
inline constexpr Nanos kCursorFlushDelay{1'000'000'000 / WebCursorFeedPolicy::maxFeedsPerSecond};

bool isKeyEvent(uint32_t type) { return type == event_type::keyDown || type == event_type::keyUp; }

std::optional<std::string> readWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return bytes;
}

// Members ordered by key at every depth, as a sorted-keys writer gives them.
void sortKeys(json::Value& v) {
  if (v.is_object()) {
    v.as_object().sort_by_key();
    for (auto& m : v.as_object()) sortKeys(m.value);
  } else if (v.is_array()) {
    for (auto& e : v.as_array()) sortKeys(e);
  }
}

}  // namespace

std::vector<std::shared_ptr<WallpaperWindow>> WallpaperController::interactionTargets() const {
  if (slots_.empty()) return windows_;
  std::vector<std::shared_ptr<WallpaperWindow>> out;
  for (const ScreenSlot& s : slots_)
    if (s.kind == SlotKind::web && s.window) out.push_back(s.window);
  return out;
}

void WallpaperController::removeEscapeMonitors() {
  if (escapeMonitor_) desktop_.removeMonitor(escapeMonitor_);
  if (globalEscapeMonitor_) desktop_.removeMonitor(globalEscapeMonitor_);
  escapeMonitor_ = globalEscapeMonitor_ = 0;
}

void WallpaperController::setInteractive(bool requested) {
  const bool was = isInteractive_;
  const bool on = requested && !webViews_.empty();
  if (on && !was) previousApplication_ = desktop_.frontmostApplication();
  isInteractive_ = on;
  const auto targets = interactionTargets();
  for (const auto& w : targets) {
    w->setIgnoresMouseEvents(!on);
    w->setLevel(on ? kInteractiveWindowLevel : kWallpaperWindowLevel);
    w->setAcceptsMouseMovedEvents(on);
  }
  RunLoop* loop = &loop_;
  auto alive = alive_;
  if (on) {
    desktop_.activateIgnoringOtherApps();
    if (!targets.empty()) {
      const Point mouse = desktop_.mouseLocation();
      std::shared_ptr<WallpaperWindow> key = targets.front();
      for (const auto& w : targets)
        if (frameContains(w->frame(), mouse)) {
          key = w;
          break;
        }
      key->makeKeyAndOrderFront();
      interactiveKeyWindow_ = key;
    }
    // Escape leaves the mode: consumed when it comes to us, seen when it
    // goes to another application.
    auto escape = [this, loop, alive] {
      loop->post([this, alive] {
        if (*alive) updateInteractionRequest(false);
      });
    };
    if (!escapeMonitor_)
      escapeMonitor_ = desktop_.addLocalMonitor(eventMaskBit(event_type::keyDown), [escape](const DesktopEvent& e) {
        if (e.keyCode != kEscapeKeyCode) return false;
        escape();
        return true;
      });
    if (!globalEscapeMonitor_)
      globalEscapeMonitor_ = desktop_.addGlobalMonitor(eventMaskBit(event_type::keyDown), [escape](const DesktopEvent& e) {
        if (e.keyCode == kEscapeKeyCode) escape();
      });
    if (!eventHandlerInstalled_) {
      eventHandlerInstalled_ = true;
      desktop_.setEventHandler([this, loop, alive](const DesktopEvent& e) {
        loop->post([this, alive, e] {
          if (*alive) routeInteractiveEvent(e);
        });
      });
    }
  } else {
    removeEscapeMonitors();
    if (was) {
      for (const auto& w : targets) {
        w->resignKey();
        w->orderFrontRegardless();
      }
      if (previousApplication_ && previousApplication_->pid) desktop_.activateApplication(*previousApplication_->pid);
      previousApplication_.reset();
    }
    interactiveKeyWindow_.reset();
  }
  if (on != was)
    loop_.post([this, alive] {
      if (*alive) applyPlaybackState();
    });
}

void WallpaperController::routeInteractiveEvent(const DesktopEvent& event) {
  if (!isInteractive_) return;
  if (isKeyEvent(event.type)) {
    auto key = interactiveKeyWindow_.lock();
    if (key && key->webContent()) key->webContent()->dispatchKeyEvent(event);
    return;
  }
  const std::vector<Screen> screens = desktop_.screens();
  const double primaryHeight = screens.empty() ? 0 : screens.front().frame.height;
  for (const auto& w : interactionTargets()) {
    auto point = WebCursorMapper::pagePoint(event.location, w->frame(), primaryHeight);
    if (!point) continue;
    if (w->webContent()) w->webContent()->dispatchMouseEvent(event, *point);
    return;
  }
}

WallpaperController::RequestWrite WallpaperController::writeInteractionRequest(bool interactive, std::string& written,
                                                                              std::string& error) {
  const fs::path path = activeJSONPath();
  // Writers that take the lock beside the file wait for each other; one that
  // does not is caught by reading the file again just before the rename.
  auto lock = FileLock::acquire(FileLock::beside(path));
  if (!lock) {
    error = lock.error();
    return RequestWrite::failed;
  }
  for (int attempt = 0; attempt < kInteractionWriteTries; ++attempt) {
    const std::optional<std::string> bytes = readWhole(path);
    if (!bytes) return RequestWrite::unreadable;
    auto doc = json::parse(*bytes, {.duplicates = json::DuplicateKeys::kLastWins});
    if (!doc || !doc->is_object()) return RequestWrite::unreadable;
    json::Object& object = doc->as_object();
    const json::Value* active = object.find("active");
    const std::optional<std::string> named =
        active && active->is_string() ? std::optional(active->as_string()) : std::nullopt;
    if (named != lastAppliedActive_ && !(currentDisplayMode_ == DisplayMode::perDisplay && !webViews_.empty()))
      return RequestWrite::notOurs;
    object.set("interactive", interactive);
    sortKeys(*doc);
    std::string text = json::write(*doc);
    auto staged = atomic_file::stage_temporary(path, text);
    if (!staged) {
      error = staged.error();
      return RequestWrite::failed;
    }
    // Another writer may have replaced the file since it was read: its
    // change wins, and the request is made again on what it wrote.
    if (options_.beforeInteractionRename) options_.beforeInteractionRename();
    if (readWhole(path) != bytes) {
      std::error_code ec;
      fs::remove(*staged, ec);
      continue;
    }
    std::error_code ec;
    fs::rename(*staged, path, ec);
    if (ec) {
      error = ec.message();
      fs::remove(*staged, ec);
      return RequestWrite::failed;
    }
    written = std::move(text);
    return RequestWrite::written;
  }
  error = kKeptChanging;
  return RequestWrite::failed;
}

void WallpaperController::updateInteractionRequest(bool interactive) {
  std::string written, error;
  switch (writeInteractionRequest(interactive, written, error)) {
    case RequestWrite::written:
      lastRequestedInteraction_ = interactive;
      setInteractive(interactive);
      lastAppliedData_ = written;
      pollActiveJSON();
      return;
    case RequestWrite::failed:
      output_.err(std::string(kInteractionWriteFailed) + error + "\n");
      [[fallthrough]];
    case RequestWrite::notOurs:
    case RequestWrite::unreadable:
      if (!interactive) setInteractive(false);
      return;
  }
}

void WallpaperController::toggleInteraction() {
  if (!webViews_.empty()) updateInteractionRequest(!isInteractive_);
}

void WallpaperController::installWebCursorMonitorIfNeeded() {
  if (webCursorMonitor_ || !webCursorFeedEnabled_ || webViews_.empty()) return;
  const std::vector<Screen> screens = desktop_.screens();
  webCursorPrimaryHeight_ = screens.empty() ? 0 : screens.front().frame.height;
  webCursorFeedCount_ = 0;
  RunLoop* loop = &loop_;
  auto alive = alive_;
  webCursorMonitor_ = desktop_.addGlobalMonitor(kPointerMoveMask, [this, loop, alive](const DesktopEvent& e) {
    loop->post([this, alive, at = e.location] {
      if (!*alive) return;
      webCursorLatest_ = at;
      scheduleWebCursorFlush();
    });
  });
}

void WallpaperController::removeWebCursorMonitor() {
  if (webCursorMonitor_) desktop_.removeMonitor(webCursorMonitor_);
  webCursorMonitor_ = 0;
  webCursorLatest_.reset();
}

void WallpaperController::scheduleWebCursorFlush() {
  if (webCursorFlushPending_) return;
  webCursorFlushPending_ = true;
  auto alive = alive_;
  loop_.add_timer(kCursorFlushDelay, {}, [this, alive] {
    if (*alive) flushWebCursor();
  });
}

void WallpaperController::flushWebCursor() {
  webCursorFlushPending_ = false;
  if (!webCursorFeedEnabled_ || !webCursorLatest_) return;
  const bool lowPower = desktop_.lowPowerModeEnabled();
  const bool plays =
      WallpaperPlaybackPolicy::shouldPlay(isPausedByUser_, isPausedByContract_, lowPower, fullscreenPause_.isPaused);
  std::vector<std::pair<std::shared_ptr<WallpaperWindow>, std::shared_ptr<WebView>>> targets;
  if (!slots_.empty()) {
    for (const ScreenSlot& s : slots_)
      if (s.kind == SlotKind::web && s.webCursorFeedEnabled && s.webView && s.window)
        targets.emplace_back(s.window, s.webView);
  } else {
    for (size_t i = 0; i < windows_.size() && i < webViews_.size(); ++i) targets.emplace_back(windows_[i], webViews_[i]);
  }
  const Point at = *webCursorLatest_;
  for (const auto& [window, view] : targets) {
    auto point = WebCursorMapper::pagePoint(at, window->frame(), webCursorPrimaryHeight_);
    if (!point) continue;
    if (webSnapshots_.count(view.get())) continue;
    if (!WebCursorFeedPolicy::shouldFeed(plays, isInteractive_, false, lowPower)) continue;
    view->evaluateJavaScript(page_expression::cursor(point->x, point->y));
    ++webCursorFeedCount_;
    if (webCursorFeedCount_ == 1 || webCursorFeedCount_ % WebCursorFeedPolicy::maxFeedsPerSecond == 0) {
      std::string line = kCursorFeedLine + std::to_string(webCursorFeedCount_) + " x=";
      json::append_double(line, point->x);
      line += " y=";
      json::append_double(line, point->y);
      output_.err(line + "\n");
    }
  }
}

}  // namespace velmora::engine
