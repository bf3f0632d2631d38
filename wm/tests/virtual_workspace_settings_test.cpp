#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/virtual_workspace_settings.hpp"
#include "velmora/toml.hpp"

namespace virtual_workspace_settings_test {
namespace {
using namespace quarn_wm::config;
namespace json = velmora::json;
namespace serde = velmora::serde;

serde::Decoded<VirtualWorkspaceSettings> read_toml(std::string_view body) {
  auto tree = velmora::toml::parse("[virtual_workspaces]\n" + std::string(body));
  EXPECT_TRUE(tree) << body;
  if (!tree) return std::unexpected(serde::Error{"toml syntax", {}, {}, {}});
  return virtual_workspaces_from_toml_value(*tree->find("virtual_workspaces"));
}

serde::Decoded<VirtualWorkspaceSettings> read_json(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return virtual_workspaces_from_json_value(*v);
}

AppWorkspaceRule rule_for(std::string app_id) {
  AppWorkspaceRule r;
  r.app_id = std::move(app_id);
  return r;
}

constexpr const char* kTwelveKeys =
    "`app_id`, `workspace`, `floating`, `position`, `size`, `focus`, `manage`, `app_name`, `title_regex`, "
    "`title_substring`, `ax_role`, `ax_subrole`";

TEST(VirtualWorkspaceSettings, DefaultsAndNames) {
  const VirtualWorkspaceSettings defaults;
  EXPECT_TRUE(defaults.enabled);
  EXPECT_EQ(defaults.default_workspace_count, 4u);
  EXPECT_EQ(defaults.workspace_names,
            (std::vector<std::string>{"Main", "Development", "Communication", "Utilities"}));
  EXPECT_TRUE(defaults.validate().empty());
  for (auto s : {read_toml(""), read_json("{}")}) {
    ASSERT_TRUE(s) << s.error().text();
    EXPECT_EQ(*s, defaults);
  }

  auto empty_names = read_toml("workspace_names = []");
  ASSERT_TRUE(empty_names);
  EXPECT_TRUE(empty_names->workspace_names.empty());
  EXPECT_EQ(empty_names->workspace_name(0), "Workspace 1");
  EXPECT_EQ(empty_names->workspace_name(3), "Workspace 4");

  auto two = read_toml("workspace_names = [\"first\", \"second\"]");
  ASSERT_TRUE(two);
  EXPECT_EQ(two->workspace_name(1), "second");
  EXPECT_EQ(two->workspace_name(2), "Workspace 3");
  EXPECT_EQ(two->default_workspace, 0u);
}

TEST(VirtualWorkspaceSettings, ValidValues) {
  struct Case {
    const char* toml;
    bool (*check)(const VirtualWorkspaceSettings&);
  };
  const Case cases[] = {
      {"prevent_wrapping_around = true", [](const VirtualWorkspaceSettings& s) { return s.prevent_wrapping; }},
      {"default_workspace_count = 0", [](const VirtualWorkspaceSettings& s) { return s.default_workspace_count == 0; }},
      {"[[virtual_workspaces.app_rules]]\nworkspace = 2",
       [](const VirtualWorkspaceSettings& s) { return s.app_rules[0].workspace == WorkspaceSelector::index(2); }},
      {"[[virtual_workspaces.app_rules]]\nworkspace = \"2\"",
       [](const VirtualWorkspaceSettings& s) { return s.app_rules[0].workspace == WorkspaceSelector::name("2"); }},
      {"app_rules = [{}]",
       [](const VirtualWorkspaceSettings& s) { return s.app_rules.size() == 1 && s.app_rules[0] == AppWorkspaceRule{}; }},
      {"app_rules = [{ app_id = \"\", title_regex = \"(\", position = { x = 1, y = 0 } }]",
       [](const VirtualWorkspaceSettings& s) {
         const auto& r = s.app_rules[0];
         return r.app_id == "" && r.title_regex == "(" && r.position == AppRulePosition{1.0, 0.0};
       }},
      {"app_rules = [{ position = { x = nan, y = inf } }]",
       [](const VirtualWorkspaceSettings& s) {
         return std::isnan(s.app_rules[0].position->x) && std::isinf(s.app_rules[0].position->y);
       }},
      {"app_rules = [{ position = [0.25, 1] }]",
       [](const VirtualWorkspaceSettings& s) { return s.app_rules[0].position == AppRulePosition{0.25, 1.0}; }},
      {"app_rules = [{ size = {} }]",
       [](const VirtualWorkspaceSettings& s) { return s.app_rules[0].size == AppRuleSize{}; }},
      {"app_rules = [{ size = { w = 640 } }]",
       [](const VirtualWorkspaceSettings& s) { return s.app_rules[0].size->w == 640.0 && !s.app_rules[0].size->h; }},
      {"app_rules = [{ manage = false }]", [](const VirtualWorkspaceSettings& s) { return s.app_rules[0].manage == false; }},
      {"app_rules = [[\"a.b\", 1, true, { x = 0.5, y = 0.5 }, { h = 2 }, true, false, \"n\", \"r\", \"s\", \"ro\", \"su\"]]",
       [](const VirtualWorkspaceSettings& s) {
         const auto& r = s.app_rules[0];
         return r.app_id == "a.b" && r.floating && r.size->h == 2.0 && r.focus && r.manage == false &&
                r.ax_subrole == "su";
       }},
      {"workspace_rules = [{ workspace = \"second\", layout = \"scrolling\" }, [1, { bsp = {} }]]",
       [](const VirtualWorkspaceSettings& s) {
         return s.workspace_rules ==
                std::vector<WorkspaceLayoutRule>{{WorkspaceSelector::name("second"), LayoutMode::scrolling},
                                                 {WorkspaceSelector::index(1), LayoutMode::bsp}};
       }},
  };
  for (const auto& c : cases) {
    auto s = read_toml(c.toml);
    ASSERT_TRUE(s) << c.toml << ": " << s.error().text();
    EXPECT_TRUE(c.check(*s)) << c.toml;
  }
  // The settings by position: missing trailing values take their defaults.
  auto by_position = serde::from_toml_value<VirtualWorkspaceSettings>(*json::parse("[false, 2]"));
  ASSERT_TRUE(by_position) << by_position.error().text();
  EXPECT_FALSE(by_position->enabled);
  EXPECT_EQ(by_position->default_workspace_count, 2u);
  EXPECT_EQ(by_position->workspace_names, default_workspace_names());
}

TEST(VirtualWorkspaceSettings, InvalidValuesAndTheirMessages) {
  const std::pair<const char*, std::string> cases[] = {
      {"workspace_count = 3",
       "unknown field `workspace_count`, expected one of `enabled`, `default_workspace_count`, "
       "`auto_assign_windows`, `preserve_focus_per_workspace`, `workspace_auto_back_and_forth`, "
       "`prevent_wrapping`, `prevent_wrapping_around`, `workspace_names`, `default_workspace`, "
       "`reapply_app_rules_on_title_change`, `app_rules`, `workspace_rules`"},
      {"prevent_wrapping = true\nprevent_wrapping_around = false", "duplicate field `prevent_wrapping`"},
      {"default_workspace_count = -1", "invalid value: integer `-1`, expected usize"},
      {"default_workspace = 1.0", "invalid type: floating point `1.0`, expected usize"},
      {"enabled = \"true\"", "invalid type: string \"true\", expected a boolean"},
      {"workspace_names = [1]", "invalid type: integer `1`, expected a string"},
      {"app_rules = \"x\"", "invalid type: string \"x\", expected a sequence"},
      {"app_rules = [1]", "invalid type: integer `1`, expected struct AppWorkspaceRule"},
      {"app_rules = [{ title = \"x\" }]", std::string("unknown field `title`, expected one of ") + kTwelveKeys},
      {"app_rules = [{ workspace = -1 }]", "data did not match any variant of untagged enum WorkspaceSelector"},
      {"app_rules = [{ workspace = 1.5 }]", "data did not match any variant of untagged enum WorkspaceSelector"},
      {"app_rules = [{ workspace = true }]", "data did not match any variant of untagged enum WorkspaceSelector"},
      {"app_rules = [{ floating = 1 }]", "invalid type: integer `1`, expected a boolean"},
      {"app_rules = [{ app_id = 5 }]", "invalid type: integer `5`, expected a string"},
      {"app_rules = [[\"a\", 1, true, { x = 0.0, y = 0.0 }, {}, true]]",
       "invalid length 7, expected struct AppWorkspaceRule with 12 elements"},
      {"app_rules = [[\"a\", 1]]", "invalid length 3, expected struct AppWorkspaceRule with 12 elements"},
      {"app_rules = [[\"a\"]]", "invalid length 1, expected struct AppWorkspaceRule with 12 elements"},
      {"app_rules = [[\"a\", 1, true, { x = 0.0, y = 0.0 }, {}, true, true, \"n\", \"r\", \"s\", \"ro\", \"su\", 1]]",
       "invalid length 13, expected fewer elements in array"},
      {"app_rules = [{ position = { x = 0.5 } }]", "missing field `y`"},
      {"app_rules = [{ position = {} }]", "missing field `x`"},
      {"app_rules = [{ position = { x = 0.5, y = 0.5, z = 1 } }]", "unknown field `z`, expected `x` or `y`"},
      {"app_rules = [{ position = [0.5] }]", "invalid length 1, expected struct AppRulePosition with 2 elements"},
      {"app_rules = [{ position = [0.5, 0.5, 0.5] }]", "invalid length 3, expected fewer elements in array"},
      {"app_rules = [{ position = \"center\" }]", "invalid type: string \"center\", expected struct AppRulePosition"},
      {"app_rules = [{ size = { d = 1 } }]", "unknown field `d`, expected `w` or `h`"},
      {"app_rules = [{ size = [640] }]", "invalid length 1, expected struct AppRuleSize with 2 elements"},
      {"app_rules = [{ size = 640 }]", "invalid type: integer `640`, expected struct AppRuleSize"},
      {"workspace_rules = [{ layout = \"bsp\" }]", "missing field `workspace`"},
      {"workspace_rules = [{}]", "missing field `workspace`"},
      {"workspace_rules = [{ workspace = 1 }]", "missing field `layout`"},
      {"workspace_rules = [{ workspace = 1, layout = \"bsp\", extra = 1 }]",
       "unknown field `extra`, expected `workspace` or `layout`"},
      {"workspace_rules = [[1]]", "invalid length 1, expected struct WorkspaceLayoutRule with 2 elements"},
      {"workspace_rules = [\"bsp\"]", "invalid type: string \"bsp\", expected struct WorkspaceLayoutRule"},
  };
  for (const auto& [toml, message] : cases) {
    auto s = read_toml(toml);
    ASSERT_FALSE(s) << toml;
    EXPECT_EQ(s.error().message, message) << toml;
  }
  // Of several bad keys the first by byte order is reported.
  EXPECT_EQ(read_toml("zz = 1\naa = 1").error().message.substr(0, 20), "unknown field `aa`, ");

  auto settings_array = serde::from_toml_value<VirtualWorkspaceSettings>(json::Value(json::Array(12, json::Value(true))));
  EXPECT_EQ(settings_array.error().message, "invalid length 12, expected fewer elements in array");
  auto not_a_table = serde::from_toml_value<VirtualWorkspaceSettings>(json::Value("x"));
  EXPECT_EQ(not_a_table.error().message, "invalid type: string \"x\", expected struct VirtualWorkspaceSettings");

  // The key path leads down to the failing value.
  auto deep = read_toml("[[virtual_workspaces.app_rules]]\nposition = { x = 0.5, y = \"top\" }");
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().key_path, (std::vector<std::string>{"app_rules", "position", "y"}));
}

TEST(VirtualWorkspaceSettings, JsonValueReading) {
  auto ok = read_json(R"({"app_rules":[{"app_id":null,"workspace":null,"floating":false,"position":null,
      "size":{"w":640,"h":null},"focus":false,"manage":null,"app_name":"x","title_regex":null,
      "title_substring":null,"ax_role":null,"ax_subrole":null}],"workspace_rules":[{"workspace":"a","layout":{"stack":null}}]})");
  ASSERT_TRUE(ok) << ok.error().text();
  EXPECT_FALSE(ok->app_rules[0].manage);
  EXPECT_FALSE(ok->app_rules[0].position);
  EXPECT_EQ(ok->app_rules[0].size->w, 640.0);
  EXPECT_EQ(ok->workspace_rules[0].layout, LayoutMode::stack);

  const std::pair<const char*, const char*> bad[] = {
      {R"({"enabled":null})", "invalid type: null, expected a boolean"},
      {R"({"app_rules":[{"floating":null}]})", "invalid type: null, expected a boolean"},
      {R"({"default_workspace_count":4.0})", "invalid type: floating point `4.0`, expected usize"},
      {R"({"app_rules":[{"workspace":2.0}]})", "data did not match any variant of untagged enum WorkspaceSelector"},
      {R"({"workspace_rules":[{"workspace":null,"layout":"bsp"}]})",
       "data did not match any variant of untagged enum WorkspaceSelector"},
      {R"({"workspace_rules":[{"workspace":1,"layout":3}]})", "invalid type: integer `3`, expected string or map"},
  };
  for (const auto& [text, message] : bad) {
    auto s = read_json(text);
    ASSERT_FALSE(s) << text;
    EXPECT_EQ(s.error().message, message) << text;
  }
}

