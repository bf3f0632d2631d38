#pragma once
// One app rule made ready to test windows: empty matcher texts dropped,
// app_id folded in ASCII, app_name and title_substring lower-cased, the
// title pattern compiled (RE2, letter case ignored: titles come from any
// application, so no backtracking engine sees them).
//
//   auto m = AppRuleMatcher::compile(rule);      // or a refusal to log
//   if (m && m->matches({.bundle_id = "com.apple.Safari", .title = "Inbox"})) ...
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/virtual_workspace_settings.hpp"
#include "velmora/result.hpp"

namespace re2 {
class RE2;
}

namespace quarn_wm::config {

inline constexpr std::string_view kNoMatcherWarning = "Ignoring app rule without a matcher";
inline constexpr std::string_view kInvalidTitleRegexWarning = "Ignoring app rule with invalid title regex";

// A title pattern compiled with letter case ignored; the error is RE2's text.
velmora::Result<std::shared_ptr<const re2::RE2>> compile_title_regex(std::string_view pattern);

// What a window shows the rules; a missing fact matches no matcher that tests it.
struct WindowFacts {
  std::optional<std::string> bundle_id{};
  std::optional<std::string> app_name{};
  std::optional<std::string> title{};
  std::optional<std::string> ax_role{};
  std::optional<std::string> ax_subrole{};
};

// Why a rule takes no part in matching: the warning to log and, for a
// pattern, RE2's error text.
struct AppRuleRefusal {
  std::string_view warning;
  std::string error;
};

class AppRuleMatcher {
 public:
  static std::expected<AppRuleMatcher, AppRuleRefusal> compile(const AppWorkspaceRule& rule);

  // Every matcher the rule gives holds for the window.
  bool matches(const WindowFacts& window) const;
  // How many of the six matchers the rule gives (1 to 6).
  std::size_t specificity() const;
  // The app_id folded to ASCII lower case, when the rule gives one.
  const std::optional<std::string>& app_id() const { return app_id_; }

 private:
  std::optional<std::string> app_id_;
  std::optional<std::string> app_name_;
  std::shared_ptr<const re2::RE2> title_regex_;
  std::optional<std::string> title_substring_;
  std::optional<std::string> ax_role_;
  std::optional<std::string> ax_subrole_;
};

// ASCII letters A to Z folded to lower case, every other byte kept.
std::string ascii_lower(std::string_view text);
// Full Unicode lower-casing of UTF-8 text (ill-formed bytes replaced).
std::string unicode_lower(std::string_view text);

}  // namespace quarn_wm::config
