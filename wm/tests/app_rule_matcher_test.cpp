#include <gtest/gtest.h>

#include "common/app_rule_matcher.hpp"

namespace app_rule_matcher_test {
namespace {
using namespace quarn_wm::config;

struct MatchCase {
  const char* what;
  AppWorkspaceRule rule;
  WindowFacts window;
  bool matches;
};

AppWorkspaceRule rule(std::optional<std::string> app_id, std::optional<std::string> app_name = {},
                      std::optional<std::string> title_regex = {}, std::optional<std::string> title_substring = {},
                      std::optional<std::string> ax_role = {}, std::optional<std::string> ax_subrole = {}) {
  AppWorkspaceRule r;
  r.app_id = std::move(app_id);
  r.app_name = std::move(app_name);
  r.title_regex = std::move(title_regex);
  r.title_substring = std::move(title_substring);
  r.ax_role = std::move(ax_role);
  r.ax_subrole = std::move(ax_subrole);
  return r;
}

TEST(AppRuleMatcher, Matching) {
  const WindowFacts safari{"com.apple.Safari", "Safari", "Inbox — Mail", "AXWindow", "AXStandardWindow"};
  const MatchCase cases[] = {
      {"app_id folded in ASCII", rule("COM.apple.safari"), safari, true},
      {"app_id differs", rule("com.apple.mail"), safari, false},
      {"app_id needs a bundle id", rule("com.apple.safari"), {.app_name = "Safari"}, false},
      {"app_id only folds ASCII", rule("Ä.b"), {.bundle_id = "ä.b"}, false},
      {"app_name contained in the name", rule({}, "fari"), safari, true},
      {"name contained in app_name", rule({}, "Safari Technology Preview"), safari, true},
      {"app_name differs", rule({}, "Firefox"), safari, false},
      {"an empty application name matches any app_name", rule({}, "Code"), {.app_name = ""}, true},
      {"app_name lower-cased beyond ASCII", rule({}, "ÉDITEUR"), {.app_name = "Éditeur de texte"}, true},
      {"title_substring, both sides lower-cased", rule({}, {}, {}, "INBOX"), safari, true},
      {"title_substring beyond ASCII", rule({}, {}, {}, "— MAIL"), safari, true},
      {"title_substring absent from the title", rule({}, {}, {}, "Drafts"), safari, false},
      {"title_regex anywhere, case ignored", rule({}, {}, "mail$"), safari, true},
      {"title_regex anchored", rule({}, {}, "^mail"), safari, false},
      {"a window without a title", rule({}, {}, ".*"), {.bundle_id = "x"}, false},
      {"an empty substring is not tested", rule({}, {}, {}, "", "AXWindow"), {.ax_role = "AXWindow"}, true},
      {"ax_role exact", rule({}, {}, {}, {}, "AXWindow"), safari, true},
      {"ax_role case matters", rule({}, {}, {}, {}, "axwindow"), safari, false},
      {"ax_subrole exact", rule({}, {}, {}, {}, {}, "AXDialog"), safari, false},
      {"every matcher must hold", rule("com.apple.safari", {}, "inbox", {}, {}, "AXDialog"), safari, false},
      {"all six", rule("com.apple.Safari", "safari", "^inbox", "mail", "AXWindow", "AXStandardWindow"), safari, true},
      {"empty matchers count as not given", rule("", "", {}, {}, "AXWindow"), {.ax_role = "AXWindow"}, true},
  };
  for (const auto& c : cases) {
    auto m = AppRuleMatcher::compile(c.rule);
    ASSERT_TRUE(m) << c.what << ": " << m.error().warning;
    EXPECT_EQ(m->matches(c.window), c.matches) << c.what;
  }
}

TEST(AppRuleMatcher, CompiledForm) {
  auto m = AppRuleMatcher::compile(rule("Com.Example.App", "x", "y", "", "AXWindow"));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->app_id(), "com.example.app");
  EXPECT_EQ(m->specificity(), 4u);

  // Refused rules: nothing to match, or a pattern RE2 does not compile.
  for (const AppWorkspaceRule& r : {AppWorkspaceRule{}, rule(""), rule({}, "", {}, "", "", "")}) {
    auto refused = AppRuleMatcher::compile(r);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().warning, kNoMatcherWarning);
  }
  auto bad = AppRuleMatcher::compile(rule("a.b", {}, "("));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().warning, kInvalidTitleRegexWarning);
  EXPECT_FALSE(bad.error().error.empty());
  // Patterns that need backtracking are not in RE2's dialect.
  EXPECT_FALSE(AppRuleMatcher::compile(rule({}, {}, "(?=a)b")));
  EXPECT_FALSE(compile_title_regex("(a+)+\\1"));
}

TEST(AppRuleMatcher, LowerCasing) {
  EXPECT_EQ(ascii_lower("ÄBc.D"), "Äbc.d");
  EXPECT_EQ(unicode_lower("ÉDITEUR Ω"), "éditeur ω");
  EXPECT_EQ(unicode_lower("plain"), "plain");
}

}  // namespace
}  // namespace app_rule_matcher_test
