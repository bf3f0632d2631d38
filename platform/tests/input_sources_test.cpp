// Input sources: listing, selection with a lag on a fake clock, failures,
// the change notification and the layout hotkey texts resolve against; the
// scenario's keyboards and sources.
#include <gtest/gtest.h>

#include <mutex>

#include "platform/desktop_scenario.hpp"
#include "platform/input/input_sources.hpp"
#include "platform/keyboard_layout.hpp"

namespace velmora::platform::input {
namespace {

using namespace std::chrono_literals;
namespace kb = velmora::platform::keyboard;

const std::string kAbc = "com.apple.keylayout.ABC";
const std::string kUs = "com.apple.keylayout.US";
const std::string kGerman = "com.apple.keylayout.German";
const std::string kFrench = "com.apple.keylayout.French";

class InputSourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    token = desk.subscribeWorkspace([this](const WorkspaceEvent& e) {
      std::lock_guard lock(m);
      if (e.name == kSelectedKeyboardInputSourceChanged) ++changes;
    });
  }
  void TearDown() override {
    desk.unsubscribe(token);
    kb::set_current_ascii_capable_source(kb::us_layout());
  }
  int changed() {
    std::lock_guard lock(m);
    return changes;
  }
  std::string current() {
    auto c = tis.currentKeyboardSource();
    return c ? InputSources::sourceId(*c).value_or("<no id>") : "<none>";
  }
  static std::vector<std::string> ids(const std::optional<std::vector<InputSourceRef>>& list) {
    std::vector<std::string> out;
    for (const auto& s : list.value_or(std::vector<InputSourceRef>{})) out.push_back(s.spec.id);
    return out;
  }
  // The key that types `c` on the current ASCII-capable layout, as hotkey
  // texts resolve a character.
  static std::optional<uint16_t> keyFor(std::u16string c) {
    auto src = kb::current_ascii_capable_source();
    if (!src || !src->layout) return std::nullopt;
    for (const auto& [code, text] : src->layout->keys)
      if (text == c) return code;
    return std::nullopt;
  }

  FakeClock clock;
  SimDesktop desk;
  InputSources tis{desk, clock};
  std::mutex m;
  int changes = 0;
  uint64_t token = 0;
};

TEST_F(InputSourcesTest, DefaultsListAbcCurrentKoreanEnabledAndThreeMoreInstalled) {
  EXPECT_EQ(ids(tis.list(false)), (std::vector<std::string>{kAbc, kKoreanInputMethodId}));
  EXPECT_EQ(ids(tis.list(true)), (std::vector<std::string>{kAbc, kKoreanInputMethodId, kUs, kGerman, kFrench}));
  EXPECT_EQ(current(), kAbc);
  auto korean = tis.list(false)->at(1);
  EXPECT_FALSE(korean.spec.asciiCapable);
  EXPECT_FALSE(korean.spec.layout);
  EXPECT_EQ(tis.currentAsciiCapableSource()->spec.id, kAbc);
  EXPECT_EQ(kb::current_ascii_capable_source()->id, kAbc);
  EXPECT_EQ(keyFor(u"z"), 0x06);  // the US keys
  EXPECT_FALSE(tis.secureEventInput());
  tis.setSecureEventInput(true);
  EXPECT_TRUE(tis.secureEventInput());
}

TEST_F(InputSourcesTest, ASelectionLandsAfterItsLagAndMovesTheLayout) {
  EXPECT_EQ(keyFor(u"z"), 0x06);
  tis.setSelectLag(150ms);
  // Installed but not enabled: it can still be selected.
  EXPECT_EQ(tis.select(kGerman), 0);
  EXPECT_EQ(current(), kAbc);
  clock.advance(100ms);
  EXPECT_EQ(current(), kAbc);
  EXPECT_EQ(changed(), 0);
  clock.advance(60ms);
  EXPECT_EQ(changed(), 1);  // posted as the clock passed the lag, before anyone asked
  EXPECT_EQ(current(), kGerman);
  EXPECT_EQ(tis.currentAsciiCapableSource()->spec.id, kGerman);
  EXPECT_EQ(kb::current_ascii_capable_source()->id, kGerman);
  EXPECT_EQ(keyFor(u"z"), 0x10);  // QWERTZ

  // An input method is current but not ASCII-capable: the layout stays.
  EXPECT_EQ(tis.select(kKoreanInputMethodId), 0);
  clock.advance(150ms);
  EXPECT_EQ(current(), kKoreanInputMethodId);
  EXPECT_EQ(tis.currentAsciiCapableSource()->spec.id, kGerman);
  EXPECT_EQ(keyFor(u"z"), 0x10);
  EXPECT_EQ(changed(), 2);

  // The latest of two pending selections lands.
  tis.select(kFrench);
  clock.advance(50ms);
  tis.select(kUs);
  clock.advance(150ms);
  EXPECT_EQ(current(), kUs);
  EXPECT_EQ(changed(), 3);
  EXPECT_EQ(keyFor(u"z"), 0x06);
}

TEST_F(InputSourcesTest, AnAcceptedSelectionMayNeverLand) {
  tis.setSelectLag(std::nullopt);
  EXPECT_EQ(tis.select(kKoreanInputMethodId), 0);
  clock.advance(10s);
  EXPECT_EQ(current(), kAbc);
  EXPECT_EQ(changed(), 0);
  // Selecting what is already current changes nothing and posts nothing.
  tis.setSelectLag(Nanos(0));
  EXPECT_EQ(tis.select(kAbc), 0);
  EXPECT_EQ(changed(), 0);
  EXPECT_EQ(tis.select(kKoreanInputMethodId), 0);
  EXPECT_EQ(current(), kKoreanInputMethodId);
  EXPECT_EQ(changed(), 1);
}

