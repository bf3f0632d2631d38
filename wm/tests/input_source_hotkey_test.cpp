// Hotkey characters follow the input source the desktop selects.
#include <gtest/gtest.h>

#include "platform/input/input_sources.hpp"
#include "platform/keyboard_layout.hpp"
#include "sys/hotkey_text.hpp"

namespace input_source_hotkey_test {
namespace {
using namespace quarn_wm::sys::hotkey;
using namespace std::chrono_literals;
namespace kb = velmora::platform::keyboard;
namespace input = velmora::platform::input;

TEST(InputSourceHotkeyTest, CharactersResolveAgainstTheSelectedLayoutOnceItLands) {
  velmora::FakeClock clock;
  velmora::platform::SimDesktop desk;
  input::InputSources tis(desk, clock);
  tis.setSelectLag(120ms);
  ASSERT_EQ(tis.select("com.apple.keylayout.German"), 0);
  EXPECT_EQ(keycode_from_char("z"), KeyCode::KeyZ);  // not landed yet
  clock.advance(120ms);
  EXPECT_EQ(keycode_from_char("z"), KeyCode::KeyY);
  EXPECT_EQ(keycode_from_char("y"), KeyCode::KeyZ);
  // An input method that types no ASCII keeps the last layout for hotkeys.
  ASSERT_EQ(tis.select(velmora::platform::kKoreanInputMethodId), 0);
  clock.advance(120ms);
  EXPECT_EQ(tis.currentKeyboardSource()->spec.id, velmora::platform::kKoreanInputMethodId);
  EXPECT_EQ(keycode_from_char("z"), KeyCode::KeyY);
  ASSERT_EQ(tis.select("com.apple.keylayout.French"), 0);
  clock.advance(120ms);
  EXPECT_EQ(keycode_from_char("a"), KeyCode::KeyQ);
  kb::set_current_ascii_capable_source(kb::us_layout());
}

}  // namespace
}  // namespace input_source_hotkey_test
