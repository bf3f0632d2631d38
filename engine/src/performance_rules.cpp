#include "performance_rules.hpp"

#include <algorithm>
#include <cctype>

#include "velmora/utf8.hpp"

namespace velmora::engine {
namespace {

std::optional<std::string> ruleText(const json::Object& o, std::string_view key) {
  const json::Value* v = o.find(key);
  if (v && v->is_string()) return v->as_string();
  return std::nullopt;
}

std::string lowered(std::string s) {
  // Bundle identifiers and the names compared here are matched without
  // regard to ASCII case.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::optional<AppPerformanceRule> ruleFrom(const json::Object& o) {
  AppPerformanceRule rule;
  rule.bundleId = trimWhiteSpace(ruleText(o, "bundleId").value_or(""));
  if (auto name = ruleText(o, "appName")) rule.appName = trimWhiteSpace(*name);
  if (rule.bundleId.empty() && (!rule.appName || rule.appName->empty())) return std::nullopt;
  if (rule.appName && rule.appName->empty()) rule.appName.reset();
  rule.condition = AppRuleConditions::parse(ruleText(o, "condition"));
  rule.action = RuleActions::parse(ruleText(o, "action"));
  return rule;
}

}  // namespace

std::string trimWhiteSpace(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t next = begin;
    if (!utf8::is_space(utf8::next(text, &next))) break;
    begin = next;
  }
  size_t end = begin;  // one past the last character that is not white space
  for (size_t i = begin; i < text.size();) {
    if (!utf8::is_space(utf8::next(text, &i))) end = i;
  }
  return std::string(text.substr(begin, end - begin));
}

std::string_view rawValue(RuleAction action) {
  switch (action) {
    case RuleAction::mute: return "mute";
    case RuleAction::pause: return "pause";
    case RuleAction::keep: break;
  }
  return "keep";
}

std::string_view rawValue(BatteryAction action) {
  switch (action) {
    case BatteryAction::pause: return "pause";
    case BatteryAction::keep: return "keep";
    case BatteryAction::throttle: break;
  }
  return "throttle";
}

std::string_view rawValue(AppRuleCondition condition) {
  return condition == AppRuleCondition::focused ? "focused" : "running";
}

std::optional<RuleAction> ruleActionFromRaw(std::string_view raw) {
  for (RuleAction a : {RuleAction::keep, RuleAction::mute, RuleAction::pause})
    if (raw == rawValue(a)) return a;
  return std::nullopt;
}

std::optional<BatteryAction> batteryActionFromRaw(std::string_view raw) {
  for (BatteryAction a : {BatteryAction::throttle, BatteryAction::pause, BatteryAction::keep})
    if (raw == rawValue(a)) return a;
  return std::nullopt;
}

std::optional<AppRuleCondition> appRuleConditionFromRaw(std::string_view raw) {
  for (AppRuleCondition c : {AppRuleCondition::running, AppRuleCondition::focused})
    if (raw == rawValue(c)) return c;
  return std::nullopt;
}

RuleAction RuleActions::parse(const std::optional<std::string>& text) {
  if (text == "pause") return RuleAction::pause;
  if (text == "mute") return RuleAction::mute;
  return RuleAction::keep;
}

BatteryAction BatteryActions::parse(const std::optional<std::string>& text) {
  if (text == "pause") return BatteryAction::pause;
  if (text == "keep") return BatteryAction::keep;
  return BatteryAction::throttle;
}

AppRuleCondition AppRuleConditions::parse(const std::optional<std::string>& text) {
  return text == "focused" ? AppRuleCondition::focused : AppRuleCondition::running;
}

PerformanceRules PerformanceRules::parse(const json::Object* object) {
  PerformanceRules r;
  if (!object) return r;
  // A missing or non-string fullscreen rule pauses; any other string is
  // read as a word, so an unknown one keeps playing.
  if (auto s = ruleText(*object, "onFullscreen")) r.onFullscreen = RuleActions::parse(s);
  r.onMaximized = RuleActions::parse(ruleText(*object, "onMaximized"));
  r.onOtherAudio = RuleActions::parse(ruleText(*object, "onOtherAudio"));
  r.onBattery = BatteryActions::parse(ruleText(*object, "onBattery"));
  const json::Value* list = object->find("appRules");
  if (!list || !list->is_array()) return r;
  const json::Array& items = list->as_array();
  if (!std::all_of(items.begin(), items.end(), [](const json::Value& v) { return v.is_object(); })) return r;
  for (const json::Value& item : items)
    if (auto rule = ruleFrom(item.as_object())) r.appRules.push_back(std::move(*rule));
  return r;
}

