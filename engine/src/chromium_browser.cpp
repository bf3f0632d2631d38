#include "chromium_browser.hpp"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>

#include "velmora/os_error.hpp"

namespace velmora::engine {
namespace fs = std::filesystem;

namespace {

constexpr const char* kReasonStartTimedOut = "the browser did not answer in time";
constexpr const char* kFetchAborted = "Aborted";
constexpr const char* kFetchBlocked = "BlockedByClient";

// Maps window.webkit.messageHandlers.velmoraBridge.postMessage onto the
// page's binding (JSON text), in the main frame only, before the page API.
constexpr const char* kBridgeShim = R"JS((function () {
  if (window.top !== window) return;
  var post = window.__velmoraBridgePost;
  try { delete window.__velmoraBridgePost; } catch (e) {}
  if (typeof post !== 'function') return;
  var handler = { postMessage: function (body) { var text = JSON.stringify(body); if (typeof text === 'string') post(text); } };
  var handlers = {};
  Object.defineProperty(handlers, 'velmoraBridge', { value: handler, enumerable: true });
  if (!window.webkit) window.webkit = {};
  if (!window.webkit.messageHandlers) window.webkit.messageHandlers = handlers;
})();
)JS";

// Media elements outside the document (a `new Audio()` that plays, say) are
// out of the media guard's reach: the page's own world keeps a registry of
// them, made before any page script runs, with the functions it calls taken
// then. It learns of every element made by `Audio` or `createElement` and of
// every one played, holds the detached ones that play while suspended, and
// answers the guard's two events on the window.
constexpr const char* kDetachedMediaRegistry = R"JS((function () {
  if (typeof HTMLMediaElement !== 'function') return;
  var proto = HTMLMediaElement.prototype, realPlay = proto.play, realPause = proto.pause;
  var listen = EventTarget.prototype.addEventListener;
  var playing = new Set(), held = new Set(), seen = new WeakSet(), suspended = false;
  function hold(el) { playing.delete(el); held.add(el); realPause.call(el); }
  function watch(el) {
    if (!(el instanceof HTMLMediaElement) || seen.has(el)) return el;
    seen.add(el);
    listen.call(el, 'play', function () {
      if (el.isConnected) return;
      if (suspended) hold(el); else playing.add(el);
    });
    var stopped = function () { playing.delete(el); };
    listen.call(el, 'pause', stopped);
    listen.call(el, 'ended', stopped);
    return el;
  }
  proto.play = function play() { watch(this); return realPlay.apply(this, arguments); };
  if (typeof window.Audio === 'function') {
    var audio = new Proxy(window.Audio, {
      construct: function (t, a, n) { return watch(Reflect.construct(t, a, n === audio ? t : n)); }
    });
    window.Audio = audio;
  }
  Document.prototype.createElement = new Proxy(Document.prototype.createElement, {
    apply: function (t, self, a) { return watch(Reflect.apply(t, self, a)); }
  });
  listen.call(window, 'velmora-media-suspend', function () {
    suspended = true;
    Array.from(playing).forEach(function (el) { if (!el.paused && !el.isConnected) hold(el); });
  });
  listen.call(window, 'velmora-media-resume', function () {
    suspended = false;
    var list = Array.from(held);
    held.clear();
    list.forEach(function (el) { var p = realPlay.call(el); if (p && p.catch) p.catch(function () {}); });
  });
})();
)JS";

// The media guard, run in an isolated world of every document: the page
// neither sees it nor can replace the functions it calls. While suspended it
// pauses every playing audio and video element of the document (and any that
// starts) and remembers them; lifting it plays those again. Each call also
// reaches the page world's registry of detached elements.
constexpr const char* kMediaWorldName = "velmora-media";
constexpr const char* kMediaGuard = R"JS((function () {
  if (window.__velmoraMedia) return;
  var held = new Set();
  var suspended = false;
  var pause = HTMLMediaElement.prototype.pause, play = HTMLMediaElement.prototype.play;
  function hold(el) { held.add(el); pause.call(el); }
  document.addEventListener('play', function (e) {
    if (suspended && e.target instanceof HTMLMediaElement) hold(e.target);
  }, true);
  window.__velmoraMedia = {
    suspend: function () {
      suspended = true;
      document.querySelectorAll('audio, video').forEach(function (el) { if (!el.paused) hold(el); });
      window.dispatchEvent(new Event('velmora-media-suspend'));
    },
    resume: function () {
      suspended = false;
      var list = Array.from(held);
      held.clear();
      list.forEach(function (el) { var p = play.call(el); if (p && p.catch) p.catch(function () {}); });
      window.dispatchEvent(new Event('velmora-media-resume'));
    }
  };
})();
)JS";

