#include "common/app_rule_matcher.hpp"

#include <re2/re2.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace quarn_wm::config {
namespace {

// An empty matcher text counts as not given.
std::optional<std::string> given(const std::optional<std::string>& text, std::string (*fold)(std::string_view)) {
  if (!text || text->empty()) return std::nullopt;
  return fold ? fold(*text) : *text;
}

bool contains(std::string_view haystack, std::string_view needle) { return haystack.find(needle) != std::string_view::npos; }

}  // namespace

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

std::string unicode_lower(std::string_view text) {
  bool ascii = true;
  for (unsigned char c : text) ascii = ascii && c < 0x80;
  if (ascii) return ascii_lower(text);
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

velmora::Result<std::shared_ptr<const re2::RE2>> compile_title_regex(std::string_view pattern) {
  RE2::Options options;
  options.set_case_sensitive(false);
  options.set_log_errors(false);
  auto re = std::make_shared<const RE2>(re2::StringPiece(pattern.data(), pattern.size()), options);
  if (!re->ok()) return velmora::fail(re->error());
  return re;
}

std::expected<AppRuleMatcher, AppRuleRefusal> AppRuleMatcher::compile(const AppWorkspaceRule& rule) {
  AppRuleMatcher m;
  m.app_id_ = given(rule.app_id, ascii_lower);
  m.app_name_ = given(rule.app_name, unicode_lower);
  m.title_substring_ = given(rule.title_substring, unicode_lower);
  m.ax_role_ = given(rule.ax_role, nullptr);
  m.ax_subrole_ = given(rule.ax_subrole, nullptr);
  if (auto pattern = given(rule.title_regex, nullptr)) {
    auto re = compile_title_regex(*pattern);
    if (!re) return std::unexpected(AppRuleRefusal{kInvalidTitleRegexWarning, re.error()});
    m.title_regex_ = std::move(*re);
  }
  if (m.specificity() == 0) return std::unexpected(AppRuleRefusal{kNoMatcherWarning, {}});
  return m;
}

std::size_t AppRuleMatcher::specificity() const {
  return std::size_t(app_id_.has_value()) + app_name_.has_value() + (title_regex_ != nullptr) +
         title_substring_.has_value() + ax_role_.has_value() + ax_subrole_.has_value();
}

bool AppRuleMatcher::matches(const WindowFacts& w) const {
  if (app_id_ && (!w.bundle_id || ascii_lower(*w.bundle_id) != *app_id_)) return false;
  if (app_name_) {
    if (!w.app_name) return false;
    const std::string name = unicode_lower(*w.app_name);
    if (!contains(name, *app_name_) && !contains(*app_name_, name)) return false;
  }
  if ((title_regex_ || title_substring_) && !w.title) return false;
  if (title_substring_ && !contains(unicode_lower(*w.title), *title_substring_)) return false;
  if (title_regex_ && !RE2::PartialMatch(*w.title, *title_regex_)) return false;
  if (ax_role_ && w.ax_role != ax_role_) return false;
  if (ax_subrole_ && w.ax_subrole != ax_subrole_) return false;
  return true;
}

}  // namespace quarn_wm::config
