#pragma once
// When wallpapers pause, go quiet or slow down: the rules of active.json as
// the engine reads them (tolerantly: whatever it cannot use falls back to a
// default), and the pure decision that turns them and the sampled state of
// the machine into a directive.
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/json.hpp"

namespace velmora::engine {

enum class RuleAction { keep, mute, pause };
enum class BatteryAction { throttle, pause, keep };
enum class AppRuleCondition { running, focused };

std::string_view rawValue(RuleAction action);
std::string_view rawValue(BatteryAction action);
std::string_view rawValue(AppRuleCondition condition);
// The exact raw values, nothing else.
std::optional<RuleAction> ruleActionFromRaw(std::string_view raw);
std::optional<BatteryAction> batteryActionFromRaw(std::string_view raw);
std::optional<AppRuleCondition> appRuleConditionFromRaw(std::string_view raw);

struct RuleActions {
  static int severity(RuleAction a) { return static_cast<int>(a); }
  // The one with the higher severity.
  static RuleAction strictest(RuleAction a, RuleAction b) { return severity(b) > severity(a) ? b : a; }
  // "pause" and "mute" exactly; anything else, or nothing, is keep.
  static RuleAction parse(const std::optional<std::string>& text);
};
struct BatteryActions {
  // "pause" and "keep" exactly; anything else, or nothing, is throttle.
  static BatteryAction parse(const std::optional<std::string>& text);
};
struct AppRuleConditions {
  // "focused" exactly; anything else is running.
  static AppRuleCondition parse(const std::optional<std::string>& text);
};

struct AppPerformanceRule {
  std::string bundleId;                // trimmed; may be empty when appName is present
  std::optional<std::string> appName;  // trimmed; never present and empty
  AppRuleCondition condition = AppRuleCondition::running;
  RuleAction action = RuleAction::keep;
  bool operator==(const AppPerformanceRule&) const = default;
};

struct PerformanceRules {
  RuleAction onFullscreen = RuleAction::pause;
  RuleAction onMaximized = RuleAction::keep;
  BatteryAction onBattery = BatteryAction::throttle;
  RuleAction onOtherAudio = RuleAction::keep;
  std::vector<AppPerformanceRule> appRules;
  bool operator==(const PerformanceRules&) const = default;

  // The `rules` object of active.json (null when the key is absent or not an
  // object). Never fails.
  static PerformanceRules parse(const json::Object* object);
};

struct PlaybackDirective {
  bool shouldPlay = true;
  bool shouldMute = false;
  bool batteryThrottle = false;  // auto web wallpapers drop to one frame a second
  bool operator==(const PlaybackDirective&) const = default;
};

struct PlaybackInputs {
  bool userPaused = false;
  bool contractPaused = false;
  bool lowPower = false;
  bool fullscreenDetected = false;
  bool maximizedCovering = false;
  bool onBattery = false;
  bool otherAudioPlaying = false;
  std::set<std::string> runningBundleIDs{};
  std::set<std::string> runningAppNames{};
  std::optional<std::string> frontmostBundleID{};
  std::optional<std::string> frontmostAppName{};
};

// What holds the wallpapers still when a directive says not to play: the
// user's pause, Low Power Mode, or the first rule that pauses (on battery
// first, then full screen, covering windows, other sound, an application's
// rule, which `app` names).
struct PlaybackHold {
  enum class Cause { none, user, lowPower, battery, fullscreen, maximized, otherAudio, app };
  Cause cause = Cause::none;
  std::string app;
  bool operator==(const PlaybackHold&) const = default;
};
// "user", "lowPower", "onBattery", "onFullscreen", "onMaximized",
// "onOtherAudio", "appRule"; null for none.
const char* holdWord(PlaybackHold::Cause cause);

struct PlaybackVerdict {
  PlaybackDirective directive;
  PlaybackHold hold;
};

struct PerformanceRulePolicy {
  static PlaybackDirective evaluate(const PerformanceRules& rules, const PlaybackInputs& in);
  // The directive with what holds it, when it pauses.
  static PlaybackVerdict judge(const PerformanceRules& rules, const PlaybackInputs& in);
};

struct WallpaperPlaybackPolicy {
  static bool shouldPlay(bool userPaused, bool contractPaused, bool lowPower, bool fullscreenDetected) {
    return !userPaused && !contractPaused && !lowPower && !fullscreenDetected;
  }
  // Only automatic web packages need the one-second re-application.
  static bool needsCoverageTick(const std::optional<std::string>& powerPolicy) {
    return powerPolicy && *powerPolicy != "alwaysActive";
  }
};

// The debounce of fullscreen detection: a covering window pauses once it has
// been seen for detectAfter seconds without a break, and the pause ends once
// none has been seen for clearAfter seconds.
struct FullscreenPausePolicy {
  double detectAfter = 2.0;
  double clearAfter = 1.0;
  bool isPaused = false;
  bool rawDetected = false;
  double rawSince = 0;

  // `now` in seconds of a monotonic clock; true when isPaused changed.
  bool feed(bool detected, double now);
};

// Surrounding white space and line breaks (Unicode's) removed at both ends.
std::string trimWhiteSpace(std::string_view text);

}  // namespace velmora::engine
