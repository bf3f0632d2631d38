#include <gtest/gtest.h>

#include "platform/keyboard_layout.hpp"
#include "sys/hotkey_serde.hpp"
#include "sys/hotkey_text.hpp"

namespace key_hotkey_test {
namespace {
using namespace quarn_wm::sys::hotkey;
namespace kb = velmora::platform::keyboard;

// Each test starts and ends on the US layout.
class KeyLayoutTest : public ::testing::Test {
 protected:
  void TearDown() override { kb::set_current_ascii_capable_source(kb::us_layout()); }
};

struct Spelling {
  const char* text;
  uint8_t modifiers;
  std::optional<KeyCode> key;
};

TEST_F(KeyLayoutTest, HotkeySpellings) {
  const Spelling cases[] = {
      {"Ctrl+Shift+H", 0x0F, KeyCode::KeyH},
      {"Alt + Shift + H", 0x33, KeyCode::KeyH},
      {"alt + h", 0x30, KeyCode::KeyH},
      {"H + Alt", 0x30, KeyCode::KeyH},
      {"Alt+Down", 0x30, KeyCode::ArrowDown},
      {"Alt + Alt + H", 0x30, KeyCode::KeyH},
      {"Alt + LAlt", 0x30, std::nullopt},
      {"AltLeft + AltRight + H", 0x30, KeyCode::KeyH},
      {"H + Alt + J", 0x30, KeyCode::KeyJ},
      {"Ctrl", 0x0C, std::nullopt},
      {"Alt + f07", 0x30, KeyCode::F7},
      {"F01", 0, KeyCode::F1},
      {"Alt + Shift + ArrowUp", 0x33, KeyCode::ArrowUp},
      {"Alt + Shift + Up", 0x33, KeyCode::ArrowUp},
      {"MetaRight", 0x80, std::nullopt},
      {"lalt + rcmd + leftoption + R-Cmd + CONTROL", 0x9C, std::nullopt},
      {"alt_left + ShiftRight + 1", 0x12, KeyCode::Digit1},
      {"Fn", 0, KeyCode::Fn},
      {"Meta + Comma", 0xC0, KeyCode::Comma},
      {"Alt + Equal", 0x30, KeyCode::Equal},
      {"Alt + Enter", 0x30, KeyCode::Enter},
      {"kpplus", 0, KeyCode::NumpadAdd},
      {"Numpad_Clear", 0, KeyCode::NumLock},
      {"Alt + Page-Down", 0x30, KeyCode::PageDown},
      {"\u3000Alt\u00a0+\tH ", 0x30, KeyCode::KeyH},
      {"Alt + -", 0x30, KeyCode::Minus},
      {"Alt + [", 0x30, KeyCode::BracketLeft},
      {"0", 0, KeyCode::Digit0},
  };
  for (const auto& c : cases) {
    auto parsed = parse_mods_and_optional_key(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
    EXPECT_EQ(parsed->modifiers.bits, c.modifiers) << c.text;
    EXPECT_EQ(parsed->key, c.key) << c.text;
  }
}

TEST_F(KeyLayoutTest, HotkeyTextErrors) {
  const std::pair<const char*, const char*> cases[] = {
      {"Alt + Foo", "Unrecognized key token: foo"},
      {"Alt + F21", "Unrecognized key token: f21"},
      {"Alt + F0", "Unrecognized key token: f0"},
      {"Alt + F99999999999999999999", "Unrecognized key token: f99999999999999999999"},
      {"Alt + KeyH", "Unrecognized key token: keyh"},
      {"Alt + Digit1", "Unrecognized key token: digit1"},
      {"Alt + Page-Dn", "Unrecognized key token: pagedn"},
      {"Alt + --", "Unrecognized key token: "},
      {"Alt++H", "Unrecognized key token: <empty>"},
      {"Alt + H +", "Unrecognized key token: <empty>"},
      {"+H", "Unrecognized key token: <empty>"},
      {"Alt + \t+ H", "Unrecognized key token: <empty>"},
      {"", "Unrecognized key token: <empty>"},
      {"Ctrl +", "Unrecognized key token: <empty>"},
      {"+ + +", "Unrecognized key token: <empty>"},
      {"Alt + \u00e9", "carbon keymap failed"},
      {"Alt + \xff", "carbon keymap failed"},
  };
  for (const auto& [text, message] : cases) {
    auto parsed = parse_mods_and_optional_key(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error(), message) << text;
  }
  EXPECT_EQ(keycode_from_str("  ").error(), "Unrecognized key token: <empty>");
}

TEST_F(KeyLayoutTest, CharactersFollowTheLayout) {
  kb::set_current_ascii_capable_source(kb::german_layout());
  EXPECT_EQ(keycode_from_char("z"), KeyCode::KeyY);
  EXPECT_EQ(keycode_from_char("Z"), KeyCode::KeyY);
  EXPECT_EQ(keycode_from_char("\u00f6"), KeyCode::Semicolon);
  EXPECT_EQ(keycode_from_char("\u00d6"), KeyCode::Semicolon);
  // A layout-first word takes the layout's key for its character.
  EXPECT_EQ(keycode_from_str("Minus"), KeyCode::Slash);
  // "[" is typed by no German key without modifiers: the fixed key.
  EXPECT_EQ(keycode_from_str("BracketLeft"), KeyCode::BracketLeft);

  kb::set_current_ascii_capable_source(kb::french_layout());
  EXPECT_EQ(keycode_from_char("a"), KeyCode::KeyQ);
  // The main block types no digit on AZERTY: the keypad's keys do.
  EXPECT_EQ(keycode_from_char("1"), KeyCode::Numpad1);

  // A layout with no key for 'h' falls back to the US position.
  kb::InputSource custom = kb::us_layout();
  custom.layout->keys.erase(0x04);
  kb::set_current_ascii_capable_source(custom);
  EXPECT_EQ(keycode_from_char("h"), KeyCode::KeyH);

  kb::set_current_ascii_capable_source(std::nullopt);
  EXPECT_EQ(keycode_from_char("q"), KeyCode::KeyQ);
  EXPECT_EQ(keycode_from_char("-"), std::nullopt);
  EXPECT_EQ(keycode_from_str("comma"), KeyCode::Comma);
  kb::set_current_ascii_capable_source(kb::InputSource{"empty", std::nullopt});
  EXPECT_EQ(keycode_from_char("5"), KeyCode::Digit5);
}

TEST(KeyModifiers, Expansion) {
  auto bits = [](Modifiers m) {
    std::vector<int> out;
    for (auto s : m.expand_to_specific()) out.push_back(s.bits);
    return out;
  };
  EXPECT_EQ(bits(Modifiers{0x30}), (std::vector<int>{0x10, 0x20, 0x30}));
  EXPECT_EQ(bits(Modifiers{0x3C}), (std::vector<int>{0x14, 0x24, 0x34, 0x18, 0x28, 0x38, 0x1C, 0x2C, 0x3C}));
  EXPECT_EQ(bits(Modifiers{0x11}), (std::vector<int>{0x11}));
  EXPECT_EQ(bits(Modifiers{0}), (std::vector<int>{0}));
  EXPECT_EQ(Modifiers{0xFF}.expand_to_specific().size(), 81u);
}

TEST(KeyModifiers, FromEventFlags) {
  const uint64_t command = 0x100000;
  EXPECT_EQ(Modifiers::from_event_flags(command, {}).bits, 0x40);
  EXPECT_EQ(Modifiers::from_event_flags(command | 0x10, {}).bits, 0x80);
  EXPECT_EQ(Modifiers::from_event_flags(command | 0x18, {}).bits, 0xC0);
  EXPECT_EQ(Modifiers::from_event_flags(0x80000, {KeyCode::AltRight}).bits, 0x20);
  EXPECT_EQ(Modifiers::from_event_flags(0x40000 | 0x20000, {}).bits, 0x05);
  EXPECT_EQ(Modifiers::from_event_flags(0, {KeyCode::ShiftLeft}).bits, 0);
}

TEST(KeyModifiers, DisplayTexts) {
  EXPECT_EQ(Modifiers{0x00}.display(), "");
  EXPECT_EQ(Modifiers{0xC0}.display(), "Meta");
  EXPECT_EQ(Modifiers{0x81}.display(), "ShiftLeft + MetaRight");
  EXPECT_EQ(Modifiers{0x15}.display(), "CtrlLeft + AltLeft + ShiftLeft");
  EXPECT_EQ(Modifiers{0x1D}.display(), "Ctrl + AltLeft + ShiftLeft");
  EXPECT_EQ((Hotkey{Modifiers{0x33}, KeyCode::ArrowLeft}).display(), "Alt + Shift + Left");
  EXPECT_EQ((Hotkey{Modifiers{0}, KeyCode::AudioVolumeMute}).display(), "Mute");
  EXPECT_EQ((Hotkey{Modifiers{0x0C}, KeyCode::Digit7}).display(), "Ctrl + 7");
}

TEST(KeyCodes, TableAndVirtualKeys) {
  EXPECT_EQ(key_name(KeyCode::KeyA), "KeyA");
  EXPECT_EQ(static_cast<int>(KeyCode::ArrowUp), 119);
  EXPECT_EQ(key_from_virtual_key(0x34), KeyCode::NumpadEnter);
  EXPECT_EQ(key_from_virtual_key(0x4C), KeyCode::NumpadEnter);
  EXPECT_EQ(key_from_virtual_key(0x6D), KeyCode::F10);
  EXPECT_EQ(key_from_virtual_key(0x42), std::nullopt);
  EXPECT_EQ(key_from_virtual_key(0x80), std::nullopt);
  EXPECT_EQ(key_from_virtual_key(0xFFFF), std::nullopt);
  EXPECT_TRUE(is_flag_key(KeyCode::Fn));
  EXPECT_TRUE(is_flag_key(KeyCode::NumLock));
  EXPECT_FALSE(is_flag_key(KeyCode::F17));
  // Every key's display text reads back as that key, except the modifier keys.
  for (size_t i = 0; i < kKeyCodeCount; ++i) {
    auto k = static_cast<KeyCode>(i);
    EXPECT_EQ(key_from_name(key_name(k)), k);
    if (i >= 55 && i <= 63) continue;
    auto back = parse_mods_and_optional_key(Hotkey{Modifiers{0x30}, k}.display());
    ASSERT_TRUE(back) << key_name(k) << ": " << back.error();
    EXPECT_EQ(back->key, k) << key_name(k);
  }
}

TEST(KeyCodes, SerialisedForms) {
  namespace serde = velmora::serde;
  Hotkey h{Modifiers{48}, KeyCode::KeyH};
  EXPECT_EQ(*serde::to_json_text(h), R"({"modifiers":48,"key_code":"KeyH"})");
  EXPECT_EQ(*serde::to_ron_text(h), "(modifiers:(48),key_code:KeyH)");
  EXPECT_EQ(serde::to_debug_text(h), "Hotkey { modifiers: Modifiers(48), key_code: KeyH }");
  auto back = serde::from_json_text<Hotkey>(R"({"modifiers":240,"key_code":"ArrowUp"})");
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, (Hotkey{Modifiers{240}, KeyCode::ArrowUp}));
  auto bad = serde::from_json_value<Hotkey>(*velmora::json::parse(R"({"modifiers":256,"key_code":"KeyA"})"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "invalid value: integer `256`, expected u8");
}

}  // namespace
}  // namespace key_hotkey_test
