// VelmoraWM at the edges of what an application or a person does to it: an
// application that resizes its own tiled window, menu-bar (accessory)
// applications running at start and launched later, key bindings changed
// over the IPC and saved across a restart, and key bindings edited twice
// with hot reloading off, also a second apart with an fps edit and a reload
// after them; seen through the desktop's frames, quarn-cli and
// the keyboard.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "sim_control.hpp"
#include "wm_e2e_fixture.hpp"
#include "velmora/json.hpp"
#include "velmora/process.hpp"

namespace journey_wm_edges_test {

namespace {

namespace fs = std::filesystem;
namespace json = velmora::json;
using quarn_wm::model::CGRect;
using wm_e2e::text_of;

constexpr double kEditorWindow = 40571, kViewerWindow = 40573;

// Two windows overlap when they share more than a point in both directions.
bool overlap(const CGRect& a, const CGRect& b) {
  return std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x) > 1 &&
         std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y) > 1;
}

class WmEdgesJourney : public WmProcessTest {
 protected:
  const char* scenario() const override { return kTwoAppWindowsScenario; }

  // Window id -> frame of the applications' windows on the desktop.
  std::map<double, CGRect> frames(pid_t wm) const {
    std::map<double, CGRect> out;
    for (const ListedWindow& w : listed_windows(wm))
      if (w.frame.size() == 4 && w.pid != wm) out[w.id] = CGRect{w.frame[0], w.frame[1], w.frame[2], w.frame[3]};
    return out;
  }
  std::string describe(pid_t wm) const {
    std::string t;
    for (const auto& [id, r] : frames(wm)) t += fmt::format("{}: {}\n", id, text_of({r}));
    return t;
  }
  // The windows quarn-cli lists, by window-server id.
  std::set<double> listed() const {
    std::set<double> out;
    auto list = json::parse(cli({"query", "windows"}).stdout_text);
    if (list && list->is_array())
      for (const json::Value& w : list->as_array()) out.insert(num(*w.find("window_server_id")));
    return out;
  }
};

TEST_F(WmEdgesJourney, AWindowTheApplicationResizesPushesItsNeighbourAsideInsteadOfCoveringIt) {
  velmora::Child wm = start_wm();
  std::map<double, CGRect> now;
  // Side by side at start, each half the display.
  ASSERT_TRUE(soon([&] {
    now = frames(wm.pid());
    return now.size() == 2 && now[kEditorWindow].width > 500 && now[kViewerWindow].width > 500 &&
           !overlap(now[kEditorWindow], now[kViewerWindow]);
  })) << describe(wm.pid());
  const bool editor_left = now[kEditorWindow].x < now[kViewerWindow].x;
  const double left_id = editor_left ? kEditorWindow : kViewerWindow;
  const double right_id = editor_left ? kViewerWindow : kEditorWindow;
  const CGRect left = now[left_id], right = now[right_id];
  const double right_edge = right.x + right.width;

  // The left window's application makes it 900 points wide, as a zoom
  // button does; nothing else happens afterwards.
  const json::Value resized = ask(
      wm.pid(), fmt::format(R"({{"id":3,"cmd":"resize","window":{},"width":900,"height":{}}})", left_id, left.height));
  ASSERT_TRUE(resized.find("ok") && resized.find("ok")->as_bool()) << json::write(resized);

  // The neighbour gives way: the two share the display without covering
  // each other, the resized window keeps its new width and its neighbour
  // keeps its right edge.
  EXPECT_TRUE(soon([&] {
    now = frames(wm.pid());
    const CGRect& a = now[left_id];
    const CGRect& b = now[right_id];
    return !overlap(a, b) && std::abs(a.width - 900) <= 1 && std::abs(b.x + b.width - right_edge) <= 1 &&
           b.x >= a.x + a.width - 1;
  })) << describe(wm.pid());
  // And it stays so: no later pass undoes it.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  now = frames(wm.pid());
  EXPECT_FALSE(overlap(now[left_id], now[right_id])) << describe(wm.pid());
  EXPECT_NEAR(now[left_id].width, 900, 1) << describe(wm.pid());
  wm.stop();
}

// A regular application and a menu-bar one, each with a window, running
// before the window manager starts.
class WmAccessoryApps : public WmEdgesJourney {
 protected:
  const char* scenario() const override {
    return R"({
  "displays": [{"id": 1, "uuid": "8E1F4C7A-0000-4000-8000-000000000001", "bounds": [0, 0, 1440, 900]}],
  "apps": [{"pid": 812, "bundleId": "com.example.editor", "name": "Editor"},
           {"pid": 820, "bundleId": "com.example.menulet", "name": "Menulet", "activationPolicy": "accessory"}],
  "windows": [{"id": 40571, "pid": 812, "frame": [100, 100, 500, 400], "title": "one"},
              {"id": 40580, "pid": 820, "frame": [700, 120, 420, 300], "title": "Menulet settings"}],
  "frontPid": 812
})";
  }
};

