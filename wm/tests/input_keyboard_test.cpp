// The keyboard half of the input actor: hotkey tables per binding mode,
// matching, dispatch, binding modes and the focus-follows-mouse disable key.
#include <algorithm>

#include "input_test_support.hpp"
#include "platform/keyboard_layout.hpp"
#include "sys/event.hpp"

namespace quarn_wm::actor::input::testing {
namespace input_keyboard_test {
namespace {

namespace t = in::type;
namespace f = in::flags;
namespace kb = velmora::platform::keyboard;
using R = Request;
using quarn_protocol::LayoutCommand;
using quarn_protocol::WmCmd;
using quarn_protocol::WmCommand;
using sys::hotkey::HotkeySpec;
using sys::hotkey::ModifiersOnly;

constexpr uint16_t kH = 0x04, kJ = 0x26;
constexpr uint64_t kLeftAlt = f::alternate | f::leftAlternate, kRightAlt = f::alternate | f::rightAlternate;
constexpr uint64_t kLeftShift = f::shift | f::leftShift;

WmCommand wm(WmCmd::Value v) { return WmCommand{WmCmd{std::move(v)}}; }
WmCommand layout(LayoutCommand c) { return WmCommand{quarn_protocol::Command{std::move(c)}}; }
WmCommand mode(std::string name) { return wm(WmCmd::BindingMode{std::move(name)}); }

class KeyboardTest : public InputTest {
 protected:
  void TearDown() override {
    kb::set_current_ascii_capable_source(kb::us_layout());
    InputTest::TearDown();
  }
  Input& bound(std::vector<config::BindingModeSpec> modes) {
    config::Config cfg = quiet_config();
    cfg.binding_mode_specs = std::move(modes);
    Input& input = make(cfg);
    input.on_request(R::EnableHotkeys{});
    return input;
  }
  bool press(Input& input, uint16_t vk, uint64_t flags, bool repeat = false) {
    in::Event e = key(t::keyDown, vk, flags);
    if (repeat) e.setIntegerField(in::field::keyboardAutorepeat, 1);
    return !input.handle_event(t::keyDown, std::move(e)).has_value();
  }
  std::vector<WmCommand> controller() {
    std::vector<WmCommand> out;
    for (auto& e : drain(inboxes.wm)) out.push_back(std::get<wm_controller::Command>(e).command);
    return out;
  }
};

TEST_F(KeyboardTest, GenericAltMatchesEitherSideButNotWithShift) {
  Input& input = bound({{"default", {{"Alt + H", wm(WmCmd::NextWorkspace{})}}}});
  struct Case {
    const char* name;
    uint64_t flags;
    bool repeat;
    bool swallowed;
    size_t dispatched;
  } cases[] = {
      {"left Alt", kLeftAlt, false, true, 1},
      {"right Alt", kRightAlt, false, true, 1},
      {"both Alt keys", kLeftAlt | kRightAlt, false, true, 1},
      {"Alt + Shift", kLeftAlt | kLeftShift, false, false, 0},
      {"no modifier", 0, false, false, 0},
      {"auto-repeat", kLeftAlt, true, true, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(press(input, kH, c.flags, c.repeat), c.swallowed) << c.name;
    EXPECT_EQ(controller().size(), c.dispatched) << c.name;
  }
  // A key down the window manager made itself is never matched.
  in::Event synthetic = key(t::keyDown, kH, kLeftAlt);
  synthetic.setIntegerField(in::field::sourceUserData, sys::event::kSyntheticEventMarker);
  EXPECT_TRUE(input.handle_event(t::keyDown, std::move(synthetic)).has_value());
  EXPECT_TRUE(controller().empty());
}

TEST_F(KeyboardTest, CommandsOfOneHotkeyRunInBindingOrderOnceEachAndGoToTheirOwners) {
  const WmCommand next = layout(LayoutCommand::NextWorkspace{});
  const WmCommand create = wm(WmCmd::CreateWorkspace{});
  Input& input = bound({{"default",
                         {{"Alt + H", next}, {"Alt + H", create}, {"Alt + H", next}, {"Alt + H", mode("resize")}}},
                        {"resize", {{"Alt + J", mode("default")}}}});
  EXPECT_EQ(input.hotkey_maps()[0].begin()->second.size(), 3u);
  EXPECT_TRUE(press(input, kH, kLeftAlt));
  auto reactor = drain(inboxes.reactor);
  std::vector<std::string> names;
  for (auto& e : reactor) names.emplace_back(reactor::event_name(e));
  // The layout command to the reactor, the mode switch handled here.
  EXPECT_EQ(names, (std::vector<std::string>{"Command", "BindingModeChanged"}));
  EXPECT_EQ(reactor[1].get<reactor::Event::BindingModeChanged>()->mode, "resize");
  EXPECT_EQ(controller(), std::vector<WmCommand>{create});
  // Now the resize mode's table: H passes, J switches back.
  EXPECT_FALSE(press(input, kH, kLeftAlt));
  EXPECT_TRUE(press(input, kJ, kRightAlt));
  EXPECT_EQ(input.current_mode_name(), "default");
}

TEST_F(KeyboardTest, TablesAreBuiltOnceEnabledAndFollowTheLayout) {
  config::Config cfg = quiet_config();
  cfg.binding_mode_specs = {{"default", {{"Alt + \u00f6", wm(WmCmd::NextWorkspace{})}, {"Alt", wm(WmCmd::ReloadConfig{})}}}};
  kb::set_current_ascii_capable_source(kb::german_layout());
  Input& input = make(cfg);
  // Before EnableHotkeys nothing is built, a layout change included.
  input.on_request(R::KeyboardLayoutChanged{});
  EXPECT_TRUE(input.hotkey_maps().empty());
  EXPECT_EQ(input.desired_event_mask(), 0u);
  input.on_request(R::EnableHotkeys{});
  input.on_request(R::EnableHotkeys{});
  EXPECT_EQ(sink->count("Updated hotkey maps for current keyboard layout: 1"), 1);
  // The key without a key is skipped with its warning, the other resolves.
  EXPECT_EQ(sink->count(kSkippedHotkey), 1);
  EXPECT_TRUE(press(input, 0x29, kLeftAlt));  // Semicolon types ö
  // On the US layout nothing types ö: skipped, and back on German again.
  kb::set_current_ascii_capable_source(kb::us_layout());
  input.on_request(R::KeyboardLayoutChanged{});
  EXPECT_TRUE(input.hotkey_maps()[0].empty());
  EXPECT_EQ(sink->count(kSkippedHotkey), 3);
  bool fields_named = false;
  for (const auto& r : sink->records)
    if (r.message == kSkippedHotkey)
      fields_named |= r.fields == velmora::log::Fields{{"spec", "Alt + \u00f6"}, {"mode", "default"}};
  EXPECT_TRUE(fields_named);
  EXPECT_FALSE(press(input, 0x29, kLeftAlt));
  kb::set_current_ascii_capable_source(kb::german_layout());
  input.on_request(R::KeyboardLayoutChanged{});
  EXPECT_TRUE(press(input, 0x29, kLeftAlt));
}

TEST_F(KeyboardTest, BindingModeNamesAndChanges) {
  Input& input = bound({{"default", {}}, {"resize", {}}});
  input.on_request(R::SetBindingMode{"nonexistent"});
  input.on_request(R::SetBindingMode{"default"});
  EXPECT_TRUE(drain(inboxes.reactor).empty());
  input.on_request(R::SetBindingMode{"resize"});
  EXPECT_EQ(input.current_mode_name(), "resize");
  auto changed = drain(inboxes.reactor);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].get<reactor::Event::BindingModeChanged>()->mode, "resize");
  // New bindings whose first mode has another name: back to it, announced.
  config::Config cfg = quiet_config();
  cfg.binding_mode_specs = {{"main", {}}, {"resize", {}}};
  input.on_request(R::ConfigUpdated{cfg});
  changed = drain(inboxes.reactor);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].get<reactor::Event::BindingModeChanged>()->mode, "main");
  // No modes at all reads as "default".
  cfg.binding_mode_specs.clear();
  input.on_request(R::ConfigUpdated{cfg});
  EXPECT_EQ(input.current_mode_name(), "default");
}

