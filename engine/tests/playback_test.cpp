// The playback state as the controller applies it: settings followed in
// place, the rules' inputs sampled once a second, the desktop's
// notifications, and the web build's rule list with its generation guard.
#include <gtest/gtest.h>

#include "controller_fixture.hpp"

namespace velmora::engine {
namespace playback_test {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ControllerTest;
using testing::makePackage;

using RuleListDone = std::function<void(std::shared_ptr<ContentRuleList>, std::optional<std::string>)>;

class PlaybackTest : public ControllerTest {
 protected:
  // A video package shown and acknowledged under this contract.
  fs::path showVideo(const std::string& contractExtra = "") {
    const fs::path pkg = videoPackage("clip", R"(,"volume":0.7)");
    show(pkg, contractExtra);
    EXPECT_TRUE(pump([&] { return allItemsSettled(); }));
    advance(Nanos(400ms));
    EXPECT_EQ(applyLines().size(), 1u);
    return pkg;
  }
  void show(const fs::path& pkg, const std::string& contractExtra = "") {
    writeActive(R"({"spec":0.2,"active":")" + pkg.string() + "\"" + contractExtra + "}");
    controller_->pollActiveJSON();
  }
  fs::path webPackage(const std::string& id, const std::string& extra = "") {
    return makePackage(support_ / "library", id, "web", "index.html", testing::kPage, extra);
  }
  QueuePlayer& player(size_t i = 0) { return *controller_->players().at(i); }
  // The web builds wait here for their rule list.
  void holdRuleLists() {
    ControllerOptions o = options();
    o.compileRuleList = [this](std::string identifier, std::string json, RuleListDone done) {
      EXPECT_EQ(identifier, kContentRuleListIdentifier);
      ruleListJSON_.push_back(std::move(json));
      pendingRuleLists_.push_back(std::move(done));
    };
    recreate(std::move(o));
  }

