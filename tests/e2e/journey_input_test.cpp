// A person's jobs with the keyboard remapper: a keymap saved on velmora_ui's
// keyboard screen, then keys pressed on the simulated keyboard of the
// bundle's VelmoraInput, and what follows seen where a person sees it: the
// keys the editor in front gets (Caps Lock tapped and held among them), a
// command's file, the window manager's command line called, the applications
// opened, the input source in the menu bar. And the companions velmora_ui
// runs (the bar, the window manager, the remapper) switched off and on from
// the page.
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "sim_control.hpp"
#include "ui_e2e_http.hpp"
#include "velmora/json.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace journey_input_test {

namespace fs = std::filesystem;
namespace json = velmora::json;
using namespace std::chrono_literals;

namespace {

// Key codes of the keyboard and modifier flags of the events.
constexpr int kControl = 59, kOption = 58, kRightCommand = 54, kRightOption = 61;
constexpr int kA = 0, kB = 11, kC = 8, kE = 14, kH = 4, kJ = 38, kL = 37, kT = 17, kTwo = 19;
constexpr int kCaps = 57, kEscape = 53, kLeftArrow = 123, kDownArrow = 125;
constexpr uint64_t kControlFlag = 0x40000, kCommandFlag = 0x100000;
constexpr int kO = 31, kM = 46;
constexpr const char* kAbc = "com.apple.keylayout.ABC";
constexpr const char* kKorean = "com.apple.inputmethod.Korean.2SetKorean";

// The editor in front and a notes application the workspace knows.
constexpr const char* kDesktop =
    R"({"apps":[{"pid":812,"bundleId":"com.example.editor"},{"pid":813,"bundleId":"com.example.notes","name":"Notes"}],)"
    R"("frontPid":812,"permissions":{"accessibility":true,"inputMonitoring":true}})";

// A key the editor in front got: its code and modifier flags.
struct Got {
  int64_t code = 0;
  uint64_t flags = 0;
};

class InputJourney : public ::testing::Test {
 protected:
  void SetUp() override {
    run = std::make_unique<UiOnDesktop>(kDesktop, std::initializer_list<std::pair<const char*, const char*>>{
                                                            {"VELMORA_SIM_CONTROL", "control"}, {"TMPDIR", "t"}, {"XDG_RUNTIME_DIR", "run"}});
    ASSERT_TRUE(run->ui) << run->ui.error();
    ASSERT_TRUE(run->address) << run->address.error();
    ASSERT_TRUE(eventually([&] { return response_state(keyboard(R"({"operation":"status"})")) == "running"; }, 30s))
        << json::write(keyboard(R"({"operation":"status"})"));
    const pid_t input = control_socket_pid(run->tmp / "control", "VelmoraInput");
    ASSERT_NE(input, 0);
    socket = socket_of("VelmoraInput", input);

    const fs::path tool = run->tmp / "aerospace";
    std::ofstream(tool) << "#!/bin/sh\necho \"$@\" >> '" << (run->tmp / "aerospace.log").string() << "'\n";
    fs::permissions(tool, fs::perms::owner_all);
    // The keymap as a person types it on the keyboard screen and saves it.
    const std::string keymap = "version = 3\n[caps]\ntap = \"key:escape\"\n[keymap]\n"
                               "\"caps+h\" = \"key:left\"\n"
                               "\"ctrl+alt+j\" = \"key:down\"\n"
                               "\"ctrl+alt+c\" = \"key:cmd+c\"\n"
                               "\"ctrl+alt+b\" = \"block\"\n"
                               "\"ctrl+alt+t\" = \"command:touch\"\n"
                               "\"ctrl+alt+h\" = \"focus:left\"\n"
                               "\"ctrl+alt+2\" = \"workspace:2\"\n"
                               "\"ctrl+alt+e\" = \"english\"\n"
                               "\"ctrl+alt+l\" = \"language\"\n"
                               "\"ctrl+alt+o\" = \"launch:notes\"\n"
                               "\"ctrl+alt+m\" = \"terminal\"\n"
                               "[launchers.notes]\nmacos_bundle = \"com.example.notes\"\n"
                               "[macos]\naerospace_path = \"" +
                               tool.string() +
                               "\"\n"
                               "[macos.commands]\ntouch = \"touch '" +
                               (run->tmp / "touched").string() +
                               "'\"\n"
                               "[macos.mods]\nright_command = \"mod:ctrl\"\nright_option = \"english\"\n";
    const json::Value read = keyboard(R"({"operation":"read"})");
    ASSERT_TRUE(read.find("text") && read.find("text")->is_string()) << json::write(read);
    const json::Value saved = keyboard(
        json::write(json::Object{{"operation", "save"}, {"text", keymap}, {"expected", *read.find("text")}}));
    const json::Value* response = saved.find("response");
    ASSERT_TRUE(response && response->find("saved") && response->find("saved")->as_bool()) << json::write(saved);
    ASSERT_EQ(response_state(saved), "running") << json::write(saved);
  }

