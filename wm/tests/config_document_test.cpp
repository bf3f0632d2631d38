#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "common/config.hpp"
#include "common/default_config.hpp"
#include "velmora/toml.hpp"

namespace config_document_test {
namespace {
using namespace quarn_wm::config;
using quarn_wm::sys::hotkey::KeyCode;
using quarn_wm::sys::hotkey::Modifiers;
namespace json = velmora::json;
namespace qp = quarn_protocol;

const char* const kMinimal = "[settings]\n[keys]\n";

std::string cmd_json(const WmCommand& c) { return *qp::to_json_text(c); }

// The bindings of one mode as sorted (text, command) texts: their order
// carries no meaning.
std::vector<std::pair<std::string, std::string>> bindings(const BindingModeSpec& mode) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [text, command] : mode.second) out.emplace_back(text, cmd_json(command));
  std::sort(out.begin(), out.end());
  return out;
}

const WmCommand* bound(const Config& c, std::string_view text) {
  for (const auto& [t, command] : c.binding_mode_specs.front().second)
    if (t == text) return &command;
  return nullptr;
}

TEST(ConfigDocument, DefaultDocumentReadsAndSavesBack) {
  const Config c = default_config();
  ASSERT_EQ(c.binding_mode_specs.size(), 1u);
  EXPECT_EQ(c.binding_mode_specs[0].first, "default");
  EXPECT_EQ(c.binding_mode_specs[0].second.size(), 35u);
  EXPECT_EQ(c.keys.size(), 35u);
  EXPECT_TRUE(c.settings.validate().empty());
  EXPECT_EQ(c.settings.layout.master_stack.master_ratio, 0.6);
  EXPECT_EQ(c.settings.layout.base.window_insertion_point, quarn_wm::WindowInsertionPoint::next_to_selection);
  EXPECT_EQ(c.virtual_workspaces.workspace_names, (std::vector<std::string>{"first", "second"}));

  // Combination names are spelt out and arrow words renamed in the stored texts.
  ASSERT_TRUE(bound(c, "Alt + Shift + H"));
  EXPECT_EQ(cmd_json(*bound(c, "Alt + Shift + H")), R"({"move_node":"left"})");
  EXPECT_TRUE(bound(c, "Alt + Shift + ArrowLeft"));
  EXPECT_TRUE(bound(c, "Alt + Shift + Ctrl + Space"));
  EXPECT_FALSE(bound(c, "comb1 + H"));
  EXPECT_EQ(cmd_json(*bound(c, "Alt + Shift + Equal")), R"({"resize_window_grow":"horizontal"})");
  EXPECT_EQ(cmd_json(*bound(c, "Alt + Enter")),
            R"({"exec":["/bin/bash","-c","open -a \"/System/Applications/Utilities/Terminal.app\""]})");
  const auto alt_h = std::find_if(c.keys.begin(), c.keys.end(), [](const auto& k) {
    return k.first == Hotkey{Modifiers{0x30}, KeyCode::KeyH};
  });
  ASSERT_NE(alt_h, c.keys.end());
  EXPECT_EQ(cmd_json(alt_h->second), R"({"move_focus":"left"})");

  // Saved, it reads back to the same configuration, and saving again gives the same text.
  auto saved = c.to_toml_text();
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->find('#'), std::string::npos);
  EXPECT_NE(saved->find("\n[modifier_combinations]\n"), std::string::npos) << *saved;
  EXPECT_NE(saved->find("\n[keys.\"Alt + Shift + H\"]\nmove_node = \"left\"\n"), std::string::npos) << *saved;
  EXPECT_NE(saved->find("workspace_names = [\n    \"first\",\n    \"second\",\n]\n"), std::string::npos) << *saved;
  EXPECT_NE(saved->find("auto_focus_blacklist = []\n"), std::string::npos);
  auto back = Config::parse(*saved);
  ASSERT_TRUE(back) << back.error() << "\n" << *saved;
  EXPECT_EQ(back->settings, c.settings);
  EXPECT_EQ(back->virtual_workspaces, c.virtual_workspaces);
  EXPECT_EQ(bindings(back->binding_mode_specs[0]), bindings(c.binding_mode_specs[0]));
  EXPECT_EQ(back->keys.size(), 35u);
  EXPECT_EQ(*back->to_toml_text(), *saved);
}

