// VelmoraBar on a simulated desktop of two displays, driven and observed
// through its control socket as a user would: one panel along the top of
// each display, pictures and view trees of them, a display added, the
// click-through routing, a second start, SIGTERM, the managed bar's
// watchdog, the occlusion check, and the bar velmora_ui starts.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <span>
#include <cstdlib>
#include <optional>
#include <chrono>
#include <deque>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/image_decode.hpp"
#include "bar_e2e.hpp"
#include "sim_control.hpp"
#include "ui_e2e_http.hpp"
#include "velmora/json.hpp"
#include "velmora/process.hpp"
#include "velmora/testing/processes.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace bar_test {

namespace fs = std::filesystem;
namespace json = velmora::json;
using namespace std::chrono_literals;

namespace {

TEST_F(BarE2E, OnePanelAlongTheTopOfEachDisplay) {
  auto& bar = start();
  ASSERT_TRUE(eventually([&] { return ready(bar.pid()); }, 15s)) << err();
  auto panels = windows(bar.pid());
  ASSERT_EQ(panels.size(), 2u);
  std::vector<std::vector<double>> frames;
  for (const auto& w : panels) {
    EXPECT_EQ(w.find("level")->as_double(), 3);
    EXPECT_EQ(w.find("title")->as_string(), "Velmora 상단 바");
    EXPECT_TRUE(w.find("onScreen")->as_bool());
    frames.push_back(numbers(*w.find("frame")));
  }
  std::sort(frames.begin(), frames.end());
  EXPECT_EQ(frames[0], (std::vector<double>{0, 0, 1512, 38}));
  EXPECT_EQ(frames[1], (std::vector<double>{1512, 0, 2560, 38}));

  for (const auto& w : panels) {
    const int64_t number = int64_t(w.find("id")->as_double());
    const bool notched = numbers(*w.find("frame"))[0] == 0;
    SCOPED_TRACE(notched);
    const fs::path png = dir / ("panel-" + std::to_string(number) + ".png");
    auto shot = ask(bar.pid(), R"({"cmd":"snapshot","window":)" + std::to_string(number) + R"(,"path":")" +
                                   png.string() + R"("})");
    EXPECT_EQ(shot.find("width")->as_double(), notched ? 1512 : 2560) << json::write(shot);
    EXPECT_EQ(pngSize(png), (std::pair<uint32_t, uint32_t>(notched ? 1512 : 2560, 38)));

    auto tree = ask(bar.pid(), R"({"cmd":"views","window":)" + std::to_string(number) + "}");
    ASSERT_TRUE(tree.find("view")) << json::write(tree);
    const json::Value* content = findView(*tree.find("view"), "BarContentView");
    ASSERT_TRUE(content) << json::write(tree);
    auto islands = viewsOf(*content, "IslandView");
    ASSERT_EQ(islands.size(), 2u);
    const auto left = numbers(*islands[0]->find("frame")), right = numbers(*islands[1]->find("frame"));
    const json::Value* collar = findView(*content, "NotchCollarView");
    ASSERT_TRUE(collar);
    EXPECT_EQ(left[1], 5);
    EXPECT_EQ(left[3], 28);
    if (notched) {
      // Around the notch 656…856; the collar rings it.
      EXPECT_EQ(left[0] + left[2], 656);
      EXPECT_EQ(right[0], 856);
      EXPECT_FALSE(collar->find("hidden")->as_bool());
      EXPECT_EQ(numbers(*collar->find("frame")), (std::vector<double>{655.25, 5.25, 201.5, 32.75}));
    } else {
      EXPECT_EQ(left[0], 10);
      EXPECT_EQ(right[0] + right[2], 2550);
      EXPECT_TRUE(collar->find("hidden")->as_bool());
    }
  }

  // The unmanaged bar stopped SketchyBar through both programs.
  ASSERT_TRUE(eventually([&] { return out().find("STOP_SKETCHYBAR") != std::string::npos; }, 10s));
  EXPECT_EQ(out(), "STOP_SKETCHYBAR brew_service=stopped killall=sent — Velmora 네이티브 바가 대체\n\n");
  EXPECT_EQ(read_file(dir / "bin/brew.log"), "services stop sketchybar\n");
  EXPECT_EQ(read_file(dir / "bin/killall.log"), "sketchybar\n");
}