// Standard base64 as the browser sends pictures; nothing for bad text.
std::optional<std::string> decodeBase64(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  std::string out;
  out.reserve(text.size() * 3 / 4);
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    const int v = value(c);
    if (v < 0) return std::nullopt;
    bits = (bits << 6) | uint32_t(v);
    if (++count == 4) {
      out += char(bits >> 16), out += char(bits >> 8), out += char(bits);
      bits = 0, count = 0;
    }
  }
  if (count == 1) return std::nullopt;
  if (count == 2) out += char(bits >> 4);
  if (count == 3) out += char(bits >> 10), out += char(bits >> 2);
  return out;
}

// The size a PNG's header gives; nothing for bytes that are no PNG.
std::optional<WebSnapshot> pngSnapshot(std::string png) {
  static constexpr unsigned char kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (png.size() < 24 || std::memcmp(png.data(), kSignature, 8) != 0 || png.compare(12, 4, "IHDR") != 0)
    return std::nullopt;
  auto u32 = [&](size_t at) {
    return (uint32_t(uint8_t(png[at])) << 24) | (uint32_t(uint8_t(png[at + 1])) << 16) |
           (uint32_t(uint8_t(png[at + 2])) << 8) | uint32_t(uint8_t(png[at + 3]));
  };
  const uint32_t width = u32(16), height = u32(20);
  if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX) return std::nullopt;
  return WebSnapshot{std::move(png), int(width), int(height)};
}

std::string chromiumProgram(const std::string& configured) {
  if (!configured.empty()) return configured;
  if (const char* named = std::getenv(kChromiumVariable)) return named;
  return kDefaultChromium;
}

// The page's name of a key by its virtual key code (US layout): the DOM key
// and code values and the text it types; absent for keys not listed.
struct PageKey {
  std::string key, code, text;
  int keyCode = 0;
};
std::optional<PageKey> pageKey(uint16_t keyCode, bool shift) {
  static const char* const kLetters = "asdfhgzxcv?bqweryt";  // codes 0..17 ('?' unused)
  static const std::pair<uint16_t, char> kOthers[] = {
      {31, 'o'}, {32, 'u'}, {34, 'i'}, {35, 'p'}, {37, 'l'}, {38, 'j'}, {40, 'k'}, {45, 'n'}, {46, 'm'}};
  static const std::pair<uint16_t, char> kDigits[] = {{18, '1'}, {19, '2'}, {20, '3'}, {21, '4'}, {22, '6'},
                                                      {23, '5'}, {25, '9'}, {26, '7'}, {28, '8'}, {29, '0'}};
  auto letter = [&](char c) {
    const std::string lower(1, c), upper(1, char(c - 'a' + 'A'));
    return PageKey{shift ? upper : lower, "Key" + upper, shift ? upper : lower, c - 'a' + 'A'};
  };
  if (keyCode < 18 && kLetters[keyCode] != '?') return letter(kLetters[keyCode]);
  for (auto [code, c] : kOthers)
    if (code == keyCode) return letter(c);
  for (auto [code, c] : kDigits)
    if (code == keyCode) return PageKey{std::string(1, c), std::string("Digit") + c, std::string(1, c), c};
  switch (keyCode) {
    case 36: return PageKey{"Enter", "Enter", "\r", 13};
    case 48: return PageKey{"Tab", "Tab", "", 9};
    case 49: return PageKey{" ", "Space", " ", 32};
    case 51: return PageKey{"Backspace", "Backspace", "", 8};
    case 53: return PageKey{"Escape", "Escape", "", 27};
    case 123: return PageKey{"ArrowLeft", "ArrowLeft", "", 37};
    case 124: return PageKey{"ArrowRight", "ArrowRight", "", 39};
    case 125: return PageKey{"ArrowDown", "ArrowDown", "", 40};
    case 126: return PageKey{"ArrowUp", "ArrowUp", "", 38};
    default: return std::nullopt;
  }
}

// The page's modifier bits: Alt 1, Control 2, Meta 4, Shift 8.
int pageModifiers(uint64_t flags) {
  return ((flags & 0x80000) ? 1 : 0) | ((flags & 0x40000) ? 2 : 0) | ((flags & 0x100000) ? 4 : 0) |
         ((flags & 0x20000) ? 8 : 0);
}

}  // namespace

// One page of the browser.
class ChromiumWebView : public WebView {
 public:
  ChromiumWebView(std::weak_ptr<ChromiumBrowser> browser, WebViewConfiguration configuration)
      : WebView(std::move(configuration)), browser_(std::move(browser)) {
    scriptMessageHandlers.push_back("velmoraBridge");
  }
  ~ChromiumWebView() override { ChromiumWebView::close(); }