TEST(ConfigDocument, RootAndModes) {
  auto minimal = Config::parse(kMinimal);
  ASSERT_TRUE(minimal) << minimal.error();
  EXPECT_TRUE(minimal->keys.empty());
  ASSERT_EQ(minimal->binding_mode_specs.size(), 1u);
  EXPECT_TRUE(minimal->binding_mode_specs[0].second.empty());
  EXPECT_EQ(minimal->virtual_workspaces, VirtualWorkspaceSettings{});

  auto modes = Config::parse(
      "[settings]\n[keys]\n\"Alt + R\" = { binding_mode = \"resize\" }\n"
      "[binding_modes.resize]\nEscape = { binding_mode = \"default\" }\nh = { resize_window_grow = \"vertical\" }\n"
      "[binding_modes.move]\n");
  ASSERT_TRUE(modes) << modes.error();
  ASSERT_EQ(modes->binding_mode_specs.size(), 3u);
  EXPECT_EQ(modes->binding_mode_specs[1].first, "move");
  EXPECT_EQ(modes->binding_mode_specs[2].first, "resize");
  EXPECT_EQ(bindings(modes->binding_mode_specs[2]),
            (std::vector<std::pair<std::string, std::string>>{{"Escape", R"({"binding_mode":"default"})"},
                                                              {"H", R"({"resize_window_grow":"vertical"})"}}));

  // Two texts of one hotkey both stay.
  auto twice = Config::parse("[settings]\n[keys]\n\"Alt + H\" = \"debug\"\n\"alt+h\" = \"serialize\"\n");
  ASSERT_TRUE(twice) << twice.error();
  EXPECT_EQ(twice->keys.size(), 2u);
  EXPECT_EQ(twice->keys[0].first, twice->keys[1].first);
  // An orientation may be given as a one-entry table naming it.
  auto arranged = Config::parse(
      "[settings.layout.master_stack]\nmaster_arrangement = { vertical = {} }\nstack_arrangement = { horizontal = [] }\n"
      "[keys]\n");
  ASSERT_TRUE(arranged) << arranged.error();
  EXPECT_EQ(arranged->settings.layout.master_stack.master_arrangement, quarn_protocol::Orientation::vertical);
  EXPECT_EQ(arranged->settings.layout.master_stack.stack_arrangement, quarn_protocol::Orientation::horizontal);
  EXPECT_NE(arranged->to_toml_text()->find("master_arrangement = \"vertical\"\nstack_arrangement = \"horizontal\"\n"),
            std::string::npos);
  // A retired setting goes, whatever its value.
  EXPECT_TRUE(Config::parse("[settings]\nwindow_snapping = { x = [1] }\n[keys]\n"));
}

