// The controller as the web views' delegate and as their pages' engine:
// which documents a page may go to, when web wallpapers are acknowledged or
// fail, the rebuild outside a contract, the page's messages and the values
// pushed to it.
#include <gtest/gtest.h>
#include <unistd.h>

#include "web_views_fixture.hpp"
#include "web_page_api.hpp"

namespace velmora::engine {
namespace web_views_test {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ControllerTest;
using testing::makePackage;

using testing::WebViewsTest;

TEST(WebNavigation, OnlyPagesOfThePackageInTheMainFrame) {
  velmora::testing::TempDir dir;
  const fs::path root = dir / "staging";
  fs::create_directories(root / "sub");
  testing::writeFile(root / "index.html", "x");
  testing::writeFile(root / "sub/page.html", "x");
  testing::writeFile(root / "page.HTM", "x");
  testing::writeFile(root / "image.png", "x");
  testing::writeFile(dir / "other.html", "x");
  testing::writeFile(dir / "staging-old/index.html", "x");
  fs::create_directory_symlink(root, dir / "linked");
  fs::create_symlink(dir / "other.html", root / "escape.html");

  const std::string base = fileURL(root);
  struct Case {
    const char* name;
    std::string url;
    bool mainFrame;
    bool known;
    std::optional<fs::path> root;
    bool allowed;
  };
  const Case cases[] = {
      {"a page below the entry", base + "/sub/page.html", true, true, root, true},
      {"a page outside the folder", base + "/../other.html", true, true, root, false},
      {"an extension in capitals", base + "/page.HTM", true, true, root, true},
      {"an image as a document", base + "/image.png", true, true, root, false},
      {"a page that does not exist yet", base + "/sub/missing.html", true, true, root, true},
      {"a query and a fragment", base + "/index.html?x=1#top", true, true, root, true},
      {"the folder reached through a link", fileURL(dir / "linked") + "/sub/page.html", true, true, root, true},
      {"a root given through the link", base + "/sub/page.html", true, true, dir / "linked", true},
      {"a link inside that leads out", base + "/escape.html", true, true, root, false},
      {"a folder that only begins like it", fileURL(dir / "staging-old") + "/index.html", true, true, root, false},
      {"a sub-frame", base + "/sub/page.html", false, true, root, false},
      {"a remote page", "https://example.com/index.html", true, true, root, false},
      {"a data document", "data:text/html,<p>x</p>", true, true, root, false},
      {"a view that is not ours", base + "/sub/page.html", true, false, root, false},
      {"no allowed root", base + "/sub/page.html", true, true, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(allowsNavigation({c.url, c.mainFrame}, c.known, c.root), c.allowed) << c.url;
  }
}

TEST(WebNavigation, FileURLsRoundTrip) {
  const fs::path paths[] = {"/tmp/a b/ü%.html", "/x/index.html", "/"};
  for (const fs::path& p : paths) EXPECT_EQ(pathOfFileURL(fileURL(p)), p) << fileURL(p);
  EXPECT_EQ(pathOfFileURL("FILE://localhost/a/b.html"), fs::path("/a/b.html"));
  EXPECT_EQ(pathOfFileURL("file:///a%00b"), std::nullopt);
  EXPECT_EQ(pathOfFileURL("file://host/a"), std::nullopt);
  EXPECT_EQ(pathOfFileURL("http://x/a"), std::nullopt);
}

TEST(WebPageAPI, DefaultPropertiesTakeEachValue) {
  auto manifest = json::parse(R"({"properties":{
      "color":{"type":"color","value":"1 0 0","label":"C"},
      "count":5,
      "plain":{"type":"text"},
      "nothing":{"value":null}}})");
  ASSERT_TRUE(manifest);
  EXPECT_EQ(json::write(json::Value(defaultProperties(manifest->as_object()))),
            R"({"color":"1 0 0","count":5,"plain":{"type":"text"},"nothing":null})");
  for (const char* text : {R"({})", R"({"properties":[1]})", R"({"properties":"x"})"})
    EXPECT_TRUE(defaultProperties(json::parse(text)->as_object()).empty()) << text;
}

TEST(WebPageAPI, ScriptParametersAreLiterals) {
  const std::string script = makeWebBridgeUserScript("al\"ways</script>", 24);
  EXPECT_NE(script.find(R"(("al\"ways</script>", 24);)"), std::string::npos) << script.substr(script.size() - 60);
  EXPECT_EQ(script.rfind("// The page API", 0), 0u);
  EXPECT_EQ(page_expression::audioMute(false, 0.8),
            "window.velmora && window.velmora._setAudioMuted && window.velmora._setAudioMuted(false, 0.800)");
  EXPECT_EQ(page_expression::audioMute(true, 7), "window.velmora && window.velmora._setAudioMuted && window.velmora._setAudioMuted(true, 1.000)");
  EXPECT_EQ(page_expression::hook("pause"),
            "window.velmora && typeof window.velmora.pause === 'function' ? window.velmora.pause() : undefined");
  EXPECT_EQ(page_expression::media("_dispatchMediaStatus", "{}"),
            "window.velmora && window.velmora._dispatchMediaStatus && window.velmora._dispatchMediaStatus({})");
}


TEST_F(WebViewsTest, ViewsAreConfiguredForTheirWindowAndLoadTheStagedEntry) {
  const fs::path page = showOnBoth(R"(,"powerPolicy":"alwaysActive")");
  for (size_t i = 0; i < 2; ++i) {
    const WebViewConfiguration& c = view(i).configuration();
    EXPECT_EQ(c.powerPolicy, "alwaysActive");
    EXPECT_EQ(c.userScript, makeWebBridgeUserScript("alwaysActive", 0));
    EXPECT_EQ(view(i).loadedFile, controller_->webPackage()->entry());
    EXPECT_EQ(view(i).readAccess, controller_->webPackage()->root());
    EXPECT_EQ(view(i).scriptMessageHandlers, std::vector<std::string>{kBridgeHandlerName});
  }
  EXPECT_EQ(view(0).configuration().width, 1440);
  EXPECT_EQ(view(1).configuration().width, 1920);
  EXPECT_EQ(view(1).configuration().height, 1080);
  // The delegate answers with the slot's package.
  auto& v = view(0);
  const std::string root = fileURL(controller_->webPackage()->root());
  EXPECT_TRUE(v.delegate.decidePolicy(v, {root + "/other.html", true}));
  EXPECT_FALSE(v.delegate.decidePolicy(v, {fileURL(page) + "/index.html", true})) << "the unstaged package";
  EXPECT_FALSE(v.delegate.decidePolicy(v, {root + "/other.html", false}));
}

TEST_F(WebViewsTest, AcknowledgedWhenEveryPageHasLoadedAndAgainOnAReload) {
  const fs::path page = showOnBoth();
  finish(0);
  EXPECT_TRUE(events().empty());
  finish(0);  // a second load of the same page is still one page
  EXPECT_TRUE(events().empty());
  finish(1);
  EXPECT_EQ(events(), std::vector<std::string>{"ack " + page.string()});
  finish(1);
  EXPECT_EQ(events(), (std::vector<std::string>{"ack " + page.string(), "ack " + page.string()}));
  EXPECT_EQ(controller_->loadedWebViews().size(), 2u);
}

TEST_F(WebViewsTest, AFailingPageOrProcessEndsEveryWebWindow) {
  struct Case {
    const char* name;  // also the package's name
    std::function<void(WebView&)> fail;
    std::string reason;
  };
  const Case cases[] = {
      {"load-failure", [](WebView& v) { v.delegate.didFail(v, "net::ERR_FILE_NOT_FOUND"); }, "net::ERR_FILE_NOT_FOUND"},
      {"content-process", [](WebView& v) { v.delegate.contentProcessDidTerminate(v); }, kReasonWebContentProcessTerminated},
      {"no-browser", [](WebView& v) { v.delegate.didFail(v, "web-view-unavailable: gone"); }, "web-view-unavailable: gone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    out_.clear();
    desktop_.screenList.resize(1);
    const fs::path page = showOnBoth(R"(,"interactive":true)", c.name);
    finish(0);
    auto views = controller_->webViews();
    c.fail(*views[1]);
    EXPECT_EQ(events(), std::vector<std::string>{"failure " + page.string() + " " + c.reason});
    EXPECT_TRUE(controller_->webViews().empty());
    EXPECT_TRUE(controller_->windows().empty());
    EXPECT_FALSE(controller_->isInteractive());
    for (const auto& v : views) {
      EXPECT_TRUE(v->closed);
      EXPECT_FALSE(v->delegate.didFail) << "a torn-down view keeps no delegate";
    }
    // A late report of the controller itself changes nothing.
    controller_->webViewDidFail(*views[0], "late");
    EXPECT_EQ(events().size(), 1u);
  }
}

TEST_F(WebViewsTest, RebuildOutsideAContract) {
  holdRuleLists();
  twoDisplays();
  const fs::path page = webPackage("page");
  show(page);
  ASSERT_EQ(pendingRuleLists_.size(), 1u);
  auto list = ContentRuleList::compile(kContentRuleListIdentifier, contentRuleListJSON({controller_->webPackage()->root()}));
  ASSERT_TRUE(list);
  pendingRuleLists_[0](*list, std::nullopt);
  const fs::path root = controller_->webPackage()->root();

  // Rebuilt with its own rule list, on every screen, without slots; a
  // completion of an earlier rebuild does nothing.
  controller_->rebuildWebWindows(root);
  controller_->rebuildWebWindows(root);
  ASSERT_EQ(pendingRuleLists_.size(), 3u);
  EXPECT_TRUE(controller_->webViews().empty());
  pendingRuleLists_[1](*list, std::nullopt);
  EXPECT_TRUE(controller_->webViews().empty());
  pendingRuleLists_[2](*list, std::nullopt);
  ASSERT_EQ(controller_->webViews().size(), 2u);
  EXPECT_TRUE(controller_->slots().empty());
  EXPECT_EQ(controller_->displayContent().kind, DisplayContent::Kind::web);
  EXPECT_EQ(view(0).loadedFile, *controller_->currentWebEntry());
  EXPECT_EQ(view(0).configuration().initialFrameRate, 12);
  EXPECT_TRUE(view(0).delegate.decidePolicy(view(0), {fileURL(root) + "/a.html", true}));
  // Messages of views without a slot are ignored.
  view(0).delegate.didReceiveScriptMessage(view(0), kBridgeHandlerName, *json::parse(R"({"type":"audioListener"})"));
  finish(0);
  finish(1);
  EXPECT_EQ(events(), std::vector<std::string>{"ack " + page.string()});

  // A failing compile is reported; no screen means nothing at all.
  controller_->rebuildWebWindows(root);
  pendingRuleLists_.back()(nullptr, std::nullopt);
  EXPECT_EQ(events().back(), "failure " + page.string() + " " + kReasonNetworkPolicyUnavailable);
  desktop_.screenList.clear();
  const size_t asked = pendingRuleLists_.size();
  controller_->rebuildWebWindows(root);
  EXPECT_EQ(pendingRuleLists_.size(), asked);
  EXPECT_EQ(events().size(), 2u);
}

TEST_F(WebViewsTest, BridgeMessagesMarkTheSlotsListeners) {
  show(webPackage("page"));
  ASSERT_EQ(controller_->webViews().size(), 1u);
  WebView& v = view(0);
  struct Case {
    const char* name;
    const char* body;
    bool audio, media;
  };
  const Case cases[] = {
      {"another type", R"({"type":"hello","registered":true})", false, false},
      {"a type that is no string", R"({"type":1})", false, false},
      {"no object", R"(["audioListener"])", false, false},
      {"audio", R"({"type":"audioListener","registered":true})", true, false},
      {"audio off", R"({"type":"audioListener","registered":false})", false, false},
      {"registered missing", R"({"type":"audioListener"})", true, false},
      {"media, registered not a boolean", R"({"type":"mediaListener","registered":"no"})", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    v.delegate.didReceiveScriptMessage(v, kBridgeHandlerName, *json::parse(c.body));
    EXPECT_EQ(controller_->slots()[0].audioListenerRegistered, c.audio);
    EXPECT_EQ(controller_->slots()[0].mediaListenerRegistered, c.media);
  }
  v.delegate.didReceiveScriptMessage(v, "otherHandler", *json::parse(R"({"type":"audioListener","registered":false})"));
  EXPECT_TRUE(controller_->slots()[0].audioListenerRegistered);
}

TEST_F(WebViewsTest, PushesPropertiesGeneralValuesAndAudioOnceEach) {
  const fs::path page = webPackage("page", R"(,"properties":{"color":{"type":"color","value":"1 0 0"},"count":5})");
  show(page, R"(,"properties":{"count":{"value":3}})");
  ASSERT_EQ(controller_->webViews().size(), 1u);
  view(0).evaluatedScripts.clear();
  controller_->pushWebProperties(slot(0));
  EXPECT_TRUE(pushes().empty()) << "nothing before the page has loaded";
  slot(0).receivesAudio = true;
  slot(0).volumeOverride = 0.8;
  finish(0);  // the playback pass after the load sends them
  const std::vector<std::string> first = {
      page_expression::properties(R"({"color":"1 0 0","count":{"value":3}})"),
      page_expression::general(R"({"fps":12,"volume":80})"),
      page_expression::audioMute(false, 0.8),
  };
  EXPECT_EQ(pushes(), first);
  controller_->pushWebProperties(slot(0));
  EXPECT_EQ(pushes(), first) << "unchanged values are not sent again";
  // After a reload everything but the audio state is sent again.
  view(0).evaluatedScripts.clear();
  finish(0);
  EXPECT_EQ(pushes(), std::vector<std::string>(first.begin(), first.begin() + 2));
}

TEST_F(WebViewsTest, GeneralValuesAndAudioFollowTheSlotContractAndDirective) {
  struct Case {
    const char* name;
    int fpsLimit;
    std::optional<double> volume;
    bool receivesAudio;
    const char* contract;
    bool pause;
    const char* general;
    const char* audio;  // the audio-mute arguments
  };
  const Case cases[] = {
      {"fps 0", 0, 0.8, true, "", false, R"({"fps":12,"volume":80})", "false, 0.800"},
      {"fps 24", 24, 0.8, true, "", false, R"({"fps":24,"volume":80})", "false, 0.800"},
      {"fps 240 is not capped here", 240, 0.8, true, "", false, R"({"fps":240,"volume":80})", "false, 0.800"},
      {"a tiny volume is muted", 0, 0.0005, true, "", false, R"({"fps":12,"volume":0})", "true, 0.001"},
      {"halves away from zero", 0, 0.125, true, "", false, R"({"fps":12,"volume":13})", "false, 0.125"},
      {"the contract's volume", 0, std::nullopt, true, R"(,"volume":0.5)", false, R"({"fps":12,"volume":50})", "false, 0.500"},
      {"the contract mutes", 0, 0.8, true, R"(,"muted":true)", false, R"({"fps":12,"volume":0})", "true, 0.000"},
      {"no audio for this display", 0, 0.8, false, "", false, R"({"fps":12,"volume":0})", "true, 0.000"},
      {"paused", 0, 0.6, true, "", true, R"({"fps":12,"volume":0})", "true, 0.600"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    show(webPackage("page" + std::to_string(n++)), c.contract);
    ASSERT_EQ(controller_->webViews().size(), 1u);
    if (c.pause) {
      controller_->togglePause();
      controller_->applyPlaybackState();
    }
    slot(0).fpsLimit = c.fpsLimit;
    slot(0).volumeOverride = c.volume;
    slot(0).receivesAudio = c.receivesAudio;
    view(0).evaluatedScripts.clear();
    finish(0);
    const std::vector<std::string> sent = pushes();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1], page_expression::general(c.general));
    EXPECT_EQ(sent[2], std::string(page_expression::kAudioMuteBefore) + c.audio + ")");
    if (c.pause) controller_->togglePause();
  }
}

}  // namespace
}  // namespace web_views_test
}  // namespace velmora::engine
