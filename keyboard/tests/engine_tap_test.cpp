// The engine's session tap on a private simulated desktop: what the front
// application receives for the layer keys, remaps, actions and the engine's
// own marked events.
#include "engine_fixture.hpp"

namespace velmora::keyboard::testing {
namespace engine_tap_test {
namespace {

constexpr uint16_t kCaps = 57, kH = 4, kE = 14, kF17 = 64, kLeft = 123, kJ = 38;
constexpr uint64_t kShift = 0x20000, kCmd = 0x100000, kAlphaShift = 0x10000, kFn = 0x800000;

TEST_F(EngineTest, LayerKeyTable) {
  struct Case {
    const char* name;
    const char* body;
    uint16_t layerKey;
    bool keyboard;
  } cases[] = {
      {"caps_lock", "[keymap]\n\"caps+h\" = \"key:left\"\n", kCaps, true},
      // F17 comes from a remapping layer here, not from a keyboard whose
      // Caps Lock elements would show it released.
      {"f17", "[macos]\ncaps_source = \"f17\"\n[keymap]\n\"caps+h\" = \"key:left\"\n", kF17, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.keyboard) hid.load({});
    auto& e = started(c.body);
    received();
    press(c.layerKey, true);
    press(kH, true);
    press(kH, false);
    press(c.layerKey, false);
    // The layer key never reaches the application; h becomes a marked left arrow.
    EXPECT_EQ(received(), (std::vector<Received>{down(kLeft), up(kLeft)}));
    EXPECT_EQ(e.chordCount(), 1);
    EXPECT_FALSE(es.capsLockLatch());
    // Shift held under the layer reaches the arrow.
    press(c.layerKey, true);
    press(kH, true, kShift);
    press(kH, false, kShift);
    press(c.layerKey, false);
    EXPECT_EQ(received(), (std::vector<Received>{down(kLeft, kShift), up(kLeft, kShift)}));
    // Without the layer, h is h.
    stroke(kH);
    EXPECT_EQ(received(), (std::vector<Received>{down(kH, 0, false), up(kH, 0, false)}));
    e.pauseForUser();
  }
}

TEST_F(EngineTest, F17FlagsChangedIsNotTheLayerKey) {
  auto& e = started("[macos]\ncaps_source = \"f17\"\n[keymap]\n\"caps+h\" = \"key:left\"\n");
  auto flags = es.createKeyboardEvent(nullptr, kF17, true);
  flags->setType(in::type::flagsChanged);
  es.post(in::TapLocation::hid, *flags);
  settle();
  ASSERT_EQ(received().size(), 1u);
  EXPECT_FALSE(e.diagnosticStatus().find("logical_caps_down")->as_bool());
}

TEST_F(EngineTest, CapsLatchIsClearedOnlyForAlphaShiftEvents) {
  auto& e = started("[keymap]\n\"caps+h\" = \"key:left\"\n");
  // A failing latch call matters only for a Caps Lock event with alpha-shift.
  desk.failNext("IOHIDSetModifierLockState", -1, 10);
  auto plain = es.createKeyboardEvent(nullptr, kCaps, true);
  plain->setType(in::type::flagsChanged);
  plain->setFlags(0);
  es.post(in::TapLocation::session, *plain);
  settle();
  EXPECT_TRUE(e.enabled());
  plain->setFlags(kAlphaShift);
  es.post(in::TapLocation::session, *plain);
  settle();
  EXPECT_FALSE(e.enabled());
  EXPECT_EQ(text("last_stop_reason"), "caps_latch_cleanup_failed");
  EXPECT_EQ(e.status(), "Paused: macOS denied Caps Lock latch cleanup. Turn Caps Lock off manually.");
  EXPECT_TRUE(received().empty());
}

TEST_F(EngineTest, RemapKeepsOtherFlagBitsAndDropsModifiers) {
  started("[keymap]\n\"cmd+j\" = \"key:left\"\n\"cmd+h\" = \"key:shift+left\"\n");
  received();
  stroke(kJ, kCmd | kNumericPad);
  stroke(kH, kCmd | kNumericPad);
  EXPECT_EQ(received(), (std::vector<Received>{down(kLeft, kNumericPad), up(kLeft, kNumericPad),
                                               down(kLeft, kNumericPad | kShift), up(kLeft, kNumericPad | kShift)}));
}

TEST_F(EngineTest, TapOfF17CarriesTheSecondaryFunctionBit) {
  auto& e = started("[caps]\ntap = \"key:f17\"\n");
  received();
  stroke(kCaps);
  EXPECT_EQ(e.tapCount(), 1);
  EXPECT_EQ(received(), (std::vector<Received>{down(kF17, kFn), up(kF17, kFn)}));
}

TEST_F(EngineTest, MarkedEventsPassUncounted) {
  started("[keymap]\n\"h\" = \"block\"\n");
  received();
  const int64_t before = stat("key_down_events");
  auto marked = es.createKeyboardEvent(nullptr, kH, true);
  marked->setIntegerField(in::field::sourceUserData, KeyboardEngine::kMarker);
  es.post(in::TapLocation::session, *marked);
  settle();
  EXPECT_EQ(received(), (std::vector<Received>{down(kH)}));
  EXPECT_EQ(stat("key_down_events"), before);
  // The same key unmarked is counted and blocked.
  stroke(kH);
  EXPECT_TRUE(received().empty());
  EXPECT_EQ(stat("key_down_events"), before + 1);
}

TEST_F(EngineTest, PassActionKeyUpPassesWithoutAnAction) {
  auto& e = started("[keymap]\n\"caps+e\" = \"english\"\n");
  tis.load({{"com.apple.keylayout.ABC"}, {"com.apple.inputmethod.Korean.2SetKorean", true, true, false}},
           "com.apple.inputmethod.Korean.2SetKorean");
  received();
  press(kCaps, true);
  press(kE, true);
  press(kE, false);
  press(kCaps, false);
  EXPECT_EQ(received(), (std::vector<Received>{down(kE, 0, false), up(kE, 0, false)}));
  EXPECT_EQ(stat("english_actions"), 1);
  EXPECT_EQ(e.chordCount(), 1);
  EXPECT_EQ(tis.currentId(), "com.apple.keylayout.ABC");
}

TEST_F(EngineTest, ActionRunsOnDownAndUpCountedOnce) {
  auto& e = started("[keymap]\n\"caps+j\" = \"workspace:next\"\n[macos]\naerospace_path = \"/nonexistent/aerospace\"\n");
  received();
  press(kCaps, true);
  press(kJ, true);
  EXPECT_EQ(e.status(), "AeroSpace executable not found: /nonexistent/aerospace");
  e.reloadConfiguration();  // refused while keys are held
  EXPECT_TRUE(e.configStatus().starts_with("Configuration error: Release all keys")) << e.configStatus();
  press(kJ, false);
  press(kCaps, false);
  EXPECT_TRUE(received().empty());
  EXPECT_EQ(e.chordCount(), 1);
}

TEST_F(EngineTest, RescuedActionKeyIsReleased) {
  // j is held natively, then the layer takes it over into a blocking action:
  // the application gets j's release at once and nothing more.
  auto& e = started("[keymap]\n\"caps+j\" = \"block\"\n");
  received();
  press(kJ, true);
  press(kCaps, true);
  EXPECT_EQ(received(), (std::vector<Received>{down(kJ, 0, false), up(kJ)}));
  press(kJ, false);
  press(kCaps, false);
  EXPECT_TRUE(received().empty());
  EXPECT_TRUE(e.enabled());
}

TEST_F(EngineTest, RescuedKeyBecomesItsTarget) {
  started("[keymap]\n\"caps+h\" = \"key:left\"\n");
  received();
  press(kH, true);
  press(kCaps, true);
  press(kH, false);
  press(kCaps, false);
  EXPECT_EQ(received(), (std::vector<Received>{down(kH, 0, false), up(kH), down(kLeft), up(kLeft)}));
}

TEST_F(EngineTest, StopReleasesHeldTargets) {
  auto& e = started("[keymap]\n\"caps+h\" = \"key:left\"\n");
  press(kCaps, true);
  press(kH, true);
  received();
  e.pauseForUser();
  EXPECT_EQ(received(), (std::vector<Received>{up(kLeft)}));
  EXPECT_EQ(e.status(), KeyboardEngine::kPausedText);
  EXPECT_FALSE(e.tapInstalled());
}

TEST_F(EngineTest, StartFailuresSayWhy) {
  struct Case {
    const char* name;
    std::function<void(EngineTest&)> arrange;
    std::string status;
  } cases[] = {
      {"permissions", [](EngineTest& t) { t.es.setPermissions(false, std::nullopt); },
       "Grant both permissions in System Settings, then quit and reopen Velmora."},
      {"no IOHIDSystem", [](EngineTest& t) { t.hid.setHidSystemPresent(false); }, "IOHIDSystem is unavailable."},
      {"latch", [](EngineTest& t) { t.desk.failNext("IOHIDSetModifierLockState", -1); },
       "macOS denied Caps Lock state control. Remapping remains paused."},
      {"exclusive", [](EngineTest& t) { t.desk.failNext("IOHIDManagerOpen", int32_t(0xE00002C5u)); },
       KeyboardAccessFailure::message(int32_t(0xE00002C5u))},
      {"tap", [](EngineTest& t) { t.desk.failNext("CGEventTapCreate", -1); },
       "Cannot create keyboard event tap. Check Accessibility and restart."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    es.setPermissions(true, true);
    hid.setHidSystemPresent(true);
    auto& e = make("");
    c.arrange(*this);
    e.start();
    EXPECT_FALSE(e.enabled());
    EXPECT_EQ(e.status(), c.status);
    EXPECT_FALSE(e.tapInstalled());
    EXPECT_EQ(hid.openConnections(), 0u);
  }
}

TEST_F(EngineTest, DeviceOpenFailuresAreListed) {
  platform::KeyboardSpec locked;
  locked.product = "Locked Board";
  locked.openResult = int32_t(0xE00002C1u);
  hid.addKeyboard(locked);
  auto& e = make("");
  e.start();
  EXPECT_EQ(e.status(), KeyboardAccessFailure::message(int32_t(0xE00002C1u)) + "\n접근하지 못한 장치: Locked Board (" +
                            std::to_string(int32_t(0xE00002C1u)) + ")");
  EXPECT_EQ(text("last_stop_reason"), "hid_manager_open_failed");
}

TEST_F(EngineTest, StatusHasItsKeysInEveryState) {
  auto& e = make("[keymap]\nbroken");
  auto s = e.diagnosticStatus();
  EXPECT_EQ(s.size(), 58u);
  EXPECT_EQ(text("caps_source"), "unknown");
  EXPECT_EQ(stat("last_physical_caps_age_ms"), -1);
  EXPECT_FALSE(s.find("config_valid")->as_bool());
  started("[keymap]\n\"caps+h\" = \"key:left\"\n");
  press(kCaps, true);
  s = engine->diagnosticStatus();
  EXPECT_EQ(s.size(), 58u);
  EXPECT_TRUE(s.find("last_physical_caps_age_ms")->is_float());
  EXPECT_EQ(engine->configStatus(), "Loaded 1 bindings · Caps tap: native");
}

TEST_F(EngineTest, ReloadWhileEnabledKeepsTheCapsSource) {
  auto& e = started("[keymap]\n\"caps+h\" = \"key:left\"\n");
  const uint64_t session = e.session();
  e.reloadConfiguration(configFile("[caps]\ntap = \"native\"\n[macos]\ncaps_source = \"f17\"\n", "other.toml"));
  EXPECT_EQ(e.configStatus(), "Configuration error: Pause before changing caps_source");
  EXPECT_EQ(e.session(), session);
  EXPECT_EQ(e.config()->capsSource, "caps_lock");
}

}  // namespace
}  // namespace engine_tap_test
}  // namespace velmora::keyboard::testing