TEST(ConfigDocument, DocumentErrors) {
  const std::pair<const char*, const char*> cases[] = {
      {"[keys]\n", "missing field `settings`"},
      {"[settings]\n", "missing field `keys`"},
      {"[settings]\n[keys]\n[binding_mode]\n",
       "unknown field `binding_mode`, expected one of `settings`, `keys`, `binding_modes`, `virtual_workspaces`, "
       "`modifier_combinations`"},
      {"[settings]\n[keys]\n[binding_modes.default]\n", "`default` is reserved and cannot be defined in [binding_modes]"},
      {"[settings]\n[keys]\n\"Alt + R\" = { binding_mode = \"resize\" }\n",
       "Binding mode `default` references nonexistent mode `resize`"},
      {"[settings]\n[keys]\n[binding_modes.move]\nx = { binding_mode = \"gone\" }\n",
       "Binding mode `move` references nonexistent mode `gone`"},
      {"[settings]\n[keys]\n\"Alt + Shift\" = \"debug\"\n", "Could not parse hotkey `Alt + Shift` in binding mode `default`"},
      {"[settings]\n[keys]\n\"\" = \"debug\"\n", "Could not parse hotkey `` in binding mode `default`"},
      {"[settings]\n[keys]\n[binding_modes.m]\n\"Alt + Nope\" = \"debug\"\n", "Could not parse hotkey `Alt + Nope` in binding mode `m`"},
      {"[settings]\n[keys]\n\"Alt++H\" = \"debug\"\n", "Could not parse hotkey `Alt++H` in binding mode `default`"},
      {"[settings]\n[keys]\n[binding_modes.m]\n\"Alt + H +\" = \"debug\"\n", "Could not parse hotkey `Alt + H +` in binding mode `m`"},
      {"[settings]\n[keys]\n\"+H\" = \"debug\"\n", "Could not parse hotkey `+H` in binding mode `default`"},
      {"[settings]\n[modifier_combinations]\ncomb1 = \"Alt + Shift\"\n[keys]\n\"comb1+H\" = \"debug\"\n",
       "Could not parse hotkey `comb1+H` in binding mode `default`"},
      {"[settings]\n[modifier_combinations]\ncomb1 = \"Alt + Shift\"\n[keys]\n\"H + comb1\" = \"debug\"\n",
       "Could not parse hotkey `H + comb1` in binding mode `default`"},
      {"[settings]\nanimate = 1\n[keys]\n", "invalid type: integer `1`, expected a boolean\nin `settings.animate`\n"},
      {"[settings]\n[keys]\n\"Alt + H\" = \"debug\"\n\"Alt + H\" = \"debug\"\n",
       "Error while parsing key-value pair: cannot redefine existing string 'Alt + H' at line 4 column 13"},
  };
  for (const auto& [text, message] : cases) {
    auto c = Config::parse(text);
    ASSERT_FALSE(c) << text;
    EXPECT_EQ(c.error(), message) << text;
  }
  // A command that is no command names the table it stands in; only the base
  // table reads a bare resize as horizontal.
  const std::pair<const char*, const char*> bad_commands[] = {
      {"[settings]\n[keys]\nH = \"no_such\"\n", "in `keys.H`\n"},
      {"[settings]\n[keys]\n[binding_modes.m]\nH = \"resize_window_grow\"\n", "in `binding_modes.m.H`\n"},
  };
  for (const auto& [text, path] : bad_commands) {
    auto c = Config::parse(text);
    ASSERT_FALSE(c) << text;
    EXPECT_EQ(c.error(), std::string("data did not match any variant of untagged enum WmCommand\n") + path);
  }
}

TEST(ConfigDocument, StoredKeyTexts) {
  const std::map<std::string, std::string> combos{{"comb1", "Alt + Shift"}, {"hyper", "Ctrl + Alt + Shift + Meta"}};
  const std::pair<const char*, const char*> cases[] = {
      {"comb1 + H", "Alt + Shift + H"},
      {"comb1 + left", "Alt + Shift + ArrowLeft"},
      {"hyper + comb1 + x", "Ctrl + Alt + Shift + Meta + comb1 + X"},
      {"alt + h", "alt + H"},
      {"Alt+Left", "Alt+ArrowLeft"},
      {"ctrl + DOWN", "ctrl + ArrowDown"},
      {"f12", "F12"},
      {"PageDown", "PageDown"},
      {"comb1", "comb1"},
      {"Comb1 + H", "Comb1 + H"},
      {"Alt + \xC3\xA9h", "Alt + \xC3\xA9h"},  // one word of two letters
      {"", ""},
      // A part that names a modifier stays as written, its side word too.
      {"Left Alt + H", "Left Alt + H"},
      {"right_cmd + left", "right_cmd + ArrowLeft"},
      {"left + Left Shift", "ArrowLeft + Left Shift"},
  };
  for (const auto& [written, stored] : cases) EXPECT_EQ(stored_binding_text(written, combos), stored) << written;

  // "Left Alt" is the left Option key, "RightCmd" the right Command key.
  auto c = Config::parse("[settings]\n[keys]\n\"Left Alt + H\" = \"debug\"\n\"RightCmd + left\" = \"serialize\"\n");
  ASSERT_TRUE(c) << c.error();
  using quarn_wm::sys::hotkey::Hotkey;
  using quarn_wm::sys::hotkey::KeyCode;
  using quarn_wm::sys::hotkey::Modifiers;
  std::vector<Hotkey> bound;
  for (const auto& [hotkey, command] : c->keys) bound.push_back(hotkey);
  EXPECT_NE(std::find(bound.begin(), bound.end(), Hotkey{Modifiers{Modifiers::kAltLeft}, KeyCode::KeyH}), bound.end());
  EXPECT_NE(std::find(bound.begin(), bound.end(), Hotkey{Modifiers{Modifiers::kMetaRight}, KeyCode::ArrowLeft}),
            bound.end());
  EXPECT_EQ(bound.size(), 2u);
}

