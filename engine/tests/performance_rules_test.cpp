#include "performance_rules.hpp"

#include <gtest/gtest.h>

#include "fake_desktop.hpp"
#include "fullscreen_detector.hpp"

namespace velmora::engine {
namespace performance_rules_test {
namespace {

PerformanceRules rulesFrom(const char* text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return PerformanceRules::parse(v && v->is_object() ? &v->as_object() : nullptr);
}

TEST(PerformanceRulesReading, EveryFieldFallsBackOnItsOwn) {
  const PerformanceRules defaults;
  EXPECT_EQ(PerformanceRules::parse(nullptr), defaults);
  EXPECT_EQ(defaults.onFullscreen, RuleAction::pause);
  EXPECT_EQ(defaults.onMaximized, RuleAction::keep);
  EXPECT_EQ(defaults.onBattery, BatteryAction::throttle);
  EXPECT_EQ(defaults.onOtherAudio, RuleAction::keep);

  struct Case {
    const char* rules;
    RuleAction fullscreen, maximized, otherAudio;
    BatteryAction battery;
  };
  const Case cases[] = {
      {"{}", RuleAction::pause, RuleAction::keep, RuleAction::keep, BatteryAction::throttle},
      // A string is read as a word, exactly; anything but a string is the default.
      {R"({"onFullscreen":"PAUSE","onMaximized":"mute","onOtherAudio":"pause","onBattery":"mute"})", RuleAction::keep,
       RuleAction::mute, RuleAction::pause, BatteryAction::throttle},
      {R"({"onFullscreen":1,"onMaximized":"","onOtherAudio":true,"onBattery":"keep"})", RuleAction::pause,
       RuleAction::keep, RuleAction::keep, BatteryAction::keep},
      {R"({"onFullscreen":"mute","onMaximized":"pause ","onBattery":"pause"})", RuleAction::mute, RuleAction::keep,
       RuleAction::keep, BatteryAction::pause},
      {R"({"onFullscreen":"","onBattery":null})", RuleAction::keep, RuleAction::keep, RuleAction::keep,
       BatteryAction::throttle},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rules);
    const PerformanceRules r = rulesFrom(c.rules);
    EXPECT_EQ(r.onFullscreen, c.fullscreen);
    EXPECT_EQ(r.onMaximized, c.maximized);
    EXPECT_EQ(r.onOtherAudio, c.otherAudio);
    EXPECT_EQ(r.onBattery, c.battery);
  }
}

TEST(PerformanceRulesReading, ApplicationRules) {
  const PerformanceRules r = rulesFrom(R"({"appRules":[
      {"bundleId":"  \n","action":"pause"},
      {"bundleId":"","appName":" \u3000Zoom\t","action":"mute","condition":"focused"},
      {"bundleId":" com.Example.Game ","appName":"  "},
      {"bundleId":7,"appName":"Name","condition":"Focused","action":"PAUSE"},
      {"appName":null}]})");
  const std::vector<AppPerformanceRule> expected = {
      {"", "Zoom", AppRuleCondition::focused, RuleAction::mute},
      {"com.Example.Game", std::nullopt, AppRuleCondition::running, RuleAction::keep},
      {"", "Name", AppRuleCondition::running, RuleAction::keep},
  };
  EXPECT_EQ(r.appRules, expected);

  // One element that is not an object drops every application rule, not the rest.
  const PerformanceRules mixed = rulesFrom(R"({"onBattery":"pause","appRules":[{"bundleId":"a"},3]})");
  EXPECT_TRUE(mixed.appRules.empty());
  EXPECT_EQ(mixed.onBattery, BatteryAction::pause);
  EXPECT_TRUE(rulesFrom(R"({"appRules":{"bundleId":"a"}})").appRules.empty());

