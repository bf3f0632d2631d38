#include "configuration.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace configuration_test {

using velmora::keyboard::CapsTapCancelPolicy;
using velmora::keyboard::Chord;
using velmora::keyboard::Configuration;

namespace {

std::string head(int version, const std::string& tap = "native") {
  return "version = " + std::to_string(version) + "\n[caps]\ntap = \"" + tap + "\"\n";
}

std::string errorOf(const std::string& text) {
  auto c = Configuration::parse(text);
  return c ? std::string("<valid>") : c.error().message;
}

struct ErrorCase {
  const char* what;
  std::string text;
  std::string error;
};

TEST(ConfigurationParse, EveryRuleFailsWithItsText) {
  const ErrorCase cases[] = {
      {"version 4", head(4), "version must be integer 1, 2, or 3"},
      {"version 0", head(0), "version must be integer 1, 2, or 3"},
      {"version as float", "version = 1.0\n[caps]\ntap = \"native\"\n", "version must be integer 1, 2, or 3"},
      {"version as string", "version = \"1\"\n[caps]\ntap = \"native\"\n", "version must be integer 1, 2, or 3"},
      {"no version", "[caps]\ntap = \"native\"\n", "version must be integer 1, 2, or 3"},
      {"no caps", "version = 1\n", "[caps] tap string is required"},
      {"caps without tap", "version = 1\n[caps]\n", "[caps] tap string is required"},
      {"tap not a string", "version = 1\n[caps]\ntap = 3\n", "[caps] tap string is required"},
      {"caps not a table", "version = 1\ncaps = \"x\"\n", "caps must be a TOML table"},
      {"unknown caps key", head(1) + "hold = \"x\"\n", "Unknown field caps.hold"},
      {"block tap at v1", head(1, "block"), "Unsupported macOS action: block"},
      {"block tap at v2", head(2, "block"), "caps.tap must be a one-shot action; block belongs in a keymap"},
      {"block tap at v3", head(3, "block"), "caps.tap must be a one-shot action; block belongs in a keymap"},
      {"bad tap action", head(1, "launch:"), "Unsupported macOS action: launch:"},
      {"unknown root key", head(1) + "[keymaps]\n", "Unknown field root.keymaps"},
      {"keymap not a table", "version = 1\nkeymap = 3\n[caps]\ntap = \"native\"\n", "keymap must be a TOML table"},
      {"duplicate canonical chord", head(1) + "[keymap]\n\"alt+ctrl+h\" = \"native\"\n\"ctrl+alt+h\" = \"native\"\n",
       "Duplicate canonical chord: ctrl+alt+h"},
      {"block keymap action at v1", head(1) + "[keymap]\nh = \"block\"\n", "Unsupported macOS action: block"},
      {"action not a string", head(1) + "[keymap]\nh = 1\n", "Action for h must be a string"},
      {"unknown key", head(1) + "[keymap]\n\"caps+F\" = \"native\"\n", "Unknown key in chord: caps+F"},
      {"caps in output chord", head(1) + "[keymap]\n\"caps+a\" = \"key:caps+b\"\n",
       "Invalid or duplicate modifier: caps+b"},
      {"workspace 11", head(1) + "[keymap]\nh = \"workspace:11\"\n", "Unsupported macOS action: workspace:11"},
      {"workspace 0", head(1) + "[keymap]\nh = \"workspace:0\"\n", "Unsupported macOS action: workspace:0"},
      {"workspace 01", head(1) + "[keymap]\nh = \"workspace:01\"\n", "Unsupported macOS action: workspace:01"},
      {"macos not a table", "version = 1\nmacos = 1\n[caps]\ntap = \"native\"\n", "macos must be a TOML table"},
      {"unknown macos key", head(1) + "[macos]\nlinux = \"x\"\n", "Unknown field macos.linux"},
      {"launch_activates", head(1) + "[macos]\nlaunch_activates = \"yes\"\n", "macos.launch_activates must be a boolean"},
      {"command name with colon", head(1) + "[macos.commands]\n\"a:b\" = \"ls\"\n",
       "macos.commands.a:b must be a nonempty shell command"},
      {"command of spaces", head(1) + "[macos.commands]\nx = \" \\t\\n \"\n",
       "macos.commands.x must be a nonempty shell command"},
      {"command with NUL", head(1) + "[macos.commands]\nx = \"ls\\u0000\"\n",
       "macos.commands.x must be a nonempty shell command"},
      {"command not a string", head(1) + "[macos.commands]\nx = 1\n",
       "macos.commands.x must be a nonempty shell command"},
      {"empty command name", head(1) + "[macos.commands]\n\"\" = \"ls\"\n",
       "macos.commands. must be a nonempty shell command"},
      {"timeout 0", head(1) + "[macos.commands]\nx = \"ls\"\n[macos.command_timeouts_ms]\nx = 0\n",
       "macos.command_timeouts_ms.x must name an existing command and be an integer from 1 to 60000"},
      {"timeout 60001", head(1) + "[macos.commands]\nx = \"ls\"\n[macos.command_timeouts_ms]\nx = 60001\n",
       "macos.command_timeouts_ms.x must name an existing command and be an integer from 1 to 60000"},
      {"timeout as float", head(1) + "[macos.commands]\nx = \"ls\"\n[macos.command_timeouts_ms]\nx = 10.0\n",
       "macos.command_timeouts_ms.x must name an existing command and be an integer from 1 to 60000"},
      {"timeout for missing command", head(1) + "[macos.command_timeouts_ms]\ny = 100\n",
       "macos.command_timeouts_ms.y must name an existing command and be an integer from 1 to 60000"},
      {"empty string setting", head(1) + "[macos]\nterminal_bundle = \"\"\n", "macos.terminal_bundle must be a nonempty string"},
      {"non-string setting", head(1) + "[macos]\nenglish_input_source = 1\n",
       "macos.english_input_source must be a nonempty string"},
      {"caps_source", head(1) + "[macos]\ncaps_source = \"f18\"\n", "caps_source must be caps_lock or f17"},
      {"caps_tap_cancel", head(1) + "[macos]\ncaps_tap_cancel = \"never\"\n", "caps_tap_cancel must be any_key or mapped"},
      {"language_switch f17 in upper case", head(1) + "[macos]\nlanguage_switch = \"F17\"\n",
       "macos.language_switch must be tis or f17"},
      {"relative aerospace", head(1) + "[macos]\naerospace_path = \"bin/aerospace\"\n", "aerospace_path must be absolute"},
      {"focus_boundaries", head(1) + "[macos]\nfocus_boundaries = \"screen\"\n", "Invalid focus_boundaries: screen"},
      {"mods at v1", head(1) + "[macos.mods]\nleft_command = \"mod:ctrl\"\n", "[macos.mods] requires version = 3"},
      {"mods at v2", head(2) + "[macos.mods]\nleft_command = \"mod:ctrl\"\n", "[macos.mods] requires version = 3"},
      {"unknown mod key", head(3) + "[macos.mods]\nfn = \"mod:ctrl\"\n", "Unknown field macos.mods.fn"},
      {"mod value not a string", head(3) + "[macos.mods]\nleft_shift = true\n", "macos.mods.left_shift must be a string"},
      {"mod target word", head(3) + "[macos.mods]\nleft_shift = \"mod:fn\"\n",
       "macos.mods.left_shift: mod target must be ctrl, alt, shift, or cmd"},
      {"mod action", head(3) + "[macos.mods]\nright_option = \"menu\"\n", "Unsupported macOS action: menu"},
      {"macos keymap chord", head(1) + "[macos.keymap]\n\"ctrl+\" = \"native\"\n", "Unknown key in chord: ctrl+"},
      {"app identifier with space", head(1) + "[macos.apps.\"com.a b\"]\n", "Invalid macOS app identifier: com.a b"},
      {"app identifier with slash", head(1) + "[macos.apps.\"com/a\"]\n", "Invalid macOS app identifier: com/a"},
      {"app not a table", head(1) + "[macos.apps]\n\"com.a\" = 1\n", "com.a must be a TOML table"},
      {"unknown app key", head(1) + "[macos.apps.\"com.a\"]\nrules = 1\n", "Unknown field macos.apps.com.a.rules"},
      {"app keymap action", head(1) + "[macos.apps.\"com.a\".keymap]\nh = \"move:north\"\n",
       "Unsupported macOS action: move:north"},
      {"empty launcher name", head(1) + "[launchers.\"\"]\nmacos_bundle = \"com.a\"\n", "Invalid launcher: "},
      {"launcher not a table", head(1) + "[launchers]\nterm = \"com.a\"\n", "term must be a TOML table"},
      {"unknown launcher key", head(1) + "[launchers.term]\nlinux_program = \"xterm\"\n",
       "Unknown field launchers.term.linux_program"},
      {"empty launcher value", head(1) + "[launchers.term]\nwindows_program = \"\"\n",
       "Launcher term.windows_program must be a nonempty string"},
      {"bundle with space", head(1) + "[launchers.term]\nmacos_bundle = \"com.a b\"\n",
       "Invalid bundle identifier for launcher term"},
      {"command missing", head(1) + "[keymap]\nh = \"command:x\"\n", "command:x requires an entry in [macos.commands]"},
      {"command missing for tap", head(1, "command:y"), "command:y requires an entry in [macos.commands]"},
      {"command missing in app keymap", head(1) + "[macos.apps.\"com.a\".keymap]\nh = \"command:z\"\n",
       "command:z requires an entry in [macos.commands]"},
      {"command missing for mod", head(3) + "[macos.mods]\nright_option = \"command:m\"\n",
       "command:m requires an entry in [macos.commands]"},
      {"launcher without macos_bundle", head(1) + "[keymap]\nh = \"launch:x\"\n[launchers.x]\nwindows_program = \"x.exe\"\n",
       "launch:x requires [launchers.x] macos_bundle"},
      {"commands are checked before launchers",
       head(1) + "[keymap]\na = \"launch:x\"\nb = \"command:y\"\n", "command:y requires an entry in [macos.commands]"},
  };
  for (const auto& c : cases) EXPECT_EQ(errorOf(c.text), c.error) << c.what << "\n" << c.text;
}

TEST(ConfigurationParse, SyntaxErrorsNameTheirPlace) {
  const std::string e = errorOf("version = 1\n[caps\ntap = \"native\"\n");
  EXPECT_TRUE(e.starts_with("TOML parse error: ")) << e;
  EXPECT_TRUE(e.ends_with(" (at line 2, column 6)")) << e;
  // Non-ASCII text is read as such; a bad escape is a syntax error too.
  EXPECT_TRUE(errorOf("version = 1\n[caps]\ntap = \"\\q\"\n").starts_with("TOML parse error: "));
}

TEST(ConfigurationParse, ARepeatedKeyIsNamedAsWritten) {
  const std::string prefix = "TOML parse error: Error while parsing key-value pair: cannot redefine existing string ";
  struct Case {
    const char* what;
    std::string text, error;
  };
  const std::vector<Case> cases = {
      {"basic string", "[keymap]\n\"caps+h\" = \"key:left\"\n  \"caps+h\" = \"key:right\"\n", "'caps+h' (at line 3, column 14)"},
      {"literal string", "[keymap]\n'caps+h' = \"a\"\n'caps+h' = \"b\"\n", "'caps+h' (at line 3, column 12)"},
      {"escaped quote", "[keymap]\n\"a\\\"b\" = \"x\"\n\"a\\\"b\" = \"y\"\n", "'a\"b' (at line 3, column 10)"},
      {"bare key", "[keymap]\ncapsh = \"a\"\ncapsh = \"b\"\n", "'capsh' (at line 3, column 9)"},
  };
  for (const auto& c : cases) EXPECT_EQ(errorOf(c.text), prefix + c.error) << c.what;
}

TEST(ConfigurationParse, MinimalFileGivesTheDefaults) {
  auto c = Configuration::parse(head(1));
  ASSERT_TRUE(c) << c.error().message;
  EXPECT_EQ(*c, Configuration());
  EXPECT_EQ(c->capsTap, "native");
  EXPECT_EQ(c->capsSource, "caps_lock");
  EXPECT_EQ(c->capsTapCancel, CapsTapCancelPolicy::anyKey);
  EXPECT_EQ(c->terminalBundle, "com.apple.Terminal");
  EXPECT_EQ(c->englishSource, "com.apple.keylayout.ABC");
  EXPECT_EQ(c->koreanSource, "com.apple.inputmethod.Korean.2SetKorean");
  EXPECT_EQ(c->aerospacePath, "/opt/homebrew/bin/aerospace");
  EXPECT_FALSE(c->focusBoundaries);
  EXPECT_FALSE(c->launchActivates);
}

TEST(ConfigurationParse, FullFileFillsEveryField) {
  const std::string text = head(3, "language") + R"(
[keymap]
"shift+ctrl+h" = "key:left"
"caps+h" = "key:left"
"caps+j" = "block"
"caps+w" = "workspace:10"
"caps+f" = "focus::left"
"caps+t" = "launch:term"
"caps+r" = "command:build"

[macos]
caps_source = "f17"
caps_tap_cancel = "mapped"
language_switch = "f17"
terminal_bundle = "com.example.term"
english_input_source = "com.apple.keylayout.US"
korean_input_source = "com.apple.inputmethod.Korean.3SetKorean"
aerospace_path = "/usr/local/bin/aerospace"
focus_boundaries = "all-monitors-outer-frame"
launch_activates = true

[macos.keymap]
"caps+h" = "key:right"
"caps+k" = "native"

[macos.commands]
build = "  make -C ~/src  "

[macos.command_timeouts_ms]
build = 60000

[macos.mods]
left_command = "mod:ctrl"
right_option = "english"

[macos.apps."com.example.editor".keymap]
"caps+h" = "key:down"

[macos.apps."com.example.empty"]

[launchers.term]
macos_bundle = "com.example.term"
windows_program = "wt.exe"

[launchers.phone]
android_package = "com.example.phone"

[windows]
anything = 1
[android]
keymap = "ignored"
)";
  auto c = Configuration::parse(text);
  ASSERT_TRUE(c) << c.error().message;
  const velmora::keyboard::Keymap bindings{
      {"ctrl+shift+h", "key:left"}, {"caps+h", "key:right"},  {"caps+j", "block"},
      {"caps+w", "workspace:10"},   {"caps+f", "focus::left"}, {"caps+t", "launch:term"},
      {"caps+r", "command:build"},  {"caps+k", "native"}};
  EXPECT_EQ(c->bindings, bindings);
  EXPECT_EQ(c->capsTap, "key:f17");
  EXPECT_EQ(c->capsSource, "f17");
  EXPECT_EQ(c->capsTapCancel, CapsTapCancelPolicy::mapped);
  EXPECT_EQ(c->terminalBundle, "com.example.term");
  EXPECT_EQ(c->englishSource, "com.apple.keylayout.US");
  EXPECT_EQ(c->koreanSource, "com.apple.inputmethod.Korean.3SetKorean");
  EXPECT_EQ(c->aerospacePath, "/usr/local/bin/aerospace");
  EXPECT_EQ(c->focusBoundaries, "all-monitors-outer-frame");
  EXPECT_TRUE(c->launchActivates);
  EXPECT_EQ(c->commands.at("build"), "  make -C ~/src  ");  // kept untrimmed
  EXPECT_EQ(c->commandTimeouts.at("build"), 60.0);
  EXPECT_EQ(c->mods, (std::map<std::string, std::string>{{"left_command", "mod:ctrl"}, {"right_option", "english"}}));
  EXPECT_EQ(c->appBindings.size(), 2u);
  EXPECT_EQ(c->appBindings.at("com.example.editor"), (velmora::keyboard::Keymap{{"caps+h", "key:down"}}));
  EXPECT_TRUE(c->appBindings.at("com.example.empty").empty());
  // Only launchers with a macOS bundle are kept.
  EXPECT_EQ(c->launchers, (std::map<std::string, std::string>{{"term", "com.example.term"}}));
}