TEST(DisableKeyTest, ReductionAndHeldState) {
  using M = Modifiers;
  EXPECT_EQ(reduce_disable_hotkey(std::nullopt).key, std::nullopt);
  EXPECT_EQ(reduce_disable_hotkey(HotkeySpec{ModifiersOnly{M{}}}).key, std::nullopt);
  EXPECT_EQ(reduce_disable_hotkey(HotkeySpec{ModifiersOnly{M{M::kAlt | M::kShift}}}).key, KeyCode::AltLeft);
  EXPECT_EQ(reduce_disable_hotkey(HotkeySpec{ModifiersOnly{M{M::kShiftRight}}}).key, KeyCode::ShiftRight);
  EXPECT_EQ(reduce_disable_hotkey(HotkeySpec{ModifiersOnly{M{M::kMeta | M::kCtrlRight}}}).key, KeyCode::ControlRight);
  EXPECT_EQ(reduce_disable_hotkey(HotkeySpec{sys::hotkey::Hotkey{M{M::kCtrl}, KeyCode::Space}}),
            (DisableKey{KeyCode::Space, M{M::kCtrl}}));

  const DisableKey alt_shift = reduce_disable_hotkey(HotkeySpec{ModifiersOnly{M{M::kAlt | M::kShift}}});
  const uint64_t right_shift = f::shift | f::rightShift;
  struct Case {
    const char* name;
    uint64_t flags;
    bool held;
  } cases[] = {
      {"left Alt and left Shift", kLeftAlt | kLeftShift, true},
      {"left Alt and right Shift", kLeftAlt | right_shift, true},
      {"left Alt, Shift and Command", kLeftAlt | kLeftShift | f::command | f::leftCommand, true},
      {"right Alt and Shift", kRightAlt | kLeftShift, false},
      {"left Alt alone", kLeftAlt, false},
      {"Shift alone", kLeftShift, false},
  };
  for (const auto& c : cases) EXPECT_EQ(disable_key_held(alt_shift, c.flags, {}), c.held) << c.name;

  // A side-specific requirement needs that side; a regular key must be pressed.
  const DisableKey ctrl_space{KeyCode::Space, M{M::kCtrlRight}};
  const uint64_t right_ctrl = f::control | f::rightControl, left_ctrl = f::control | f::leftControl;
  EXPECT_FALSE(disable_key_held(ctrl_space, right_ctrl, {}));
  EXPECT_TRUE(disable_key_held(ctrl_space, right_ctrl, {KeyCode::Space}));
  EXPECT_FALSE(disable_key_held(ctrl_space, left_ctrl, {KeyCode::Space}));
  const DisableKey caps{KeyCode::CapsLock, M{}};
  EXPECT_TRUE(disable_key_held(caps, f::alphaShift, {}));
}