  EXPECT_EQ(ruleActionFromRaw("mute"), RuleAction::mute);
  EXPECT_FALSE(ruleActionFromRaw("Mute"));
  EXPECT_EQ(batteryActionFromRaw("throttle"), BatteryAction::throttle);
  EXPECT_FALSE(appRuleConditionFromRaw(""));
  EXPECT_EQ(RuleActions::strictest(RuleAction::pause, RuleAction::mute), RuleAction::pause);
  EXPECT_EQ(RuleActions::strictest(RuleAction::keep, RuleAction::mute), RuleAction::mute);
}

TEST(PerformanceRulePolicy, DecisionTable) {
  PerformanceRules defaults;
  PerformanceRules strict;
  strict.onFullscreen = RuleAction::keep;
  strict.onMaximized = RuleAction::mute;
  strict.onOtherAudio = RuleAction::pause;
  PerformanceRules batteryPause;
  batteryPause.onBattery = BatteryAction::pause;
  PerformanceRules batteryKeep;
  batteryKeep.onBattery = BatteryAction::keep;

  struct Case {
    const char* situation;
    const PerformanceRules& rules;
    PlaybackInputs in;
    PlaybackDirective out;
    PlaybackHold::Cause held;  // what holds a pause
  };
  using enum PlaybackHold::Cause;
  const Case cases[] = {
      {"idle", defaults, {}, {true, false, false}, none},
      {"paused by the user", defaults, {.userPaused = true}, {false, true, false}, user},
      {"paused by the contract, on battery", defaults, {.contractPaused = true, .onBattery = true},
       {false, true, false}, user},
      {"low power", defaults, {.lowPower = true}, {false, true, true}, lowPower},
      {"user pause in low power", defaults, {.userPaused = true, .lowPower = true}, {false, true, true}, user},
      {"fullscreen", defaults, {.fullscreenDetected = true}, {false, true, false}, fullscreen},
      {"fullscreen on battery", defaults, {.fullscreenDetected = true, .onBattery = true}, {false, true, true}, fullscreen},
      {"on battery, throttle", defaults, {.onBattery = true}, {true, false, true}, none},
      {"on battery, pause", batteryPause, {.onBattery = true}, {false, true, true}, battery},
      {"full screen on battery, pause: the battery holds it", batteryPause,
       {.fullscreenDetected = true, .onBattery = true}, {false, true, true}, battery},
      {"on battery, keep", batteryKeep, {.onBattery = true}, {true, false, false}, none},
      {"maximised, default keep", defaults, {.maximizedCovering = true}, {true, false, false}, none},
      {"fullscreen kept, maximised muted", strict, {.fullscreenDetected = true, .maximizedCovering = true},
       {true, true, false}, none},
      {"other sound pauses over a mute", strict, {.maximizedCovering = true, .otherAudioPlaying = true},
       {false, true, false}, otherAudio},
      {"other sound, default keep", defaults, {.otherAudioPlaying = true}, {true, false, false}, none},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PerformanceRulePolicy::evaluate(c.rules, c.in), c.out) << c.situation;
    const PlaybackVerdict v = PerformanceRulePolicy::judge(c.rules, c.in);
    EXPECT_EQ(v.directive, c.out) << c.situation;
    EXPECT_EQ(v.hold, (PlaybackHold{c.held, {}})) << c.situation;
  }
}