  void load(const fs::path& file, const fs::path& access) override {
    WebView::load(file, access);
    pendingURL_ = fileURL(file);
    if (failure_) return reportUnavailable();
    if (!sessionId_.empty() && setUp_) navigate();
  }

  void evaluateJavaScript(const std::string& expression) override {
    WebView::evaluateJavaScript(expression);
    if (closed || sessionId_.empty()) return;
    if (auto b = browser_.lock(); b && b->client_)
      b->client_->send("Runtime.evaluate", json::Object{{"expression", expression}}, sessionId_);
  }

  void close() override {
    if (closed) return;
    WebView::close();
    if (auto b = browser_.lock()) b->viewClosed(*this);
  }

  void setAllMediaPlaybackSuspended(bool suspended) override {
    WebView::setAllMediaPlaybackSuspended(suspended);
    if (mediaWorld_) runMediaGuard(*mediaWorld_, suspended ? "suspend" : "resume");
  }

  void takeSnapshot(const WebSnapshotConfiguration& configuration, WebSnapshotCompletion completion) override {
    auto b = browser_.lock();
    // Until the entry's document has committed the page shows only its blank
    // stage, and the browser may never answer a picture asked of it then
    // (the entry replaces that document): there is none to give yet.
    if (closed || sessionId_.empty() || !entered_ || !b || !b->client_) {
      // Answered on the loop, as a picture would be.
      if (b) b->loop_.post([completion = std::move(completion)] { completion(std::nullopt); });
      return;
    }
    const Frame& r = configuration.rect;
    const double scale = r.width > 0 ? configuration.snapshotWidth / r.width : 1;
    json::Object clip{{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}, {"scale", scale}};
    std::weak_ptr<bool> alive = alive_;
    b->client_->send("Page.captureScreenshot", json::Object{{"format", "png"}, {"clip", std::move(clip)}}, sessionId_,
                     [alive, completion = std::move(completion)](DevToolsReply reply) {
                       if (alive.expired()) return completion(std::nullopt);
                       const json::Value* data = reply ? reply->find("data") : nullptr;
                       std::optional<std::string> png;
                       if (data && data->is_string()) png = decodeBase64(data->as_string());
                       completion(png ? pngSnapshot(std::move(*png)) : std::nullopt);
                     });
  }

  void dispatchKeyEvent(const DesktopEvent& event) override {
    WebView::dispatchKeyEvent(event);
    auto b = browser_.lock();
    if (closed || sessionId_.empty() || !b || !b->client_) return;
    const bool down = event.type == event_type::keyDown;
    if (!down && event.type != event_type::keyUp) return;
    const auto key = pageKey(event.keyCode, event.modifierFlags & 0x20000);
    json::Object o{{"type", down ? "keyDown" : "keyUp"}, {"modifiers", pageModifiers(event.modifierFlags)}};
    std::string text = event.characters;
    if (key) {
      o.set("key", key->key);
      o.set("code", key->code);
      o.set("windowsVirtualKeyCode", key->keyCode);
      if (text.empty()) text = key->text;
    }
    if (down && !text.empty()) o.set("text", text);
    b->client_->send("Input.dispatchKeyEvent", std::move(o), sessionId_);
  }

  void dispatchMouseEvent(const DesktopEvent& event, Point point) override {
    WebView::dispatchMouseEvent(event, point);
    auto b = browser_.lock();
    if (closed || sessionId_.empty() || !b || !b->client_) return;
    const char* type = "mouseMoved";
    const char* button = "none";
    switch (event.type) {
      case event_type::leftMouseDown: type = "mousePressed", button = "left"; break;
      case event_type::leftMouseUp: type = "mouseReleased", button = "left"; break;
      case event_type::rightMouseDown: type = "mousePressed", button = "right"; break;
      case event_type::rightMouseUp: type = "mouseReleased", button = "right"; break;
      case event_type::leftMouseDragged: button = "left"; break;
      case event_type::rightMouseDragged: button = "right"; break;
      case event_type::mouseMoved: break;
      default: return;
    }
    json::Object o{{"type", type},       {"x", point.x},
                   {"y", point.y},       {"button", button},
                   {"modifiers", pageModifiers(event.modifierFlags)}};
    if (std::string_view(type) != "mouseMoved") o.set("clickCount", event.clickCount);
    b->client_->send("Input.dispatchMouseEvent", std::move(o), sessionId_);
  }

