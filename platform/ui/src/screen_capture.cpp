// Shareable content and window screenshots of the simulated desktop, each
// completing on a worker thread of its own.
#include "platform/ui/screen_capture.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include "platform/desktop.hpp"
#include "platform/ui/layer.hpp"
#include "platform/ui/render.hpp"

namespace velmora::ui::screen_capture {

namespace screen_capture_service {

constexpr const char* kShareableCall = "getShareableContentExcludingDesktopWindows:onScreenWindowsOnly:completionHandler:";
constexpr double kTitleInset = 4;
constexpr double kTitleSize = 12;

struct Service {
  std::mutex m;
  std::condition_variable changed;
  std::vector<Request> requests;
  std::set<uint32_t> failing, missing;
  std::chrono::nanoseconds delay{0};
  bool held = false;
  uint64_t nextTicket = 0, releasedBelow = 0;
  int pending = 0;
};

// Never destroyed: a screenshot's thread is detached and still counts itself
// out (and wakes waiters) after its completion has run, which may be as the
// process ends.
Service& service() {
  static Service* s = new Service;
  return *s;
}

// Drawing goes through one font map; one screenshot is drawn at a time.
std::mutex& drawMutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<Image> draw(uint32_t windowId, const std::string& title, uint64_t width, uint64_t height) {
  const Rgb c = captureColor(windowId);
  std::lock_guard lock(drawMutex());
  LayerRef root = Layer::make();
  std::shared_ptr<TextLayer> text = TextLayer::make();
  {
    ScopedTransaction quiet(true);
    const double w = static_cast<double>(width), h = static_cast<double>(height);
    root->setFrame({0, 0, w, h});
    root->setBackgroundColor(Color::srgb(c.r / 255.0, c.g / 255.0, c.b / 255.0, 1));
    text->setFrame({kTitleInset, kTitleInset, std::max(w - 2 * kTitleInset, 0.0), kTitleSize * 1.5});
    text->setFontSize(kTitleSize);
    text->setForegroundColor(Color::whiteColor());
    text->setString(title);
    root->addSublayer(text);
  }
  auto picture = renderLayerTree(root, {static_cast<double>(width), static_cast<double>(height)}, 1);
  if (!picture || picture->width <= 0 || picture->height <= 0) return nullptr;
  std::vector<uint8_t> rgba(static_cast<size_t>(picture->width) * picture->height * 4);
  for (int y = 0; y < picture->height; ++y)
    for (int x = 0; x < picture->width; ++x) {
      const RenderedImage::Pixel p = picture->pixel(x, y);
      uint8_t* out = &rgba[(static_cast<size_t>(y) * picture->width + x) * 4];
      out[0] = static_cast<uint8_t>(p.r), out[1] = static_cast<uint8_t>(p.g), out[2] = static_cast<uint8_t>(p.b);
      out[3] = static_cast<uint8_t>(p.a);
    }
  return Image::bitmap(picture->width, picture->height, std::move(rgba));
}

void runDetached(std::function<void()> job) { std::thread(std::move(job)).detach(); }

}  // namespace screen_capture_service

Rgb captureColor(uint32_t windowId) {
  // Spread neighbouring numbers far apart; never near black or white.
  return {static_cast<uint8_t>(48 + (windowId * 37u) % 160), static_cast<uint8_t>(48 + (windowId * 71u) % 160),
          static_cast<uint8_t>(48 + (windowId * 113u) % 160)};
}

void getShareableContent(bool excludeDesktopWindows, bool onScreenWindowsOnly,
                         std::function<void(std::optional<ShareableContent>)> completion) {
  namespace s = screen_capture_service;
  auto& desk = platform::SimDesktop::shared();
  std::optional<ShareableContent> content;
  if (!desk.takeFailure(s::kShareableCall)) {
    content.emplace();
    std::set<uint32_t> missing;
    {
      std::lock_guard lock(s::service().m);
      missing = s::service().missing;
    }
    for (const platform::WindowState& w : desk.windows()) {
      if (excludeDesktopWindows && w.spec.level == platform::kDesktopWindowLevel) continue;
      if (onScreenWindowsOnly && !w.onScreen) continue;
      if (missing.contains(w.spec.id)) continue;
      content->windows.push_back({w.spec.id, w.spec.pid, w.spec.title, w.spec.frame, w.onScreen});
    }
  }
  s::runDetached([completion = std::move(completion), content = std::move(content)]() mutable {
    completion(std::move(content));
  });
}

void captureImage(ContentFilter filter, StreamConfiguration configuration,
                  std::function<void(std::shared_ptr<Image>)> completion) {
  namespace s = screen_capture_service;
  auto& svc = s::service();
  uint64_t ticket = 0;
  bool fails = false;
  {
    std::lock_guard lock(svc.m);
    svc.requests.push_back({filter.windowID, configuration});
    ticket = svc.nextTicket++;
    ++svc.pending;
    fails = svc.failing.contains(filter.windowID);
  }
  std::optional<std::string> title;
  if (auto w = platform::SimDesktop::shared().window(filter.windowID)) title = w->spec.title;
  s::runDetached([ticket, fails, title, filter, configuration, completion = std::move(completion)] {
    auto& svc = s::service();
    std::chrono::nanoseconds delay;
    {
      std::unique_lock lock(svc.m);
      svc.changed.wait(lock, [&] { return !svc.held || ticket < svc.releasedBelow; });
      delay = svc.delay;
    }
    if (delay.count() > 0) std::this_thread::sleep_for(delay);
    std::shared_ptr<Image> image;
    if (!fails && title && configuration.width > 0 && configuration.height > 0)
      image = s::draw(filter.windowID, *title, configuration.width, configuration.height);
    completion(std::move(image));
    std::lock_guard lock(svc.m);
    --svc.pending;
    svc.changed.notify_all();
  });
}

std::vector<Request> requests() {
  std::lock_guard lock(screen_capture_service::service().m);
  return screen_capture_service::service().requests;
}

int pending() {
  std::lock_guard lock(screen_capture_service::service().m);
  return screen_capture_service::service().pending;
}

void setDelay(std::chrono::nanoseconds delay) {
  std::lock_guard lock(screen_capture_service::service().m);
  screen_capture_service::service().delay = delay;
}

void setHeld(bool held) {
  auto& svc = screen_capture_service::service();
  std::lock_guard lock(svc.m);
  svc.held = held;
  if (held) svc.releasedBelow = svc.nextTicket;
  svc.changed.notify_all();
}

void release(int count) {
  auto& svc = screen_capture_service::service();
  std::lock_guard lock(svc.m);
  svc.releasedBelow = std::min(svc.nextTicket, svc.releasedBelow + static_cast<uint64_t>(std::max(count, 0)));
  svc.changed.notify_all();
}

void failCaptureOf(uint32_t windowId, bool fail) {
  std::lock_guard lock(screen_capture_service::service().m);
  if (fail) screen_capture_service::service().failing.insert(windowId);
  else screen_capture_service::service().failing.erase(windowId);
}

void setMissing(uint32_t windowId, bool missing) {
  std::lock_guard lock(screen_capture_service::service().m);
  if (missing) screen_capture_service::service().missing.insert(windowId);
  else screen_capture_service::service().missing.erase(windowId);
}

bool waitIdle(std::chrono::milliseconds timeout) {
  auto& svc = screen_capture_service::service();
  std::unique_lock lock(svc.m);
  return svc.changed.wait_for(lock, timeout, [&] { return svc.pending == 0; });
}

void reset() {
  auto& svc = screen_capture_service::service();
  std::lock_guard lock(svc.m);
  svc.requests.clear();
  svc.failing.clear();
  svc.missing.clear();
  svc.delay = std::chrono::nanoseconds(0);
  svc.held = false;
  svc.releasedBelow = svc.nextTicket;
  svc.changed.notify_all();
}

}  // namespace velmora::ui::screen_capture