TEST_F(BarE2E, TheTelemetryItemsShowThisMachinesCpuAndMemoryAndTheCpuItemOpensItsCard) {
  auto& bar = start();
  ASSERT_TRUE(eventually([&] { return ready(bar.pid()); }, 15s)) << err();
  auto panels = windows(bar.pid());
  ASSERT_FALSE(panels.empty());
  const json::Value panel = panels[0];
  const std::string number = std::to_string(int64_t(panel.find("id")->as_double()));
  std::optional<int> cpu, memory;
  json::Value tree;
  // The CPU share needs two samples: the one at start and the timer's first.
  ASSERT_TRUE(eventually(
      [&] {
        tree = ask(bar.pid(), R"({"cmd":"views","window":)" + number + "}");
        std::vector<std::string> tips;
        if (auto* v = tree.find("view")) toolTipsOf(*v, tips);
        cpu = readingIn(tips, "시스템 전체 CPU 사용률 ");
        memory = readingIn(tips, "시스템 전체 RAM 사용량 ");
        return cpu && memory;
      },
      10s));
  EXPECT_GE(*cpu, 0);
  EXPECT_LE(*cpu, 100);
  EXPECT_GT(*memory, 0);
  EXPECT_LE(*memory, 100);
  const fs::path png = artifacts() / "bar_telemetry.png";
  ask(bar.pid(), R"({"cmd":"snapshot","window":)" + number + R"(,"path":")" + png.string() + R"("})");
  EXPECT_GT(pngSize(png).first, 0u);

  // The pointer onto the CPU item (window frames are y up, the pointer's
  // desktop coordinates y down) opens a card window under it.
  const json::Value* item = viewWithTip(*tree.find("view"), "ModuleItemView", "시스템 전체 CPU 사용률 ");
  ASSERT_TRUE(item) << json::write(tree);
  auto card = hoverCard(bar.pid(), panel, *item, "TelemetryHoverCardView");
  ASSERT_TRUE(card) << err();
  const double x = card->second;
  const std::vector<double> r = numbers(*card->first.find("frame"));
  EXPECT_NEAR(r[0] + r[2] / 2, x, 1);  // centred under the item
  const fs::path cardPng = artifacts() / "bar_cpu_card.png";
  ask(bar.pid(), R"({"cmd":"snapshot","window":)" + std::to_string(int64_t(card->first.find("id")->as_double())) +
                     R"(,"path":")" + cardPng.string() + R"("})");
  auto [pw, ph] = pngSize(cardPng);
  EXPECT_GT(pw, 0u);
  EXPECT_EQ(uint64_t(pw) * uint64_t(r[3]), uint64_t(ph) * 280u);  // the card window's picture
  // Its load-average row carries the gauge symbol, and every symbol the bar
  // asks for is one the toolkit knows.
  const json::Value cardTree =
      ask(bar.pid(), R"({"cmd":"views","window":)" + std::to_string(int64_t(card->first.find("id")->as_double())) + "}");
  EXPECT_TRUE(hasSymbol(*cardTree.find("view"), "gauge")) << json::write(cardTree);
  EXPECT_EQ(err().find("WARN SYMBOL"), std::string::npos) << err();

  // With its card made, the bar still ends cleanly.
  ASSERT_TRUE(bar.send_signal(SIGTERM));
  auto status = bar.wait_for(10s);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
  EXPECT_EQ(status->signal, 0);
}