TEST(PerformanceRulePolicy, ApplicationRulesMatchWithoutCaseAndTheStrictestWins) {
  PerformanceRules r;
  r.appRules = {{"COM.Example.Editor", std::nullopt, AppRuleCondition::focused, RuleAction::mute},
                {"", "Zoom", AppRuleCondition::running, RuleAction::pause},
                {"com.example.game", "Game", AppRuleCondition::running, RuleAction::mute}};
  auto decide = [&](PlaybackInputs in) { return PerformanceRulePolicy::evaluate(r, in); };

  EXPECT_EQ(decide({}), (PlaybackDirective{true, false, false}));
  // Focused: only the frontmost application counts.
  EXPECT_EQ(decide({.runningBundleIDs = {"com.example.editor"}}), (PlaybackDirective{true, false, false}));
  EXPECT_EQ(decide({.frontmostBundleID = "com.example.editor"}), (PlaybackDirective{true, true, false}));
  // Running by name, in any case.
  EXPECT_EQ(decide({.runningAppNames = {"zoom"}}), (PlaybackDirective{false, true, false}));
  // A rule with a bundle identifier still matches by its name.
  EXPECT_EQ(decide({.runningBundleIDs = {"other"}, .runningAppNames = {"GAME"}}), (PlaybackDirective{true, true, false}));
  // mute and pause together, in either order, pause.
  EXPECT_EQ(decide({.runningAppNames = {"Game", "Zoom"}}), (PlaybackDirective{false, true, false}));
  std::swap(r.appRules[1], r.appRules[2]);
  EXPECT_EQ(decide({.runningAppNames = {"Game", "Zoom"}}), (PlaybackDirective{false, true, false}));
  // A focused rule with only a name needs the frontmost name.
  r.appRules = {{"", "Editor", AppRuleCondition::focused, RuleAction::pause}};
  EXPECT_EQ(decide({.frontmostBundleID = "editor"}), (PlaybackDirective{true, false, false}));
  EXPECT_EQ(decide({.frontmostAppName = "editor"}), (PlaybackDirective{false, true, false}));
  // The rule that holds it is named as it was written.
  EXPECT_EQ(PerformanceRulePolicy::judge(r, {.frontmostAppName = "editor"}).hold,
            (PlaybackHold{PlaybackHold::Cause::app, "Editor"}));
  r.appRules = {{"com.Example.Cut", std::nullopt, AppRuleCondition::running, RuleAction::pause}};
  EXPECT_EQ(PerformanceRulePolicy::judge(r, {.runningBundleIDs = {"com.example.cut"}}).hold,
            (PlaybackHold{PlaybackHold::Cause::app, "com.Example.Cut"}));
}

TEST(FullscreenPausePolicy, PausesAfterTwoSecondsSeenAndPlaysAfterOneSecondGone) {
  FullscreenPausePolicy p{2.0, 1.0};
  struct Step {
    bool detected;
    double now;
    bool changed, paused;
  };
  const Step steps[] = {
      {true, 10.0, false, false}, {true, 11.0, false, false}, {false, 11.5, false, false},  // a break restarts it
      {true, 12.0, false, false}, {true, 13.9, false, false}, {true, 14.0, true, true},
      {true, 15.0, false, true},  {false, 16.0, false, true}, {true, 16.5, false, true},
      {false, 17.0, false, true}, {false, 18.0, true, false}, {false, 30.0, false, false},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(p.feed(s.detected, s.now), s.changed) << s.now;
    EXPECT_EQ(p.isPaused, s.paused) << s.now;
  }
}

TEST(FullscreenDetector, CoverageThresholdAndCoordinates) {
  const Frame screen{0, 0, 1000, 1000};
  EXPECT_TRUE(FullscreenDetector::covers(screen, {0, 0, 1000, 980}));  // exactly 98 %
  EXPECT_FALSE(FullscreenDetector::covers(screen, {0, 0, 1000, 979}));
  EXPECT_TRUE(FullscreenDetector::covers(screen, {-50, -50, 2000, 2000}));
  EXPECT_FALSE(FullscreenDetector::covers(screen, {1000, 0, 500, 1000}));  // only touching
  EXPECT_FALSE(FullscreenDetector::anyFullscreenCovering({{0, 0, 1000, 1000}}, {}));
  EXPECT_TRUE(FullscreenDetector::anyFullscreenCovering({{0, 0, 10, 10}, {1000, 0, 800, 600}},
                                                        {{0, 0, 1000, 1000}, {1000, 0, 800, 600}}));
  // A screen above the main one: y up becomes y down.
  EXPECT_EQ(FullscreenDetector::windowServerFrame({100, 900, 1920, 1080}, 900), (Frame{100, -1080, 1920, 1080}));
  EXPECT_EQ(FullscreenDetector::windowServerFrame({100, -1080, 1920, 1080}, 900), (Frame{100, 900, 1920, 1080}));
}

