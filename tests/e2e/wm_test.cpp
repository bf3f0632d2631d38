// VelmoraWM end to end on the simulated desktop, run by this test as its
// owner: the scenario's windows tiled as the layout engine computes them,
// quarn-cli's queries and commands over the Mach stand-in, a window opened
// through the control socket, the single-instance refusal, save-and-exit
// and a restart that restores the saved layout.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "common/config.hpp"
#include "common/default_config.hpp"
#include "layout_engine/engine_state.hpp"
#include "sim_control.hpp"
#include "wm_e2e_fixture.hpp"
#include "velmora/json.hpp"
#include "velmora/process.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace wm_test {

namespace {

namespace fs = std::filesystem;
namespace json = velmora::json;
using namespace std::chrono_literals;
using quarn_wm::model::CGRect;

constexpr const char* kScenario = wm_e2e::kThreeWindowScenario;
constexpr double kScenarioWindows[] = {40571, 40572, 40573};
constexpr const char* kAnotherInstance = "Another Quarn instance is already running; quit it before starting another.";

using wm_e2e::engine_frames;
using wm_e2e::frame_of;
using wm_e2e::rect_of;
using wm_e2e::sorted;
using wm_e2e::text_of;

class WmEndToEnd : public WmProcessTest {
 protected:
  const char* scenario() const override { return kScenario; }

  // Window id -> frame, as the simulated desktop holds them.
  std::map<double, CGRect> socket_frames(pid_t pid) const {
    std::map<double, CGRect> out;
    json::Value answer = ask(pid, R"({"id":1,"cmd":"windows"})");
    if (const json::Value* list = answer.find("windows"))
      for (const json::Value& w : list->as_array()) out[num(*w.find("id"))] = rect_of(*w.find("frame"));
    return out;
  }
  std::vector<CGRect> frame_list(pid_t pid) const {
    std::vector<CGRect> out;
    for (const auto& [id, r] : socket_frames(pid)) out.push_back(r);
    return sorted(out);
  }
};

TEST_F(WmEndToEnd, TilesAnswersQuarnCliSavesAndRestores) {
  const std::string uuid = "8E1F4C7A-0000-4000-8000-000000000001";
  velmora::Child wm = start_wm();
  // The display's frame as the window manager holds it (below the menu bar, above the Dock).
  velmora::Output displays = cli({"query", "displays"});
  ASSERT_EQ(displays.status.code, 0) << displays.stderr_text;
  auto display_list = json::parse(displays.stdout_text);
  ASSERT_TRUE(display_list && display_list->is_array() && display_list->as_array().size() == 1) << displays.stdout_text;
  const CGRect screen = frame_of(*display_list->as_array()[0].find("frame"));

  // The scenario's windows, tiled as the layout engine computes them.
  const std::vector<CGRect> tiled = engine_frames(quarn_wm::LayoutMode::traditional, 3, screen, uuid);
  EXPECT_TRUE(soon([&] { return frame_list(wm.pid()) == tiled; }))
      << text_of(frame_list(wm.pid())) << "\nexpected " << text_of(tiled);

  // quarn-cli sees the same windows and frames.
  velmora::Output windows = cli({"query", "windows"});
  ASSERT_EQ(windows.status.code, 0) << windows.stderr_text;
  auto listed = json::parse(windows.stdout_text);
  ASSERT_TRUE(listed && listed->is_array()) << windows.stdout_text;
  const std::map<double, CGRect> held = socket_frames(wm.pid());
  ASSERT_EQ(listed->as_array().size(), held.size()) << windows.stdout_text;
  for (const json::Value& w : listed->as_array()) {
    const CGRect r = frame_of(*w.find("frame"));
    const double id = num(*w.find("window_server_id"));
    ASSERT_TRUE(held.count(id)) << windows.stdout_text;
    EXPECT_EQ(text_of({r}), text_of({held.at(id)}));
  }

  // A layout command.
  velmora::Output stack = cli({"execute", "workspace", "set-layout", "stack"});
  ASSERT_EQ(stack.status.code, 0) << stack.stderr_text;
  const std::vector<CGRect> stacked = engine_frames(quarn_wm::LayoutMode::stack, 3, screen, uuid);
  EXPECT_TRUE(soon([&] { return frame_list(wm.pid()) == stacked; }))
      << text_of(frame_list(wm.pid())) << "\nexpected " << text_of(stacked);

  // A window opened on the desktop is tiled in, and its event reaches a subscriber.
  velmora::SpawnOptions sub_options = options("quarn-cli", {"subscribe", "mach", "windows_changed"});
  auto subscriber = velmora::spawn(sub_options);
  ASSERT_TRUE(subscriber) << subscriber.error();
  std::string events;
  // What the subscriber has printed within `wait`, appended to `events`.
  const auto read_events = [&](std::chrono::milliseconds wait) {
    wm_e2e::read_printed(subscriber->stdout_fd(), events, wait);
  };
  // quarn-cli says nothing once it has subscribed: a change of layout, and
  // back, is told to it, so the subscription is live once one reaches it.
  EXPECT_TRUE(soon([&] {
    velmora::Output there = cli({"execute", "workspace", "set-layout", "traditional"});
    velmora::Output back = cli({"execute", "workspace", "set-layout", "stack"});
    read_events(500ms);
    return there.status.code == 0 && back.status.code == 0 && events.find("windows_changed") != std::string::npos;
  })) << events;
  EXPECT_TRUE(soon([&] { return frame_list(wm.pid()) == stacked; }))
      << text_of(frame_list(wm.pid())) << "\nexpected " << text_of(stacked);
  json::Value opened = ask(wm.pid(), R"({"id":3,"cmd":"open","pid":813,"frame":[50,60,300,200],"title":"four"})");
  ASSERT_TRUE(opened.find("window")) << json::write(opened);
  const std::vector<CGRect> four = engine_frames(quarn_wm::LayoutMode::stack, 4, screen, uuid);
  EXPECT_TRUE(soon([&] { return frame_list(wm.pid()) == four; }))
      << text_of(frame_list(wm.pid())) << "\nexpected " << text_of(four);
  const std::string new_window = fmt::format("idx: {}", static_cast<long long>(num(*opened.find("window"))));
  EXPECT_TRUE(soon([&] {
    read_events(100ms);
    return events.find(new_window) != std::string::npos;
  })) << events;
  subscriber->stop();

  // One window manager per service name.
  velmora::SpawnOptions second = options("VelmoraWM", {});
  std::erase_if(second.env_set, [](const auto& kv) { return kv.first == "VELMORA_SIM_CONTROL"; });
  auto other = velmora::spawn(second);
  ASSERT_TRUE(other);
  auto refused = other->wait_with_output();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status.code, 1);
  EXPECT_NE(refused->stderr_text.find(std::string(kAnotherInstance) + "\n"), std::string::npos) << refused->stderr_text;

