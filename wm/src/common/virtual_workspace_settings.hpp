#pragma once
// [virtual_workspaces]: how many workspaces each space gets and their names,
// switching behaviour, the app rules that send new windows somewhere (and
// float, place, size, focus or ignore them) and the per-workspace layouts.
// Every form (TOML, JSON value, JSON text, RON, debug text) comes from the
// descriptions below.
//
//   auto vw = virtual_workspaces_from_toml_value(tree["virtual_workspaces"]);
//   vw->workspace_name(5)                 // "Workspace 6" past the names
//   vw->layout_for_workspace(1, "Dev", LayoutMode::traditional)
//   vw->validate()                        // one line per problem
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/positional_checked.hpp"
#include "quarn_protocol/arguments.hpp"
#include "quarn_protocol/identifiers.hpp"
#include "quarn_protocol/serde_codecs.hpp"
#include "velmora/serde.hpp"

namespace quarn_wm::config {

using quarn_protocol::LayoutMode;
using quarn_protocol::WorkspaceSelector;

// Where a matched floating window is first placed: fractions of the room the
// screen leaves beside the window (0 the left/top edge, 1 flush right/bottom).
struct AppRulePosition {
  double x = 0.0;
  double y = 0.0;
  bool operator==(const AppRulePosition&) const = default;
};

// Size in screen points; a missing dimension keeps the window's own extent.
struct AppRuleSizeFields {
  std::optional<double> w;
  std::optional<double> h;
  bool operator==(const AppRuleSizeFields&) const = default;
};
// By position both dimensions must be given (null for none), although a
// table may leave either out; the codec below adds that check.
struct AppRuleSize : AppRuleSizeFields {
  bool operator==(const AppRuleSize&) const = default;
};

// Six matchers (app_id, app_name, title_regex, title_substring, ax_role,
// ax_subrole) and six effects. Texts are kept as written, empty ones too.
struct AppWorkspaceRuleFields {
  std::optional<std::string> app_id;
  std::optional<WorkspaceSelector> workspace;
  bool floating = false;
  std::optional<AppRulePosition> position;
  std::optional<AppRuleSize> size;
  bool focus = false;
  // false: never managed; true: managed where the usual checks would not.
  std::optional<bool> manage;
  std::optional<std::string> app_name;
  std::optional<std::string> title_regex;
  std::optional<std::string> title_substring;
  std::optional<std::string> ax_role;
  std::optional<std::string> ax_subrole;
  bool operator==(const AppWorkspaceRuleFields&) const = default;
};
// By position only `floating`, `focus` and `manage` may be missing at the
// end; the codec below refuses shorter arrays.
struct AppWorkspaceRule : AppWorkspaceRuleFields {
  bool operator==(const AppWorkspaceRule&) const = default;
};

struct WorkspaceLayoutRule {
  WorkspaceSelector workspace;
  LayoutMode layout = LayoutMode::traditional;
  bool operator==(const WorkspaceLayoutRule&) const = default;
};

inline constexpr std::uint64_t kMaxWorkspaceCount = 128;

// The names the workspaces get when `workspace_names` is left out.
std::vector<std::string> default_workspace_names();

struct VirtualWorkspaceSettings {
  bool enabled = true;
  std::uint64_t default_workspace_count = 4;
  bool auto_assign_windows = true;
  bool preserve_focus_per_workspace = true;
  bool workspace_auto_back_and_forth = false;
  bool prevent_wrapping = false;
  std::vector<std::string> workspace_names = default_workspace_names();
  std::uint64_t default_workspace = 0;
  bool reapply_app_rules_on_title_change = false;
  std::vector<AppWorkspaceRule> app_rules;
  std::vector<WorkspaceLayoutRule> workspace_rules;
  bool operator==(const VirtualWorkspaceSettings&) const = default;