TEST_F(BarE2E, TheMediaItemsShowThePlayingSongAndTheOutputVolume) {
  std::ofstream(dir / "desk.json") << R"({"displays":[
    {"id":1,"bounds":[0,0,1512,982],"main":true,"builtin":true,"notchHeight":32,"notchWidth":200},
    {"id":2,"bounds":[1512,0,2560,1440]}],
    "nowPlaying":{"state":{"title":"Song","artist":"Artist","playing":true,"duration":200,"elapsedTime":65,
                           "timestamp":1700000000}}})";
  // velmora_ui starts the bar from its helper table; both see the scenario.
  velmora::Child* started = startVelmoraUi();
  ASSERT_TRUE(started);
  velmora::Child& ui = *started;
  pid_t bar = 0;
  ASSERT_TRUE(eventually([&] { return (bar = control_socket_pid(dir / "control", "VelmoraBar")) != 0; }, 30s));
  ASSERT_TRUE(eventually([&] { return windows(bar).size() == 2; }, 15s));
  auto tipsOfEveryPanel = [&] {
    std::vector<std::vector<std::string>> out;
    for (const auto& win : windows(bar)) {
      if (numbers(*win.find("frame"))[3] != 38) continue;  // the panels, not the popover
      auto tree = ask(bar, R"({"cmd":"views","window":)" + std::to_string(int64_t(win.find("id")->as_double())) +
                                     "}");
      std::vector<std::string> tips;
      if (auto* v = tree.find("view")) toolTipsOf(*v, tips);
      out.push_back(tips);
    }
    return out;
  };
  auto everyPanelHas = [&](const std::string& wanted) {
    auto panels = tipsOfEveryPanel();
    if (panels.size() < 2) return false;
    for (const auto& tips : panels)
      if (std::find(tips.begin(), tips.end(), wanted) == tips.end()) return false;
    return true;
  };
  const std::string songTip = "재생 중 \u2014 Artist \u2014 Song";
  EXPECT_TRUE(eventually([&] { return everyPanelHas(songTip); }, 10s));
  EXPECT_TRUE(eventually([&] { return everyPanelHas("Built-in Output \u00B7 50%"); }, 10s));

  // Each panel draws the title inside the title's frame and nothing in the
  // pod's empty end.
  auto treeOf = [&](const json::Value& win) {
    return ask(bar, R"({"cmd":"views","window":)" + std::to_string(int64_t(win.find("id")->as_double())) + "}");
  };
  for (const auto& win : windows(bar)) {
    const std::vector<double> w = numbers(*win.find("frame"));
    SCOPED_TRACE(w[0]);
    const json::Value tree = treeOf(win);
    const json::Value* pod = podHolding(*tree.find("view"), songTip);
    ASSERT_TRUE(pod) << json::write(tree);
    const json::Value* item = viewWithTip(*pod, "ModuleItemView", songTip);
    const json::Value* title = viewWithText(*item, "Song");
    ASSERT_TRUE(title) << json::write(*item);
    EXPECT_FALSE(title->find("hidden")->as_bool());
    const fs::path png = artifacts() / ("bar_media_" + std::to_string(int64_t(w[0])) + ".png");
    ask(bar, R"({"cmd":"snapshot","window":)" + std::to_string(int64_t(win.find("id")->as_double())) +
                       R"(,"path":")" + png.string() + R"("})");
    auto picture = pictureOf(png, w[2], w[3]);
    ASSERT_TRUE(picture);
    const std::vector<double> p = numbers(*pod->find("frame")), i = numbers(*item->find("frame")),
                              t = numbers(*title->find("frame"));
    const double midY = p[1] + p[3] / 2;
    // The surface in the pod's right inset, past the item.
    const double emptyX0 = i[0] + i[2] + 1, emptyX1 = p[0] + p[2] - 4;
    ASSERT_LT(emptyX0, emptyX1);
    const uint8_t* surface = picture->at(emptyX0, midY);
    ASSERT_TRUE(surface);
    const uint8_t ref[3] = {surface[0], surface[1], surface[2]};
    EXPECT_GT(picture->unlike(ref, t[0], t[1], t[0] + t[2], t[1] + t[3]), 10) << "text in the title's frame";
    EXPECT_EQ(picture->unlike(ref, emptyX0, midY - 3, emptyX1, midY + 3), 0) << "nothing where the pod is empty";
  }

  // A click on the song item opens the popover: a new window with the
  // title and the volume.
  const json::Value panel = windows(bar).at(0);
  const std::vector<double> w = numbers(*panel.find("frame"));
  const json::Value panelTree = treeOf(panel);
  const std::vector<double> f =
      numbers(*viewWithTip(*panelTree.find("view"), "ModuleItemView", songTip)->find("frame"));
  auto clickAt = [&](double x, double y) {
    const std::string at = R"(,"x":)" + std::to_string(x) + R"(,"y":)" + std::to_string(y) + "}";
    for (const char* action : {"move", "down", "up"})
      ask(bar, std::string(R"({"cmd":"mouse","action":")") + action + "\"" + at);
  };
  // Between the inline toggle (up to 20.5 points in) and the next button
  // (from 20.5 points before the end) while the pointer is over the item.
  ASSERT_GT(f[2], 41 + 2) << "the item leaves room between its buttons";
  const double itemY = w[1] + w[3] - (f[1] + f[3] / 2);
  clickAt(w[0] + f[0] + f[2] / 2, itemY);
  std::optional<json::Value> popover;
  ASSERT_TRUE(eventually(
      [&] {
        for (const auto& win : windows(bar)) {
          const std::vector<double> r = numbers(*win.find("frame"));
          if (r[2] == 320 && r[3] == 256 && win.find("onScreen")->as_bool()) {
            popover = win;
            return true;
          }
        }
        return false;
      },
      5s));
  const json::Value popoverTree = treeOf(*popover);
  const json::Value* popoverTitle = viewWithText(*popoverTree.find("view"), "Song");
  EXPECT_TRUE(popoverTitle) << json::write(popoverTree);
  EXPECT_TRUE(viewWithText(*popoverTree.find("view"), "50%")) << json::write(popoverTree);
  const fs::path popoverPng = artifacts() / "bar_media_popover.png";
  ask(bar, R"({"cmd":"snapshot","window":)" + std::to_string(int64_t(popover->find("id")->as_double())) +
                     R"(,"path":")" + popoverPng.string() + R"("})");
  auto popoverPicture = pictureOf(popoverPng, 320, 256);
  ASSERT_TRUE(popoverPicture);
  if (popoverTitle) {
    const std::vector<double> t = numbers(*popoverTitle->find("frame"));
    const uint8_t* back = popoverPicture->at(2, 2);  // the popover's background, in its corner
    ASSERT_TRUE(back);
    const uint8_t ref[3] = {back[0], back[1], back[2]};
    EXPECT_GT(popoverPicture->unlike(ref, t[0], t[1], t[0] + t[2], t[1] + t[3]), 10) << "the title is drawn";
  }

  // The inline toggle (centred 6.5 points into the item) reaches the adapter.
  clickAt(w[0] + f[0] + 6.5, itemY);
  EXPECT_TRUE(eventually(
      [&] {
        auto playing = ask(bar, R"({"cmd":"now_playing"})");
        const json::Value* commands = playing.find("commands");
        return commands && !commands->as_array().empty() && commands->as_array()[0].as_double() == 2;
      },
      10s));

  ask(bar, R"({"cmd":"set_now_playing","state":{"title":"Other","artist":"","playing":false}})");
  EXPECT_TRUE(eventually([&] { return everyPanelHas("일시정지 \u2014 Other"); }, 10s));
  ask(bar, R"({"cmd":"set_volume","device":73,"element":0,"value":0})");
  EXPECT_TRUE(eventually([&] { return everyPanelHas("Built-in Output \u00B7 0%"); }, 10s));
  for (const auto& win : windows(bar)) {
    const json::Value tree = treeOf(win);
    if (numbers(*win.find("frame"))[3] != 38) continue;  // the panels only
    const json::Value* volume = viewWithTip(*tree.find("view"), "ModuleItemView", "Built-in Output \u00B7 0%");
    ASSERT_TRUE(volume);
    EXPECT_TRUE(hasSymbol(*volume, "speaker.slash")) << json::write(*volume);
  }

  // The bar goes with its parent.
  ui.send_signal(SIGTERM);
  EXPECT_TRUE(ui.wait_for(20s));
  EXPECT_TRUE(eventually([&] { return ::kill(bar, 0) != 0; }, 10s));
}

