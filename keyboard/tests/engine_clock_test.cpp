// The engine's timed behaviour on the fake clock: tap recovery with its
// backoff, keyboards removed and reconnected, sleep and wake, and the
// input-source switch with its checks.
#include <algorithm>
#include <vector>

#include "engine_fixture.hpp"

namespace velmora::keyboard::testing {
namespace engine_clock_test {
namespace {

constexpr const char* kBody = "[keymap]\n\"caps+h\" = \"key:left\"\n\"caps+l\" = \"language\"\n";
constexpr const char* kKorean = "com.apple.inputmethod.Korean.2SetKorean";
constexpr const char* kAbc = "com.apple.keylayout.ABC";

TEST_F(EngineTest, TapTimeoutReenablesTheTap) {
  auto& e = started(kBody);
  es.sendTapNotice(e.tap(), in::type::tapDisabledByTimeout);
  settle();
  EXPECT_TRUE(e.enabled());
  EXPECT_TRUE(e.tap()->isEnabled());
  EXPECT_EQ(e.status(), "Active — event tap re-enabled after a macOS stall (1 so far).");
  EXPECT_EQ(text("last_tap_disable_type"), "tapDisabledByTimeout");
  EXPECT_EQ(stat("tap_disabled_by_timeout"), 1);
}

TEST_F(EngineTest, TapRecreationBacksOff) {
  auto& e = started(kBody);
  es.refuseReenable(e.tap());
  desk.failNext("CGEventTapCreate", -1, 6);
  es.sendTapNotice(e.tap(), in::type::tapDisabledByTimeout);
  settle();
  EXPECT_EQ(e.status(), "Recovering — event tap did not re-enable; recreating it.");
  EXPECT_FALSE(e.tapInstalled());
  EXPECT_TRUE(e.enabled());
  int64_t attempts = 0;
  for (int seconds : {1, 2, 4, 8, 16, 30, 30}) {
    SCOPED_TRACE(seconds);
    advance(std::chrono::seconds(seconds) - 1ms);
    EXPECT_EQ(stat("tap_recreation_attempts"), attempts);
    advance(1ms);
    EXPECT_EQ(stat("tap_recreation_attempts"), ++attempts);
  }
  EXPECT_EQ(stat("tap_recreation_failures"), 6);
  EXPECT_TRUE(e.tapInstalled());
  EXPECT_EQ(e.status(), "Active — event tap recreated after a macOS stall (1 recoveries so far).");
  // The sequence starts again after a success.
  es.refuseReenable(e.tap());
  desk.failNext("CGEventTapCreate", -1, 1);
  es.sendTapNotice(e.tap(), in::type::tapDisabledByTimeout);
  settle();
  advance(1s);
  EXPECT_EQ(stat("tap_recreation_attempts"), attempts + 1);
  advance(2s);
  EXPECT_EQ(stat("tap_recreation_attempts"), attempts + 2);
  EXPECT_TRUE(e.tapInstalled());
}

TEST_F(EngineTest, TapDisabledByUserInputPauses) {
  auto& e = started(kBody);
  es.sendTapNotice(e.tap(), in::type::tapDisabledByUserInput);
  settle();
  EXPECT_FALSE(e.enabled());
  EXPECT_EQ(e.status(), "Paused because macOS disabled the event tap. Re-enable when ready.");
  EXPECT_EQ(text("last_stop_reason"), "tap_disabled_by_user_input");
  EXPECT_EQ(stat("tap_disabled_by_user_input"), 1);
}

TEST_F(EngineTest, StuckCallbackIsDisabledAndRecovered) {
  // The system disables a tap that misses its time-out and lets the event pass.
  auto& e = started(kBody);
  es.setTapTimeout(50ms);
  received();
  ASSERT_TRUE(hid.press(0, 4, true));
  // The main loop does not answer until the system has given up on the tap.
  const uint64_t id = e.tap()->id();
  ASSERT_TRUE(es.waitForTaps(
      [&](const std::vector<in::TapInfo>& taps) {
        return std::any_of(taps.begin(), taps.end(), [&](const in::TapInfo& t) { return t.id == id && !t.enabled; });
      },
      10s));
  settle();
  EXPECT_EQ(stat("tap_disabled_by_timeout"), 1);
  EXPECT_TRUE(e.tap()->isEnabled());
  EXPECT_TRUE(e.enabled());
}

TEST_F(EngineTest, KeyboardRemoval) {
  platform::KeyboardSpec second;
  second.vendorId = 0x046D;
  second.productId = 0xC31C;
  second.product = "USB Keyboard";
  const uint64_t usb = hid.addKeyboard(second);
  const uint64_t builtin = hid.keyboards().at(0).identity;
  auto& e = started(kBody);
  const uint64_t session = e.session();
  ASSERT_TRUE(hid.removeKeyboard(usb));
  settle();
  EXPECT_TRUE(e.enabled());
  EXPECT_NE(e.session(), session);
  EXPECT_EQ(e.status(), "Active — keyboard disconnected; remapping continues on remaining keyboards.");
  // The last one: waits for it to come back.
  ASSERT_TRUE(hid.removeKeyboard(builtin));
  settle();
  EXPECT_FALSE(e.enabled());
  EXPECT_EQ(text("last_stop_reason"), "keyboard_removed");
  EXPECT_EQ(e.status(), "Keyboard disconnected — remapping resumes when it reconnects.");
  // It returns within the watchdog's time: remapping resumes at the next tick.
  advance(10s);
  hid.addKeyboard(platform::KeyboardSpec{});
  advance(1s);
  EXPECT_FALSE(e.enabled());
  advance(2s);
  EXPECT_TRUE(e.enabled());
  EXPECT_EQ(e.status(), "Active — keyboard reconnected and remapping resumed.");
}

TEST_F(EngineTest, KeyboardThatDoesNotReturn) {
  auto& e = started(kBody);
  ASSERT_TRUE(hid.removeKeyboard(hid.keyboards().at(0).identity));
  settle();
  // Another vendor's keyboard does not end the wait.
  platform::KeyboardSpec other;
  other.vendorId = 0x046D;
  hid.addKeyboard(other);
  advance(300s);
  EXPECT_EQ(e.status(), "Keyboard disconnected — remapping resumes when it reconnects.");
  advance(3s);
  EXPECT_FALSE(e.enabled());
  EXPECT_EQ(e.status(),
            "Paused after a keyboard disconnected — it did not reconnect within 5 minutes. Re-enable when ready.");
  // Nothing more happens afterwards, even when it does return.
  hid.addKeyboard(platform::KeyboardSpec{});
  advance(30s);
  EXPECT_FALSE(e.enabled());
}

TEST_F(EngineTest, RemovedKeyboardWithoutVendorStaysPaused) {
  platform::KeyboardSpec anonymous;
  anonymous.vendorId = std::nullopt;
  hid.load({anonymous});
  auto& e = started(kBody);
  ASSERT_TRUE(hid.removeKeyboard(hid.keyboards().at(0).identity));
  settle();
  EXPECT_FALSE(e.enabled());
  EXPECT_EQ(e.status(), "Paused after a keyboard disconnected. Re-enable when ready.");
  advance(10s);
  EXPECT_FALSE(e.enabled());
}

TEST_F(EngineTest, SleepAndWake) {
  auto& e = started(kBody);
  es.sleep();
  settle();
  EXPECT_FALSE(e.enabled());
  EXPECT_EQ(text("last_stop_reason"), "system_sleep");
  advance(60s);
  es.wake();
  settle();
  advance(999ms);
  EXPECT_FALSE(e.enabled());
  advance(1ms);
  EXPECT_TRUE(e.enabled());
  EXPECT_EQ(e.status(), "Active — resumed automatically after wake.");
  // A pause between the wake and its resumption wins.
  es.sleep();
  settle();
  es.wake();
  settle();
  e.pauseForUser();
  advance(2s);
  EXPECT_FALSE(e.enabled());
  // Asleep while paused: nothing resumes.
  es.sleep();
  es.wake();
  advance(2s);
  EXPECT_FALSE(e.enabled());
}

TEST_F(EngineTest, CapsDelayIsRefreshedAfterTheLastMatch) {
  started(kBody);
  EXPECT_EQ(hid.keyboards().at(0).spec.capsLockDelayOverride, int64_t{0});
  const uint64_t first = hid.addKeyboard(platform::KeyboardSpec{});
  settle();
  advance(50ms);
  const uint64_t second = hid.addKeyboard(platform::KeyboardSpec{});
  settle();
  auto overrideOf = [&](uint64_t identity) {
    for (const auto& k : hid.keyboards())
      if (k.identity == identity) return k.spec.capsLockDelayOverride;
    return std::optional<int64_t>(-99);
  };
  advance(99ms);
  EXPECT_EQ(overrideOf(first), std::nullopt);
  advance(1ms);
  EXPECT_EQ(overrideOf(first), int64_t{0});
  EXPECT_EQ(overrideOf(second), int64_t{0});
  EXPECT_EQ(stat("caps_delay_override_applied"), 1);
}

TEST_F(EngineTest, CapsLockOnTwoKeyboards) {
  const uint64_t a = hid.keyboards().at(0).identity;
  const uint64_t b = hid.addKeyboard(platform::KeyboardSpec{});
  // Values while disabled change nothing.
  make(kBody);
  press(57, true, 0, a);
  press(57, false, 0, a);
  EXPECT_EQ(stat("caps_down"), 0);
  EXPECT_EQ(stat("last_physical_caps_age_ms"), -1);
  engine->start();
  settle();
  press(57, true, 0, a);
  press(57, true, 0, b);
  EXPECT_EQ(stat("physical_caps_device_count"), 2);
  press(57, false, 0, a);
  EXPECT_EQ(stat("physical_caps_device_count"), 1);
  EXPECT_EQ(stat("logical_caps_down"), 1);
  press(57, false, 0, b);
  EXPECT_EQ(stat("physical_caps_device_count"), 0);
  EXPECT_EQ(stat("caps_down"), 2);
  EXPECT_EQ(stat("caps_up"), 2);
}

class InputSourceTest : public EngineTest {
 protected:
  void SetUp() override {
    tis.load({{kAbc}, {kKorean, true, true, false}, {"com.apple.keylayout.German", false}}, kAbc);
  }
};

TEST_F(InputSourceTest, ToggleTable) {
  struct Case {
    const char* current;
    const char* target;
  } cases[] = {{kKorean, kAbc}, {kAbc, kKorean}, {"com.apple.keylayout.US", kKorean}};
  auto& e = started(kBody);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.current);
    tis.load({{kAbc}, {kKorean, true, true, false}, {"com.apple.keylayout.US"}}, std::string(c.current));
    advance(1s);  // past the window of the previous request
    e.switchLanguage();
    EXPECT_EQ(tis.currentId(), c.target);
    advance(120ms);
    EXPECT_EQ(text("last_language_observed"), c.target);
  }
  EXPECT_EQ(stat("language_confirmed"), 3);
  EXPECT_EQ(stat("language_selections"), 3);
}

TEST_F(InputSourceTest, LaggingSelectionIsCheckedAndReselected) {
  auto& e = started(kBody);
  tis.setSelectLag(150ms);
  e.switchLanguage();
  EXPECT_EQ(tis.currentId(), kAbc);
  advance(120ms);  // the first check misses, the reselect asks again
  EXPECT_EQ(stat("language_first_miss"), 1);
  EXPECT_EQ(stat("language_reselects"), 1);
  advance(180ms);
  EXPECT_EQ(tis.currentId(), kKorean);
  EXPECT_EQ(stat("language_confirmed"), 1);
  EXPECT_EQ(stat("language_unconfirmed"), 0);
}

TEST_F(InputSourceTest, TwoTogglesCloseTogetherToggleFromTheRequest) {
  auto& e = started(kBody);
  tis.setSelectLag(std::nullopt);  // the system never reports the change
  e.switchLanguage();
  EXPECT_EQ(text("last_language_target"), kKorean);
  advance(100ms);
  e.switchLanguage();
  EXPECT_EQ(text("last_language_target"), kAbc);
  // Later than the window the live source is the basis again.
  advance(400ms);
  e.switchLanguage();
  EXPECT_EQ(text("last_language_target"), kKorean);
}

TEST_F(InputSourceTest, Failures) {
  auto& e = started(kBody);
  desk.failNext("TISCreateInputSourceList", -1);
  e.switchLanguage();
  EXPECT_EQ(e.status(), "Cannot enumerate input sources.");
  desk.failNext("TISSelectInputSource", -25);
  e.switchLanguage();
  EXPECT_EQ(e.status(), "macOS could not select input source: " + std::string(kKorean) + " (TIS result -25)");
  EXPECT_EQ(stat("language_failures"), 2);
  EXPECT_TRUE(e.enabled());
  // English falls back to installed sources; the toggle does not.
  auto german = std::string("[macos]\nenglish_input_source = \"com.apple.keylayout.German\"\n") + kBody;
  auto& g = started(german);
  tis.load({{kAbc}, {kKorean, true, true, false}, {"com.apple.keylayout.German", false}}, kKorean);
  g.switchLanguage();
  EXPECT_EQ(g.status(), "Configured input source is unavailable: com.apple.keylayout.German. Add it in Keyboard settings.");
  g.switchToEnglish();
  EXPECT_EQ(tis.currentId(), "com.apple.keylayout.German");
}

TEST_F(InputSourceTest, EnglishWhenAlreadyEnglishCancelsAPendingCheck) {
  auto& e = started(kBody);
  tis.load({{kAbc}, {kKorean, true, true, false}}, kKorean);
  e.switchLanguage();  // to ABC, check pending
  e.switchToEnglish();
  advance(1s);
  EXPECT_EQ(stat("language_confirmed"), 0);
  EXPECT_EQ(stat("language_first_miss"), 0);
}

}  // namespace
}  // namespace engine_clock_test
}  // namespace velmora::keyboard::testing