TEST(ConfigurationParse, SchemaVersionsAndSmallRules) {
  struct Case {
    const char* what;
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"block in a keymap at v2", head(2) + "[keymap]\nh = \"block\"\n", true},
      {"mods at v3", head(3) + "[macos.mods]\nleft_shift = \"mod:cmd\"\n", true},
      {"empty mods at v2 still needs v3", head(2) + "[macos.mods]\n", false},
      {"timeout 1", head(1) + "[macos.commands]\nx = \"ls\"\n[macos.command_timeouts_ms]\nx = 1\n", true},
      {"same chord split across keymaps", head(1) + "[keymap]\n\"alt+ctrl+h\" = \"native\"\n[macos.keymap]\n\"ctrl+alt+h\" = \"terminal\"\n", true},
      {"language_switch tis", head(1, "language") + "[macos]\nlanguage_switch = \"tis\"\n", true},
      {"windows as a plain value", "version = 1\nwindows = 3\nandroid = \"x\"\n[caps]\ntap = \"native\"\n", true},
      {"launch with a colon in the name", head(1) + "[keymap]\nh = \"launch:a:b\"\n[launchers.\"a:b\"]\nmacos_bundle = \"com.a\"\n", true},
  };
  for (const auto& c : cases) EXPECT_EQ(Configuration::parse(c.text).has_value(), c.valid) << c.what << ": " << errorOf(c.text);

  auto split = Configuration::parse(cases[4].text);
  ASSERT_TRUE(split);
  EXPECT_EQ(split->bindings, (velmora::keyboard::Keymap{{"ctrl+alt+h", "terminal"}}));
  auto tis = Configuration::parse(cases[5].text);
  ASSERT_TRUE(tis);
  EXPECT_EQ(tis->capsTap, "language");
  auto f17 = Configuration::parse(head(1, "english") + "[macos]\nlanguage_switch = \"f17\"\n");
  ASSERT_TRUE(f17);
  EXPECT_EQ(f17->capsTap, "english");
}