TEST_F(KeyboardTest, HeldDisableKeyStopsFocusFollowingAndItsReleaseResetsHover) {
  config::Config cfg = quiet_config();
  cfg.settings.focus_follows_mouse = true;
  cfg.settings.focus_follows_mouse_disable_hotkey =
      HotkeySpec{ModifiersOnly{Modifiers{Modifiers::kAlt | Modifiers::kShift}}};
  Input& input = make(cfg);
  input.on_request(R::SetMouseHandling{true});
  EXPECT_EQ(input.desired_event_mask() & (1ull << t::keyDown), 0u);  // a flag key: no key downs
  uint64_t ts = 1'000'000'000;
  auto move = [&](uint64_t flags) {
    ts += 20'000'000;
    input.handle_event(t::mouseMoved, pointer(t::mouseMoved, {1, 1}, ts, flags));
    return inboxes.peers.mouse_focus.take_latest().has_value();
  };
  input.handle_event(t::flagsChanged, key(t::flagsChanged, 0x3A, kLeftAlt));
  input.handle_event(t::flagsChanged, key(t::flagsChanged, 0x38, kLeftAlt | kLeftShift));
  EXPECT_TRUE(input.ffm_disable_held());
  EXPECT_FALSE(move(kLeftAlt | kLeftShift));
  // The release arrives only with the next move's flags.
  EXPECT_TRUE(move(0));
  EXPECT_FALSE(input.ffm_disable_held());
}

