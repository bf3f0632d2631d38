#include "remapper.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace remapper_test {

using velmora::keyboard::Configuration;
using velmora::keyboard::Decision;
using velmora::keyboard::Remapper;
using velmora::keyboard::Rescue;

namespace {

constexpr uint16_t kA = 0, kH = 4, kE = 14, kT = 17, kJ = 38, kLeft = 123, kRight = 124, kDown = 125;
constexpr uint64_t kCtrl = 0x40000, kAlt = 0x80000, kShift = 0x20000, kCmd = 0x100000;

// One call on the remapper and what it must answer.
struct Step {
  enum Op { hw, stream, layer, physical, key, injected, rescue, force, reload } op;
  bool down = true;
  uint32_t code = 0;  // key code, or HID usage for physical
  uint64_t flags = 0;
  std::string app;
  bool result = false;  // tap for hw/stream/layer, caps was active for force, accepted for reload
  Decision decision;
  std::vector<Rescue> rescues;
};

Step Hw(bool down, bool tap = false) { return {Step::hw, down, 0, 0, "", tap, {}, {}}; }
Step Stream(bool down, bool tap = false) { return {Step::stream, down, 0, 0, "", tap, {}, {}}; }
Step Layer(bool down, uint64_t flags, bool tap = false) { return {Step::layer, down, 0, flags, "", tap, {}, {}}; }
Step Physical(uint32_t usage, bool down) { return {Step::physical, down, usage, 0, "", false, {}, {}}; }
Step Key(uint16_t code, bool down, Decision d, uint64_t flags = 0, std::string app = "") {
  return {Step::key, down, code, flags, std::move(app), false, std::move(d), {}};
}
Step Injected(uint16_t code, bool down) { return {Step::injected, down, code, 0, "", false, Decision::pass(), {}}; }
Step RescueHeld(std::vector<Rescue> r, std::string app = "") {
  return {Step::rescue, true, 0, 0, std::move(app), false, {}, std::move(r)};
}
Step Force(bool wasActive) { return {Step::force, true, 0, 0, "", wasActive, {}, {}}; }
Step Reload(bool accepted) { return {Step::reload, true, 0, 0, "", accepted, {}, {}}; }

struct Scenario {
  const char* name;
  std::string config;  // appended to a version 3 head with tap "language"
  std::vector<Step> steps;
  uint64_t mapped = 0, overlap = 0, remoteEcho = 0;
};

void run(const Scenario& s) {
  SCOPED_TRACE(s.name);
  auto config = Configuration::parse("version = 3\n[caps]\ntap = \"language\"\n" + s.config);
  ASSERT_TRUE(config) << config.error().message;
  Remapper r(*config);
  for (size_t i = 0; i < s.steps.size(); ++i) {
    const Step& st = s.steps[i];
    SCOPED_TRACE("step " + std::to_string(i));
    switch (st.op) {
      case Step::hw: EXPECT_EQ(r.caps(st.down), st.result); break;
      case Step::stream: EXPECT_EQ(r.remoteCaps(st.down), st.result); break;
      case Step::layer: EXPECT_EQ(r.layerKey(st.down, st.flags), st.result); break;
      case Step::physical: r.physicalKey(st.code, st.down, 7); break;
      case Step::key:
        EXPECT_EQ(r.key(static_cast<uint16_t>(st.code), st.down, false, st.flags, st.app), st.decision);
        break;
      case Step::injected: EXPECT_EQ(r.key(static_cast<uint16_t>(st.code), st.down, true, 0, ""), Decision::pass()); break;
      case Step::rescue: EXPECT_EQ(r.rescueHeldKeys(st.app), st.rescues); break;
      case Step::force: EXPECT_EQ(r.forceCapsRelease(), st.result); break;
      case Step::reload: {
        auto result = r.reload(*config);
        EXPECT_EQ(result.has_value(), st.result);
        if (!result) {
          EXPECT_EQ(result.error().message, Remapper::kReloadWhileHeldText);
        }
        break;
      }
    }
  }
  const std::map<std::string, uint64_t> counters{{"mapped", s.mapped}, {"overlap", s.overlap}, {"remote_echo", s.remoteEcho}};
  EXPECT_EQ(r.capsTapCancellations(), counters);
  EXPECT_FALSE(r.hasHeldKeys()) << "every scenario ends with all keys up";
}

const std::string kLayer = "[keymap]\n\"caps+h\" = \"key:left\"\n\"caps+t\" = \"terminal\"\n\"caps+e\" = \"english\"\n";

TEST(Remapper, LayerKeyTapsFromBothViews) {
  const Scenario cases[] = {
      {"hardware press and release is a tap", "", {Hw(true), Hw(false, true)}},
      {"event stream alone taps, the late hardware press is its echo", "",
       {Stream(true), Stream(false, true), Hw(true), Hw(false)}, 0, 0, 1},
      {"hardware first: the event-stream release defers to the hardware", "",
       {Hw(true), Stream(true), Stream(false), Hw(false, true)}},
      {"event stream first, hardware releases first", "",
       {Stream(true), Hw(true), Hw(false, true), Stream(false)}},
      {"repeated reports of one state change nothing", "", {Hw(true), Hw(true), Hw(false, true), Hw(false)}},
      {"a layer binding under the hardware press counts mapped", kLayer,
       {Hw(true), Key(kH, true, Decision::key(kLeft)), Key(kH, false, Decision::key(kLeft)), Hw(false)}, 1},
      {"a layer binding under the event-stream press keeps it from tapping", kLayer,
       {Stream(true), Key(kH, true, Decision::key(kLeft)), Key(kH, false, Decision::key(kLeft)), Stream(false)}},
      {"a binding fired under the stream press carries over to the hardware press", kLayer,
       {Stream(true), Key(kH, true, Decision::key(kLeft)), Key(kH, false, Decision::key(kLeft)), Hw(true),
        Stream(false), Hw(false)},
       1},
      {"an unbound key under the layer passes and the release counts overlap", kLayer,
       {Hw(true), Key(kA, true, Decision::pass()), Key(kA, false, Decision::pass()), Hw(false)}, 0, 1},
      {"any_key: a key already held when the layer goes down cancels the tap", "",
       {Key(kA, true, Decision::pass()), Hw(true), Hw(false), Key(kA, false, Decision::pass())}, 0, 1},
      {"mapped: a key already held does not cancel the tap", "[macos]\ncaps_tap_cancel = \"mapped\"\n",
       {Key(kA, true, Decision::pass()), Hw(true), Hw(false, true), Key(kA, false, Decision::pass())}},
      {"mapped: an unbound key under the layer does not cancel the tap",
       "[macos]\ncaps_tap_cancel = \"mapped\"\n",
       {Hw(true), Key(kA, true, Decision::pass()), Key(kA, false, Decision::pass()), Hw(false, true)}},
      {"any_key: a hardware press of another key cancels the tap", "",
       {Hw(true), Physical(4, true), Physical(4, false), Hw(false)}, 0, 1},
      {"untrackable usages are not key activity", "",
       {Hw(true), Physical(3, true), Physical(102, true), Physical(116, true), Physical(232, true), Hw(false, true)}},
      {"a hardware key held before the press cancels the tap", "",
       {Physical(224, true), Hw(true), Hw(false), Physical(224, false)}, 0, 1},
      {"F17 as the layer key taps", "[macos]\ncaps_source = \"f17\"\n", {Layer(true, 0), Layer(false, 0, true)}},
      {"F17 pressed with a modifier held is used", "[macos]\ncaps_source = \"f17\"\n",
       {Layer(true, kCmd), Layer(false, 0)}, 0, 1},
      {"F17 with a modifier under mapped still taps", "[macos]\ncaps_source = \"f17\"\ncaps_tap_cancel = \"mapped\"\n",
       {Layer(true, kShift), Layer(false, kShift, true)}},
      {"a stuck layer key is forced up without a tap", "",
       {Hw(true), Force(true), Hw(false), Force(false), Hw(true), Hw(false, true)}},
      {"forcing up an event-stream press leaves no tap and no echo", "",
       {Stream(true), Force(true), Stream(false), Hw(true), Hw(false, true)}},
  };
  for (const auto& s : cases) run(s);
}

TEST(Remapper, KeyDecisionsAndHeldKeys) {
  const std::string search = "[keymap]\n\"caps+h\" = \"key:left\"\n\"caps+ctrl+h\" = \"key:down\"\n"
                             "\"caps+alt+j\" = \"key:right\"\n\"caps+shift+j\" = \"key:left\"\n"
                             "\"caps+ctrl+shift+a\" = \"block\"\n\"caps+a\" = \"terminal\"\n\"caps+t\" = \"native\"\n"
                             "\"caps+e\" = \"key:cmd+left\"\n\"ctrl+h\" = \"key:backspace\"\n";
  const std::string apps = kLayer + "[macos.apps.\"com.example.editor\".keymap]\n\"caps+h\" = \"key:right\"\n";
  const Scenario cases[] = {
      {"an action fires once per press; repeats and the release are withheld", kLayer,
       {Hw(true), Key(kT, true, Decision::action({"terminal"})), Key(kT, true, Decision::suppress()),
        Key(kT, false, Decision::suppress()), Hw(false)},
       1},
      {"a pass action lets the press through once decided", kLayer,
       {Hw(true), Key(kE, true, Decision::passAction({"english"})), Key(kE, true, Decision::pass()),
        Key(kE, false, Decision::pass()), Hw(false)},
       1},
      {"a remap repeats and releases as decided, even after the layer key is up", kLayer,
       {Hw(true), Key(kH, true, Decision::key(kLeft)), Hw(false), Key(kH, true, Decision::key(kLeft)),
        Key(kH, false, Decision::key(kLeft)), Key(kH, false, Decision::pass())},
       1},
      {"a release without a press passes", "", {Key(kH, false, Decision::pass())}},
      {"a chord binding without the layer key", search,
       {Key(kH, true, Decision::key(51), kCtrl), Key(kH, false, Decision::key(51), kCtrl)}},
      {"extra modifiers: the fullest binding first, dropped ones passed on", search,
       {Hw(true), Key(kH, true, Decision::modifiedKey(kDown, kShift), kCtrl | kShift),
        Key(kH, false, Decision::modifiedKey(kDown, kShift)), Key(kH, true, Decision::modifiedKey(kLeft, kShift | kCmd), kShift | kCmd),
        Key(kH, false, Decision::modifiedKey(kLeft, kShift | kCmd)), Hw(false)},
       1},
      {"extra modifiers: within one size the earlier modifier is kept first", search,
       {Hw(true), Key(kJ, true, Decision::modifiedKey(kRight, kShift), kAlt | kShift), Key(kJ, false, Decision::modifiedKey(kRight, kShift)),
        Hw(false)},
       1},
      {"an exact binding wins over the search; a non-key action drops the extras", search,
       {Hw(true), Key(kA, true, Decision::suppress(), kCtrl | kShift), Key(kA, false, Decision::suppress()),
        Key(kA, true, Decision::action({"terminal"}), kCmd), Key(kA, false, Decision::suppress()), Hw(false)},
       1},
      {"a key binding's own modifiers join the dropped ones", search,
       {Hw(true), Key(kE, true, Decision::modifiedKey(kLeft, kCmd | kAlt), kAlt), Key(kE, false, Decision::modifiedKey(kLeft, kCmd | kAlt)),
        Hw(false)},
       1},
      {"native through the search passes but uses the press", search,
       {Hw(true), Key(kT, true, Decision::pass(), kShift), Key(kT, false, Decision::pass()), Hw(false)}, 1},
      {"no extras and no binding passes", search,
       {Hw(true), Key(kJ, true, Decision::pass()), Key(kJ, false, Decision::pass()), Hw(false)}, 0, 1},
      {"the frontmost application's keymap comes first", apps,
       {Hw(true), Key(kH, true, Decision::key(kRight), 0, "com.example.editor"), Key(kH, false, Decision::key(kRight)),
        Key(kH, true, Decision::key(kLeft), 0, "com.other"), Key(kH, false, Decision::key(kLeft)), Hw(false)},
       1},
      {"keys outside the table pass", kLayer,
       {Hw(true), Key(10, true, Decision::pass()), Key(10, false, Decision::pass()), Hw(false)}, 0, 1},
      {"our own posted events pass and are not recorded", kLayer,
       {Injected(kH, true), Hw(true), Hw(false, true), Injected(kH, false)}},
  };
  for (const auto& s : cases) run(s);
}

TEST(Remapper, RescuesAndReload) {
  const std::string editor = kLayer + "[macos.apps.\"com.example.editor\".keymap]\n\"caps+j\" = \"key:down\"\n";
  const Scenario cases[] = {
      {"a key pressed just before the layer key is taken over", kLayer,
       {Key(kH, true, Decision::pass()), Hw(true), RescueHeld({{kH, Decision::key(kLeft)}}),
        Key(kH, true, Decision::key(kLeft)), Key(kH, false, Decision::key(kLeft)), Hw(false)},
       1},
      {"taken over with the flags it was pressed with", kLayer,
       {Key(kH, true, Decision::pass(), kShift), Hw(true), RescueHeld({{kH, Decision::modifiedKey(kLeft, kShift)}}),
        Key(kH, false, Decision::modifiedKey(kLeft, kShift)), Hw(false)},
       1},
      {"a held key without a layer binding stays native", kLayer,
       {Key(kA, true, Decision::pass()), Hw(true), RescueHeld({}), Key(kA, false, Decision::pass()), Hw(false)}, 0, 1},
      {"an event-stream press can take over too", kLayer,
       {Key(kH, true, Decision::pass()), Stream(true), RescueHeld({{kH, Decision::key(kLeft)}}),
        Key(kH, false, Decision::key(kLeft)), Stream(false)}},
      {"nothing is taken over while the layer key is up", kLayer,
       {Key(kH, true, Decision::pass()), RescueHeld({}), Key(kH, false, Decision::pass())}},
      {"a key passed natively during the layer is never taken over", editor,
       {Hw(true), Key(kJ, true, Decision::pass()), RescueHeld({}, "com.example.editor"), Key(kJ, false, Decision::pass()),
        Hw(false)},
       0, 1},
      {"reload is refused while a key is held and accepted after", kLayer,
       {Key(kA, true, Decision::pass()), Reload(false), Key(kA, false, Decision::pass()), Reload(true)}},
      {"reload is refused while the layer key is down", kLayer,
       {Hw(true), Reload(false), Hw(false, true), Reload(true)}},
      {"reload is refused while a hardware key is down", kLayer,
       {Physical(4, true), Reload(false), Physical(4, false), Reload(true)}},
  };
  for (const auto& s : cases) run(s);
}

TEST(Remapper, HeldTargetsAndReset) {
  auto config = Configuration::parse("version = 1\n[caps]\ntap = \"native\"\n" + kLayer);
  ASSERT_TRUE(config);
  Remapper r(*config);
  r.caps(true);
  EXPECT_EQ(r.key(kH, true, false, 0, ""), Decision::key(kLeft));
  EXPECT_EQ(r.key(kT, true, false, 0, ""), Decision::action({"terminal"}));
  EXPECT_EQ(r.key(kA, true, false, 0, ""), Decision::pass());
  EXPECT_EQ(r.heldTargets(), std::vector<uint16_t>{kLeft});  // the target, not the pressed key
  r.caps(false);
  r.reset();
  EXPECT_FALSE(r.hasHeldKeys());
  EXPECT_TRUE(r.heldTargets().empty());
  EXPECT_EQ(r.capsTapCancellations().at("mapped"), 1u);  // counters survive a reset
  EXPECT_EQ(r.key(kH, false, false, 0, ""), Decision::pass());
  EXPECT_TRUE(r.caps(true) == false && r.caps(false));
}

TEST(Remapper, ActionsBecomeDecisions) {
  struct Case {
    const char* action;
    Decision decision;
  };
  const Case cases[] = {
      {"native", Decision::pass()},
      {"block", Decision::suppress()},
      {"english", Decision::passAction({"english"})},
      {"key:left", Decision::key(123)},
      {"key:ctrl+left", Decision::modifiedKey(123, 0x40000)},
      {"key:f17", Decision::key(64)},
      {"key:caps+a", Decision::action({"key", "caps+a"})},
      {"launch:a:b", Decision::action({"launch", "a:b"})},
      {"command:build", Decision::action({"command", "build"})},
      {"focus::left", Decision::action({"focus", "left"})},
      {"workspace:previous", Decision::action({"workspace", "prev"})},
      {"workspace:3", Decision::action({"workspace", "3"})},
      {"language", Decision::action({"language"})},
      {"terminal", Decision::action({"terminal"})},
  };
  for (const auto& c : cases) EXPECT_EQ(Remapper::decision(c.action), c.decision) << c.action;
  EXPECT_EQ(Remapper::cleanFlags(0x10000 | 0x40000 | 0x100), 0x40000u | 0x100u);
}

TEST(Remapper, TrackableUsages) {
  const std::pair<uint32_t, bool> cases[] = {{3, false},  {4, true},    {101, true},  {102, false}, {103, false},
                                             {104, true}, {115, true},  {116, false}, {223, false}, {224, true},
                                             {231, true}, {232, false}};
  for (auto [usage, trackable] : cases) EXPECT_EQ(Remapper::isTrackableKeyboardUsage(usage), trackable) << usage;
}

}  // namespace

}  // namespace remapper_test