TEST(ChordGrammar, ParsesAndNamesChords) {
  struct Case {
    const char* text;
    bool output;
    const char* result;  // canonical text, or the error
    uint64_t flags;
  };
  const Case cases[] = {
      {"h", false, "h", 0},
      {"shift+ctrl+h", false, "ctrl+shift+h", 0x60000},
      {"cmd+alt+shift+ctrl+caps+f18", false, "caps+ctrl+alt+shift+cmd+f18", 0x1e0000},
      {"caps+a", false, "caps+a", 0},
      {"caps+a", true, "Invalid or duplicate modifier: caps+a", 0},
      {"ctrl+ctrl+a", false, "Invalid or duplicate modifier: ctrl+ctrl+a", 0},
      {"+a", false, "Invalid or duplicate modifier: +a", 0},
      {"fn+a", false, "Invalid or duplicate modifier: fn+a", 0},
      {"ctrl+", false, "Unknown key in chord: ctrl+", 0},
      {"", false, "Unknown key in chord: ", 0},
      {"H", false, "Unknown key in chord: H", 0},
      {"Ctrl+h", false, "Invalid or duplicate modifier: Ctrl+h", 0},
      {"f15", false, "Unknown key in chord: f15", 0},
      {"ctrl+;", false, "Unknown key in chord: ctrl+;", 0},
      {"cmd+=", true, "cmd+=", 0x100000},
  };
  for (const auto& c : cases) {
    auto chord = Chord::parse(c.text, c.output);
    EXPECT_EQ(chord ? chord->canonical() : chord.error().message, c.result) << c.text;
    if (chord) {
      EXPECT_EQ(chord->flags(), c.flags) << c.text;
    }
  }
}