  std::vector<std::string> ruleListJSON_;
  std::vector<RuleListDone> pendingRuleLists_;
};

TEST_F(PlaybackTest, InPlaceSettingsChangeIsFollowedByThePlayerWithoutANewLine) {
  const fs::path pkg = showVideo(R"(,"volume":0.4)");
  EXPECT_FLOAT_EQ(player().volume(), 0.4f);
  EXPECT_FALSE(player().muted());
  EXPECT_EQ(player().rate(), 1.0f);
  const int shown = desktop_.windowsEverShown;

  struct Step {
    const char* settings;
    float volume, rate;
    bool muted;
  };
  const Step steps[] = {
      {R"(,"volume":0.8,"playbackRate":1.5)", 0.8f, 1.5f, false},
      {R"(,"volume":0.8,"playbackRate":5)", 0.8f, 2.0f, false},
      {R"(,"volume":0.8,"playbackRate":0.1)", 0.8f, 0.25f, false},
      // A contract volume of 0 leaves the package's own volume.
      {R"(,"volume":0,"playbackRate":1)", 0.7f, 1.0f, false},
      {R"(,"volume":0.9,"muted":true)", 0.9f, 1.0f, true},
      {R"(,"volume":0.0005,"gravity":"contain")", 0.0005f, 1.0f, true},
      {R"(,"volume":0.9,"paused":true)", 0.9f, 0.0f, true},
      {R"(,"volume":0.9)", 0.9f, 1.0f, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.settings);
    show(pkg, s.settings);
    EXPECT_FLOAT_EQ(player().volume(), s.volume);
    EXPECT_EQ(player().rate(), s.rate);
    EXPECT_EQ(player().muted(), s.muted);
  }
  EXPECT_EQ(desktop_.windowsEverShown, shown) << "settings changes keep the windows";
  advance(Nanos(16s));
  EXPECT_EQ(applyLines().size(), 1u) << "and print no new line";
}

TEST_F(PlaybackTest, OnlyTheFirstCloneScreenIsHeard) {
  desktop_.screenList.push_back(Screen{2, {1440, 0, 1920, 1080}});
  showVideo(R"(,"volume":1)");
  EXPECT_FALSE(player(0).muted());
  EXPECT_TRUE(player(1).muted());
  EXPECT_EQ(player(1).rate(), 1.0f);
}

TEST_F(PlaybackTest, UserPauseTogglesAndTheLogWritesOneLinePerChange) {
  showVideo();
  auto playbackLines = [&] { return errLines("PLAYBACK "); };
  ASSERT_EQ(playbackLines().size(), 1u);
  EXPECT_EQ(playbackLines()[0].rfind("PLAYBACK shouldPlay=true lowPower=false fullscreen=false muted=false display=0 "
                                     "window=",
                                     0),
            0u)
      << playbackLines()[0];

  controller_->togglePause();
  EXPECT_TRUE(controller_->isPausedByUser());
  EXPECT_EQ(player().rate(), 0.0f);
  EXPECT_TRUE(player().muted());
  controller_->applyPlaybackState();
  ASSERT_EQ(playbackLines().size(), 2u);
  const std::string paused = playbackLines()[1];
  const std::string window = std::to_string(controller_->windows()[0]->windowNumber());
  EXPECT_EQ(paused.rfind("PLAYBACK shouldPlay=false lowPower=false fullscreen=false muted=true display=0 window=" +
                             window + " control=0 rate=0.0 time=",
                         0),
            0u)
      << paused;
  EXPECT_EQ(paused.back(), '\n');

  controller_->togglePause();
  EXPECT_EQ(player().rate(), 1.0f);
  EXPECT_EQ(player().timeControlStatus(), TimeControlStatus::playing);
  EXPECT_EQ(playbackLines().size(), 3u);
}

TEST_F(PlaybackTest, LowPowerAndBatteryNotificationsApplyThemselves) {
  showVideo(R"(,"rules":{"onBattery":"pause"})");
  controller_->setupObservers();
  drain();
  ASSERT_TRUE(controller_->lastDirective());
  EXPECT_EQ(*controller_->lastDirective(), (PlaybackDirective{true, false, false}));

  desktop_.lowPower = true;
  desktop_.notify(DesktopNotification::powerStateChanged);
  EXPECT_EQ(player().rate(), 1.0f) << "handled on the main loop, not on the notifying thread";
  drain();
  EXPECT_EQ(player().rate(), 0.0f);
  EXPECT_EQ(*controller_->lastDirective(), (PlaybackDirective{false, true, true}));
  desktop_.lowPower = false;
  desktop_.notify(DesktopNotification::powerStateChanged);
  drain();
  EXPECT_EQ(player().rate(), 1.0f);

  desktop_.power = std::vector<PowerSource>{{"AC Power"}, {"Battery Power"}};
  desktop_.notify(DesktopNotification::powerSourcesChanged);
  drain();
  EXPECT_TRUE(controller_->isOnBattery());
  EXPECT_EQ(player().rate(), 0.0f);

  // Without power-source information the machine counts as on mains power.
  desktop_.power.reset();
  controller_->readIsOnBattery();
  EXPECT_FALSE(controller_->isOnBattery());
}

TEST_F(PlaybackTest, FullscreenWindowPausesAfterTwoSecondsAndPlaysOneSecondAfterItCloses) {
  showVideo();
  controller_->setupObservers();
  drain();
  const int reads = desktop_.windowListReads;
  desktop_.otherWindows = {{900, 0, 812, Frame{0, 0, 1440, 900}}};
  advance(Nanos(1s));  // first seen
  advance(Nanos(1s));
  EXPECT_EQ(player().rate(), 1.0f);
  advance(Nanos(1s));
  EXPECT_TRUE(controller_->fullscreenPause().isPaused);
  EXPECT_EQ(player().rate(), 0.0f);
  EXPECT_EQ(desktop_.windowListReads - reads, 3) << "one window list a tick without a maximised-window rule";
  EXPECT_EQ(desktop_.audioReads, 0);
  EXPECT_EQ(desktop_.appListReads, 0);

  desktop_.otherWindows.clear();
  advance(Nanos(1s));
  EXPECT_EQ(player().rate(), 0.0f);
  advance(Nanos(1s));
  EXPECT_EQ(player().rate(), 1.0f);
}

TEST_F(PlaybackTest, SampledRulesFollowWindowsSoundAndApplications) {
  const fs::path pkg = showVideo(R"(,"rules":{"onFullscreen":"keep","onMaximized":"mute","onOtherAudio":"pause"})");
  controller_->setupObservers();
  drain();
  // A maximised window: nearly the whole screen, a fullscreen rule of keep.
  desktop_.otherWindows = {{900, 0, 812, Frame{0, 0, 1440, 890}}};
  advance(Nanos(1s));
  EXPECT_TRUE(controller_->lastMaximizedCovering());
  EXPECT_TRUE(player().muted());
  EXPECT_EQ(player().rate(), 1.0f);
  desktop_.audio = std::vector<AudioProcess>{{812, 1}};
  advance(Nanos(1s));
  EXPECT_TRUE(controller_->lastOtherAudioPlaying());
  EXPECT_EQ(player().rate(), 0.0f);
  desktop_.otherWindows.clear();
  desktop_.audio.reset();
  advance(Nanos(1s));
  EXPECT_FALSE(player().muted());
  EXPECT_EQ(player().rate(), 1.0f);

  // An application rule by bundle identifier; its samples go once the rule goes.
  const int appReads = desktop_.appListReads;
  show(pkg, R"(,"rules":{"appRules":[{"bundleId":"com.example.call","action":"pause"}]})");
  desktop_.apps = {{"com.example.call", "Call", std::nullopt}, {std::nullopt, "Nameless", std::nullopt}};
  advance(Nanos(1s));
  EXPECT_GT(desktop_.appListReads, appReads);
  EXPECT_EQ(controller_->lastRunningBundleIDs(), (std::set<std::string>{"com.example.call"}));
  EXPECT_EQ(player().rate(), 0.0f);
  show(pkg);
  EXPECT_EQ(player().rate(), 1.0f) << "the new rules at once, with the samples at hand";
  advance(Nanos(1s));
  EXPECT_TRUE(controller_->lastRunningBundleIDs().empty());
  const int afterReset = desktop_.appListReads;
  advance(Nanos(3s));
  EXPECT_EQ(desktop_.appListReads, afterReset);
}

TEST_F(PlaybackTest, DisplayChangeRebuildsForTheNewScreens) {
  showVideo();
  controller_->setupObservers();
  desktop_.screenList.push_back(Screen{2, {1440, 0, 1920, 1080}});
  desktop_.notify(DesktopNotification::screenParametersChanged);
  drain();
  EXPECT_EQ(controller_->windows().size(), 2u);
  EXPECT_EQ(controller_->slots().size(), 2u);
}

TEST_F(PlaybackTest, StaleRuleListCompletionBuildsNothing) {
  holdRuleLists();
  const fs::path page = webPackage("page");
  show(page);
  ASSERT_EQ(pendingRuleLists_.size(), 1u);
  EXPECT_TRUE(controller_->windows().empty());
  auto compiled = ContentRuleList::compile(kContentRuleListIdentifier, ruleListJSON_[0]);
  ASSERT_TRUE(compiled) << compiled.error();

  // A newer contract before the list is ready: the old build is over.
  const fs::path video = videoPackage("clip");
  show(video);
  ASSERT_EQ(controller_->windows().size(), 1u);
  pendingRuleLists_[0](*compiled, std::nullopt);
  EXPECT_TRUE(controller_->webViews().empty());
  EXPECT_EQ(controller_->slots().size(), 1u);
  EXPECT_EQ(controller_->slots()[0].kind, SlotKind::video);
  EXPECT_TRUE(applyLines().empty());

  // The current build's list: its web windows, with the list on their views.
  show(page);
  ASSERT_EQ(pendingRuleLists_.size(), 2u);
  pendingRuleLists_[1](*compiled, std::nullopt);
  ASSERT_EQ(controller_->webViews().size(), 1u);
  EXPECT_EQ(controller_->webViews()[0]->contentRuleList, *compiled);
}

TEST_F(PlaybackTest, RuleListFailureIsAReadinessFailure) {
  holdRuleLists();
  show(webPackage("page"));
  ASSERT_EQ(pendingRuleLists_.size(), 1u);
  pendingRuleLists_[0](nullptr, std::nullopt);
  ASSERT_EQ(applyLines().size(), 1u);
  EXPECT_NE(applyLines()[0].find(R"("reason":"network-policy-unavailable")"), std::string::npos) << applyLines()[0];
  EXPECT_TRUE(controller_->webViews().empty());

  show(webPackage("other"));
  ASSERT_EQ(pendingRuleLists_.size(), 2u);
  pendingRuleLists_[1](nullptr, "The rule list could not be compiled");
  ASSERT_EQ(applyLines().size(), 2u);
  EXPECT_NE(applyLines()[1].find(R"("reason":"The rule list could not be compiled")"), std::string::npos);
}

TEST_F(PlaybackTest, TwoDisplaysOfOnePagePassOneFolderRule) {
  desktop_.screenList.push_back(Screen{2, {1440, 0, 1920, 1080}});
  const fs::path page = webPackage("page");
  show(page, R"(,"displayMode":"perDisplay","displays":{"2":{"active":")" + page.string() + R"("}})");
  drain();
  ASSERT_EQ(controller_->webViews().size(), 2u);
  const auto& list = controller_->webViews()[0]->contentRuleList;
  ASSERT_TRUE(list);
  EXPECT_EQ(list, controller_->webViews()[1]->contentRuleList);
  auto rules = json::parse(list->encodedJSON());
  ASSERT_TRUE(rules && rules->is_array());
  EXPECT_EQ(rules->as_array().size(), 3u);
  EXPECT_TRUE(list->allows("file://" + controller_->webViews()[0]->loadedFile.string()));
  EXPECT_FALSE(list->allows("file://" + (page / "index.html").string())) << "only the staged copy";
}

TEST_F(PlaybackTest, PagesStartAtTheFrameRateThePlaybackStateGives) {
  struct Case {
    const char* manifest;
    const char* contract;
    bool onBattery;
    int rate;
  };
  const Case cases[] = {
      {"", R"(,"fpsLimit":240)", false, 120},
      {"", "", false, 12},
      {"", R"(,"fpsLimit":30)", false, 30},
      {R"(,"powerPolicy":"alwaysActive")", "", false, 0},
      {R"(,"powerPolicy":"alwaysActive")", R"(,"fpsLimit":60)", true, 60},
      {"", "", true, 1},
      {"", R"(,"paused":true)", false, 1},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.manifest) + c.contract);
    desktop_.power = std::vector<PowerSource>{{c.onBattery ? "Battery Power" : "AC Power"}};
    controller_->readIsOnBattery();
    show(webPackage("page" + std::to_string(n++), c.manifest), c.contract);
    drain();
    ASSERT_EQ(controller_->webViews().size(), 1u);
    EXPECT_EQ(controller_->webViews()[0]->initialFrameRate, c.rate);
  }
}

TEST_F(PlaybackTest, PausedWebWallpaperGivesTheNoticeOncePerPause) {
  show(webPackage("page"));
  drain();
  ASSERT_EQ(controller_->webViews().size(), 1u);
  auto notices = [&] { return errLines("ATTENTION: ").size(); };
  controller_->togglePause();
  controller_->applyPlaybackState();
  EXPECT_EQ(notices(), 1u);
  EXPECT_EQ(errLines("ATTENTION: ")[0], std::string(kWebPauseAttention) + "\n");
  controller_->togglePause();
  controller_->togglePause();
  EXPECT_EQ(notices(), 2u);
}

}  // namespace
}  // namespace playback_test
}  // namespace velmora::engine