  // Save and exit: the layout file is written, quarn-cli reports success, the WM ends with 0.
  velmora::Output saved = cli({"execute", "save-and-exit"});
  EXPECT_EQ(saved.status.code, 0) << saved.stderr_text;
  EXPECT_NE(saved.stdout_text.find("success"), std::string::npos) << saved.stdout_text;
  auto ended = wm.wait_for(10s);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->code, 0) << ended->describe();
  EXPECT_TRUE(fs::exists(data / "layout.ron"));

  // A restart restores the stack layout for the scenario's three windows.
  fs::remove(status / "status.json");
  velmora::Child again = start_wm({"--restore"});
  EXPECT_TRUE(soon([&] { return frame_list(again.pid()) == stacked; }))
      << text_of(frame_list(again.pid())) << "\nexpected " << text_of(stacked);
  again.stop();
}

// Links planted where the window manager writes: a `config save` replaces a
// link at config.toml with the saved file (the file it led to stays as it
// was), and a data folder that is a link leading elsewhere is refused, named,
// with nothing written through it.
TEST_F(WmEndToEnd, WritesNothingThroughPlantedLinks) {
  velmora::testing::TempDir elsewhere;
  const std::string theirs = std::string(quarn_wm::config::default_config_text());
  std::ofstream(elsewhere / "config.toml") << theirs;
  fs::create_directories(home / ".config/quarn");
  fs::create_symlink(elsewhere / "config.toml", home / ".config/quarn/config.toml");
  fs::remove_all(data);
  fs::create_directories(elsewhere / "state");
  fs::create_directory_symlink(elsewhere / "state", data);

  velmora::Child wm = start_wm();
  velmora::Output saved = cli({"execute", "config", "save"});
  EXPECT_EQ(saved.status.code, 0) << saved.stderr_text << saved.stdout_text;
  EXPECT_FALSE(fs::is_symlink(home / ".config/quarn/config.toml"));
  EXPECT_TRUE(quarn_wm::config::Config::read(home / ".config/quarn/config.toml"));
  EXPECT_EQ(read_file(elsewhere / "config.toml"), theirs);

  velmora::Output refused = cli({"execute", "save-and-exit"});
  EXPECT_NE((refused.stdout_text + refused.stderr_text)
                .find(data.string() + " is a symbolic link that leads outside " + dir.path().string()),
            std::string::npos)
      << refused.stdout_text << refused.stderr_text;
  EXPECT_TRUE(fs::is_empty(elsewhere / "state"));
  wm.stop();
}