TEST_F(WmAccessoryApps, AMenuBarApplicationsWindowsStayUnmanagedWhetherItRanFirstOrLaunchedLater) {
  velmora::Child wm = start_wm();
  const CGRect menulet_frame{700, 120, 420, 300};
  std::map<double, CGRect> now;
  // Editor's window fills the display alone; the menu-bar application's
  // window stays where it was and quarn-cli does not list it.
  ASSERT_TRUE(soon([&] {
    now = frames(wm.pid());
    return now.size() == 2 && now[kEditorWindow].width > 1000 && listed() == std::set<double>{kEditorWindow};
  })) << describe(wm.pid()) << fmt::format("listed {}", listed().size());
  EXPECT_EQ(text_of({now[40580]}), text_of({menulet_frame})) << describe(wm.pid());

  // Another menu-bar application and a regular one start while the window
  // manager runs, and each opens a window.
  for (const char* line :
       {R"({"id":4,"cmd":"launch","pid":830,"bundleId":"com.example.tray","name":"Tray","activationPolicy":"accessory"})",
        R"({"id":5,"cmd":"launch","pid":831,"bundleId":"com.example.notes","name":"Notes"})"}) {
    const json::Value launched = ask(wm.pid(), line);
    ASSERT_TRUE(launched.find("ok") && launched.find("ok")->as_bool()) << json::write(launched);
  }
  const CGRect tray_frame{200, 500, 360, 260};
  const json::Value tray = ask(wm.pid(), R"({"id":6,"cmd":"open","pid":830,"frame":[200,500,360,260],"title":"Tray"})");
  ASSERT_TRUE(tray.find("window")) << json::write(tray);
  const double tray_window = num(*tray.find("window"));
  const json::Value notes = ask(wm.pid(), R"({"id":7,"cmd":"open","pid":831,"frame":[300,300,400,300],"title":"Notes"})");
  ASSERT_TRUE(notes.find("window")) << json::write(notes);
  const double notes_window = num(*notes.find("window"));

  // The regular application's window joins the tiling; by then the menu-bar
  // one's window is left as it was, like the one that ran first.
  ASSERT_TRUE(soon([&] {
    now = frames(wm.pid());
    return now.size() == 4 && listed() == std::set<double>{kEditorWindow, notes_window} &&
           !overlap(now[kEditorWindow], now[notes_window]) && now[notes_window].height > 800;
  })) << describe(wm.pid());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  now = frames(wm.pid());
  EXPECT_EQ(text_of({now[tray_window]}), text_of({tray_frame})) << describe(wm.pid());
  EXPECT_EQ(text_of({now[40580]}), text_of({menulet_frame})) << describe(wm.pid());
  EXPECT_EQ(listed(), (std::set<double>{kEditorWindow, notes_window}));
  wm.stop();
}

// The key bindings quarn-cli's `config get` shows, as a set of (hotkey, command).
std::set<std::string> bindings_of(const std::string& config_json) {
  std::set<std::string> out;
  auto doc = json::parse(config_json);
  if (!doc || !doc->is_object() || !doc->find("keys")) return out;
  for (const json::Value& binding : doc->find("keys")->as_array()) out.insert(json::write(binding));
  return out;
}

TEST_F(WmEdgesJourney, KeyBindingsChangedOverTheIpcAreTheOnesASaveBringsBackAfterARestart) {
  using namespace key_code;
  constexpr int kB = 11, kN = 45;
  velmora::Child wm = start_wm();
  // The person rebinds the default mode from the command line: Alt + B
  // stacks, Alt + N goes, and saves.
  velmora::Output set = cli(
      {"execute", "config", "set", "binding_mode_specs",
       R"([["default",[["Alt + B",{"set_workspace_layout":{"mode":"stack"}}],["Alt + Z","toggle_space_activated"]]]])"});
  ASSERT_EQ(set.status.code, 0) << set.stderr_text;
  const std::set<std::string> before = bindings_of(cli({"execute", "config", "get"}).stdout_text);
  EXPECT_EQ(before.size(), 2u) << fmt::format("{}", fmt::join(before, "\n"));
  EXPECT_EQ(type_chord(socket_of(wm.pid()), {kOption}, kB).find("fate")->as_string(), "dropped");
  EXPECT_EQ(type_chord(socket_of(wm.pid()), {kOption}, kN).find("fate")->as_string(), "delivered");
  velmora::Output saved = cli({"execute", "config", "save"});
  ASSERT_EQ(saved.status.code, 0) << saved.stderr_text;
  wm.stop();

  fs::remove(status / "status.json");
  velmora::Child again = start_wm();
  const std::set<std::string> after = bindings_of(cli({"execute", "config", "get"}).stdout_text);
  EXPECT_EQ(after, before) << fmt::format("before:\n{}\nafter:\n{}", fmt::join(before, "\n"), fmt::join(after, "\n"));
  EXPECT_EQ(type_chord(socket_of(again.pid()), {kOption}, kB).find("fate")->as_string(), "dropped");
  again.stop();
}