const char* holdWord(PlaybackHold::Cause cause) {
  using C = PlaybackHold::Cause;
  switch (cause) {
    case C::none: return nullptr;
    case C::user: return "user";
    case C::lowPower: return "lowPower";
    case C::battery: return "onBattery";
    case C::fullscreen: return "onFullscreen";
    case C::maximized: return "onMaximized";
    case C::otherAudio: return "onOtherAudio";
    case C::app: return "appRule";
  }
  return nullptr;
}

PlaybackDirective PerformanceRulePolicy::evaluate(const PerformanceRules& rules, const PlaybackInputs& in) {
  return judge(rules, in).directive;
}

PlaybackVerdict PerformanceRulePolicy::judge(const PerformanceRules& rules, const PlaybackInputs& in) {
  using C = PlaybackHold::Cause;
  if (in.userPaused || in.contractPaused) return {{false, true, in.lowPower}, {C::user, {}}};
  if (in.lowPower) return {{false, true, true}, {C::lowPower, {}}};

  RuleAction action = RuleAction::keep;
  PlaybackHold pausedBy;  // the first rule that pauses
  auto apply = [&](RuleAction a, C cause, const std::string& app = {}) {
    if (a == RuleAction::pause && pausedBy.cause == C::none) pausedBy = {cause, app};
    action = RuleActions::strictest(action, a);
  };
  if (in.fullscreenDetected) apply(rules.onFullscreen, C::fullscreen);
  if (in.maximizedCovering) apply(rules.onMaximized, C::maximized);
  if (in.otherAudioPlaying) apply(rules.onOtherAudio, C::otherAudio);

  if (!rules.appRules.empty()) {
    std::set<std::string> bundles, names;
    for (const std::string& b : in.runningBundleIDs) bundles.insert(lowered(b));
    for (const std::string& n : in.runningAppNames) names.insert(lowered(n));
    const std::optional<std::string> frontBundle =
        in.frontmostBundleID ? std::optional(lowered(*in.frontmostBundleID)) : std::nullopt;
    const std::optional<std::string> frontName =
        in.frontmostAppName ? std::optional(lowered(*in.frontmostAppName)) : std::nullopt;
    for (const AppPerformanceRule& rule : rules.appRules) {
      const std::string bundle = lowered(rule.bundleId);
      const std::optional<std::string> name = rule.appName ? std::optional(lowered(*rule.appName)) : std::nullopt;
      bool matches;
      if (rule.condition == AppRuleCondition::focused)
        matches = (!bundle.empty() && frontBundle && *frontBundle == bundle) || (name && frontName && *frontName == *name);
      else
        matches = (!bundle.empty() && bundles.contains(bundle)) || (name && names.contains(*name));
      if (matches) apply(rule.action, C::app, rule.bundleId.empty() && rule.appName ? *rule.appName : rule.bundleId);
    }
  }

  if (in.onBattery && rules.onBattery == BatteryAction::pause) return {{false, true, true}, {C::battery, {}}};
  const bool throttle = in.onBattery && rules.onBattery == BatteryAction::throttle;
  switch (action) {
    case RuleAction::keep: return {{true, false, throttle}, {}};
    case RuleAction::mute: return {{true, true, throttle}, {}};
    case RuleAction::pause: break;
  }
  return {{false, true, throttle}, pausedBy};
}

bool FullscreenPausePolicy::feed(bool detected, double now) {
  if (detected != rawDetected) {
    rawDetected = detected;
    rawSince = now;
  }
  if (isPaused) {
    if (!detected && now - rawSince >= clearAfter) {
      isPaused = false;
      return true;
    }
  } else if (detected && now - rawSince >= detectAfter) {
    isPaused = true;
    return true;
  }
  return false;
}

}  // namespace velmora::engine