  // Out of its window the page is frozen: no timers, no frames. Back in it,
  // it runs again and is shown (a thawed page otherwise stays hidden).
  void setInWindow(bool in) override {
    WebView::setInWindow(in);
    auto b = browser_.lock();
    if (closed || sessionId_.empty() || !b || !b->client_ || frozen_ == !in) return;
    frozen_ = !in;
    DevToolsClient& c = *b->client_;
    const auto session = std::optional<std::string>(sessionId_);
    // Focus emulation keeps a page counted as shown, which no page can be
    // frozen in: it is off while the page is.
    if (frozen_) {
      c.send("Emulation.setFocusEmulationEnabled", json::Object{{"enabled", false}}, session);
      c.send("Page.setWebLifecycleState", json::Object{{"state", "frozen"}}, session);
    } else {
      c.send("Page.setWebLifecycleState", json::Object{{"state", "active"}}, session);
      c.send("Emulation.setFocusEmulationEnabled", json::Object{{"enabled", true}}, session);
      c.send("Target.activateTarget", json::Object{{"targetId", targetId_}});
    }
  }

  // The browser could not give this view a page.
  void unavailable(const std::string& description) {
    failure_ = description;
    if (loading) reportUnavailable();
  }
  // The browser or this page's renderer has gone.
  void terminated() {
    sessionId_.clear();
    if (closed) return;
    if (delegate.contentProcessDidTerminate) delegate.contentProcessDidTerminate(*this);
  }

  void attached(const std::string& sessionId, const std::string& targetId) {
    auto b = browser_.lock();
    if (!b || !b->client_) return;
    sessionId_ = sessionId;
    targetId_ = targetId;
    setUp_ = entered_ = false;
    setupLeft_ = 0;
    entryLoader_.reset();
    navigatedLoaders_.clear();
    DevToolsClient& c = *b->client_;
    std::weak_ptr<bool> alive = alive_;
    c.setEventHandler(sessionId_, [this, alive](const std::string& method, const json::Object& params) {
      if (!alive.expired()) handleEvent(method, params);
    });
    const auto s = std::optional<std::string>(sessionId_);
    // The page runs its blank document meanwhile; the entry is loaded once
    // every part of the setup has answered.
    auto setup = [&](const char* method, json::Object params = {}) {
      ++setupLeft_;
      c.send(method, std::move(params), s, [this, alive, session = sessionId_](DevToolsReply) {
        if (alive.expired() || closed || session != sessionId_ || --setupLeft_ > 0) return;
        setUp_ = true;
        if (pendingURL_ && loading) return navigate();
        entered_ = true;
      });
    };
    for (const char* domain : {"Inspector.enable", "Page.enable", "Network.enable", "Runtime.enable"}) setup(domain);
    setup("Fetch.enable", json::Object{{"patterns", json::Array{json::Object{{"urlPattern", "*"}}}}});
    setup("Emulation.setDeviceMetricsOverride", json::Object{{"width", configuration_.width},
                                                             {"height", configuration_.height},
                                                             {"deviceScaleFactor", 1},
                                                             {"mobile", false}});
    setup("Emulation.setFocusEmulationEnabled", json::Object{{"enabled", true}});
    setup("Page.setInterceptFileChooserDialog", json::Object{{"enabled", true}});
    setup("Runtime.addBinding", json::Object{{"name", kBridgeBindingName}});
    setup("Page.addScriptToEvaluateOnNewDocument",
          json::Object{{"source", std::string(kBridgeShim) + kDetachedMediaRegistry + configuration_.userScript}});
    c.send("Runtime.runIfWaitingForDebugger", {}, s);
  }

  std::string contextId;
  const std::string& sessionId() const { return sessionId_; }

 private:
  void reportUnavailable() {
    // Told on the loop, as a load failure would be.
    auto b = browser_.lock();
    if (!b) return;
    std::weak_ptr<bool> alive = alive_;
    b->loop_.post([this, alive, reason = kReasonWebViewUnavailable + *failure_] {
      if (alive.expired() || closed || !delegate.didFail) return;
      delegate.didFail(*this, reason);
    });
  }

  void navigate() {
    auto b = browser_.lock();
    if (!b || !b->client_ || !pendingURL_) return;
    std::weak_ptr<bool> alive = alive_;
    b->client_->send("Page.navigate", json::Object{{"url", *pendingURL_}}, sessionId_,
                     [this, alive, session = sessionId_](DevToolsReply reply) {
                       if (alive.expired() || session != sessionId_ || entered_) return;
                       // The first navigation's document is the one its loader
                       // commits; one that failed ends the blank stage as it is.
                       const json::Value* loader = reply ? reply->find("loaderId") : nullptr;
                       const json::Value* error = reply ? reply->find("errorText") : nullptr;
                       if (!loader || !loader->is_string() || (error && error->is_string() && !error->as_string().empty()))
                         return (void)(entered_ = true);
                       entryLoader_ = loader->as_string();
                       if (navigatedLoaders_.count(*entryLoader_)) entered_ = true;
                     });
    pendingURL_.reset();
  }