TEST_F(WmEdgesJourney, WithHotReloadOffASecondBindingEditReachesTheKeysAfterAReload) {
  using namespace key_code;
  constexpr int kB = 11, kN = 45;
  const std::string start = "[settings]\nhot_reload = false\n\n[keys]\n\"Alt + Z\" = \"toggle_space_activated\"\n";
  write_wm_config(home, start);
  velmora::Child wm = start_wm();
  const fs::path keyboard = socket_of(wm.pid());
  const auto fate = [&](int key) {
    const json::Value answer = type_chord(keyboard, {kOption}, key);
    return answer.find("fate") ? answer.find("fate")->as_string() : json::write(answer);
  };
  EXPECT_EQ(fate(kB), "delivered");
  // First edit: a new binding, which the watcher's check of the bindings reloads.
  const std::string first = start + "\"Alt + B\" = \"toggle_stack\"\n";
  write_wm_config(home, first);
  EXPECT_TRUE(soon([&] { return fate(kB) == "dropped"; }));
  // Second edit, then an explicit reload: the newest binding works too.
  write_wm_config(home, first + "\"Alt + N\" = \"toggle_orientation\"\n");
  velmora::Output reload = cli({"execute", "config", "reload"});
  EXPECT_EQ(reload.status.code, 0) << reload.stderr_text;
  EXPECT_EQ(fate(kN), "dropped");
  EXPECT_EQ(fate(kB), "dropped");
  EXPECT_EQ(bindings_of(cli({"execute", "config", "get"}).stdout_text).size(), 3u);
  wm.stop();
}

// With hot reloading off, Alt+G added by one edit, Alt+K by another about a
// second later, then an edit of animation_fps alone and a reload from the
// command line: each chord is taken and its command runs, as the stored
// bindings say, whatever the timing of the edits.
TEST_F(WmEdgesJourney, WithHotReloadOffBindingsEditedASecondApartAllRunAfterAnFpsEditAndAReload) {
  using namespace key_code;
  constexpr int kG = 5;
  const fs::path marks = dir / "marks";
  fs::create_directories(marks);
  const auto config = [&](const char* fps, bool g, bool k) {
    std::string text = fmt::format("[settings]\nhot_reload = false\nanimation_fps = {}\n\n[keys]\n", fps);
    text += "\"Alt + Z\" = \"toggle_space_activated\"\n";
    if (g) text += fmt::format("\"Alt + G\" = {{ exec = [\"/bin/sh\", \"-c\", \"touch {}\"] }}\n", (marks / "g").string());
    if (k) text += fmt::format("\"Alt + K\" = {{ exec = [\"/bin/sh\", \"-c\", \"touch {}\"] }}\n", (marks / "k").string());
    return text;
  };
  write_wm_config(home, config("100.0", false, false));
  velmora::Child wm = start_wm();
  const fs::path keyboard = socket_of(wm.pid());
  write_wm_config(home, config("100.0", true, false));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  write_wm_config(home, config("100.0", true, true));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  write_wm_config(home, config("60.0", true, true));
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  velmora::Output reload = cli({"execute", "config", "reload"});
  EXPECT_EQ(reload.status.code, 0) << reload.stderr_text;
  EXPECT_NE(reload.stdout_text.find("Config applied successfully"), std::string::npos) << reload.stdout_text;
  EXPECT_EQ(bindings_of(cli({"execute", "config", "get"}).stdout_text).size(), 3u);
  for (const auto& [key, mark] : {std::pair{kK, "k"}, std::pair{kG, "g"}}) {
    SCOPED_TRACE(mark);
    const json::Value answer = type_chord(keyboard, {kOption}, key);
    EXPECT_EQ(answer.find("fate") ? answer.find("fate")->as_string() : json::write(answer), "dropped");
    EXPECT_TRUE(soon([&] { return fs::exists(marks / mark); })) << "the chord's command ran";
  }
  wm.stop();
}

}  // namespace

}  // namespace journey_wm_edges_test