TEST_F(BarE2E, AnAddedDisplayGetsAPanelAndTheMouseRoutingFollowsThePointer) {
  auto& bar = start();
  ASSERT_TRUE(eventually([&] { return ready(bar.pid()); }, 15s)) << err();
  auto notchedIgnores = [&] {
    for (const auto& w : windows(bar.pid()))
      if (numbers(*w.find("frame"))[0] == 0) return w.find("ignoresMouseEvents")->as_bool();
    ADD_FAILURE() << "no panel on the notched display";
    return false;
  };
  // Away from the islands and the notch the strip lets clicks through; over
  // the notch the panel takes them.
  ask(bar.pid(), R"({"cmd":"mouse","action":"move","x":300,"y":19})");
  EXPECT_TRUE(notchedIgnores());
  ask(bar.pid(), R"({"cmd":"mouse","action":"move","x":756,"y":10})");
  EXPECT_FALSE(notchedIgnores());
  ask(bar.pid(), R"({"cmd":"mouse","action":"move","x":300,"y":19})");
  EXPECT_TRUE(notchedIgnores());

  auto added = ask(bar.pid(), R"({"cmd":"add_display","bounds":[-1920,0,1920,1080]})");
  ASSERT_TRUE(added.find("display")) << json::write(added);
  ASSERT_TRUE(eventually([&] { return windows(bar.pid()).size() == 3; }, 10s));
  // The panels are on screen before the bar logs them: wait for the line.
  auto lastPanelLine = [&] {
    const std::string log = err();
    const size_t last = log.rfind("INFO PANEL ");
    if (last == std::string::npos) return std::vector<std::string>{};
    std::istringstream items(log.substr(last + 11, log.find('\n', last) - last - 11));
    return std::vector<std::string>{std::istream_iterator<std::string>(items), {}};
  };
  std::vector<std::string> words;
  ASSERT_TRUE(eventually([&] { return (words = lastPanelLine()).size() == 6; }, 10s)) << err();
  for (size_t i = 0; i < 6; i += 2) {
    EXPECT_TRUE(words[i].starts_with("win#")) << words[i];
    EXPECT_EQ(words[i + 1], "level=3");
  }
}