  static std::string text(const json::Object& o, std::string_view key) {
    const json::Value* v = o.find(key);
    return v && v->is_string() ? v->as_string() : std::string();
  }

  void handleEvent(const std::string& method, const json::Object& params) {
    if (closed) return;
    auto b = browser_.lock();
    if (!b || !b->client_) return;
    if (method == "Fetch.requestPaused") return requestPaused(*b->client_, params);
    if (method == "Network.requestWillBeSent") {
      if (text(params, "type") == "Document" && text(params, "frameId") == targetId_)
        mainDocuments_.insert(text(params, "requestId"));
      return;
    }
    if (method == "Network.loadingFailed") {
      const std::string id = text(params, "requestId");
      if (!mainDocuments_.erase(id)) return;
      if (ourAborts_.erase(id)) return;
      // A load that a newer navigation of the page replaced is no failure.
      const json::Value* canceled = params.find("canceled");
      if (canceled && canceled->is_bool() && canceled->as_bool()) return;
      if (delegate.didFail) delegate.didFail(*this, text(params, "errorText"));
      return;
    }
    if (method == "Network.loadingFinished") {
      mainDocuments_.erase(text(params, "requestId"));
      return;
    }
    if (method == "Page.frameNavigated") {
      // Until the entry's document commits, the loads are the blank one's, not the view's.
      const json::Value* frame = params.find("frame");
      if (entered_ || !frame || !frame->is_object() || frame->find("parentId") || text(frame->as_object(), "id") != targetId_) return;
      const std::string loader = text(frame->as_object(), "loaderId");
      if (entryLoader_ == loader) entered_ = true;
      else navigatedLoaders_.insert(loader);
      return;
    }
    if (method == "Page.loadEventFired") {
      if (entered_ && delegate.didFinish) delegate.didFinish(*this);
      return;
    }
    if (method == "Inspector.targetCrashed") return terminated();
    if (method == "Runtime.executionContextCreated") {
      const json::Value* context = params.find("context");
      if (!context) return;
      const json::Value* aux = context->find("auxData");
      const json::Value* isDefault = aux ? aux->find("isDefault") : nullptr;
      const json::Value* frame = aux ? aux->find("frameId") : nullptr;
      const json::Value* id = context->find("id");
      int64_t number = 0;
      if (isDefault && isDefault->is_bool() && isDefault->as_bool() && frame && frame->is_string() &&
          frame->as_string() == targetId_ && id && id->get_i64(&number)) {
        mainContexts_.insert(number);
        makeMediaWorld();
      }
      return;
    }
    if (method == "Runtime.executionContextDestroyed") {
      int64_t number = 0;
      if (const json::Value* id = params.find("executionContextId"); id && id->get_i64(&number)) {
        mainContexts_.erase(number);
        if (mediaWorld_ == number) mediaWorld_.reset();
      }
      return;
    }
    if (method == "Runtime.executionContextsCleared") {
      mainContexts_.clear();
      mediaWorld_.reset();
      return;
    }
    if (method == "Runtime.bindingCalled") return bindingCalled(params);
  }

  // Every new document of the main frame gets the media guard in a world
  // of its own; a suspension in force reaches it at once.
  void makeMediaWorld() {
    auto b = browser_.lock();
    if (!b || !b->client_) return;
    const uint64_t document = ++documents_;
    mediaWorld_.reset();
    std::weak_ptr<bool> alive = alive_;
    b->client_->send("Page.createIsolatedWorld",
                     json::Object{{"frameId", targetId_}, {"worldName", kMediaWorldName}, {"grantUniveralAccess", false}},
                     sessionId_, [this, alive, document](DevToolsReply reply) {
                       if (alive.expired() || closed || document != documents_ || !reply) return;
                       int64_t context = 0;
                       const json::Value* id = reply->find("executionContextId");
                       if (!id || !id->get_i64(&context)) return;
                       mediaWorld_ = context;
                       runMediaGuard(context, nullptr);
                       if (mediaPlaybackSuspended) runMediaGuard(context, "suspend");
                     });
  }
  // The guard itself (no verb), or one of its two calls.
  void runMediaGuard(int64_t context, const char* verb) {
    auto b = browser_.lock();
    if (closed || !b || !b->client_) return;
    const std::string expression = verb ? std::string("window.__velmoraMedia && window.__velmoraMedia.") + verb + "()"
                                        : std::string(kMediaGuard);
    b->client_->send("Runtime.evaluate", json::Object{{"expression", expression}, {"contextId", context}}, sessionId_);
  }

