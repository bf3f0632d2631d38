// The physical keyboards' and input sources' commands from a real client of
// the control socket.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "control_client.hpp"
#include "platform/desktop_control.hpp"
#include "platform/input/hid.hpp"
#include "platform/input/input_sources.hpp"
#include "platform/input/keyboard_control.hpp"
#include "platform/keyboard_layout.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora::platform {
namespace {

using input::EventSystem;
using input::HidSystem;
using input::InputSources;

class KeyboardControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Caps Lock's delay is timed on this clock, which moves only when told.
    HidSystem::shared().setClock(clock);
    SimDesktop::shared().load(Scenario{});
    input::loadKeyboardScenario(Scenario{});
    EventSystem::shared().reset();
    auto c = DesktopControl::start(dir.path().string(), "kb", SimDesktop::shared());
    ASSERT_TRUE(c) << c.error();
    control = std::move(*c);
    client = std::make_unique<ControlClient>(control->path());
    ASSERT_TRUE(client->ok());
  }
  void TearDown() override {
    client.reset();
    control.reset();
    input::loadKeyboardScenario(Scenario{});
    keyboard::set_current_ascii_capable_source(keyboard::us_layout());
    HidSystem::shared().setClock(system_clock());
  }
  json::Value ask(const std::string& line) { return client->ask(line); }
  static std::string error(const json::Value& r) {
    const json::Value* e = r.find("error");
    return e && e->is_string() ? e->as_string() : "<no error>";
  }
  static int64_t integer(const json::Value& r, std::string_view key) {
    int64_t i = -1;
    if (const json::Value* v = r.find(key)) v->get_i64(&i);
    return i;
  }

  FakeClock clock;
  velmora::testing::TempDir dir;
  std::unique_ptr<DesktopControl> control;
  std::unique_ptr<ControlClient> client;
};

TEST_F(KeyboardControlTest, KeyboardsArePluggedInPressedAndUnplugged) {
  auto r = ask(R"({"id":1,"cmd":"keyboards"})");
  ASSERT_EQ(r.find("keyboards")->as_array().size(), 1u) << json::write(r);
  const json::Value& builtin = r.find("keyboards")->as_array()[0];
  EXPECT_EQ(integer(builtin, "vendorId"), 0x05AC);
  EXPECT_EQ(builtin.find("product")->as_string(), "Apple Internal Keyboard / Trackpad");
  EXPECT_FALSE(r.find("capsLock")->as_bool());

  r = ask(R"({"id":2,"cmd":"add_keyboard","vendorId":1133,"productId":49948,"product":"USB Keyboard","locationId":336592896,"capsLockDelayOverride":0})");
  ASSERT_TRUE(r.find("ok")->as_bool()) << json::write(r);
  int64_t usb = integer(r, "keyboard");
  EXPECT_GT(usb, 0);

  // A key of that keyboard: its HID state, then the hardware event.
  r = ask(fmt::format(R"({{"id":3,"cmd":"key","keyCode":4,"down":true,"keyboard":{}}})", usb));
  ASSERT_TRUE(r.find("ok")->as_bool()) << json::write(r);
  EXPECT_EQ(r.find("event")->find("type")->as_double(), 10);
  r = ask(R"({"id":4,"cmd":"keyboards"})");
  EXPECT_EQ(json::write(*r.find("keyboards")->as_array()[1].find("pressed")), "[[7,11]]");
  EXPECT_EQ(json::write(*r.find("keyboards")->as_array()[0].find("pressed")), "[]");

  // Caps Lock on a keyboard without the delay latches at once.
  r = ask(fmt::format(R"({{"id":5,"cmd":"key","keyCode":57,"down":true,"keyboard":{}}})", usb));
  EXPECT_EQ(r.find("fate")->as_string(), "delivered") << json::write(r);
  EXPECT_EQ(integer(*r.find("event"), "flags") & input::flags::alphaShift, int64_t(input::flags::alphaShift));
  r = ask(R"({"id":6,"cmd":"keyboards"})");
  EXPECT_TRUE(r.find("capsLock")->as_bool());
  EXPECT_TRUE(r.find("keyboards")->as_array()[0].find("capsLockLed")->as_bool());

  r = ask(fmt::format(R"({{"id":7,"cmd":"remove_keyboard","keyboard":{}}})", usb));
  ASSERT_TRUE(r.find("ok")->as_bool()) << json::write(r);
  r = ask(R"({"id":8,"cmd":"keyboards"})");
  EXPECT_EQ(r.find("keyboards")->as_array().size(), 1u);
  // Its held key came up with it.
  EXPECT_FALSE(EventSystem::shared().keyState(input::SourceState::hidSystem, 4));
}