TEST_F(BarE2E, ASecondStartHandsOverAndSigtermEndsCleanly) {
  auto& bar = start();
  ASSERT_TRUE(eventually([&] { return ready(bar.pid()); }, 15s)) << err();
  const fs::path guard = dir / "tmp/velmora-bar-guard.sock";
  EXPECT_TRUE(fs::exists(guard));

  auto& second = start({}, "second");
  auto status = second.wait_for(15s);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
  EXPECT_NE(err("second").find(kHandOff), std::string::npos) << err("second");
  EXPECT_EQ(windows(bar.pid()).size(), 2u);

  ASSERT_TRUE(bar.send_signal(SIGTERM));
  status = bar.wait_for(10s);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
  EXPECT_EQ(status->signal, 0);
  EXPECT_FALSE(fs::exists(guard));
}

TEST_F(BarE2E, AManagedBarEndsSoonAfterItsParent) {
  velmora::SpawnOptions sleeper;
  sleeper.program = "sleep";
  sleeper.args = {"60"};
  auto parent = velmora::spawn(sleeper);
  ASSERT_TRUE(parent);
  auto& bar = start({"--parent-pid", std::to_string(parent->pid())});
  ASSERT_TRUE(eventually([&] { return ready(bar.pid()); }, 15s)) << err();
  const auto gone = std::chrono::steady_clock::now();
  parent->stop();
  auto status = bar.wait_for(6s);
  ASSERT_TRUE(status) << "still running after its parent ended";
  EXPECT_EQ(status->code, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - gone, 4s);
  EXPECT_FALSE(fs::exists(dir / "tmp/velmora-bar-guard.sock"));
  // Managed: SketchyBar is left alone.
  EXPECT_EQ(out(), "");
  EXPECT_FALSE(fs::exists(dir / "bin/killall.log"));
}