// `config save` over a config.toml that no longer reads, at once (before
// the watcher's settled change) and once the watcher has refused the
// reload: each damaged text is kept beside the file, written in place or
// renamed over it as an editor saves, and the file holds the running
// configuration again.
TEST_F(WmEndToEnd, ConfigSaveKeepsTheTextOfADamagedFile) {
  const fs::path config = dir / "windows" / "config.toml";
  fs::create_directories(config.parent_path());
  std::ofstream(config) << quarn_wm::config::default_config_text();
  velmora::Child wm = start_wm({"--config", config.string()});
  struct Round {
    const char* name;
    bool in_place;
    std::chrono::milliseconds wait;
    const char* kept_as;
  } rounds[] = {{"in place, saved at once", true, 0ms, "config.toml.damaged"},
                {"renamed over, saved after the refused reload", false, 800ms, "config.toml.damaged.1"},
                {"in place, saved after the refused reload", true, 800ms, "config.toml.damaged.2"}};
  for (const Round& r : rounds) {
    SCOPED_TRACE(r.name);
    const std::string damaged = std::string("[settings\nanimate = # ") + r.name + "\n";
    if (r.in_place) {
      std::ofstream(config, std::ios::trunc) << damaged;
    } else {
      std::ofstream(config.string() + ".new") << damaged;
      fs::rename(config.string() + ".new", config);
    }
    std::this_thread::sleep_for(r.wait);
    velmora::Output saved = cli({"execute", "config", "save"});
    EXPECT_EQ(saved.status.code, 0) << saved.stderr_text << saved.stdout_text;
    EXPECT_EQ(read_file(config.parent_path() / r.kept_as), damaged);
    auto back = quarn_wm::config::Config::read(config);
    EXPECT_TRUE(back) << back.error();
  }
  EXPECT_FALSE(fs::exists(config.parent_path() / "config.toml.damaged.3"));
  wm.stop();
}

// A window manager killed while it saved the layout leaves the save's
// temporary in the data folder; the next start takes it, and leaves the one
// of a window manager that still runs (it shares the folder).
TEST_F(WmEndToEnd, TakesTheLayoutSaveAKilledRunLeft) {
  velmora::Child killed = start_wm();
  ASSERT_TRUE(killed.send_signal(SIGKILL));
  ASSERT_TRUE(killed.wait_for(10s));
  const fs::path left = data / fmt::format("layout.ron.{}.0.tmp", killed.pid());
  const fs::path live = data / fmt::format("layout.ron.{}.2.tmp", ::getpid());
  for (const fs::path& p : {left, live}) std::ofstream(p) << "(version:";

  fs::remove(status / "status.json");
  velmora::Child wm = start_wm();
  EXPECT_TRUE(soon([&] { return !fs::exists(left); })) << left;
  EXPECT_TRUE(fs::exists(live));
  wm.stop();
}

