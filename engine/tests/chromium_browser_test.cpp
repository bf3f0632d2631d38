// Pages in the real headless browser: the page API is there before the
// page's scripts, loads outside the staging folder fail whatever their kind,
// navigations out of the package are refused, popups never open, and a
// browser that cannot start is reported as such.
#include "chromium_browser.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>

#include "content_rule_list.hpp"
#include "platform/image_decode.hpp"
#include "platform/media_writer.hpp"
#include "velmora/run_loop.hpp"
#include "velmora/testing/processes.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "web_page_api.hpp"

namespace chromium_browser_test {
using namespace velmora;
using namespace velmora::engine;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

void writeFile(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A tenth of a second of silence as a WAV file: something a media element loads.
std::string silentWav() {
  const uint32_t samples = 800, rate = 8000;
  std::string w = "RIFF";
  auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) w += char((v >> (8 * i)) & 0xff); };
  auto u16 = [&](uint16_t v) { w += char(v & 0xff), w += char(v >> 8); };
  u32(36 + samples);
  w += "WAVEfmt ";
  u32(16), u16(1), u16(1), u32(rate), u32(rate), u16(1), u16(8);
  w += "data";
  u32(samples);
  w += std::string(samples, char(0x80));
  return w;
}

std::string fileBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

constexpr const char* kPost = "<script>function report(o){window.webkit.messageHandlers.velmoraBridge.postMessage(o);}</script>";

class ChromiumBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kDefaultChromium)) GTEST_SKIP() << "no Chromium at " << kDefaultChromium;
    root_ = dir_ / "staging";
    outside_ = dir_ / "outside";
    fs::create_directories(root_);
    fs::create_directories(outside_);
    browser_ = ChromiumBrowser::create(loop_, {.program = kDefaultChromium, .err = [this](std::string_view l) {
                                                 errLines_.emplace_back(l);
                                               }});
    auto list = ContentRuleList::compile(kContentRuleListIdentifier, contentRuleListJSON({root_}));
    ASSERT_TRUE(list) << list.error();
    rules_ = *list;
  }
  void TearDown() override {
    for (auto& v : views_) v->close();
    if (browser_) browser_->shutDown();
  }

  std::shared_ptr<WebView> open(const std::string& page) {
    WebViewConfiguration c;
    c.contentRuleList = rules_;
    c.powerPolicy = "auto";
    c.userScript = makeWebBridgeUserScript("auto", 0);
    c.width = 320;
    c.height = 200;
    auto view = browser_->makeWebView(c);
    view->delegate.decidePolicy = [this](WebView&, const NavigationAction& a) {
      return allowsNavigation(a, true, root_);
    };
    view->delegate.didFinish = [this](WebView&) { ++finished_; };
    view->delegate.didFail = [this](WebView&, const std::string& d) { failures_.push_back(d); };
    view->delegate.contentProcessDidTerminate = [this](WebView&) { ++terminated_; };
    view->delegate.didReceiveScriptMessage = [this](WebView&, const std::string& name, const json::Value& body) {
      ASSERT_EQ(name, "velmoraBridge");
      messages_.push_back(body);
      const json::Value* type = body.find("type");
      if (type && type->is_string()) byType_[type->as_string()] = body;
    };
    view->load(root_ / page, root_);
    views_.push_back(view);
    return view;
  }

  // A wait that runs out says what the page and the browser had done by then.
  ::testing::AssertionResult runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 60s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return ::testing::AssertionFailure() << "ran out: " << seen();
      loop_.run_once(50ms);
    }
    return ::testing::AssertionSuccess();
  }
  std::string seen() {
    const auto stat = velmora::testing::process_stat(browser_->pid());
    std::string s = "browser " + std::string(browser_->isRunning() ? "running" : "not running") + " (pid " +
                    std::to_string(browser_->pid()) + ", state " + (stat ? std::string(1, stat->state) : "gone") + "), " +
                    (browser_->client() && browser_->client()->isOpen() ? "pipe open" : "no pipe") +
                    "; loads finished " + std::to_string(finished_) + ", renderer ends " + std::to_string(terminated_) +
                    "; messages:";
    for (const json::Value& m : messages_) s += " " + json::write(m);
    for (const std::string& f : failures_) s += "; failed: " + f;
    for (const std::string& l : errLines_) s += "; browser said: " + l;
    // What the last page's own world holds of the bridge.
    if (views_.empty() || !browser_->client()) return s;
    // The reply may come only when the client closes, after this frame is
    // gone: the callback holds its own share of the slot.
    auto probe = std::make_shared<std::optional<DevToolsReply>>();
    browser_->client()->send(
        "Runtime.evaluate",
        json::Object{{"expression", "JSON.stringify({webkit: typeof window.webkit, api: typeof window.velmora,"
                                    " binding: typeof window.__velmoraBridgePost, state: document.readyState})"},
                     {"returnByValue", true}},
        browser_->sessionOf(*views_.back()), [probe](DevToolsReply r) { *probe = std::move(r); });
    for (auto end = std::chrono::steady_clock::now() + 5s; !*probe && std::chrono::steady_clock::now() < end;)
      loop_.run_once(50ms);
    const std::optional<DevToolsReply>& got = *probe;
    s += "; the page: " + (!got ? std::string("no answer") : *got ? json::write(json::Value(**got)) : got->error().message);
    return s;
  }
  void runFor(std::chrono::milliseconds d) {
    runUntil([] { return false; }, d);
  }

  // How many messages of a type the page posted.
  size_t count(const std::string& type) {
    size_t n = 0;
    for (const json::Value& m : messages_)
      if (const json::Value* t = m.find("type"); t && t->is_string() && t->as_string() == type) ++n;
    return n;
  }

  std::string field(const std::string& type, const std::string& key) {
    auto it = byType_.find(type);
    if (it == byType_.end()) return "<no " + type + ">";
    const json::Value* v = it->second.find(key);
    if (!v) return "<no " + key + ">";
    return v->is_string() ? v->as_string() : json::write(*v);
  }

  velmora::testing::TempDir dir_;
  fs::path root_, outside_;
  RunLoop loop_;
  std::shared_ptr<ChromiumBrowser> browser_;
  std::shared_ptr<ContentRuleList> rules_;
  std::vector<std::shared_ptr<WebView>> views_;
  std::vector<std::string> errLines_, failures_;
  std::vector<json::Value> messages_;
  std::map<std::string, json::Value> byType_;
  int finished_ = 0, terminated_ = 0;
};