// The SketchyBar stop runs beside the bar: a killall that never ends (and
// ignores SIGTERM) neither keeps the bar from its orderly end nor is it
// left unstarted, as children forked in a many-threaded bar were, hung
// before their exec.
TEST_F(BarE2E, ABarEndsAtOnceWhileItsSketchyBarStopHangs) {
  const fs::path pidFile = dir / "bin/killall.pid";
  writeExecutable(dir / "bin/killall",
                  "#!/bin/sh\ntrap '' TERM\necho $$ > " + pidFile.string() + ".tmp\nmv " + pidFile.string() +
                      ".tmp " + pidFile.string() + "\nexec sleep 600\n");
  auto& bar = start();
  ASSERT_TRUE(eventually([&] { return ready(bar.pid()); }, 15s)) << err();
  ASSERT_TRUE(eventually([&] { return fs::exists(pidFile); }, 10s)) << "killall never started";
  const pid_t killall = pid_t(std::stol(read_file(pidFile)));
  struct Ender {
    pid_t pid;
    ~Ender() { ::kill(pid, SIGKILL); }  // it outlives the bar, which never waits for it again
  } ender{killall};
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(bar.send_signal(SIGTERM));
  auto status = bar.wait_for(3s);
  EXPECT_TRUE(status) << "still running while its killall hangs";
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 3s);
  if (status) {
    EXPECT_EQ(status->code, 0);
  }
  // The bar's end took its killall with it (a second after asking, as for
  // every child of the bar), so the stop may just have been reported.
  EXPECT_TRUE(out().empty() || out().starts_with("STOP_SKETCHYBAR ")) << out();
  EXPECT_TRUE(velmora::testing::process_ended(killall)) << "the hanging killall outlived the bar";
}

// The bar's quit takes its children with it, however the quit comes: a
// now-playing adapter that ignores SIGTERM (found beside the bar's bundle,
// its interpreter a stand-in in VELMORA_OUTSIDE_BIN) is killed after the
// second's grace the bar gives it, before the bar itself exits.
TEST_F(BarE2E, ItsQuitEndsANowPlayingAdapterThatIgnoresSigterm) {
  // The bar's bundle, linked from the build, beside the adapter's files.
  const fs::path apps = dir / "apps";
  const fs::path built = kBar.parent_path().parent_path().parent_path();
  fs::create_directories(apps);
  std::error_code linked;
  fs::copy(built, apps / built.filename(), fs::copy_options::recursive | fs::copy_options::create_hard_links, linked);
  if (linked) fs::copy(built, apps / built.filename(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  std::ofstream(apps / "mediaremote-adapter.pl") << "";
  fs::create_directories(apps / "MediaRemoteAdapter.framework");
  const fs::path program = apps / built.filename() / "Contents/MacOS/VelmoraBar";
  const fs::path pids = dir / "adapter.pids";
  writeExecutable(dir / "bin/perl", "#!/bin/sh\ncase \"$1\" in *mediaremote-adapter.pl) ;; *) exit 1 ;; esac\n"
                                    "echo $$ >> " + pids.string() + "\ntrap '' TERM\necho null\nexec sleep 600\n");
  struct Ending {
    const char* name;
    int signal;
    int exit_code;   // with no signal
    int ended_by;    // the signal that ends the bar itself
  } endings[] = {{"SIGTERM", SIGTERM, 0, 0}, {"SIGINT", SIGINT, 0, SIGINT}, {"SIGHUP", SIGHUP, 0, SIGHUP}};
  for (const Ending& e : endings) {
    SCOPED_TRACE(e.name);
    fs::remove(pids);
    auto& bar = start({}, "bar", program);
    ASSERT_TRUE(eventually([&] { return ready(bar.pid()) && !read_file(pids).empty(); }, 15s)) << err();
    const pid_t adapter = pid_t(std::stol(read_file(pids)));
    ASSERT_FALSE(velmora::testing::process_ended(adapter));
    ASSERT_TRUE(bar.send_signal(e.signal));
    auto status = bar.wait_for(10s);
    ASSERT_TRUE(status) << "still running";
    EXPECT_EQ(status->signal, e.ended_by);
    if (!e.ended_by) {
      EXPECT_EQ(status->code, e.exit_code);
    }
    const bool ended = velmora::testing::process_ended(adapter);
    EXPECT_TRUE(ended) << "the adapter outlived the bar";
    if (!ended) ::kill(adapter, SIGKILL);
  }
}

TEST_F(BarE2E, OcclusionCheckListsTheFloatingWindowsFrontToBack) {
  std::ofstream(dir / "desk.json") << R"({"apps":[{"pid":812,"name":"Notes"},{"pid":813,"name":"Clock"}],
    "windows":[{"id":50,"pid":812,"frame":[100.5,40,800,600],"level":3},
               {"id":51,"pid":813,"frame":[10,10,100,100],"level":0},
               {"id":52,"pid":813,"frame":[0,0,50,20],"level":3}]})";
  auto& check = start({"--occlusion-check", "--expect-pid", "813"});
  auto status = check.wait_for(15s);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
  EXPECT_EQ(out(),
            "OCCLUSION ORDER=0 owner=Clock pid=813 x=0 y=0 w=50 h=20 self=1 front=1\n"
            "OCCLUSION ORDER=1 owner=Notes pid=812 x=100 y=40 w=800 h=600 self=0 front=0\n");
}

