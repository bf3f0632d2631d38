#pragma once
// The network rule list of the wallpaper web views: every load is blocked but
// data: URLs and the files of the packages' staging folders. The list is
// written as the rule-list JSON and compiled by a store; the compiled list
// answers whether a URL may load.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/result.hpp"

namespace re2 {
class RE2;
}

namespace velmora::engine {

inline constexpr const char* kContentRuleListIdentifier = "velmora-package-local-v1";
inline constexpr const char* kReasonNetworkPolicyUnavailable = "network-policy-unavailable";

// The text with every regular-expression metacharacter escaped by a backslash.
std::string escapedPattern(std::string_view text);
// file:///… of a folder, percent-encoded, with a final "/".
std::string folderURL(const std::filesystem::path& folder);
// The rule list for these staging folders (a folder listed before is skipped).
std::string contentRuleListJSON(const std::vector<std::filesystem::path>& roots);

class ContentRuleList {
 public:
  // Rules in order: each a URL filter and whether it blocks ("block") or
  // lifts the blocks of the rules before it ("ignore-previous-rules").
  static Result<std::shared_ptr<ContentRuleList>> compile(std::string identifier, std::string_view json);
  ~ContentRuleList();
  ContentRuleList(const ContentRuleList&) = delete;
  ContentRuleList& operator=(const ContentRuleList&) = delete;

  const std::string& identifier() const { return identifier_; }
  const std::string& encodedJSON() const { return json_; }
  bool allows(std::string_view url) const;

 private:
  struct Rule {
    std::unique_ptr<re2::RE2> filter;
    bool blocks;
  };
  ContentRuleList() = default;
  std::string identifier_;
  std::string json_;
  std::vector<Rule> rules_;
};

// Compiles a rule list under an identifier: the list, or the error's
// description (absent: the store gave no error).
using ContentRuleListCompiler = std::function<void(
    std::string identifier, std::string json,
    std::function<void(std::shared_ptr<ContentRuleList>, std::optional<std::string> error)> completion)>;

}  // namespace velmora::engine