  void requestPaused(DevToolsClient& c, const json::Object& params) {
    const std::string requestId = text(params, "requestId");
    const json::Value* request = params.find("request");
    const json::Value* url = request ? request->find("url") : nullptr;
    const std::string address = url && url->is_string() ? url->as_string() : std::string();
    const bool passesRules = contentRuleList && contentRuleList->allows(address);
    const auto s = std::optional<std::string>(sessionId_);
    if (text(params, "resourceType") == "Document") {
      const NavigationAction action{address, text(params, "frameId") == targetId_};
      const bool allowed = passesRules && delegate.decidePolicy && delegate.decidePolicy(*this, action);
      if (allowed) return (void)c.send("Fetch.continueRequest", json::Object{{"requestId", requestId}}, s);
      // Refused navigations leave the current page; they are not failures.
      if (const std::string network = text(params, "networkId"); !network.empty()) ourAborts_.insert(network);
      c.send("Fetch.failRequest", json::Object{{"requestId", requestId}, {"errorReason", kFetchAborted}}, s);
      return;
    }
    if (passesRules) return (void)c.send("Fetch.continueRequest", json::Object{{"requestId", requestId}}, s);
    c.send("Fetch.failRequest", json::Object{{"requestId", requestId}, {"errorReason", kFetchBlocked}}, s);
  }

  void bindingCalled(const json::Object& params) {
    if (text(params, "name") != kBridgeBindingName) return;
    int64_t context = 0;
    const json::Value* id = params.find("executionContextId");
    if (!id || !id->get_i64(&context) || !mainContexts_.count(context)) return;
    const json::Value* payload = params.find("payload");
    if (!payload || !payload->is_string()) return;
    auto body = parseBridgePayload(payload->as_string());
    if (!body) return;
    if (delegate.didReceiveScriptMessage) delegate.didReceiveScriptMessage(*this, "velmoraBridge", *body);
  }

  std::weak_ptr<ChromiumBrowser> browser_;
  std::string sessionId_, targetId_;
  std::optional<std::string> pendingURL_;
  std::optional<std::string> failure_;
  std::set<std::string> mainDocuments_, ourAborts_;
  std::set<int64_t> mainContexts_;
  std::optional<int64_t> mediaWorld_;
  uint64_t documents_ = 0;
  // The page is made blank and set up before it loads its entry: setUp_ once
  // the setup has answered, entered_ once the entry's document committed.
  size_t setupLeft_ = 0;
  bool setUp_ = false, entered_ = false;
  std::optional<std::string> entryLoader_;
  std::set<std::string> navigatedLoaders_;
  bool frozen_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

std::shared_ptr<ChromiumBrowser> ChromiumBrowser::create(RunLoop& loop, Options options) {
  return std::shared_ptr<ChromiumBrowser>(new ChromiumBrowser(loop, std::move(options)));
}

ChromiumBrowser::ChromiumBrowser(RunLoop& loop, Options options) : loop_(loop), options_(std::move(options)) {}

ChromiumBrowser::~ChromiumBrowser() {
  *alive_ = false;
  shutDown();
}

WebViewFactory ChromiumBrowser::factory() {
  std::weak_ptr<ChromiumBrowser> self = weak_from_this();
  return [self](WebViewConfiguration configuration) -> std::shared_ptr<WebView> {
    if (auto b = self.lock()) return b->makeWebView(std::move(configuration));
    return std::make_shared<WebView>(std::move(configuration));
  };
}

std::shared_ptr<WebView> ChromiumBrowser::makeWebView(WebViewConfiguration configuration) {
  auto view = std::make_shared<ChromiumWebView>(weak_from_this(), std::move(configuration));
  views_.push_back(view);
  if (state_ == State::idle) start();
  if (state_ == State::failed)
    view->unavailable(failure_);
  else if (state_ == State::ready)
    createPage(view);
  return view;
}

void ChromiumBrowser::start() {
  state_ = State::starting;
  failure_.clear();
  char folder[] = "/tmp/velmora-chromium-XXXXXX";  // mkdtemp makes it 0700
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/velmora-chromium-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!::mkdtemp(buffer.data())) {
    if (!::mkdtemp(folder)) return startFailed("cannot make a profile folder: " + last_os_error());
    profile_ = folder;
  } else {
    profile_ = buffer.data();
  }