// However the window manager ends, as a user or its owner ends it, it leaves
// neither its control socket nor its service's socket behind (the
// namespace's registration lock stays: every service of the folder shares it).
// A SIGTERM is a clean stop (status 0); a SIGINT still ends it by the signal.
TEST_F(WmEndToEnd, LeavesNoSocketsBehindWhenItEnds) {
  const fs::path mach = runtime / "velmora-mach";
  const auto left = [&] {
    std::vector<std::string> names;
    for (const fs::path& folder : {control_dir, mach})
      for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename() != ".lock") names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  struct Ending {
    const char* name;
    int signal;     // 0: quarn-cli's save-and-exit
    int ended_by;   // the signal that ends the process, 0: it exits with status 0
  } endings[] = {{"SIGTERM", SIGTERM, 0}, {"SIGINT", SIGINT, SIGINT}, {"save-and-exit", 0, 0}};
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.name);
    fs::remove(status / "status.json");
    velmora::Child wm = start_wm();
    ASSERT_EQ(left().size(), 2u) << "a control socket and the service's socket while it runs";
    if (ending.signal) {
      ASSERT_TRUE(wm.send_signal(ending.signal));
    } else {
      velmora::Output saved = cli({"execute", "save-and-exit"});
      EXPECT_EQ(saved.status.code, 0) << saved.stderr_text;
    }
    auto ended = wm.wait_for(10s);
    ASSERT_TRUE(ended) << "still running";
    if (ending.ended_by) {
      EXPECT_EQ(ended->signal, ending.ended_by) << ended->describe();
    } else {
      EXPECT_EQ(ended->signal, 0) << ended->describe();
      EXPECT_EQ(ended->code, 0) << ended->describe();
    }
    EXPECT_EQ(left(), std::vector<std::string>{});
  }
}

// The first requests, sent together the moment the service is registered,
// are answered from the whole desktop, not from what the window manager has
// learned of it so far: the scenario's display, a window it already has
// (not "Window not found"), all its windows and applications, and a
// command carried out on the whole desktop (a switch to another workspace
// parks every window the start lays out).
TEST_F(WmEndToEnd, AnswersFromTheWholeDesktopFromTheFirstRequest) {
  const fs::path mach = runtime / "velmora-mach";
  struct Ask {
    std::vector<std::string> args;
    std::size_t items;  // what the answer lists (0: an object or a text)
    const char* needle;
  };
  const std::vector<Ask> asks = {
      {{"query", "displays"}, 1, nullptr},
      {{"query", "window", R"({"pid":812,"idx":40571})"}, 0, R"("title":"one")"},
      {{"query", "windows"}, 3, nullptr},
      {{"query", "applications"}, 2, nullptr},
      {{"execute", "workspace", "switch", "0"}, 0, nullptr},
  };
  const auto registered = [&] {
    return eventually(
        [&] {
          std::error_code ec;
          for (const auto& e : fs::directory_iterator(mach, ec))
            if (e.path().filename() != ".lock") return true;
          return false;
        },
        20s);
  };
  // The race is lost only now and then: several starts make it show.
  for (int run = 0; run < 10; ++run) {
    SCOPED_TRACE(run);
    auto spawned = spawn_wm();
    ASSERT_TRUE(spawned);
    velmora::Child wm = std::move(*spawned);
    ASSERT_TRUE(registered());
    std::vector<velmora::Child> clients;
    for (const Ask& a : asks) {
      auto child = velmora::spawn(options("quarn-cli", a.args));
      ASSERT_TRUE(child) << child.error();
      clients.push_back(std::move(*child));
    }
    for (std::size_t i = 0; i < asks.size(); ++i) {
      SCOPED_TRACE(fmt::format("{}", fmt::join(asks[i].args, " ")));
      auto out = clients[i].wait_with_output();
      ASSERT_TRUE(out);
      EXPECT_EQ(out->status.code, 0) << out->stdout_text << out->stderr_text;
      if (asks[i].needle) {
        EXPECT_NE(out->stdout_text.find(asks[i].needle), std::string::npos) << out->stdout_text;
      }
      if (asks[i].items) {
        auto list = json::parse(out->stdout_text);
        ASSERT_TRUE(list && list->is_array()) << out->stdout_text;
        EXPECT_EQ(list->as_array().size(), asks[i].items) << out->stdout_text;
      }
    }
    wm.stop();
  }

  // A switch to the empty second workspace, sent first: the start's own
  // layout of the three windows, written meanwhile, does not overtake the
  // switch, and the three stay parked at the display's right edge.
  const auto parked = [&](pid_t pid) {
    std::map<double, CGRect> f = socket_frames(pid);
    return std::all_of(std::begin(kScenarioWindows), std::end(kScenarioWindows),
                       [&](double id) { return f.count(id) && f[id].x >= 1439; });
  };
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(fmt::format("switched first, run {}", run));
    auto spawned = spawn_wm();
    ASSERT_TRUE(spawned);
    velmora::Child wm = std::move(*spawned);
    ASSERT_TRUE(registered());
    velmora::Output switched = cli({"execute", "workspace", "switch", "1"});
    EXPECT_EQ(switched.status.code, 0) << switched.stdout_text << switched.stderr_text;
    EXPECT_TRUE(soon([&] { return parked(wm.pid()); })) << text_of(frame_list(wm.pid()));
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(parked(wm.pid())) << text_of(frame_list(wm.pid()));
    wm.stop();
  }
}

