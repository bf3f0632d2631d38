#include "common/virtual_workspace_settings.hpp"

#include <cmath>
#include <set>

#include "common/app_rule_matcher.hpp"
#include "common/saved_numbers.hpp"
#include "velmora/toml.hpp"

namespace quarn_wm::config {
namespace {

constexpr std::string_view kWorkspaceNameTemplate = "Workspace ";

bool given(const std::optional<std::string>& s) { return s.has_value(); }
bool given_not_empty(const std::optional<std::string>& s) { return s && !s->empty(); }

bool finite_unit(double v) { return std::isfinite(v) && v >= 0.0 && v <= 1.0; }
bool finite_positive(const std::optional<double>& v) { return !v || (std::isfinite(*v) && *v > 0.0); }

// One duplicate test: a value enters its set the first time; later rules
// with the same text get the line.
void check_duplicate(std::set<std::string>& seen, const std::string& value, std::vector<std::string>& problems,
                     std::string_view what, size_t rule) {
  if (!seen.insert(value).second)
    problems.push_back("Duplicate " + std::string(what) + " '" + value + "' in rule " + std::to_string(rule));
}

// Empty, else a duplicate: the tests of title_substring, ax_role and ax_subrole.
void check_text_matcher(const std::optional<std::string>& value, std::set<std::string>& seen,
                        std::vector<std::string>& problems, std::string_view what, size_t rule) {
  if (!value) return;
  if (value->empty())
    problems.push_back("App rule " + std::to_string(rule) + " has empty " + std::string(what));
  else
    check_duplicate(seen, *value, problems, what, rule);
}

}  // namespace

std::vector<std::string> default_workspace_names() { return {"Main", "Development", "Communication", "Utilities"}; }

std::string VirtualWorkspaceSettings::workspace_name(std::size_t index) const {
  if (index < workspace_names.size()) return workspace_names[index];
  return std::string(kWorkspaceNameTemplate) + std::to_string(index + 1);
}

LayoutMode VirtualWorkspaceSettings::layout_for_workspace(std::size_t index, std::string_view name,
                                                          LayoutMode fallback) const {
  LayoutMode mode = fallback;
  for (const WorkspaceLayoutRule& rule : workspace_rules) {
    const auto* i = std::get_if<std::uint64_t>(&rule.workspace.value);
    const auto* n = std::get_if<std::string>(&rule.workspace.value);
    if ((i && *i == index) || (n && *n == name)) mode = rule.layout;
  }
  return mode;
}

std::vector<std::string> VirtualWorkspaceSettings::validate() const {
  std::vector<std::string> problems;
  const std::uint64_t count = default_workspace_count;
  if (count == 0) problems.push_back("default_workspace_count must be at least 1");
  if (count > kMaxWorkspaceCount)
    problems.push_back("default_workspace_count should not exceed " + std::to_string(kMaxWorkspaceCount) +
                       " for performance reasons");
  if (workspace_names.size() > count) problems.push_back("More workspace names provided than default_workspace_count");
  if (default_workspace >= count)
    problems.push_back("default_workspace (" + std::to_string(default_workspace) +
                       ") must be less than default_workspace_count (" + std::to_string(count) + ")");

  std::set<std::string> app_ids, app_names, regexes, substrings, roles, subroles;
  for (size_t i = 0; i < app_rules.size(); ++i) {
    const AppWorkspaceRule& r = app_rules[i];
    const std::string rule = "App rule " + std::to_string(i);
    const bool others_absent = !given(r.app_name) && !given(r.title_regex) && !given(r.title_substring) &&
                               !given(r.ax_role) && !given(r.ax_subrole);
    if (!given_not_empty(r.app_id) && others_absent)
      problems.push_back(rule + " has no app_id, app_name, title_regex, or title_substring specified");
    if (r.workspace) {
      if (const auto* index = std::get_if<std::uint64_t>(&r.workspace->value); index && *index >= count)
        problems.push_back(rule + " references workspace " + std::to_string(*index) + " but only " +
                           std::to_string(count) + " workspaces will be created");
    }
    if (r.position) {
      if (!finite_unit(r.position->x) || !finite_unit(r.position->y))
        problems.push_back(rule + " position x and y must be finite values between 0 and 1");
      if (!r.floating) problems.push_back(rule + " specifies position, but position only applies when floating = true");
    }
    if (r.size) {
      if (!r.size->w && !r.size->h)
        problems.push_back(rule + " size must specify at least one of w or h");
      else if (!finite_positive(r.size->w) || !finite_positive(r.size->h))
        problems.push_back(rule + " size dimensions must be finite positive values");
    }
    if (given_not_empty(r.app_id)) {
      if (r.app_id->find('.') == std::string::npos)
        problems.push_back(rule + " has suspicious app_id '" + *r.app_id +
                           "' (should be bundle identifier like 'com.example.app')");
      if (others_absent) check_duplicate(app_ids, *r.app_id, problems, "app_id", i);
    }
    if (r.app_name && !r.app_id && !given(r.title_regex) && !given(r.title_substring) && !given(r.ax_role) &&
        !given(r.ax_subrole))
      check_duplicate(app_names, *r.app_name, problems, "app_name", i);
    if (r.title_regex) {
      if (r.title_regex->empty()) {
        problems.push_back(rule + " has empty title_regex");
      } else if (auto compiled = compile_title_regex(*r.title_regex); !compiled) {
        problems.push_back(rule + " has invalid title_regex '" + *r.title_regex + "': " + compiled.error());
      } else {
        check_duplicate(regexes, *r.title_regex, problems, "title_regex", i);
      }
    }
    if (r.manage == false && (r.workspace || r.floating || r.position || r.size || r.focus))
      problems.push_back(rule + " sets manage = false, so its workspace, floating, position, size, and focus effects are ignored");
    check_text_matcher(r.title_substring, substrings, problems, "title_substring", i);
    check_text_matcher(r.ax_role, roles, problems, "ax_role", i);
    check_text_matcher(r.ax_subrole, subroles, problems, "ax_subrole", i);
  }
  return problems;
}

velmora::serde::Decoded<VirtualWorkspaceSettings> virtual_workspaces_from_toml_value(const velmora::json::Value& value) {
  return velmora::serde::from_toml_value<VirtualWorkspaceSettings>(value);
}

velmora::serde::Decoded<VirtualWorkspaceSettings> virtual_workspaces_from_json_value(const velmora::json::Value& value) {
  return velmora::serde::from_json_value<VirtualWorkspaceSettings>(value, {.sorted_keys = true, .null_text = "null"});
}

velmora::json::Value virtual_workspaces_to_json_value(const VirtualWorkspaceSettings& s) {
  // Nothing in these records can fail to encode.
  return *velmora::serde::to_json_value(s, {.sorted_keys = true});
}

velmora::json::Value virtual_workspaces_to_toml_value(const VirtualWorkspaceSettings& s) {
  velmora::json::Value v = *velmora::serde::to_json_value(s);
  // Positions and sizes that are nan or infinite are saved as such.
  keep_non_finite(s, v);
  return v;
}

velmora::Result<std::string> virtual_workspaces_to_toml(const VirtualWorkspaceSettings& s) {
  velmora::json::Object root;
  root.push_back("virtual_workspaces", virtual_workspaces_to_toml_value(s));
  return velmora::toml::write(velmora::json::Value(std::move(root)));
}

}  // namespace quarn_wm::config