  json::Value keyboard(const std::string& input) const { return page("keyboard_control", "{\"input\":" + input + "}"); }
  // A command of the page, as it calls it.
  json::Value page(const std::string& command, const std::string& body) const {
    auto r = run->address->call(command, body);
    auto v = json::parse(r.body);
    EXPECT_EQ(r.status, 200) << command << " " << body << ": " << r.body;
    return v ? *v : json::Value();
  }
  fs::path socket_of(const std::string& program, pid_t pid) const {
    return run->tmp / "control" / (program + "." + std::to_string(pid) + ".sock");
  }
  // The windows the bar draws (none while no bar runs) and its pid.
  std::pair<size_t, pid_t> bar_windows() const {
    const pid_t bar = control_socket_pid(run->tmp / "control", "VelmoraBar");
    size_t n = 0;
    auto v = json::parse(bar ? control(socket_of("VelmoraBar", bar), R"({"id":7,"cmd":"windows"})") : "");
    if (const json::Value* list = v ? v->find("windows") : nullptr)
      for (const json::Value& w : list->as_array())
        if (int64_t pid = 0; w.find("pid")->get_i64(&pid) && pid == bar) ++n;
    return {n, bar};
  }
  void set_bar_enabled(bool on) const {
    json::Value settings = page("read_bar_settings", "{}");
    ASSERT_TRUE(settings.is_object()) << json::write(settings);
    settings.as_object().set("enabled", on);
    page("set_bar_settings", json::write(json::Object{{"settings", settings}}));
  }
  std::string window_manager(const char* operation) const {
    return response_state(page("window_manager_control", json::write(json::Object{{"input", json::Object{{"operation", operation}}}})));
  }
  json::Value ask(const std::string& line) const {
    auto v = json::parse(control(socket, line));
    return v ? *v : json::Value();
  }
  void key(int code, bool down) const {
    (void)ask(json::write(json::Object{{"id", 1}, {"cmd", "key"}, {"keyCode", code}, {"down", down}}));
  }
  // The modifiers held down in order, the key pressed and released, the
  // modifiers let go; the keys the editor got meanwhile.
  std::vector<Got> chord(std::initializer_list<int> modifiers, int code) const {
    const int64_t before = last_serial();
    for (int m : modifiers) key(m, true);
    key(code, true);
    key(code, false);
    for (auto m = std::rbegin(modifiers); m != std::rend(modifiers); ++m) key(*m, false);
    return editor_keys_after(before);
  }
  int64_t last_serial() const {
    int64_t serial = 0;
    const json::Value events = ask(R"({"id":2,"cmd":"events","limit":1})");
    if (const json::Value* list = events.find("events"))
      for (const json::Value& d : list->as_array()) d.find("serial")->get_i64(&serial);
    return serial;
  }
  // The key downs delivered to the editor (pid 812) after event `serial`.
  std::vector<Got> editor_keys_after(int64_t serial) const {
    std::vector<Got> got;
    const json::Value events = ask(R"({"id":3,"cmd":"events","limit":256})");
    const json::Value* list = events.find("events");
    if (!list) return got;
    for (const json::Value& d : list->as_array()) {
      int64_t s = 0, type = 0, flags = 0;
      d.find("serial")->get_i64(&s);
      if (s <= serial || !d.find("delivered")->as_bool() || json::write(*d.find("to")) != "812") continue;
      const json::Value& e = *d.find("event");
      if (!e.find("type")->get_i64(&type) || type != 10) continue;
      Got g;
      e.find("fields")->find("9")->get_i64(&g.code);
      e.find("flags")->get_i64(&flags);
      g.flags = uint64_t(flags);
      got.push_back(g);
    }
    return got;
  }
  std::string current_source() const {
    const json::Value sources = ask(R"({"id":4,"cmd":"input_sources"})");
    const json::Value* current = sources.find("current");
    return current && current->is_string() ? current->as_string() : std::string();
  }
  void select_source(const char* id) const {
    const json::Value r = ask(json::write(json::Object{{"id", 5}, {"cmd", "select_input_source"}, {"source", id}}));
    ASSERT_EQ(current_source(), id) << json::write(r);
  }
  std::string aerospace_calls() const {
    std::ifstream in(run->tmp / "aerospace.log");
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }

