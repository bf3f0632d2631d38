#include "content_rule_list.hpp"

#include <re2/re2.h>

#include <algorithm>

#include "velmora/json.hpp"

namespace velmora::engine {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMetacharacters = "*?+[(){}^$|\\./";

json::Value rule(std::string filter, std::string_view type) {
  json::Object trigger, action;
  trigger.set("url-filter", json::Value(std::move(filter)));
  action.set("type", json::Value(std::string(type)));
  json::Object r;
  r.set("trigger", json::Value(std::move(trigger)));
  r.set("action", json::Value(std::move(action)));
  return json::Value(std::move(r));
}

bool unreservedInPath(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-._~!$&'()*+,;=:@/").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

std::string escapedPattern(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (kMetacharacters.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

std::string folderURL(const fs::path& folder) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : folder.string()) {
    if (unreservedInPath(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  if (out.back() != '/') out += '/';
  return out;
}

std::string contentRuleListJSON(const std::vector<fs::path>& roots) {
  json::Array rules;
  rules.push_back(rule(".*", "block"));
  rules.push_back(rule("^data:", "ignore-previous-rules"));
  std::vector<fs::path> listed;
  for (const fs::path& root : roots) {
    if (std::find(listed.begin(), listed.end(), root) != listed.end()) continue;
    listed.push_back(root);
    rules.push_back(rule("^" + escapedPattern(folderURL(root)), "ignore-previous-rules"));
  }
  return json::write(json::Value(std::move(rules)), {.escape_slash = true});
}

ContentRuleList::~ContentRuleList() = default;

Result<std::shared_ptr<ContentRuleList>> ContentRuleList::compile(std::string identifier, std::string_view text) {
  auto doc = json::parse(text);
  if (!doc) return fail("Rule list JSON: " + doc.error().text());
  if (!doc->is_array()) return fail("Rule list JSON: the top level is not an array");
  std::shared_ptr<ContentRuleList> list(new ContentRuleList);
  list->identifier_ = std::move(identifier);
  list->json_ = std::string(text);
  for (const json::Value& r : doc->as_array()) {
    const json::Value* trigger = r.find("trigger");
    const json::Value* action = r.find("action");
    const json::Value* filter = trigger ? trigger->find("url-filter") : nullptr;
    const json::Value* type = action ? action->find("type") : nullptr;
    if (!filter || !filter->is_string() || !type || !type->is_string())
      return fail("Rule list JSON: a rule lacks its url-filter or action type");
    if (type->as_string() != "block" && type->as_string() != "ignore-previous-rules")
      return fail("Rule list JSON: unknown action type " + type->as_string());
    RE2::Options options;
    options.set_log_errors(false);
    auto re = std::make_unique<RE2>(filter->as_string(), options);
    if (!re->ok()) return fail("Rule list JSON: url-filter " + filter->as_string() + ": " + re->error());
    list->rules_.push_back({std::move(re), type->as_string() == "block"});
  }
  return list;
}

bool ContentRuleList::allows(std::string_view url) const {
  bool blocked = false;
  for (const Rule& r : rules_) {
    if (!RE2::PartialMatch(url, *r.filter)) continue;
    blocked = r.blocks;
  }
  return !blocked;
}

}  // namespace velmora::engine