  // Workspace i (from 0): its entry of workspace_names, else "Workspace <i+1>".
  std::string workspace_name(std::size_t index) const;
  // The layout of the last workspace rule that selects the workspace (its
  // index, or its name byte for byte), else `fallback` ([settings.layout] mode).
  LayoutMode layout_for_workspace(std::size_t index, std::string_view name, LayoutMode fallback) const;
  // Every problem, one line each, in a fixed order; empty when valid.
  std::vector<std::string> validate() const;
};

template <std::same_as<AppRulePosition> T>
constexpr auto describe(velmora::serde::of<T>) {
  using namespace velmora::serde;
  return record<T>("AppRulePosition", field("x", &T::x).required(),
                   field("y", &T::y).required());
}

template <std::same_as<AppRuleSizeFields> T>
constexpr auto describe(velmora::serde::of<T>) {
  using namespace velmora::serde;
  return record<T>("AppRuleSize", field("w", &T::w),
                   field("h", &T::h));
}

template <std::same_as<AppWorkspaceRuleFields> R>
constexpr auto describe(velmora::serde::of<R>) {
  using namespace velmora::serde;
  return record<R>("AppWorkspaceRule", field("app_id", &R::app_id), field("workspace", &R::workspace),
                   field("floating", &R::floating), field("position", &R::position), field("size", &R::size),
                   field("focus", &R::focus), field("manage", &R::manage), field("app_name", &R::app_name),
                   field("title_regex", &R::title_regex), field("title_substring", &R::title_substring),
                   field("ax_role", &R::ax_role), field("ax_subrole", &R::ax_subrole));
}

template <std::same_as<WorkspaceLayoutRule> T>
constexpr auto describe(velmora::serde::of<T>) {
  using namespace velmora::serde;
  return record<T>("WorkspaceLayoutRule",
                   field("workspace", &T::workspace).required(),
                   field("layout", &T::layout).required());
}

template <std::same_as<VirtualWorkspaceSettings> V>
constexpr auto describe(velmora::serde::of<V>) {
  using namespace velmora::serde;
  return record<V>("VirtualWorkspaceSettings", field("enabled", &V::enabled),
                   field("default_workspace_count", &V::default_workspace_count),
                   field("auto_assign_windows", &V::auto_assign_windows),
                   field("preserve_focus_per_workspace", &V::preserve_focus_per_workspace),
                   field("workspace_auto_back_and_forth", &V::workspace_auto_back_and_forth),
                   field("prevent_wrapping", &V::prevent_wrapping).alias("prevent_wrapping_around"),
                   field("workspace_names", &V::workspace_names),
                   field("default_workspace", &V::default_workspace),
                   field("reapply_app_rules_on_title_change", &V::reapply_app_rules_on_title_change),
                   field("app_rules", &V::app_rules), field("workspace_rules", &V::workspace_rules));
}

// Reads the value of the root key `virtual_workspaces` (TOML tree); errors carry the key path.
velmora::serde::Decoded<VirtualWorkspaceSettings> virtual_workspaces_from_toml_value(const velmora::json::Value& value);
// Reads the `virtual_workspaces` member of the configuration's JSON value.
velmora::serde::Decoded<VirtualWorkspaceSettings> virtual_workspaces_from_json_value(const velmora::json::Value& value);
// The JSON value the configuration actor edits: members by name, absent values null.
velmora::json::Value virtual_workspaces_to_json_value(const VirtualWorkspaceSettings& s);
// The [virtual_workspaces] table as saved (rules as arrays of tables).
velmora::Result<std::string> virtual_workspaces_to_toml(const VirtualWorkspaceSettings& s);
// The table's value in the saved form, for a document root that writes it as
// its `virtual_workspaces` member.
velmora::json::Value virtual_workspaces_to_toml_value(const VirtualWorkspaceSettings& s);

}  // namespace quarn_wm::config

namespace velmora::serde {

namespace detail {
// floating, focus and manage take their defaults by position too.
constexpr bool app_rule_element_has_default(size_t i) { return i == 2 || i == 5 || i == 6; }
}  // namespace detail

template <>
struct Codec<quarn_wm::config::AppWorkspaceRule>
    : PositionalChecked<quarn_wm::config::AppWorkspaceRule, quarn_wm::config::AppWorkspaceRuleFields, 12,
                        detail::app_rule_element_has_default> {};

template <>
struct Codec<quarn_wm::config::AppRuleSize>
    : PositionalChecked<quarn_wm::config::AppRuleSize, quarn_wm::config::AppRuleSizeFields, 2,
                        detail::no_element_default> {};

}  // namespace velmora::serde