TEST(FullscreenDetector, ReadsOtherProcessesNormalWindowsFromTheList) {
  testing::FakeDesktop d;
  d.screenList = {Screen{1, {0, 0, 1440, 900}}, Screen{2, {1440, 100, 1000, 800}}};
  const std::vector<Frame> screens = {{0, 0, 1440, 900}, {1440, 100, 1000, 800}};
  const pid_t self = ::getpid();
  EXPECT_FALSE(FullscreenDetector::anyFullscreenCovering(d, screens, self));

  // The second screen in window-server coordinates is (1440, 0, 1000, 800).
  d.otherWindows = {{1, 0, self, Frame{1440, 0, 1000, 800}}};
  EXPECT_FALSE(FullscreenDetector::anyFullscreenCovering(d, screens, self)) << "the engine's own window";
  d.otherWindows = {{2, 3, 900, Frame{1440, 0, 1000, 800}}};
  EXPECT_FALSE(FullscreenDetector::anyFullscreenCovering(d, screens, self)) << "not the normal layer";
  d.otherWindows = {{3, 0, 900, std::nullopt}};
  EXPECT_FALSE(FullscreenDetector::anyFullscreenCovering(d, screens, self)) << "no bounds";
  d.otherWindows = {{4, 0, std::nullopt, Frame{1440, 0, 1000, 800}}};
  EXPECT_TRUE(FullscreenDetector::anyFullscreenCovering(d, screens, self)) << "an owner that cannot be read counts";
  d.otherWindows = {{5, 0, 900, Frame{1440, 100, 1000, 800}}};
  EXPECT_FALSE(FullscreenDetector::anyFullscreenCovering(d, screens, self)) << "bounds are not screen coordinates";
  d.windowListFails = true;
  d.otherWindows = {{4, 0, 900, Frame{1440, 0, 1000, 800}}};
  EXPECT_FALSE(FullscreenDetector::anyFullscreenCovering(d, screens, self));

  // Covering frames skip the engine's windows by number, whoever owns them.
  d.windowListFails = false;
  d.otherWindows = {{7, 0, self, Frame{0, 0, 100, 50}}, {8, 0, 900, Frame{10, 20, 30, 40}}, {std::nullopt, 0, 900, Frame{}}};
  EXPECT_EQ(coveringWindowFrames(d, screens, {8}), (std::vector<Frame>{{0, 850, 100, 50}}));
}

TEST(OtherAppAudioDetector, AnotherProcessPlayingOutput) {
  testing::FakeDesktop d;
  const pid_t self = ::getpid();
  EXPECT_FALSE(OtherAppAudioDetector::isOtherAppPlayingOutput(d, self)) << "no process objects";
  d.audio = std::vector<AudioProcess>{{self, 1}, {0, 1}, {std::nullopt, 1}, {812, 0}, {813, std::nullopt}};
  EXPECT_FALSE(OtherAppAudioDetector::isOtherAppPlayingOutput(d, self));
  d.audio->push_back({814, 1});
  EXPECT_TRUE(OtherAppAudioDetector::isOtherAppPlayingOutput(d, self));
}

TEST(TrimWhiteSpace, UnicodeSpacesAndLineBreaks) {
  EXPECT_EQ(trimWhiteSpace(" \t\n\u3000\u00a0a b\u2028\r"), "a b");
  EXPECT_EQ(trimWhiteSpace("\u3000"), "");
  EXPECT_EQ(trimWhiteSpace("이름"), "이름");
}

}  // namespace
}  // namespace performance_rules_test
}  // namespace velmora::engine