  std::unique_ptr<UiOnDesktop> run;
  fs::path socket;
};

TEST_F(InputJourney, KeyActionsReachTheEditorAsTheirKeys) {
  std::vector<Got> got = chord({kControl, kOption}, kJ);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].code, kDownArrow);
  EXPECT_EQ(got[0].flags & (kControlFlag | kCommandFlag), 0u) << got[0].flags;

  got = chord({kControl, kOption}, kC);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].code, kC);
  EXPECT_NE(got[0].flags & kCommandFlag, 0u) << got[0].flags;
  EXPECT_EQ(got[0].flags & kControlFlag, 0u) << got[0].flags;

  // Blocked: the editor gets nothing; an unmapped chord passes as it is.
  EXPECT_TRUE(chord({kControl, kOption}, kB).empty());
  got = chord({kControl, kOption}, kA);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].code, kA);
}

// Caps Lock tapped alone is Escape to the editor; held, it is a layer whose
// chord gives the mapped key, with no Escape after it; tapped again, Escape.
TEST_F(InputJourney, CapsTappedIsEscapeAndHeldMakesItsLayer) {
  const auto tap = [&] {
    const int64_t before = last_serial();
    key(kCaps, true);
    key(kCaps, false);
    std::vector<Got> got;
    eventually([&] { return !(got = editor_keys_after(before)).empty(); }, 5s);
    return got;
  };
  std::vector<Got> got = tap();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].code, kEscape);

  got = chord({kCaps}, kH);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].code, kLeftArrow);
  EXPECT_EQ(got[0].flags & (kControlFlag | kCommandFlag), 0u) << got[0].flags;

  got = tap();
  ASSERT_EQ(got.size(), 1u) << "the chord left Caps Lock held or fired its tap late";
  EXPECT_EQ(got[0].code, kEscape);
}

TEST_F(InputJourney, CommandAndWindowManagerActionsRunTheirPrograms) {
  EXPECT_TRUE(chord({kControl, kOption}, kT).empty());
  EXPECT_TRUE(eventually([&] { return fs::exists(run->tmp / "touched"); }, 10s)) << "the command did not run";

  EXPECT_TRUE(chord({kControl, kOption}, kH).empty());
  EXPECT_TRUE(eventually([&] { return aerospace_calls() == "focus left\n"; }, 10s)) << aerospace_calls();
  EXPECT_TRUE(chord({kControl, kOption}, kTwo).empty());
  EXPECT_TRUE(eventually([&] { return aerospace_calls() == "focus left\nworkspace 2\n"; }, 10s)) << aerospace_calls();
}

TEST_F(InputJourney, InputSourceSwitchesByChordAndByAModifierTap) {
  ASSERT_EQ(current_source(), kAbc);
  EXPECT_TRUE(chord({kControl, kOption}, kL).empty());
  EXPECT_TRUE(eventually([&] { return current_source() == kKorean; }, 5s)) << current_source();
  EXPECT_TRUE(chord({kControl, kOption}, kL).empty());
  EXPECT_TRUE(eventually([&] { return current_source() == kAbc; }, 5s)) << current_source();

  // To English, and the key goes on to the editor (Escape in a modal editor).
  select_source(kKorean);
  const std::vector<Got> got = chord({kControl, kOption}, kE);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].code, kE);
  EXPECT_TRUE(eventually([&] { return current_source() == kAbc; }, 5s)) << current_source();

  // Right Option tapped alone is the same switch to English.
  select_source(kKorean);
  key(kRightOption, true);
  key(kRightOption, false);
  EXPECT_TRUE(eventually([&] { return current_source() == kAbc; }, 5s)) << current_source();
}