TEST(ConfigDocument, JsonValueRecord) {
  auto c = Config::parse(
      "[settings]\nfocus_follows_mouse_disable_hotkey = \"Alt\"\n[keys]\n\"Alt + H\" = { move_focus = \"left\" }\n"
      "[binding_modes.resize]\nEscape = { binding_mode = \"default\" }\n");
  ASSERT_TRUE(c) << c.error();
  auto value = c->to_json_value();
  ASSERT_TRUE(value) << value.error();
  EXPECT_EQ(json::write(*value->find("keys")), R"([[{"key_code":"KeyH","modifiers":48},{"move_focus":"left"}]])");
  auto back = config_from_json_value(*value);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, *c);

  // Without mode lists the default mode is made from `keys` by display text.
  auto rebuilt = config_from_json_value(*json::parse(R"({"settings":{},"virtual_workspaces":{},"ignored":1,
      "keys":[["Alt + Shift + Left","debug"],[{"modifiers":0,"key_code":"Fn","other":1},"serialize"]]})"));
  ASSERT_TRUE(rebuilt) << rebuilt.error().text();
  ASSERT_EQ(rebuilt->binding_mode_specs.size(), 1u);
  EXPECT_EQ(rebuilt->binding_mode_specs[0].second[0].first, "Alt + Shift + Left");
  EXPECT_EQ(rebuilt->binding_mode_specs[0].second[1].first, "Fn");
  auto from_specs = config_from_json_value(
      *json::parse(R"({"settings":{},"virtual_workspaces":{},"keys":[],"key_specs":[["alt + h","debug"]]})"));
  ASSERT_TRUE(from_specs);
  EXPECT_EQ(from_specs->binding_mode_specs[0].second[0].first, "alt + h");

  const std::pair<const char*, const char*> cases[] = {
      {R"({"keys":[],"virtual_workspaces":{}})", "missing field `settings`"},
      {R"({"settings":{},"keys":[]})", "missing field `virtual_workspaces`"},
      {R"({"settings":{},"virtual_workspaces":{},"keys":[["Alt + Shift","debug"]]})",
       "No key specified in hotkey: Alt + Shift"},
      {R"({"settings":{},"virtual_workspaces":{},"keys":[[{"modifiers":48},"debug"]]})",
       "data did not match any variant of untagged enum HotkeyRepr"},
      {R"({"settings":{},"virtual_workspaces":{},"keys":[["Alt + Nope","debug"]]})", "Unrecognized key token: nope"},
      {R"({"settings":{},"virtual_workspaces":{},"keys":[["Alt + H +","debug"]]})", "Unrecognized key token: <empty>"},
      {R"({"settings":{},"virtual_workspaces":{},"keys":[["Alt + H","debug",1]]})",
       "invalid length 3, expected a tuple of size 2"},
      {R"({"settings":{"animate":null},"virtual_workspaces":{},"keys":[]})", "invalid type: null, expected a boolean"},
      {R"([{},[],[],[]])", "invalid length 4, expected struct ConfigRecord with 5 elements"},
      {R"("x")", "invalid type: string \"x\", expected struct ConfigRecord"},
  };
  for (const auto& [text, message] : cases) {
    auto r = config_from_json_value(*json::parse(text));
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().message, message) << text;
  }
  auto array_form = config_from_json_value(*json::parse(R"([{},[],[],[],{}])"));
  ASSERT_TRUE(array_form) << array_form.error().text();
  EXPECT_EQ(array_form->binding_mode_specs.size(), 1u);
}