  int request[2], reply[2];
  if (::pipe2(request, O_CLOEXEC) != 0) return startFailed(last_os_error());
  if (::pipe2(reply, O_CLOEXEC) != 0) {
    ::close(request[0]), ::close(request[1]);
    return startFailed(last_os_error());
  }
  SpawnOptions o;
  o.program = chromiumProgram(options_.program);
  o.args = {"--headless",
            "--disable-gpu",
            "--remote-debugging-pipe",
            "--user-data-dir=" + profile_.string(),
            "--no-first-run",
            "--disable-background-networking",
            "--autoplay-policy=no-user-gesture-required",
            // Pages may read their own package's files, as the rule list lets them.
            "--allow-file-access-from-files",
            // The browser's own pages, which no wallpaper shows: the omnibox
            // popups it would otherwise keep loaded, in renderers of their
            // own, for every browser context, and (the address at the end)
            // a blank first tab in place of the new-tab page. Each of those
            // renderers costs memory and wakes up now and then.
            "--disable-features=WebUIOmniboxPopup,WebUIOmniboxAimPopup"};
  // Its sandbox cannot run as root; anyone else keeps it.
  if (::geteuid() == 0) o.args.push_back("--no-sandbox");
  o.args.push_back("about:blank");
  o.stdout_mode = Stdio::Null;
  o.stderr_mode = Stdio::Null;
  o.parent_death_signal = SIGKILL;
  o.new_process_group = true;
  o.extra_fds = {{3, request[0]}, {4, reply[1]}};
  auto child = spawn(o);
  ::close(request[0]);
  ::close(reply[1]);
  if (!child) {
    ::close(request[1]), ::close(reply[0]);
    return startFailed(o.program + ": " + child.error());
  }
  child_ = std::move(*child);
  client_ = std::make_unique<DevToolsClient>(loop_, reply[0], request[1]);
  auto alive = alive_;
  // Handled on the loop: the client is not ended from inside its own call.
  client_->setClosedHandler([this, alive](std::string reason) {
    loop_.post([this, alive, reason] {
      if (!*alive) return;
      if (state_ == State::starting) return startFailed(reason);
      if (state_ == State::ready) died(reason);
    });
  });
  client_->setEventHandler(std::nullopt, [this, alive](const std::string& method, const json::Object& params) {
    if (*alive) handleBrowserEvent(method, params);
  });
  client_->send("Target.setAutoAttach",
                json::Object{{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}});
  client_->send("Browser.getVersion", {}, std::nullopt, [this, alive](DevToolsReply r) {
    if (!*alive || state_ != State::starting) return;
    if (r) return started();
    loop_.post([this, alive, reason = r.error().message] {
      if (*alive && state_ == State::starting) startFailed(reason);
    });
  });
  startTimer_ = loop_.add_timer(options_.startTimeout, {}, [this, alive] {
    startTimer_.reset();
    if (*alive && state_ == State::starting) startFailed(kReasonStartTimedOut);
  });
}

void ChromiumBrowser::started() {
  if (startTimer_) loop_.cancel_timer(*startTimer_);
  startTimer_.reset();
  state_ = State::ready;
  for (auto& weak : views_)
    if (auto view = weak.lock(); view && !view->closed) createPage(view);
}

void ChromiumBrowser::startFailed(std::string description) {
  if (startTimer_) loop_.cancel_timer(*startTimer_);
  startTimer_.reset();
  release();
  state_ = State::failed;
  failure_ = description;
  if (options_.err) options_.err(std::string(kWebViewsUnavailableLine) + description + "\n");
  auto views = views_;
  for (auto& weak : views)
    if (auto view = weak.lock(); view && !view->closed) view->unavailable(description);
}

void ChromiumBrowser::died(std::string description) {
  release();
  state_ = State::idle;
  if (options_.err) options_.err(std::string("Velmora: web browser ended: ") + description + "\n");
  auto views = views_;
  for (auto& weak : views)
    if (auto view = weak.lock()) view->terminated();
}

void ChromiumBrowser::createPage(const std::shared_ptr<ChromiumWebView>& view) {
  if (!client_) return;
  std::weak_ptr<ChromiumWebView> weak = view;
  auto alive = alive_;
  client_->send("Target.createBrowserContext", json::Object{{"disposeOnDetach", true}}, std::nullopt,
                [this, alive, weak](DevToolsReply r) {
                  if (!*alive || !client_) return;
                  if (!r) {
                    if (auto v = weak.lock()) v->unavailable(r.error().message);
                    return;
                  }
                  const json::Value* id = r->find("browserContextId");
                  if (!id || !id->is_string()) return;
                  const std::string context = id->as_string();
                  auto v = weak.lock();
                  if (!v || v->closed) {
                    client_->send("Target.disposeBrowserContext", json::Object{{"browserContextId", context}});
                    return;
                  }
                  v->contextId = context;
                  contexts_[context] = weak;
                  client_->send("Browser.setDownloadBehavior",
                                json::Object{{"behavior", "deny"}, {"browserContextId", context}});
                  const auto& c = v->configuration();
                  // The page starts blank and loads its entry once it is set
                  // up: a page made at its entry may commit that document
                  // before the scripts for new documents are in place.
                  client_->send("Target.createTarget", json::Object{{"url", "about:blank"},
                                                                    {"browserContextId", context},
                                                                    {"width", int64_t(c.width)},
                                                                    {"height", int64_t(c.height)}});
                });
}