TEST_F(BarE2E, TheBarVelmoraUiStartsServesItsOwnControlSocket) {
  velmora::Child* ui = startVelmoraUi();
  ASSERT_TRUE(ui);
  pid_t bar = 0;
  ASSERT_TRUE(eventually([&] { return (bar = control_socket_pid(dir / "control", "VelmoraBar")) != 0; }, 30s));
  EXPECT_TRUE(eventually([&] { return windows(bar).size() == 2; }, 15s));
  for (const auto& w : windows(bar)) EXPECT_EQ(w.find("level")->as_double(), 3);
  ui->send_signal(SIGTERM);
  EXPECT_TRUE(ui->wait_for(20s));
  // The bar goes with its parent.
  EXPECT_TRUE(eventually([&] { return ::kill(bar, 0) != 0; }, 10s));
}

}  // namespace

// ---- the small modules on a desktop with a battery ----

namespace {

constexpr const char* kSmallModulesDesk = R"({"displays":[
  {"id":1,"bounds":[0,0,1512,982],"main":true,"builtin":true,"notchHeight":32,"notchWidth":200},
  {"id":2,"bounds":[1512,0,2560,1440]}],
  "apps":[{"pid":812,"name":"Notes"},{"pid":813,"name":"Safari"}],
  "windows":[{"id":51,"pid":813,"frame":[200,150,800,600],"level":0},
             {"id":50,"pid":812,"frame":[100,100,800,600],"level":0}],
  "battery":{"present":true,"onBattery":true,"percent":45,"charging":false},
  "frontPid":812})";

// "HH:MM" of now in Seoul (UTC+9 all year).
std::string seoulNow() {
  const std::time_t t = std::time(nullptr) + 9 * 3600;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char out[8];
  std::snprintf(out, sizeof out, "%02d:%02d", tm.tm_hour, tm.tm_min);
  return out;
}