TEST(ConfigDocument, TextForms) {
  auto c = Config::parse("[settings]\n[keys]\n\"Alt + H\" = { move_focus = \"left\" }\n");
  ASSERT_TRUE(c);
  const std::string text = *c->to_json_text();
  EXPECT_EQ(text.rfind(R"({"settings":{"animate":false,"animation_duration":0.3,)", 0), 0u) << text;
  EXPECT_NE(text.find(R"(},"keys":[[{"modifiers":48,"key_code":"KeyH"},{"move_focus":"left"}]],)"
                      R"("binding_mode_specs":[["default",[["Alt + H",{"move_focus":"left"}]]]],"virtual_workspaces":{)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"("layout":{"window_insertion_point":null,"mode":"traditional",)"), std::string::npos);
  EXPECT_NE(c->to_json_text(true)->find("\n  \"keys\": [\n"), std::string::npos);

  const std::string ron = *c->to_ron_text();
  EXPECT_EQ(ron.rfind("(settings:(animate:false,animation_duration:0.3,", 0), 0u) << ron;
  EXPECT_NE(ron.find("),keys:[((modifiers:(48),key_code:KeyH),move_focus(left))],"
                     "binding_mode_specs:[(\"default\",[(\"Alt + H\",move_focus(left))])],virtual_workspaces:("),
            std::string::npos)
      << ron;
  EXPECT_NE(ron.find("layout:{\"window_insertion_point\":None,\"mode\":traditional,"), std::string::npos) << ron;
  EXPECT_EQ(ron.find(' ', ron.find("virtual_workspaces")), std::string::npos);

  const std::string debug = c->debug_text();
  EXPECT_EQ(debug.rfind("Config { settings: Settings { animate: false,", 0), 0u) << debug;
  EXPECT_NE(debug.find(", keys: [(Hotkey { modifiers: Modifiers(48), key_code: KeyH }, "), std::string::npos) << debug;
  EXPECT_NE(debug.find(", binding_mode_specs: [(\"default\", [(\"Alt + H\", "), std::string::npos) << debug;
}

TEST(ConfigDocument, SavedLayout) {
  auto c = Config::parse(
      "[settings]\nrun_on_start = [\"one\"]\nauto_focus_blacklist = [\"a\", \"b\"]\n"
      "[settings.layout.gaps.outer]\ntop = nan\nleft = -0.0\nright = inf\n"
      "[settings.layout.gaps.per_display.D.inner]\nvertical = -inf\n"
      "[settings.layout.scrolling.per_display]\nD = [0.5, nan, 0.9]\n"
      "[keys]\n\"Alt + R\" = { binding_mode = \"resize\" }\nT = \"toggle_stack\"\n"
      "[binding_modes.resize]\nEscape = { binding_mode = \"default\" }\nh = { resize_window_by = { amount = nan } }\n");
  ASSERT_TRUE(c) << c.error();
  // Gaps nan and -0.0 pass the checks; what the user wrote is saved again.
  EXPECT_EQ(c->settings.validate(),
            (std::vector<std::string>{"per_display[D] inner.vertical gap must be non-negative, got -inf",
                                      "layout.scrolling.per_display[D].min_column_width_ratio must be between 0.0 and "
                                      "1.0, got NaN",
                                      "layout.scrolling.per_display[D].column_width_ratio (0.5) must be within "
                                      "min/max bounds"}));
  const std::string saved = *c->to_toml_text();
  for (const char* part : {"run_on_start = [\"one\"]\n", "auto_focus_blacklist = [\n    \"a\",\n    \"b\",\n]\n",
                           "[settings.layout.gaps.outer]\ntop = nan\nleft = -0.0\nbottom = 0.0\nright = inf\n",
                           "[settings.layout.gaps.per_display.D.inner]\nhorizontal = 0.0\nvertical = -inf\n",
                           "[settings.layout.scrolling.per_display.D]\ncolumn_width_ratio = 0.5\n"
                           "min_column_width_ratio = nan\nmax_column_width_ratio = 0.9\n",
                           "\n[keys]\nT = \"toggle_stack\"\n\n[keys.\"Alt + R\"]\nbinding_mode = \"resize\"\n",
                           "\n[binding_modes.resize.Escape]\nbinding_mode = \"default\"\n",
                           "\n[binding_modes.resize.H.resize_window_by]\namount = nan\n",
                           "\n[virtual_workspaces]\nenabled = true\n", "\n[modifier_combinations]\n"})
    EXPECT_NE(saved.find(part), std::string::npos) << part << "\n" << saved;
  // No line for an optional number without a value.
  EXPECT_EQ(saved.find("single_window_aspect_ratio"), std::string::npos);
  EXPECT_EQ(saved.find("[binding_modes]\n"), std::string::npos);
  auto back = Config::parse(saved);
  ASSERT_TRUE(back) << back.error() << "\n" << saved;
  EXPECT_TRUE(std::isnan(back->settings.layout.gaps.outer.top));
  EXPECT_TRUE(std::signbit(back->settings.layout.gaps.outer.left));
  EXPECT_EQ(back->settings.layout.gaps.outer.right, INFINITY);
  EXPECT_TRUE(std::isnan(*back->settings.layout.scrolling.per_display.at("D").min_column_width_ratio));
  // The configuration's JSON value has no form for them: null, which does not read back.
  auto value = c->to_json_value();
  ASSERT_TRUE(value);
  EXPECT_EQ(config_from_json_value(*value).error().message, "invalid type: null, expected f64");

  // Without modes: an empty [keys] and a bare [binding_modes].
  Config empty = *Config::parse(kMinimal);
  empty.binding_mode_specs.clear();
  const std::string bare = *empty.to_toml_text();
  EXPECT_NE(bare.find("\n[keys]\n\n[binding_modes]\n\n[virtual_workspaces]\n"), std::string::npos) << bare;
  // A first mode of another name is written nowhere; a later text given twice keeps its later command.
  Config renamed = *Config::parse(kMinimal);
  renamed.binding_mode_specs = {{"first", {{"A", *qp::from_value<WmCommand>(json::Value("debug"))}}},
                                {"other",
                                 {{"B", *qp::from_value<WmCommand>(json::Value("debug"))},
                                  {"B", *qp::from_value<WmCommand>(json::Value("serialize"))}}}};
  // The layout's next_workspace without its flag has no TOML value: saved by its name.
  renamed.binding_mode_specs[1].second.emplace_back(
      "N", WmCommand{qp::Command{qp::LayoutCommand{qp::LayoutCommand::NextWorkspace{}}}});
  const std::string other = *renamed.to_toml_text();
  EXPECT_NE(other.find("N = \"next_workspace\"\n"), std::string::npos) << other;
  EXPECT_EQ(other.find("A = "), std::string::npos) << other;
  EXPECT_NE(other.find("[binding_modes.other]\nB = \"serialize\"\n"), std::string::npos) << other;
}

TEST(ConfigDocument, NameSuggestions) {
  const std::pair<const char*, const char*> cases[] = {
      {"unknown variant `bsq`, expected one of `traditional`, `bsp`\nin `settings.layout.mode`\n",
       "\nDid you mean `bsp`?"},
      // The command names are the candidates for other unknown names; none is near.
      {"unknown field `setings`, expected one of `settings`, `keys`", ""},
      {"unknown field `reload_conifg`", "\nDid you mean `reload_config`?"},
      {"unknown variant `Stack_Window`, expected `stack_windows` or `x`",
       "\nDid you mean `stack_windows`? Note: `stack_windows` is deprecated; use `toggle_stack` instead."},
      {"unknown variant `UNSTACK_WINDOWS`, expected `a`", "\nDid you mean `toggle_stack`?"},
      {"unknown variant `x", ""},
      {"missing field `settings`", ""},
  };
  for (const auto& [message, hint] : cases) EXPECT_EQ(with_name_suggestion(message), message + std::string(hint)) << message;
}

}  // namespace
}  // namespace config_document_test