VirtualWorkspaceSettings sample() {
  VirtualWorkspaceSettings s;
  s.prevent_wrapping = true;
  s.workspace_names = {"first", "second"};
  AppWorkspaceRule r = rule_for("com.example.Term");
  r.workspace = WorkspaceSelector::name("second");
  r.floating = true;
  r.position = AppRulePosition{0.5, 0.0};
  r.size = AppRuleSize{{640.0, std::nullopt}};
  r.manage = true;
  r.title_substring = "";
  AppWorkspaceRule by_title;
  by_title.workspace = WorkspaceSelector::index(1);
  by_title.title_regex = "^Inbox";
  by_title.size = AppRuleSize{};
  s.app_rules = {r, by_title};
  s.workspace_rules = {{WorkspaceSelector::index(1), LayoutMode::bsp}, {WorkspaceSelector::name("x"), LayoutMode::master_stack}};
  return s;
}

TEST(VirtualWorkspaceSettings, WrittenForms) {
  const VirtualWorkspaceSettings s = sample();

  EXPECT_EQ(*serde::to_ron_text(s),
            "(enabled:true,default_workspace_count:4,auto_assign_windows:true,preserve_focus_per_workspace:true,"
            "workspace_auto_back_and_forth:false,prevent_wrapping:true,workspace_names:[\"first\",\"second\"],"
            "default_workspace:0,reapply_app_rules_on_title_change:false,app_rules:["
            "(app_id:Some(\"com.example.Term\"),workspace:Some(\"second\"),floating:true,"
            "position:Some((x:0.5,y:0.0)),size:Some((w:Some(640.0),h:None)),focus:false,manage:Some(true),"
            "app_name:None,title_regex:None,title_substring:Some(\"\"),ax_role:None,ax_subrole:None),"
            "(app_id:None,workspace:Some(1),floating:false,position:None,size:Some((w:None,h:None)),focus:false,"
            "manage:None,app_name:None,title_regex:Some(\"^Inbox\"),title_substring:None,ax_role:None,"
            "ax_subrole:None)],workspace_rules:[(workspace:1,layout:bsp),(workspace:\"x\",layout:master_stack)])");

  const std::string value = json::write(virtual_workspaces_to_json_value(s));
  EXPECT_NE(value.find(R"({"app_rules":[{"app_id":"com.example.Term","app_name":null,"ax_role":null,)"
                       R"("ax_subrole":null,"floating":true,"focus":false,"manage":true,)"
                       R"("position":{"x":0.5,"y":0.0},"size":{"h":null,"w":640.0},"title_regex":null,)"
                       R"("title_substring":"","workspace":"second"},)"),
            std::string::npos)
      << value;
  EXPECT_NE(value.find(R"("workspace_rules":[{"layout":"bsp","workspace":1},)"), std::string::npos) << value;
  const std::string text = *serde::to_json_text(s);
  EXPECT_TRUE(text.starts_with(R"({"enabled":true,"default_workspace_count":4,)")) << text;
  EXPECT_NE(text.find(R"("prevent_wrapping":true,)"), std::string::npos);
  EXPECT_NE(text.find(R"({"workspace":1,"layout":"bsp"})"), std::string::npos) << text;
  EXPECT_EQ(serde::to_debug_text(WorkspaceLayoutRule{WorkspaceSelector::index(1), LayoutMode::bsp}),
            "WorkspaceLayoutRule { workspace: Index(1), layout: Bsp }");
  EXPECT_EQ(serde::to_debug_text(s.app_rules[0]),
            "AppWorkspaceRule { app_id: Some(\"com.example.Term\"), workspace: Some(Name(\"second\")), floating: true, "
            "position: Some(AppRulePosition { x: 0.5, y: 0.0 }), size: Some(AppRuleSize { w: Some(640.0), h: None }), "
            "focus: false, manage: Some(true), app_name: None, title_regex: None, title_substring: Some(\"\"), "
            "ax_role: None, ax_subrole: None }");

  EXPECT_EQ(*virtual_workspaces_to_toml(s),
            "[virtual_workspaces]\n"
            "enabled = true\n"
            "default_workspace_count = 4\n"
            "auto_assign_windows = true\n"
            "preserve_focus_per_workspace = true\n"
            "workspace_auto_back_and_forth = false\n"
            "prevent_wrapping = true\n"
            "workspace_names = [\"first\", \"second\"]\n"
            "default_workspace = 0\n"
            "reapply_app_rules_on_title_change = false\n"
            "\n"
            "[[virtual_workspaces.app_rules]]\n"
            "app_id = \"com.example.Term\"\n"
            "workspace = \"second\"\n"
            "floating = true\n"
            "focus = false\n"
            "manage = true\n"
            "title_substring = \"\"\n"
            "\n"
            "[virtual_workspaces.app_rules.position]\n"
            "x = 0.5\n"
            "y = 0.0\n"
            "\n"
            "[virtual_workspaces.app_rules.size]\n"
            "w = 640.0\n"
            "\n"
            "[[virtual_workspaces.app_rules]]\n"
            "workspace = 1\n"
            "floating = false\n"
            "focus = false\n"
            "title_regex = \"^Inbox\"\n"
            "\n"
            "[virtual_workspaces.app_rules.size]\n"
            "\n"
            "[[virtual_workspaces.workspace_rules]]\n"
            "workspace = 1\n"
            "layout = \"bsp\"\n"
            "\n"
            "[[virtual_workspaces.workspace_rules]]\n"
            "workspace = \"x\"\n"
            "layout = \"master_stack\"\n");
  const std::string empty = *virtual_workspaces_to_toml(VirtualWorkspaceSettings{});
  EXPECT_NE(empty.find("app_rules = []\nworkspace_rules = []\n"), std::string::npos) << empty;

  // The saved text and the JSON value read back to the same record; non-finite
  // numbers survive saving.
  VirtualWorkspaceSettings odd = s;
  odd.app_rules[0].position = AppRulePosition{std::numeric_limits<double>::infinity(), -0.0};
  odd.app_rules[1].size = AppRuleSize{{std::nullopt, -std::numeric_limits<double>::infinity()}};
  for (const VirtualWorkspaceSettings& x : {s, odd, VirtualWorkspaceSettings{}}) {
    auto tree = velmora::toml::parse(*virtual_workspaces_to_toml(x));
    ASSERT_TRUE(tree);
    auto back = virtual_workspaces_from_toml_value(*tree->find("virtual_workspaces"));
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, x);
  }
  auto again = virtual_workspaces_from_json_value(virtual_workspaces_to_json_value(s));
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(*again, s);
  auto alias = read_toml("prevent_wrapping_around = true");
  EXPECT_NE(virtual_workspaces_to_toml(*alias)->find("\nprevent_wrapping = true\n"), std::string::npos);
}