TEST(ChordGrammar, KeyTableAndEventNames) {
  EXPECT_EQ(Chord::keyCodes().size(), 64u);
  std::set<uint16_t> codes;
  for (const auto& [name, code] : Chord::keyCodes()) {
    EXPECT_TRUE(codes.insert(code).second) << name;
    EXPECT_EQ(Chord::keyName(code), name);
  }
  EXPECT_EQ(Chord::keyCode("f17"), 64);
  EXPECT_EQ(Chord::keyCode("grave"), 50);
  EXPECT_EQ(Chord::input(4, 0x40000 | 0x20000 | 0x10000 | 0x800000, true), "caps+ctrl+shift+h");
  EXPECT_EQ(Chord::input(123, 0, false), "left");
  EXPECT_EQ(Chord::input(10, 0, true), std::nullopt);  // the ISO section key has no name
}

TEST(ActionGrammar, AcceptsTheActionForms) {
  struct Case {
    const char* action;
    int64_t version;
    bool valid;
  };
  const Case cases[] = {
      {"native", 1, true},          {"language", 1, true},       {"terminal", 1, true},
      {"english", 1, true},         {"block", 1, false},         {"block", 2, true},
      {"launch:x", 1, true},        {"launch:", 1, false},       {"command:x", 1, true},
      {"command:", 1, false},       {"key:ctrl+left", 1, true},  {"key:", 1, false},
      {"focus:left", 1, true},      {"focus::left", 1, true},    {"move:right", 1, true},
      {"move:north", 1, false},     {"focus:left:x", 1, false},  {"workspace:previous", 1, true},
      {"workspace:next", 1, true},  {"workspace:1", 1, true},    {"workspace:10", 1, true},
      {"workspace:11", 1, false},   {"workspace:+1", 1, false},  {"workspace:prev", 1, false},
      {"Native", 1, false},         {"", 1, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(!Configuration::validateAction(c.action, c.version).has_value(), c.valid) << c.action << " v" << c.version;
  EXPECT_EQ(Configuration::validateAction("key:caps+a", 3)->message, "Invalid or duplicate modifier: caps+a");
  EXPECT_EQ(Configuration::validateAction("workspace:0", 3)->message, "Unsupported macOS action: workspace:0");
}

TEST(CapsTapCancelPolicyText, RoundTrips) {
  EXPECT_EQ(velmora::keyboard::capsTapCancelPolicy("any_key"), CapsTapCancelPolicy::anyKey);
  EXPECT_EQ(velmora::keyboard::capsTapCancelPolicy("mapped"), CapsTapCancelPolicy::mapped);
  EXPECT_EQ(velmora::keyboard::capsTapCancelPolicy("anyKey"), std::nullopt);
  EXPECT_EQ(velmora::keyboard::rawText(CapsTapCancelPolicy::anyKey), "any_key");
  EXPECT_EQ(velmora::keyboard::rawText(CapsTapCancelPolicy::mapped), "mapped");
}

}  // namespace

}  // namespace configuration_test