// Strongly red pixels in a rectangle of a PNG (points at scale 1).
int reddishPixels(const fs::path& png, int x0, int y0, int x1, int y1) {
  const std::string bytes = read_file(png);
  auto image = velmora::platform::decodeImage(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  if (!image) return -1;
  int n = 0;
  for (int y = std::max(0, y0); y < std::min(image->height, y1); ++y)
    for (int x = std::max(0, x0); x < std::min(image->width, x1); ++x) {
      const uint8_t* p = &image->rgba[(size_t(y) * image->width + x) * 4];
      n += p[0] > 150 && p[0] - p[1] > 60 && p[0] - p[2] > 60;
    }
  return n;
}

TEST_F(BarE2E, BatteryClockFocusedAppAndTheLockRingFollowTheDesktop) {
  std::ofstream(dir / "desk.json") << kSmallModulesDesk;
  velmora::testing::ScopedEnv zone("TZ", "Asia/Seoul");
  auto& bar = start();
  ASSERT_TRUE(eventually([&] { return ready(bar.pid()); }, 15s)) << err();
  std::string number;
  for (const auto& w : windows(bar.pid()))
    if (numbers(*w.find("frame"))[0] == 0) number = std::to_string(int64_t(w.find("id")->as_double()));
  ASSERT_FALSE(number.empty());
  auto tree = [&] {
    auto v = ask(bar.pid(), R"({"cmd":"views","window":)" + number + "}");
    return v.find("view") ? *v.find("view") : json::Value();
  };
  auto item = [&](const std::string& key, const std::string& prefix) -> std::optional<json::Value> {
    const json::Value t = tree();
    if (auto* v = viewWith(t, key, prefix)) return *v;
    return std::nullopt;
  };

  // The battery at 45 %, running on it.
  std::optional<json::Value> battery;
  ASSERT_TRUE(eventually([&] { return bool(battery = item("toolTip", "배터리 잔량 ")); }, 10s)) << json::write(tree());
  EXPECT_EQ(battery->find("toolTip")->as_string(), "배터리 잔량 45% · 배터리 사용 중");
  EXPECT_EQ(shownText(*battery), "45%");

  // The clock in the time zone the bar was started in.
  const std::string before = seoulNow();
  std::optional<json::Value> clock;
  {
    const json::Value t = tree();
    std::vector<std::string> tips;
    toolTipsOf(t, tips);
    for (const auto& tip : tips)
      if (tip.find("월 ") != std::string::npos && tip.find("일(") != std::string::npos) clock = item("toolTip", tip);
  }
  const std::string after = seoulNow();
  ASSERT_TRUE(clock) << json::write(tree());
  const std::string shown = shownText(*clock);
  EXPECT_TRUE(shown.ends_with(before) || shown.ends_with(after)) << shown << " at " << before;

  // The front window's application on this screen.
  std::optional<json::Value> focused;
  ASSERT_TRUE(eventually([&] { return bool(focused = item("accessibilityLabel", "현재 화면 앱: ")); }, 10s));
  EXPECT_EQ(focused->find("accessibilityLabel")->as_string(), "현재 화면 앱: Notes");
  EXPECT_EQ(shownText(*focused), "Notes");

  // A locked screen lights the ring around the notch (656…856) in the alert
  // colour.
  const fs::path calm = dir / "calm.png", locked = dir / "locked.png";
  ask(bar.pid(), R"({"cmd":"snapshot","window":)" + number + R"(,"path":")" + calm.string() + R"("})");
  EXPECT_EQ(reddishPixels(calm, 652, 0, 860, 38), 0);
  ask(bar.pid(), R"({"cmd":"post_notification","name":"com.apple.screenIsLocked"})");
  int red = 0;
  EXPECT_TRUE(eventually(
      [&] {
        ask(bar.pid(), R"({"cmd":"snapshot","window":)" + number + R"(,"path":")" + locked.string() + R"("})");
        return (red = reddishPixels(locked, 652, 0, 860, 38)) > 50;
      },
      2s))
      << red;
  std::error_code ec;
  fs::copy_file(locked, artifacts() / "bar-small-modules-locked.png", fs::copy_options::overwrite_existing, ec);
  EXPECT_FALSE(ec) << ec.message();

  // Plugged in at 80 %: the item follows without polling.
  ask(bar.pid(), R"({"cmd":"set_power","percent":80,"charging":true})");
  EXPECT_TRUE(eventually(
      [&] {
        battery = item("toolTip", "배터리 잔량 ");
        return battery && battery->find("toolTip")->as_string() == "배터리 잔량 80% · 충전 중";
      },
      5s));
  EXPECT_EQ(shownText(*battery), "80%");

  // Safari's window raised and Safari activated: the screen's pod follows.
  ask(bar.pid(), R"({"cmd":"raise","window":51})");
  ask(bar.pid(), R"({"cmd":"activate","pid":813})");
  EXPECT_TRUE(eventually(
      [&] {
        focused = item("accessibilityLabel", "현재 화면 앱: ");
        return focused && focused->find("accessibilityLabel")->as_string() == "현재 화면 앱: Safari";
      },
      5s));
}

}  // namespace

}  // namespace bar_test