TEST_F(InputJourney, RightCommandHeldMakesControlChords) {
  const std::vector<Got> got = chord({kRightCommand, kOption}, kJ);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].code, kDownArrow);
}

// Held alone with a key, the remapped Command reaches the editor as Control:
// the remapper swallows its flag change and posts Control's, which later keys
// carry; let go, the next key is plain again.
TEST_F(InputJourney, RightCommandHeldGivesTheEditorControl) {
  std::vector<Got> got = chord({kRightCommand}, kA);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_NE(got[0].flags & kControlFlag, 0u) << got[0].flags;
  EXPECT_EQ(got[0].flags & kCommandFlag, 0u) << got[0].flags;
  got = chord({}, kA);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].flags & (kControlFlag | kCommandFlag), 0u) << got[0].flags;
}

TEST_F(InputJourney, TheBarTheWindowManagerAndTheRemapperSwitchOffAndOnFromThePage) {
  const fs::path folder = run->tmp / "control";
  std::string wm;
  ASSERT_TRUE(eventually([&] { return bar_windows().first > 0; }, 20s)) << "the bar drew nothing";
  ASSERT_TRUE(eventually([&] { return (wm = window_manager("status")) == "running"; }, 60s)) << wm;
  const pid_t bar = bar_windows().second, wm_pid = control_socket_pid(folder, "VelmoraWM");
  ASSERT_NE(wm_pid, 0);
  std::vector<Got> got = chord({kControl, kOption}, kJ);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].code, kDownArrow);

  set_bar_enabled(false);
  EXPECT_EQ(window_manager("pause"), "paused");
  EXPECT_EQ(response_state(keyboard(R"({"operation":"pause"})")), "paused");
  EXPECT_TRUE(eventually([&] { return control_socket_pid(folder, "VelmoraBar") == 0 && ::kill(bar, 0) != 0; }, 10s))
      << "the bar is still there";
  EXPECT_TRUE(eventually([&] { return control_socket_pid(folder, "VelmoraWM") == 0 && ::kill(wm_pid, 0) != 0; }, 10s))
      << "the window manager is still there";
  // Paused, the remapper lets the chord through as it is.
  got = chord({kControl, kOption}, kJ);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].code, kJ);

  set_bar_enabled(true);
  EXPECT_NE(window_manager("enable"), "failed");
  EXPECT_EQ(response_state(keyboard(R"({"operation":"enable"})")), "running");
  EXPECT_TRUE(eventually([&] { return bar_windows().first > 0; }, 20s)) << "the bar did not come back";
  EXPECT_NE(bar_windows().second, bar);
  EXPECT_TRUE(eventually([&] { return (wm = window_manager("status")) == "running"; }, 60s)) << wm;
  EXPECT_NE(control_socket_pid(folder, "VelmoraWM"), 0);
  socket = socket_of("VelmoraInput", control_socket_pid(folder, "VelmoraInput"));
  got = chord({kControl, kOption}, kJ);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].code, kDownArrow);
}

TEST_F(InputJourney, LaunchAndTerminalActionsOpenTheirApplications) {
  EXPECT_TRUE(chord({kControl, kOption}, kO).empty());
  EXPECT_TRUE(chord({kControl, kOption}, kM).empty());
  const std::string want = R"([{"kind":"application","target":"file:///Applications/Notes.app/","activates":false},)"
                           R"({"kind":"application","target":"file:///System/Applications/Utilities/Terminal.app/",)"
                           R"("activates":false}])";
  std::string seen;
  EXPECT_TRUE(eventually(
      [&] {
        const json::Value opened = ask(R"({"id":6,"cmd":"opened"})");
        seen = opened.find("opened") ? json::write(*opened.find("opened")) : json::write(opened);
        return seen == want;
      },
      10s))
      << seen;
}

}  // namespace

}  // namespace journey_input_test