void ChromiumBrowser::handleBrowserEvent(const std::string& method, const json::Object& params) {
  if (method != "Target.attachedToTarget" || !client_) return;
  const json::Value* session = params.find("sessionId");
  const json::Value* info = params.find("targetInfo");
  if (!session || !session->is_string() || !info) return;
  auto field = [&](std::string_view key) {
    const json::Value* v = info->find(key);
    return v && v->is_string() ? v->as_string() : std::string();
  };
  const std::string sessionId = session->as_string(), targetId = field("targetId");
  if (field("type") == "page") {
    auto it = contexts_.find(field("browserContextId"));
    if (it != contexts_.end()) {
      auto view = it->second.lock();
      // The first page of a view's context is the view's; any other (a
      // popup, a new window) is closed before it runs.
      if (view && !view->closed && view->sessionId().empty()) return view->attached(sessionId, targetId);
      // A popup shares its opener's renderer, which waits with it: it is let
      // go with every load it makes failing, then closed.
      client_->send("Fetch.enable", json::Object{{"patterns", json::Array{json::Object{{"urlPattern", "*"}}}}}, sessionId);
      client_->setEventHandler(sessionId, [this, sessionId](const std::string& m, const json::Object& p) {
        const json::Value* id = p.find("requestId");
        if (m == "Fetch.requestPaused" && id && id->is_string() && client_)
          client_->send("Fetch.failRequest", json::Object{{"requestId", id->as_string()}, {"errorReason", kFetchAborted}},
                        sessionId);
      });
      client_->send("Runtime.runIfWaitingForDebugger", {}, sessionId);
      client_->send("Target.closeTarget", json::Object{{"targetId", targetId}}, std::nullopt,
                    [this, sessionId](DevToolsReply) {
                      if (client_) client_->setEventHandler(sessionId, nullptr);
                    });
      return;
    }
  }
  // Targets that are not ours (the browser's own pages, workers) go on as
  // they are, without us.
  client_->send("Runtime.runIfWaitingForDebugger", {}, sessionId);
  client_->send("Target.detachFromTarget", json::Object{{"sessionId", sessionId}});
}

void ChromiumBrowser::viewClosed(ChromiumWebView& view) {
  if (client_) {
    if (!view.sessionId().empty()) client_->setEventHandler(view.sessionId(), nullptr);
    if (!view.contextId.empty())
      client_->send("Target.disposeBrowserContext", json::Object{{"browserContextId", view.contextId}});
  }
  if (!view.contextId.empty()) contexts_.erase(view.contextId);
  std::erase_if(views_, [&](const std::weak_ptr<ChromiumWebView>& w) {
    auto v = w.lock();
    return !v || v.get() == &view;
  });
  // A browser that could not start is tried again at the next build.
  if (state_ == State::failed && views_.empty()) state_ = State::idle;
}

void ChromiumBrowser::release() {
  contexts_.clear();
  if (client_) {
    client_->setClosedHandler(nullptr);
    client_->close();
  }
  client_.reset();
  if (child_.pid() > 0 && !child_.reaped()) {
    const pid_t group = child_.pid();
    if (!child_.wait_for(std::chrono::seconds(3))) child_.stop(std::chrono::seconds(2));
    // Helpers of the browser that outlived it.
    ::kill(-group, SIGKILL);
  }
  child_ = Child();
  if (!profile_.empty()) {
    std::error_code ec;
    fs::remove_all(profile_, ec);
    profile_.clear();
  }
}

std::string ChromiumBrowser::sessionOf(const WebView& view) const {
  for (const auto& weak : views_)
    if (auto v = weak.lock(); v && v.get() == &view) return v->sessionId();
  return {};
}

void ChromiumBrowser::shutDown() {
  if (client_ && client_->isOpen()) client_->send("Browser.close");
  if (startTimer_) loop_.cancel_timer(*startTimer_);
  startTimer_.reset();
  release();
  state_ = State::idle;
}

}  // namespace velmora::engine