TEST(VirtualWorkspaceSettings, LayoutOfAWorkspace) {
  VirtualWorkspaceSettings s;
  s.workspace_rules = {{WorkspaceSelector::index(1), LayoutMode::bsp},
                       {WorkspaceSelector::name("Main"), LayoutMode::stack},
                       {WorkspaceSelector::index(1), LayoutMode::scrolling},
                       {WorkspaceSelector::index(9), LayoutMode::floating}};
  EXPECT_EQ(s.layout_for_workspace(1, s.workspace_name(1), LayoutMode::traditional), LayoutMode::scrolling);
  EXPECT_EQ(s.layout_for_workspace(0, s.workspace_name(0), LayoutMode::traditional), LayoutMode::stack);
  EXPECT_EQ(s.layout_for_workspace(0, "main", LayoutMode::bsp), LayoutMode::bsp);
  EXPECT_EQ(s.layout_for_workspace(2, s.workspace_name(2), LayoutMode::master_stack), LayoutMode::master_stack);
}

TEST(VirtualWorkspaceSettings, ValidationOfCountsAndNames) {
  struct Case {
    std::uint64_t count;
    std::vector<std::string> names;
    std::uint64_t default_workspace;
    std::vector<std::string> problems;
  };
  const Case cases[] = {
      {4, default_workspace_names(), 3, {}},
      {128, {}, 0, {}},
      {3, default_workspace_names(), 0, {"More workspace names provided than default_workspace_count"}},
      {0, {"a"}, 0,
       {"default_workspace_count must be at least 1", "More workspace names provided than default_workspace_count",
        "default_workspace (0) must be less than default_workspace_count (0)"}},
      {0, {}, 0,
       {"default_workspace_count must be at least 1",
        "default_workspace (0) must be less than default_workspace_count (0)"}},
      {129, {}, 0, {"default_workspace_count should not exceed 128 for performance reasons"}},
      {4, {}, 4, {"default_workspace (4) must be less than default_workspace_count (4)"}},
  };
  for (const auto& c : cases) {
    VirtualWorkspaceSettings s;
    s.default_workspace_count = c.count;
    s.workspace_names = c.names;
    s.default_workspace = c.default_workspace;
    EXPECT_EQ(s.validate(), c.problems) << c.count;
  }
  // Workspace rules are not checked.
  VirtualWorkspaceSettings s;
  s.workspace_rules = {{WorkspaceSelector::index(50), LayoutMode::bsp}, {WorkspaceSelector::name("nope"), LayoutMode::bsp}};
  EXPECT_TRUE(s.validate().empty());
}

