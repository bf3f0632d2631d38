#pragma once
// The configured app rules compiled once, answering for one window's facts
// which rule applies: the most specific matching rule, the earlier one on a
// tie. Rules without a matcher or with a title pattern that does not compile
// are skipped with a warning.
//
//   AppRuleEngine rules(settings.app_rules);
//   if (const CompiledRule* r = rules.match_window({.bundle_id = "com.apple.Safari"})) ...
//   auto outcome = rules.evaluate_for_title_change(facts);   // title rules only move or focus
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/app_rule_matcher.hpp"
#include "common/virtual_workspace_settings.hpp"

namespace quarn_wm::model {

using config::AppRulePosition;
using config::AppRuleSize;
using config::AppWorkspaceRule;
using config::WindowFacts;
using quarn_protocol::WorkspaceSelector;

inline constexpr const char* kAppRulesLogTarget = "quarn_wm::model::app_rules";

// What the winning rule asks for.
struct AppRuleOutcome {
  std::optional<AppRulePosition> position;
  std::optional<AppRuleSize> size;
  std::optional<WorkspaceSelector> workspace;
  bool floating = false;
  bool focus = false;
  std::optional<bool> manage;
  bool operator==(const AppRuleOutcome&) const = default;
};

struct CompiledRule {
  AppRuleOutcome effects;
  bool has_title_matcher = false;  // title_regex or title_substring
  config::AppRuleMatcher matcher;
  std::size_t specificity = 0;
  std::size_t index = 0;
};

class AppRuleEngine {
 public:
  AppRuleEngine() = default;
  explicit AppRuleEngine(const std::vector<AppWorkspaceRule>& rules);

  const CompiledRule* match_window(const WindowFacts& facts) const;
  // After a title change a rule moves or focuses a window only when it looks at the title.
  std::optional<AppRuleOutcome> evaluate_for_title_change(const WindowFacts& facts) const;

  const std::vector<CompiledRule>& rules() const { return rules_; }
  const std::unordered_map<std::string, std::vector<CompiledRule>>& rules_by_app_id() const {
    return rules_by_app_id_;
  }

 private:
  std::vector<CompiledRule> rules_;
  std::unordered_map<std::string, std::vector<CompiledRule>> rules_by_app_id_;
};

}  // namespace quarn_wm::model