TEST_F(KeyboardTest, HardwareKeysThroughTheEventSystem) {
  Input& input = bound({{"default", {{"Alt + H", wm(WmCmd::NextWorkspace{})}}}});
  ASSERT_TRUE(input.has_tap());
  std::vector<in::Fate> fates;
  auto record = [&](const in::Delivery& d) { fates.push_back(d.fate); };
  es().hardwareKey(0x3A, true, {}, record);  // left Alt
  es().hardwareKey(kH, true, {}, record);
  es().hardwareKey(kH, false, {}, record);
  es().hardwareKey(0x3A, false, {}, record);
  es().hardwareKey(kH, true, {}, record);
  settle();
  EXPECT_EQ(fates, (std::vector<in::Fate>{in::Fate::delivered, in::Fate::dropped, in::Fate::delivered,
                                          in::Fate::delivered, in::Fate::delivered}));
  EXPECT_EQ(controller().size(), 1u);
}

// The tap is rebuilt by dropping the old one before the new one exists; a key
// pressed meanwhile is not the window manager's and goes on to the focused
// application, which acts on it (Command-W closes its focused window), as on
// the platform: never lost, never late. Once the tap has its final shape the
// same key is the window manager's again.
TEST_F(KeyboardTest, AKeyPressedWhileTheTapIsRebuiltReachesTheFocusedWindow) {
  constexpr uint16_t kW = 0x0D;
  constexpr uint32_t kFocused = 40571;
  constexpr int kEditor = 812;
  struct Case {
    const char* name;
    bool creationFails;  // false: the key waits at the old tap as it goes
  } cases[] = {{"waiting at the old tap when it is dropped", false}, {"while no tap exists", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (desk().keyWindow() != kFocused) {  // the case before closed it
      velmora::platform::WindowSpec w;
      w.id = kFocused;
      w.pid = kEditor;
      w.frame = {100, 100, 800, 600};
      desk().openWindow(w);
    }
    ASSERT_EQ(desk().frontPid(), kEditor);
    ASSERT_EQ(desk().keyWindow(), kFocused);
    // A key left waiting at the dropped tap stalls the event system instead
    // of passing late, and settle() fails.
    es().setTapTimeout(std::chrono::minutes(1));
    Input& input = bound({{"default", {{"Meta + W", wm(WmCmd::NextWorkspace{})}}}});
    ASSERT_TRUE(input.has_tap());
    settle();

    std::optional<in::Delivery> gap;
    auto pressW = [&](std::optional<in::Delivery>& into) {
      es().hardwareKey(kW, true, {.flags = f::command}, [&into](const in::Delivery& d) { into = d; });
    };
    if (c.creationFails) {
      desk().failNext("CGEventTapCreate", 1);
      input.on_request(R::SetMouseHandling{true});
      ASSERT_FALSE(input.has_tap());
      pressW(gap);
    } else {
      pressW(gap);
      // This thread runs the tap's loop and does not turn it: the key waits.
      ASSERT_TRUE(es().waitForTaps([](const std::vector<in::TapInfo>& taps) { return taps.size() == 1 && taps[0].queued == 1; },
                                   std::chrono::seconds(5)));
      input.on_request(R::SetMouseHandling{true});
      ASSERT_TRUE(input.has_tap());
    }
    settle();
    ASSERT_TRUE(gap);
    EXPECT_EQ(gap->fate, in::Fate::delivered);
    EXPECT_EQ(gap->to, kEditor);
    EXPECT_TRUE(std::ranges::none_of(desk().windows(), [](const auto& w) { return w.spec.id == kFocused; }))
        << "the focused window took Command-W and closed";
    EXPECT_TRUE(controller().empty());

    input.rebuild_event_tap_mask_if_needed();  // the retry, when the creation failed
    const uint64_t want = in::maskBit(t::keyDown) | in::maskBit(t::leftMouseUp);
    ASSERT_TRUE(es().waitForTaps(
        [&](const std::vector<in::TapInfo>& taps) {
          return taps.size() == 1 && taps[0].enabled && taps[0].onRunLoop && (taps[0].mask & want) == want;
        },
        std::chrono::seconds(5)));
    std::optional<in::Delivery> after;
    pressW(after);
    settle();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->fate, in::Fate::dropped);
    EXPECT_EQ(controller().size(), 1u);
    actor.reset();
  }
}

}  // namespace
}  // namespace input_keyboard_test
}  // namespace quarn_wm::actor::input::testing