TEST(VirtualWorkspaceSettings, ValidationOfAppRules) {
  auto with = [](auto change) {
    AppWorkspaceRule r = rule_for("com.example.app");
    change(r);
    return r;
  };
  struct Case {
    const char* what;
    std::vector<AppWorkspaceRule> rules;
    std::vector<std::string> problems;
  };
  const Case cases[] = {
      {"a plain rule", {rule_for("com.example.app")}, {}},
      {"no matcher", {AppWorkspaceRule{}}, {"App rule 0 has no app_id, app_name, title_regex, or title_substring specified"}},
      {"an empty app_id is no matcher", {rule_for("")}, {"App rule 0 has no app_id, app_name, title_regex, or title_substring specified"}},
      {"an empty app_name counts as given", {[] { AppWorkspaceRule r; r.app_name = ""; return r; }()}, {}},
      {"index beyond the count", {with([](auto& r) { r.workspace = WorkspaceSelector::index(4); })},
       {"App rule 0 references workspace 4 but only 4 workspaces will be created"}},
      {"names are not range-tested", {with([](auto& r) { r.workspace = WorkspaceSelector::name("99"); })}, {}},
      {"position outside and not floating", {with([](auto& r) { r.position = AppRulePosition{1.5, 0.0}; })},
       {"App rule 0 position x and y must be finite values between 0 and 1",
        "App rule 0 specifies position, but position only applies when floating = true"}},
      {"position at the ends", {with([](auto& r) { r.floating = true; r.position = AppRulePosition{0.0, 1.0}; })}, {}},
      {"position nan", {with([](auto& r) { r.floating = true; r.position = AppRulePosition{std::nan(""), 0.5}; })},
       {"App rule 0 position x and y must be finite values between 0 and 1"}},
      {"empty size", {with([](auto& r) { r.size = AppRuleSize{}; })}, {"App rule 0 size must specify at least one of w or h"}},
      {"bad dimensions, one line", {with([](auto& r) { r.size = AppRuleSize{{0.0, -std::numeric_limits<double>::infinity()}}; })},
       {"App rule 0 size dimensions must be finite positive values"}},
      {"one good dimension", {with([](auto& r) { r.size = AppRuleSize{{std::nullopt, 10.0}}; })}, {}},
      {"suspicious app_id", {rule_for("finder")},
       {"App rule 0 has suspicious app_id 'finder' (should be bundle identifier like 'com.example.app')"}},
      {"duplicate single app_id", {rule_for("a.b"), rule_for("x.y"), rule_for("a.b")}, {"Duplicate app_id 'a.b' in rule 2"}},
      {"same app_id, other titles",
       {[] { auto r = rule_for("a.b"); r.title_substring = "one"; return r; }(),
        [] { auto r = rule_for("a.b"); r.title_substring = "two"; return r; }()},
       {}},
      {"same title_substring, other app_ids",
       {[] { auto r = rule_for("a.b"); r.title_substring = "one"; return r; }(),
        [] { auto r = rule_for("c.d"); r.title_substring = "one"; return r; }()},
       {"Duplicate title_substring 'one' in rule 1"}},
      {"duplicate single app_name",
       {[] { AppWorkspaceRule r; r.app_name = "Code"; return r; }(), [] { AppWorkspaceRule r; r.app_name = "Code"; return r; }()},
       {"Duplicate app_name 'Code' in rule 1"}},
      {"empty regex", {with([](auto& r) { r.title_regex = ""; })}, {"App rule 0 has empty title_regex"}},
      {"duplicate regex, only compiling ones",
       {with([](auto& r) { r.title_regex = "a+"; }), with([](auto& r) { r.title_regex = "a+"; })},
       {"Duplicate title_regex 'a+' in rule 1"}},
      {"manage false with effects", {with([](auto& r) { r.manage = false; r.floating = true; })},
       {"App rule 0 sets manage = false, so its workspace, floating, position, size, and focus effects are ignored"}},
      {"manage false alone", {with([](auto& r) { r.manage = false; })}, {}},
      {"empty texts",
       {with([](auto& r) { r.title_substring = ""; r.ax_role = ""; r.ax_subrole = ""; })},
       {"App rule 0 has empty title_substring", "App rule 0 has empty ax_role", "App rule 0 has empty ax_subrole"}},
      {"duplicate roles",
       {with([](auto& r) { r.ax_role = "AXWindow"; r.ax_subrole = "AXDialog"; }),
        with([](auto& r) { r.app_id = "x.y"; r.ax_role = "AXWindow"; r.ax_subrole = "AXDialog"; })},
       {"Duplicate ax_role 'AXWindow' in rule 1", "Duplicate ax_subrole 'AXDialog' in rule 1"}},
  };
  for (const auto& c : cases) {
    VirtualWorkspaceSettings s;
    s.app_rules = c.rules;
    EXPECT_EQ(s.validate(), c.problems) << c.what;
  }

  // An invalid pattern carries RE2's text and takes no part in duplicates.
  VirtualWorkspaceSettings bad;
  bad.app_rules = {with([](auto& r) { r.title_regex = "("; }), with([](auto& r) { r.app_id = "x.y"; r.title_regex = "("; })};
  const auto problems = bad.validate();
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_TRUE(problems[0].starts_with("App rule 0 has invalid title_regex '(': missing")) << problems[0];
  EXPECT_TRUE(problems[1].starts_with("App rule 1 has invalid title_regex '(': ")) << problems[1];
  // Backreferences are outside the engine's dialect and are reported, not run.
  bad.app_rules = {with([](auto& r) { r.title_regex = "(a)\\1"; })};
  ASSERT_EQ(bad.validate().size(), 1u);
}

}  // namespace
}  // namespace virtual_workspace_settings_test