TEST_F(InputSourcesTest, FailuresLeaveTheCurrentSource) {
  std::vector<InputSourceSpec> sources = KeyboardScenario::defaults().inputSources;
  InputSourceSpec palette;
  palette.id = "com.apple.CharacterPaletteIM";
  palette.selectable = false;
  palette.asciiCapable = false;
  sources.push_back(palette);
  tis.load(sources, kUs);
  struct Case {
    const char* name;
    std::string id;
    std::optional<int32_t> injected;
    int32_t status;
  };
  const Case cases[] = {
      {"unknown id", "com.example.none", std::nullopt, kParamErr},
      {"not selectable", palette.id, std::nullopt, kParamErr},
      {"injected", kGerman, -25, -25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.injected) desk.failNext("TISSelectInputSource", *c.injected);
    EXPECT_EQ(tis.select(c.id), c.status);
    EXPECT_EQ(current(), kUs);
  }
  EXPECT_EQ(changed(), 0);
  desk.failNext("TISCreateInputSourceList", -1);
  EXPECT_EQ(tis.list(false), std::nullopt);
  desk.failNext("TISCopyCurrentKeyboardInputSource", -1);
  EXPECT_EQ(tis.currentKeyboardSource(), std::nullopt);
  desk.failNext("TISCopyCurrentASCIICapableKeyboardLayoutInputSource", -1);
  EXPECT_EQ(tis.currentAsciiCapableSource(), std::nullopt);
  EXPECT_EQ(current(), kUs);
}

TEST_F(InputSourcesTest, NoCurrentSourceAndAMissingIdentifier) {
  auto sources = KeyboardScenario::defaults().inputSources;
  sources[1].idMissing = true;
  tis.load(sources, std::nullopt);
  EXPECT_EQ(tis.currentKeyboardSource(), std::nullopt);
  // The ASCII-capable source falls to the first enabled one.
  EXPECT_EQ(tis.currentAsciiCapableSource()->spec.id, kAbc);
  auto enabled = tis.list(false);
  EXPECT_EQ(InputSources::sourceId(enabled->at(1)), std::nullopt);
  // A source without its identifier property is still selected by itself.
  EXPECT_EQ(tis.select(enabled->at(1)), 0);
  EXPECT_EQ(current(), "<no id>");
}

TEST_F(InputSourcesTest, ScenarioKeyboardsAndSourcesAreReadOrRefusedByField) {
  auto sc = parseScenario(R"({"keyboards": [{"vendorId": 1133, "productId": null, "product": "USB Keyboard",
      "locationId": 336592896, "openResult": 3758097093, "capsLockDelayOverride": 0}],
      "inputSources": [{"id": "com.apple.keylayout.ABC", "layout": "us"},
                       {"id": "com.apple.inputmethod.Korean.2SetKorean", "asciiCapable": false},
                       {"id": "com.apple.keylayout.German", "enabled": false}],
      "currentInputSource": "com.apple.inputmethod.Korean.2SetKorean"})");
  ASSERT_TRUE(sc) << sc.error();
  ASSERT_TRUE(sc->keyboards);
  const KeyboardScenario& ks = *sc->keyboards;
  ASSERT_EQ(ks.keyboards.size(), 1u);
  EXPECT_EQ(ks.keyboards[0].vendorId, 1133u);
  EXPECT_EQ(ks.keyboards[0].productId, std::nullopt);
  EXPECT_EQ(ks.keyboards[0].openResult, static_cast<int32_t>(0xE00002C5u));
  EXPECT_EQ(ks.keyboards[0].capsLockDelayOverride, 0);
  ASSERT_EQ(ks.inputSources.size(), 3u);
  EXPECT_TRUE(ks.inputSources[0].layout);
  EXPECT_FALSE(ks.inputSources[1].layout);
  EXPECT_TRUE(ks.inputSources[2].layout);  // the built-in layout of its id
  EXPECT_EQ(ks.currentInputSource, kKoreanInputMethodId);

  // Without a word on the current source, the first enabled one.
  auto first = parseScenario(R"({"inputSources": [{"id": "a", "enabled": false}, {"id": "b"}]})");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->keyboards->currentInputSource, "b");
  EXPECT_EQ(first->keyboards->keyboards.size(), 1u);  // the built-in keyboard
  EXPECT_FALSE(parseScenario("{}")->keyboards);

  const std::pair<const char*, const char*> refused[] = {
      {R"({"keyboards": {}})", "keyboards: expected an array"},
      {R"({"keyboards": [{"vendorId": -1}]})", "keyboards[0].vendorId: expected an integer from 0 to 4294967295 or null"},
      {R"({"keyboards": [{}, {"product": 5}]})", "keyboards[1].product: expected a string or null"},
      {R"({"keyboards": [{"colour": "red"}]})", "keyboards[0].colour: unknown field"},
      {R"({"inputSources": [{"enabled": true}]})", "inputSources[0].id: required"},
      {R"({"inputSources": [{"id": "a", "layout": "dvorak"}]})",
       "inputSources[0].layout: expected \"us\", \"abc\", \"german\", \"french\" or null"},
      {R"({"inputSources": [{"id": "a"}, {"id": "a"}]})", "inputSources[1].id: \"a\" is listed twice"},
      {R"({"currentInputSource": "com.example.none"})", "currentInputSource: no input source has id \"com.example.none\""},
      {R"({"currentInputSource": 3})", "currentInputSource: expected a string or null"},
  };
  for (auto [text, error] : refused) {
    auto r = parseScenario(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error(), error);
  }
}

}  // namespace
}  // namespace velmora::platform::input
