#include <gtest/gtest.h>

#include "model/app_rules.hpp"
#include "model_test_support.hpp"

namespace model_app_rules_test {
namespace {
using namespace quarn_wm::model;
using namespace model_test;

struct RuleSpec {
  std::optional<std::string> app_id{}, app_name{}, title_regex{}, title_substring{}, ax_role{};
  std::optional<std::uint64_t> workspace{};
  bool floating = false;
  bool focus = false;
};

AppWorkspaceRule make(const RuleSpec& s) {
  AppWorkspaceRule r;
  r.app_id = s.app_id;
  r.app_name = s.app_name;
  r.title_regex = s.title_regex;
  r.title_substring = s.title_substring;
  r.ax_role = s.ax_role;
  if (s.workspace) r.workspace = WorkspaceSelector::index(*s.workspace);
  r.floating = s.floating;
  r.focus = s.focus;
  return r;
}

std::optional<std::size_t> winner(const AppRuleEngine& e, const WindowFacts& f) {
  const CompiledRule* r = e.match_window(f);
  return r ? std::optional(r->index) : std::nullopt;
}

TEST(AppRuleEngine, PicksTheMostSpecificThenTheEarliestRule) {
  const AppRuleEngine engine({
      make({.app_id = "com.example.Editor"}),                             // 0
      make({.app_id = "com.example.editor", .title_regex = "^Settings"}),  // 1
      make({.app_name = "code"}),                                        // 2
      make({.app_name = "Terminal"}),                                    // 3
      make({.title_substring = "Picture-in-Picture"}),                   // 4
      make({.app_id = "org.term", .title_substring = "ssh"}),            // 5
      make({.app_name = "term", .ax_role = "AXWindow"}),                 // 6
  });
  struct Case {
    const char* what;
    WindowFacts facts;
    std::optional<std::size_t> rule;
  } cases[] = {
      {"app_id in other letter case", {.bundle_id = "COM.EXAMPLE.EDITOR", .title = "main.cpp"}, 0},
      {"the rule with a title pattern too is more specific",
       {.bundle_id = "com.example.editor", .title = "settings — general"},
       1},
      {"rule text contains the app name", {.app_name = "Co"}, 2},
      {"app name contains the rule text", {.app_name = "Visual Studio Code"}, 2},
      {"an empty app name matches every app_name rule; the earliest wins", {.app_name = ""}, 2},
      {"no title, no title rule", {.app_name = "Safari"}, std::nullopt},
      {"substring lower-cased on both sides", {.title = "picture-in-picture"}, 4},
      // Rules 5 and 6 both have two matchers; 5 comes first although it
      // sits in the app_id table and 6 in the plain list.
      {"equal specificity across tables", {.bundle_id = "org.term", .app_name = "Term", .title = "ssh host",
                                           .ax_role = "AXWindow"}, 5},
      {"role compared exactly", {.app_name = "Term", .ax_role = "axwindow"}, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(winner(engine, c.facts), c.rule) << c.what;
}

TEST(AppRuleEngine, SkipsRulesThatCannotMatchWithAWarning) {
  ScopedLogCapture logs;
  const AppRuleEngine engine({
      make({.workspace = 2}),                                // no matcher
      make({.app_name = "", .title_regex = "("}),            // empty text is absent; bad pattern
      make({.app_id = "com.example.ok", .workspace = 1}),
  });
  std::vector<LoggedRecord> warnings;
  for (const LoggedRecord& r : logs->records)
    if (r.level == velmora::log::Level::Warn) warnings.push_back(r);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0].message, "Ignoring app rule without a matcher");
  EXPECT_EQ(warnings[0].fields, (velmora::log::Fields{{"index", "0"}}));
  EXPECT_EQ(warnings[1].message, "Ignoring app rule with invalid title regex");
  ASSERT_EQ(warnings[1].fields.size(), 3u);
  EXPECT_EQ(warnings[1].fields[0].first, "error");
  EXPECT_FALSE(warnings[1].fields[0].second.empty());
  EXPECT_EQ(warnings[1].fields[1], (std::pair<std::string, std::string>{"pattern", "("}));
  EXPECT_EQ(warnings[1].fields[2], (std::pair<std::string, std::string>{"index", "1"}));

  const CompiledRule* r = engine.match_window({.bundle_id = "com.example.ok"});
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->index, 2u) << "skipped rules still count for the index";
}

TEST(AppRuleEngine, TitleChangesMoveAndFocusOnlyThroughTitleRules) {
  const AppRuleEngine engine({
      make({.app_id = "com.example.player", .workspace = 3, .floating = true, .focus = true}),
      make({.app_name = "Mail", .title_substring = "compose", .workspace = 1, .focus = true}),
  });
  const auto by_app = engine.evaluate_for_title_change({.bundle_id = "com.example.player", .title = "x"});
  ASSERT_TRUE(by_app);
  EXPECT_TRUE(by_app->floating);
  EXPECT_EQ(by_app->workspace, std::nullopt);
  EXPECT_FALSE(by_app->focus);

  const auto by_title = engine.evaluate_for_title_change({.app_name = "Mail", .title = "Compose message"});
  ASSERT_TRUE(by_title);
  EXPECT_EQ(by_title->workspace, WorkspaceSelector::index(1));
  EXPECT_TRUE(by_title->focus);

  EXPECT_EQ(engine.evaluate_for_title_change({.app_name = "Notes", .title = "x"}), std::nullopt);
}

}  // namespace
}  // namespace model_app_rules_test