TEST_F(KeyboardControlTest, TheBuiltInKeyboardFiltersAShortCapsLockTap) {
  auto r = ask(R"({"id":1,"cmd":"key","keyCode":57,"down":true})");
  EXPECT_EQ(r.find("fate")->as_string(), "none") << json::write(r);
  clock.advance(input::kDefaultCapsLockDelay / 2);
  r = ask(R"({"id":2,"cmd":"key","keyCode":57,"down":false})");
  EXPECT_EQ(r.find("fate")->as_string(), "none");
  EXPECT_FALSE(EventSystem::shared().capsLockLatch());
}

TEST_F(KeyboardControlTest, InputSourcesAreListedAndSelected) {
  auto r = ask(R"({"id":1,"cmd":"input_sources"})");
  EXPECT_EQ(r.find("current")->as_string(), "com.apple.keylayout.ABC") << json::write(r);
  EXPECT_EQ(r.find("sources")->as_array().size(), 5u);
  EXPECT_FALSE(r.find("secureInput")->as_bool());

  r = ask(R"({"id":2,"cmd":"select_input_source","source":"com.apple.keylayout.French"})");
  EXPECT_EQ(integer(r, "status"), 0) << json::write(r);
  r = ask(R"({"id":3,"cmd":"input_sources"})");
  EXPECT_EQ(r.find("current")->as_string(), "com.apple.keylayout.French");
  EXPECT_EQ(r.find("currentAsciiCapable")->as_string(), "com.apple.keylayout.French");
  EXPECT_EQ(keyboard::current_ascii_capable_source()->id, "com.apple.keylayout.French");

  r = ask(R"({"id":4,"cmd":"set_secure_input","on":true})");
  ASSERT_TRUE(r.find("ok")->as_bool()) << json::write(r);
  EXPECT_TRUE(InputSources::shared().secureEventInput());
}

TEST_F(KeyboardControlTest, BadArgumentsAreAnsweredByField) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"cmd":"add_keyboard","vendorId":"apple"})", "vendorId: expected an integer from 0 to 4294967295 or null"},
      {R"({"cmd":"add_keyboard","speed":3})", "speed: unknown field"},
      {R"({"cmd":"remove_keyboard"})", "keyboard: expected a keyboard's number (see the keyboards command)"},
      {R"({"cmd":"remove_keyboard","keyboard":999})", "keyboard: no keyboard 999 is connected"},
      {R"({"cmd":"key","keyCode":4,"down":true,"keyboard":999})", "keyboard: no keyboard 999 is connected"},
      {R"({"cmd":"key","keyCode":4,"down":true,"keyboard":"first"})",
       "keyboard: expected a keyboard's number (see the keyboards command)"},
      {R"({"cmd":"select_input_source"})", "source: expected an input source's id"},
      {R"({"cmd":"select_input_source","source":"com.example.none"})", "source: no input source \"com.example.none\""},
      {R"({"cmd":"set_secure_input","on":1})", "on: expected a boolean"},
  };
  auto mouse = ask(R"({"cmd":"add_keyboard","usage":2})");
  int64_t pointer = integer(mouse, "keyboard");
  EXPECT_EQ(error(ask(fmt::format(R"({{"cmd":"key","keyCode":4,"down":true,"keyboard":{}}})", pointer))),
            fmt::format("keyboard: device {} is not a keyboard", pointer));
  EXPECT_TRUE(ask(fmt::format(R"({{"cmd":"remove_keyboard","keyboard":{}}})", pointer)).find("ok")->as_bool());
  for (auto [line, expected] : cases) {
    auto r = ask(line);
    EXPECT_FALSE(r.find("ok")->as_bool()) << line;
    EXPECT_EQ(error(r), expected) << line;
  }
  // Nothing happened.
  EXPECT_EQ(HidSystem::shared().keyboards().size(), 1u);
  EXPECT_FALSE(EventSystem::shared().keyState(input::SourceState::hidSystem, 4));
}

}  // namespace
}  // namespace velmora::platform