TEST_F(ChromiumBrowserTest, PageAPIIsThereBeforeThePageAndItsPostsArrive) {
  writeFile(root_ / "index.html", std::string(kPost) +
                                      "<script>report({type:'probe', api: typeof window.velmora,"
                                      " policy: window.velmora && window.velmora.powerPolicy,"
                                      " listener: typeof window.wallpaperRegisterAudioListener,"
                                      " size: innerWidth + 'x' + innerHeight});"
                                      "wallpaperRegisterAudioListener(function(){});</script>");
  open("index.html");
  ASSERT_TRUE(runUntil([&] { return finished_ >= 1 && byType_.count("audioListener"); })) << failures_.size();
  EXPECT_EQ(field("probe", "api"), "object");
  EXPECT_EQ(field("probe", "policy"), "auto");
  EXPECT_EQ(field("probe", "listener"), "function");
  EXPECT_EQ(field("probe", "size"), "320x200");
  EXPECT_EQ(field("audioListener", "registered"), "true");
  EXPECT_TRUE(failures_.empty());
}

TEST_F(ChromiumBrowserTest, OnlyTheStagingFolderAndDataCanBeLoaded) {
  // Every kind of load is tried twice: on a file of the staging folder
  // (it must work, so a failure below is the block's and not the file's)
  // and on the same file outside it.
  const std::string font = fileBytes("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
  for (const fs::path& folder : {root_, outside_}) {
    writeFile(folder / "p.png", fileBytes("/usr/share/icons/hicolor/16x16/apps/chromium.png").empty()
                                    ? std::string()
                                    : fileBytes("/usr/share/icons/hicolor/16x16/apps/chromium.png"));
    writeFile(folder / "s.js", "window.__scriptRan = (window.__scriptRan || 0) + 1;");
    writeFile(folder / "t.txt", "text");
    writeFile(folder / "c.css", "#probe" + std::string(folder == root_ ? "In" : "Out") + " { width: 7px; }");
    writeFile(folder / "f.ttf", font);
    writeFile(folder / "a.wav", silentWav());
  }
  // The loopback listener sees whether the page ever reached it.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  ASSERT_EQ(::listen(listener, 8), 0);
  const std::string port = std::to_string(ntohs(address.sin_port));

  // Each load's end is posted as it comes, so a wait that runs out names the
  // loads that never ended.
  const std::string in = fileURL(root_) + "/", out = fileURL(outside_) + "/";
  const std::string tiny = "data:image/svg+xml,%3Csvg xmlns=%22http://www.w3.org/2000/svg%22 width=%221%22 height=%221%22/%3E";
  std::string page = std::string(kPost) + "<style>@import url('" + in + "c.css'); @import url('" + out +
                     "c.css');</style><div id=probeIn></div><div id=probeOut></div><script>\n"
                     "var results = {}, left = 0;\n"
                     "function done(k, v){ results[k] = v; report({type:'done', key:k}); if (--left === 0) report(Object.assign({type:'loads'}, results)); }\n"
                     "function img(k, src){ left++; var i = new Image(); i.onload = function(){done(k,'ok')}; i.onerror = function(){done(k,'fail')}; i.src = src; }\n"
                     "function script(k, src){ left++; var s = document.createElement('script'); s.onload = function(){done(k,'ok')}; s.onerror = function(){done(k,'fail')}; s.src = src; document.head.appendChild(s); }\n"
                     "function get(k, src){ left++; fetch(src).then(function(r){ return r.text(); }).then(function(){done(k,'ok')}, function(){done(k,'fail')}); }\n"
                     "function xhr(k, src){ left++; var x = new XMLHttpRequest(); x.onload = function(){done(k, x.responseText === 'text' ? 'ok' : 'fail')}; x.onerror = function(){done(k,'fail')}; x.open('GET', src); x.send(); }\n"
                     "function font(k, src){ left++; new FontFace(k, 'url(' + src + ')').load().then(function(){done(k,'ok')}, function(){done(k,'fail')}); }\n"
                     "function media(k, src){ left++; var a = document.createElement('audio'); a.preload='auto'; a.onloadedmetadata = function(){done(k,'ok')}; a.onerror = function(){done(k,'fail')}; a.src = src; document.body.appendChild(a); }\n"
                     "left += 2;\n"
                     "var inside = '" + in + "', outside = '" + out + "';\n"
                     "img('imgIn', inside + 'p.png'); img('imgOut', outside + 'p.png'); img('imgData', '" + tiny + "');\n"
                     "script('scriptIn', inside + 's.js'); script('scriptOut', outside + 's.js');\n"
                     "xhr('xhrIn', inside + 't.txt'); xhr('xhrOut', outside + 't.txt'); get('fetchOut', outside + 't.txt');\n"
                     "font('fontIn', inside + 'f.ttf'); font('fontOut', outside + 'f.ttf');\n"
                     "media('mediaIn', inside + 'a.wav'); media('mediaOut', outside + 'a.wav');\n"
                     "get('loopback', 'http://127.0.0.1:" + port + "/x'); get('remote', 'https://example.com/');\n"
                     "window.addEventListener('load', function(){\n"
                     "  done('cssIn', getComputedStyle(document.getElementById('probeIn')).width === '7px' ? 'ok' : 'fail');\n"
                     "  done('cssOut', getComputedStyle(document.getElementById('probeOut')).width === '7px' ? 'ok' : 'fail');\n"
                     "});\n</script>";
  writeFile(root_ / "index.html", page);
  open("index.html");
  ASSERT_TRUE(runUntil([&] { return byType_.count("loads") > 0; }, 30s)) << "no report of the loads";
  if (fs::exists(root_ / "p.png") && !fileBytes(root_ / "p.png").empty()) {
    EXPECT_EQ(field("loads", "imgIn"), "ok");
    EXPECT_EQ(field("loads", "imgOut"), "fail");
  }
  const std::pair<const char*, const char*> expected[] = {
      {"imgData", "ok"},   {"scriptIn", "ok"},  {"scriptOut", "fail"}, {"xhrIn", "ok"},     {"xhrOut", "fail"},    {"fetchOut", "fail"},
      {"cssIn", "ok"},     {"cssOut", "fail"},  {"fontIn", "ok"},      {"fontOut", "fail"}, {"mediaIn", "ok"},
      {"mediaOut", "fail"}, {"loopback", "fail"}, {"remote", "fail"}};
  for (const auto& [key, want] : expected) EXPECT_EQ(field("loads", key), want) << key;
  EXPECT_LT(::accept(listener, nullptr, nullptr), 0) << "the page reached the loopback address";
  ::close(listener);
  // Blocked subresources are no failed page.
  EXPECT_TRUE(failures_.empty());
}

TEST_F(ChromiumBrowserTest, RefusedNavigationsAndPopupsLeaveThePageAsItIs) {
  writeFile(outside_ / "other.html", std::string(kPost) + "<script>report({type:'escaped'})</script>");
  writeFile(root_ / "sub/page.html", std::string(kPost) + "<script>report({type:'sub'})</script>");
  writeFile(root_ / "index.html",
            std::string(kPost) +
                "<iframe src='sub/page.html'></iframe><script>"
                "window.addEventListener('load', function(){ report({type:'loaded'}); });"
                "function go(where){ location.href = where; setTimeout(function(){ report({type:'still', where: where}); }, 400); }"
                "</script>");
  auto view = open("index.html");
  ASSERT_TRUE(runUntil([&] { return byType_.count("loaded") > 0; }));
  EXPECT_EQ(byType_.count("sub"), 0u) << "a sub-frame document was loaded";

  for (const std::string& where : {fileURL(outside_ / "other.html"), std::string("https://example.com/")}) {
    SCOPED_TRACE(where);
    byType_.erase("still");
    view->evaluateJavaScript("go(" + json::write(json::Value(where)) + ")");
    ASSERT_TRUE(runUntil([&] { return byType_.count("still") > 0; }));
    EXPECT_EQ(byType_.count("escaped"), 0u);
  }

  // window.open, even from a click the page did not make itself.
  const std::string session = browser_->sessionOf(*view);
  ASSERT_FALSE(session.empty());
  std::optional<DevToolsReply> opened;
  browser_->client()->send("Runtime.evaluate",
                           json::Object{{"expression", "String(window.open('sub/page.html'))"}, {"userGesture", true}},
                           session, [&](DevToolsReply r) { opened = std::move(r); });
  ASSERT_TRUE(runUntil([&] { return opened.has_value(); }));
  runFor(1000ms);
  std::optional<DevToolsReply> targets;
  browser_->client()->send("Target.getTargets", {}, std::nullopt, [&](DevToolsReply r) { targets = std::move(r); });
  ASSERT_TRUE(runUntil([&] { return targets.has_value(); }));
  ASSERT_TRUE(targets->has_value());
  int pages = 0;
  for (const json::Value& t : (*targets)->find("targetInfos")->as_array())
    if (t.find("type")->as_string() == "page" && t.find("url")->as_string().find("sub/page.html") != std::string::npos)
      ++pages;
  EXPECT_EQ(pages, 0);
  EXPECT_EQ(byType_.count("sub"), 0u);
  EXPECT_EQ(finished_, 1);
  EXPECT_TRUE(failures_.empty()) << failures_.front();
}

TEST_F(ChromiumBrowserTest, ACrashedPageIsReported) {
  writeFile(root_ / "index.html", "<p>crash me</p>");
  auto view = open("index.html");
  ASSERT_TRUE(runUntil([&] { return finished_ == 1; }));
  browser_->client()->send("Page.crash", {}, browser_->sessionOf(*view));
  ASSERT_TRUE(runUntil([&] { return terminated_ == 1; }));
}

TEST_F(ChromiumBrowserTest, ABrowserThatCannotStartFailsEveryLoad) {
  browser_ = ChromiumBrowser::create(loop_, {.program = (dir_ / "no-such-browser").string(),
                                             .err = [this](std::string_view l) { errLines_.emplace_back(l); }});
  open("index.html");
  open("index.html");
  ASSERT_TRUE(runUntil([&] { return failures_.size() == 2; }));
  for (const std::string& f : failures_) EXPECT_EQ(f.rfind(kReasonWebViewUnavailable, 0), 0u) << f;
  ASSERT_EQ(errLines_.size(), 1u);
  EXPECT_EQ(errLines_[0].rfind(kWebViewsUnavailableLine, 0), 0u);
  EXPECT_EQ(errLines_[0].back(), '\n');
}

// A stand-in browser on Python: it records each method it hears in `heard`
// beside it, makes the one page "T" of session "S", and answers every
// command at once, except as `before` (run before the answer, `continue`
// skips it) and `after` (run after it) have it.
std::string standInBrowser(std::string_view before, std::string_view after) {
  return std::string(R"PY(#!/usr/bin/env python3
import json, os, sys
heard = open(os.path.join(os.path.dirname(sys.argv[0]), 'heard'), 'w', buffering=1)
def say(m): os.write(4, json.dumps(m).encode() + b'\0')
def event(method, params): say({'method': method, 'params': params, 'sessionId': 'S'})
def navigated(loader): event('Page.frameNavigated', {'frame': {'id': 'T', 'loaderId': loader, 'url': 'x'}})
held, data = None, b''
while True:
  chunk = os.read(3, 65536)
  if not chunk: break
  data += chunk
  *lines, data = data.split(b'\0')
  for line in lines:
    m = json.loads(line)
    method, reply = m['method'], {}
    heard.write(method + '\n')
    if method == 'Browser.close': sys.exit(0)
    if method == 'Target.createBrowserContext': reply = {'browserContextId': 'C'}
)PY") + std::string(before) + R"PY(    say({'id': m['id'], 'result': reply})
    if method == 'Target.createTarget':
      say({'method': 'Target.attachedToTarget', 'params': {'sessionId': 'S', 'targetInfo':
           {'type': 'page', 'targetId': 'T', 'browserContextId': 'C'}}})
)PY" + std::string(after);
}

// It answers the page's setup late and lets the blank page it starts with
// load (once before the entry is asked for, once after): the entry is asked
// for only when the setup has answered, and only its own load reaches the view.
const std::string kSlowSetupBrowser = standInBrowser(R"PY(    if method == 'Page.addScriptToEvaluateOnNewDocument':
      held = m['id']
      continue
    if method == 'Page.navigate':
      event('Page.loadEventFired', {})
      reply = {'frameId': 'T', 'loaderId': 'L'}
)PY", R"PY(    if method == 'Runtime.runIfWaitingForDebugger':
      navigated('B')
      event('Page.loadEventFired', {})
      heard.write('setup answered\n')
      say({'id': held, 'result': {}})
    if method == 'Page.navigate':
      navigated('L')
      event('Page.loadEventFired', {})
)PY");

TEST_F(ChromiumBrowserTest, TheEntryLoadsOnceTheSetupHasAnsweredAndOnlyItsLoadCounts) {
  const fs::path fake = dir_ / "browser";
  writeFile(fake, kSlowSetupBrowser);
  fs::permissions(fake, fs::perms::owner_all);
  browser_ = ChromiumBrowser::create(loop_, {.program = fake.string(), .err = {}});
  open("index.html");
  ASSERT_TRUE(runUntil([&] { return finished_ > 0; }, 10s)) << "no load";
  runFor(300ms);
  EXPECT_EQ(finished_, 1) << "the blank page's loads were counted";
  std::vector<std::string> heard;
  std::ifstream in(dir_ / "heard");
  for (std::string line; std::getline(in, line);)
    if (line == "setup answered" || line == "Page.navigate") heard.push_back(line);
  EXPECT_EQ(heard, (std::vector<std::string>{"setup answered", "Page.navigate"}));
}

// It keeps the page in its blank stage (the setup is never answered, so
// the entry is never asked for) and, like the real one there, never answers
// a screenshot.
const std::string kBlankStageBrowser = standInBrowser(
    "    if method in ('Page.addScriptToEvaluateOnNewDocument', 'Page.captureScreenshot'): continue\n", "");

TEST_F(ChromiumBrowserTest, APictureAskedBeforeTheEntryHasCommittedIsAnsweredAtOnceWithNone) {
  const fs::path fake = dir_ / "browser";
  writeFile(fake, kBlankStageBrowser);
  fs::permissions(fake, fs::perms::owner_all);
  browser_ = ChromiumBrowser::create(loop_, {.program = fake.string(), .err = {}});
  auto view = open("index.html");
  ASSERT_TRUE(runUntil([&] { return !browser_->sessionOf(*view).empty(); }, 10s)) << "no page";
  std::optional<std::optional<WebSnapshot>> got;
  view->takeSnapshot({view->bounds(), view->frame().width}, [&](std::optional<WebSnapshot> s) { got = std::move(s); });
  ASSERT_TRUE(runUntil([&] { return got.has_value(); }, 5s)) << "the picture was never answered";
  EXPECT_FALSE(*got) << "a picture of the blank stage";
  std::ifstream in(dir_ / "heard");
  for (std::string line; std::getline(in, line);) EXPECT_NE(line, "Page.captureScreenshot");
}

TEST_F(ChromiumBrowserTest, AScreenshotOfAOneColourPageIsAPNGOfTheViewInThatColour) {
  writeFile(root_ / "index.html", "<body style='margin:0;background:rgb(0,128,255)'></body>");
  auto view = open("index.html");
  ASSERT_TRUE(runUntil([&] { return finished_ == 1; }));
  std::optional<std::optional<WebSnapshot>> got;
  view->takeSnapshot({view->bounds(), view->frame().width}, [&](std::optional<WebSnapshot> s) { got = std::move(s); });
  ASSERT_TRUE(runUntil([&] { return got.has_value(); }));
  ASSERT_TRUE(*got) << "no picture";
  const WebSnapshot& shot = **got;
  EXPECT_EQ(shot.width, 320);
  EXPECT_EQ(shot.height, 200);
  auto image = platform::decodeImage({reinterpret_cast<const uint8_t*>(shot.png.data()), shot.png.size()});
  ASSERT_TRUE(image) << "not a PNG";
  ASSERT_EQ(image->width, 320);
  ASSERT_EQ(image->height, 200);
  for (auto [x, y] : {std::pair{0, 0}, {160, 100}, {319, 199}}) {
    const uint8_t* px = &image->rgba[(size_t(y) * 320 + x) * 4];
    EXPECT_EQ((std::vector<int>{px[0], px[1], px[2], px[3]}), (std::vector<int>{0, 128, 255, 255})) << x << "," << y;
  }
}

TEST_F(ChromiumBrowserTest, SuspendedMediaPausesAndPlaysAgainWithoutThePageSeeingHow) {
  platform::VideoWriterSettings settings;
  settings.container = "webm";
  settings.codec = "libvpx";
  settings.width = settings.height = 64;
  settings.timescale = 10;
  auto writer = platform::VideoWriter::start(root_ / "clip.webm", settings);
  ASSERT_TRUE(writer) << writer.error();
  std::vector<uint8_t> frame(64 * 64 * 4);
  for (int i = 0; i < 20; ++i) {
    std::fill(frame.begin(), frame.end(), uint8_t(i * 10));
    ASSERT_TRUE(writer->appendBgra(frame.data(), 64 * 4, i));
  }
  ASSERT_TRUE(writer->finish());
  // The page tries to get in the way: its own pause and play do nothing.
  writeFile(root_ / "index.html",
            std::string(kPost) +
                "<video id='v' src='clip.webm' muted loop autoplay></video><script>"
                "var v = document.getElementById('v');"
                "v.addEventListener('playing', function () { report({type: 'playing'}); });"
                "v.addEventListener('pause', function () { report({type: 'paused', guard: typeof window.__velmoraMedia}); });"
                "v.addEventListener('error', function () { report({type: 'error'}); });"
                "HTMLMediaElement.prototype.pause = function () {};"
                "HTMLMediaElement.prototype.play = function () { return Promise.resolve(); };"
                "</script>");
  auto view = open("index.html");
  ASSERT_TRUE(runUntil([&] { return count("playing") == 1 || count("error") > 0; }));
  ASSERT_EQ(count("error"), 0u) << "the browser cannot play the clip";
  view->setAllMediaPlaybackSuspended(true);
  ASSERT_TRUE(runUntil([&] { return count("paused") == 1; }));
  EXPECT_EQ(field("paused", "guard"), "undefined");
  view->setAllMediaPlaybackSuspended(false);
  ASSERT_TRUE(runUntil([&] { return count("playing") == 2; }));
}

// An Audio object the page never puts in its document is suspended and
// resumed with the document's own media.
TEST_F(ChromiumBrowserTest, ADetachedPlayingAudioIsSuspendedAndResumed) {
  writeFile(root_ / "tone.wav", silentWav());
  writeFile(root_ / "index.html",
            std::string(kPost) +
                "<script>var a = new Audio('tone.wav'); a.loop = true;"
                "a.addEventListener('playing', function () { report({type: 'playing'}); });"
                "a.addEventListener('pause', function () { report({type: 'paused'}); });"
                "a.addEventListener('error', function () { report({type: 'error'}); });"
                "a.play().catch(function (e) { report({type: 'error', why: String(e)}); });"
                "</script>");
  auto view = open("index.html");
  ASSERT_TRUE(runUntil([&] { return count("playing") >= 1 || count("error") > 0; }));
  ASSERT_EQ(count("error"), 0u) << "the browser cannot play the sound";
  view->setAllMediaPlaybackSuspended(true);
  ASSERT_TRUE(runUntil([&] { return count("paused") == 1; }));
  const size_t before = count("playing");
  view->setAllMediaPlaybackSuspended(false);
  ASSERT_TRUE(runUntil([&] { return count("playing") > before; }));
  EXPECT_EQ(count("paused"), 1u);
}

TEST_F(ChromiumBrowserTest, AFrozenPageStopsAndARestoredOneRunsAgain) {
  writeFile(root_ / "index.html",
            std::string(kPost) +
                "<script>var ticks = 0, frames = 0;"
                "setInterval(function () { report({type: 'tick', n: ++ticks}); }, 50);"
                "function frame() { if (++frames % 5 === 0) report({type: 'frame', n: frames});"
                " requestAnimationFrame(frame); }"
                "requestAnimationFrame(frame);"
                "document.addEventListener('freeze', function () { report({type: 'froze'}); });"
                "</script>");
  auto view = open("index.html");
  ASSERT_TRUE(runUntil([&] { return count("tick") >= 3 && count("frame") >= 2; }));
  view->setInWindow(false);
  // The page's last words before it froze come in order, ahead of its freeze event.
  ASSERT_TRUE(runUntil([&] { return count("froze") == 1; }));
  runFor(200ms);
  const size_t ticks = count("tick"), frames = count("frame");
  runFor(1500ms);
  EXPECT_EQ(count("tick"), ticks) << "timers ran in a frozen page";
  EXPECT_EQ(count("frame"), frames) << "a frozen page drew";

  view->setInWindow(true);
  EXPECT_TRUE(runUntil([&] { return count("frame") > frames + 1; }, 30s)) << "no animation frames after the restore";
  EXPECT_TRUE(runUntil([&] { return count("tick") > ticks; }, 30s));
}

// The browser keeps none of its own pages loaded beside the views' (each
// would be a renderer, awake now and then): its first tab is blank, and no
// page of the browser's own (an omnibox popup, the new-tab page) exists.
TEST_F(ChromiumBrowserTest, TheBrowserHoldsNoPagesOfItsOwn) {
  writeFile(root_ / "index.html", "<p>still</p>");
  open("index.html");
  ASSERT_TRUE(runUntil([&] { return finished_ >= 1; }));
  std::optional<DevToolsReply> targets;
  browser_->client()->send("Target.getTargets", {}, std::nullopt, [&](DevToolsReply r) { targets = std::move(r); });
  ASSERT_TRUE(runUntil([&] { return targets.has_value(); }, 10s));
  ASSERT_TRUE(*targets) << targets->error().message;
  const json::Value* infos = (*targets)->find("targetInfos");
  ASSERT_TRUE(infos && infos->is_array());
  std::vector<std::string> others;
  size_t views = 0;
  for (const json::Value& info : infos->as_array()) {
    const json::Value* type = info.find("type");
    const json::Value* url = info.find("url");
    const std::string kind = type && type->is_string() ? type->as_string() : "?";
    const std::string address = url && url->is_string() ? url->as_string() : "?";
    if (kind == "page" && address == fileURL(root_ / "index.html"))
      ++views;
    else if (!(kind == "page" && address == "about:blank"))
      others.push_back(kind + " " + address);
  }
  EXPECT_EQ(views, 1u);
  EXPECT_TRUE(others.empty()) << "the browser's own: " << ::testing::PrintToString(others);
}

}  // namespace
}  // namespace chromium_browser_test