// A desktop without a screen: the window manager starts, holds no display and
// moves nothing; a display that appears gets its windows tiled. The third
// window is there to be closed through the window manager.
constexpr const char* kNoScreenScenario = R"({
  "displays": [],
  "apps": [{"pid": 812, "bundleId": "com.example.editor", "name": "Editor"}],
  "windows": [{"id": 40571, "pid": 812, "frame": [100, 100, 500, 400], "title": "one"},
              {"id": 40572, "pid": 812, "frame": [200, 150, 500, 400], "title": "two"},
              {"id": 40573, "pid": 812, "frame": [300, 200, 500, 400], "title": "closed"}]
})";

class WmWithoutScreens : public WmEndToEnd {
 protected:
  const char* scenario() const override { return kNoScreenScenario; }
};

// Until a screen shows a space the window manager is running (its control
// socket and IPC answer) but not ready: nothing is laid out, no start-up
// command runs.
TEST_F(WmWithoutScreens, LaysOutNothingUntilADisplayAppears) {
  auto spawned = spawn_wm();
  ASSERT_TRUE(spawned);
  velmora::Child wm = std::move(*spawned);
  const auto ready = [&]() -> std::optional<bool> {
    auto doc = json::parse(read_file(status / "status.json"));
    if (!doc || !doc->is_object() || !doc->find("pid") || doc->find("pid")->as_double() != wm.pid())
      return std::nullopt;
    return doc->find("ready")->as_bool();
  };
  ASSERT_TRUE(soon([&] { return ready().has_value() && fs::exists(socket_of(wm.pid())); }));
  velmora::Output none = cli({"query", "displays"});
  ASSERT_EQ(none.status.code, 0) << none.stderr_text;
  EXPECT_EQ(json::parse(none.stdout_text).value_or(json::Value()), json::Value(json::Array{})) << none.stdout_text;
  const std::vector<CGRect> untouched = sorted({{100, 100, 500, 400}, {200, 150, 500, 400}});
  // The reactor closes a window once it knows the application, and the
  // application's actor closes it after the frames the reactor sent it
  // before: with the window gone, what a layout pass of the launch would
  // have moved has moved.
  ASSERT_TRUE(soon([&] {
    (void)cli({"execute", "window", "close", "--window-id", "40573"});
    return !socket_frames(wm.pid()).contains(40573);
  }));
  EXPECT_EQ(text_of(frame_list(wm.pid())), text_of(untouched));
  EXPECT_EQ(ready(), std::optional<bool>(false));

  const std::string uuid = "8E1F4C7A-0000-4000-8000-000000000009";
  json::Value added = ask(wm.pid(), R"({"id":2,"cmd":"add_display","uuid":")" + uuid + R"(","bounds":[0,0,1440,900]})");
  ASSERT_TRUE(added.find("display")) << json::write(added);
  std::optional<CGRect> screen;
  EXPECT_TRUE(soon([&] {
    velmora::Output displays = cli({"query", "displays"});
    auto list = json::parse(displays.stdout_text);
    if (!list || !list->is_array() || list->as_array().size() != 1) return false;
    screen = frame_of(*list->as_array()[0].find("frame"));
    return true;
  }));
  ASSERT_TRUE(screen);
  const std::vector<CGRect> tiled = engine_frames(quarn_wm::LayoutMode::traditional, 2, *screen, uuid);
  EXPECT_TRUE(soon([&] { return frame_list(wm.pid()) == tiled; }))
      << text_of(frame_list(wm.pid())) << "\nexpected " << text_of(tiled);
  EXPECT_TRUE(soon([&] { return ready() == std::optional<bool>(true); }));
  wm.stop();
}

}  // namespace

}  // namespace wm_test
