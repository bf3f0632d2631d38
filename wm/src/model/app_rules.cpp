#include "model/app_rules.hpp"

#include "velmora/log.hpp"

namespace quarn_wm::model {
namespace {

bool given(const std::optional<std::string>& text) { return text && !text->empty(); }

// Higher specificity wins; on a tie the rule written first.
bool better(const CompiledRule& a, const CompiledRule& b) {
  return a.specificity != b.specificity ? a.specificity > b.specificity : a.index < b.index;
}

}  // namespace

AppRuleEngine::AppRuleEngine(const std::vector<AppWorkspaceRule>& rules) {
  for (std::size_t index = 0; index < rules.size(); ++index) {
    const AppWorkspaceRule& rule = rules[index];
    auto matcher = config::AppRuleMatcher::compile(rule);
    if (!matcher) {
      velmora::log::Fields fields;
      if (matcher.error().warning == config::kInvalidTitleRegexWarning)
        fields = {{"error", matcher.error().error}, {"pattern", *rule.title_regex}};
      fields.emplace_back("index", std::to_string(index));
      velmora::log::warn(kAppRulesLogTarget, matcher.error().warning, fields);
      continue;
    }
    CompiledRule compiled{{rule.position, rule.size, rule.workspace, rule.floating, rule.focus, rule.manage},
                          given(rule.title_regex) || given(rule.title_substring),
                          std::move(*matcher),
                          0,
                          index};
    compiled.specificity = compiled.matcher.specificity();
    if (const auto& app_id = compiled.matcher.app_id())
      rules_by_app_id_[*app_id].push_back(std::move(compiled));
    else
      rules_.push_back(std::move(compiled));
  }
}

const CompiledRule* AppRuleEngine::match_window(const WindowFacts& facts) const {
  const CompiledRule* best = nullptr;
  auto consider = [&](const std::vector<CompiledRule>& candidates) {
    for (const CompiledRule& rule : candidates)
      if ((!best || better(rule, *best)) && rule.matcher.matches(facts)) best = &rule;
  };
  consider(rules_);
  if (facts.bundle_id)
    if (auto it = rules_by_app_id_.find(config::ascii_lower(*facts.bundle_id)); it != rules_by_app_id_.end())
      consider(it->second);
  return best;
}

std::optional<AppRuleOutcome> AppRuleEngine::evaluate_for_title_change(const WindowFacts& facts) const {
  const CompiledRule* winner = match_window(facts);
  if (!winner) return std::nullopt;
  AppRuleOutcome outcome = winner->effects;
  if (!winner->has_title_matcher) {
    outcome.workspace.reset();
    outcome.focus = false;
  }
  return outcome;
}

}  // namespace quarn_wm::model
