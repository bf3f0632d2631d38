// VelmoraWM's workspaces made while it runs, as a person makes them with
// quarn-cli: one created, more from a larger workspace count; a window moved
// to one or opened on it is tiled, `query layout` answers for it, and the
// layout is saved, by save-layout and by save-and-exit. A save-and-exit that
// cannot write says so and leaves the window manager running. And the
// floating layout: the windows a switch to it takes over are fanned out
// once, a window opened later stays where it opened, also after a restart
// from a file saved with the fan-out still pending.
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "wm_e2e_fixture.hpp"

namespace wm_workspaces_test {

namespace {

namespace fs = std::filesystem;
namespace json = velmora::json;
using namespace std::chrono_literals;
using quarn_wm::model::CGRect;

constexpr const char* kUuid = "8E1F4C7A-0000-4000-8000-000000000001";
constexpr double kEditorWindow = 40571, kViewerWindow = 40573;
constexpr const char* kSpreadPending = "spread_on_initialization:true";
constexpr const char* kSpreadDone = "spread_on_initialization:false";

class WmWorkspaces : public WmDisplaysTest {
 protected:
  const char* scenario() const override { return kTwoAppWindowsScenario; }

  CGRect screen() const {
    const auto shown = displays();
    EXPECT_EQ(shown.size(), 1u);
    return shown.empty() ? CGRect{} : shown.begin()->second;
  }

  // The workspaces quarn-cli lists: name -> number of windows, in order.
  std::vector<std::pair<std::string, double>> workspaces() const {
    std::vector<std::pair<std::string, double>> out;
    auto list = json::parse(cli({"query", "workspaces"}).stdout_text);
    if (list && list->is_array())
      for (const json::Value& w : list->as_array())
        out.emplace_back(w.find("name")->as_string(), num(*w.find("window_count")));
    return out;
  }

  // The windows whose centre is on the screen, by id.
  std::map<double, CGRect> on_screen(pid_t wm) const {
    std::map<double, CGRect> out;
    for (const auto& [r, id] : centred_on(app_windows(wm), screen())) out[id] = r;
    return out;
  }

  // Only `window` is on the screen, at `frame`.
  bool alone_at(pid_t wm, double window, const CGRect& frame) const {
    const auto shown = on_screen(wm);
    return shown.size() == 1 && shown.count(window) && wm_e2e::text_of({shown.at(window)}) == wm_e2e::text_of({frame});
  }

  // quarn-cli's `query layout` for the workspace at `index`: its text.
  std::string layout_answer(std::size_t index) const {
    velmora::Output out = cli({"query", "layout", "--workspace-id", std::to_string(index)});
    EXPECT_EQ(out.status.code, 0) << out.stderr_text;
    return out.stdout_text;
  }

  // A window of `app` opened on the desktop at `frame`: its id.
  double open_window(pid_t wm, int app, const CGRect& frame, const std::string& title) const {
    const json::Value opened = ask(wm, fmt::format(R"({{"id":3,"cmd":"open","pid":{},"frame":[{},{},{},{}],"title":"{}"}})",
                                                   app, frame.x, frame.y, frame.width, frame.height, title));
    EXPECT_TRUE(opened.find("window")) << json::write(opened);
    return opened.find("window") ? num(*opened.find("window")) : 0;
  }

  std::string window_text(double window) const { return fmt::format("\"idx\":{}", window); }

  // quarn-cli's save-and-exit, which must succeed, and the window manager ending with 0.
  void save_and_exit(velmora::Child& wm) const {
    velmora::Output saved = cli({"execute", "save-and-exit"});
    EXPECT_EQ(saved.status.code, 0) << saved.stdout_text << saved.stderr_text;
    auto ended = wm.wait_for(10s);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->code, 0) << ended->describe();
  }
};

TEST_F(WmWorkspaces, AWorkspaceMadeAtRunTimeTilesAnswersAndSaves) {
  velmora::Child wm = start_wm();
  const CGRect full = wm_e2e::engine_frames(quarn_wm::LayoutMode::traditional, 1, screen(), kUuid).at(0);
  ASSERT_TRUE(soon([&] { return on_screen(wm.pid()).size() == 2 && tiled_on(app_windows(wm.pid()), screen()); }))
      << describe(wm.pid());

  // A workspace created, a window moved there and the workspace shown.
  execute({"workspace", "create"});
  ASSERT_TRUE(soon([&] { return workspaces().size() == 5; }));
  execute({"workspace", "move-window", "4", fmt::format("{}", kViewerWindow)});
  execute({"workspace", "switch", "4"});
  EXPECT_TRUE(soon([&] { return alone_at(wm.pid(), kViewerWindow, full); })) << describe(wm.pid());
  EXPECT_NE(layout_answer(4).find(window_text(kViewerWindow)), std::string::npos) << layout_answer(4);
  const fs::path saved = dir / "saved.ron";
  velmora::Output save = cli({"execute", "save-layout", saved.string()});
  EXPECT_EQ(save.status.code, 0) << save.stdout_text << save.stderr_text;
  EXPECT_TRUE(fs::exists(saved));

  // A larger workspace count, a window opened on the last workspace.
  execute({"config", "set", "virtual_workspaces.default_workspace_count", "6"});
  ASSERT_TRUE(soon([&] { return workspaces().size() == 6; }));
  execute({"workspace", "switch", "5"});
  ASSERT_TRUE(soon([&] { return on_screen(wm.pid()).empty(); })) << describe(wm.pid());
  const double opened = open_window(wm.pid(), 812, {100, 100, 500, 400}, "three");
  EXPECT_TRUE(soon([&] { return alone_at(wm.pid(), opened, full); })) << describe(wm.pid());
  EXPECT_NE(layout_answer(5).find(window_text(opened)), std::string::npos) << layout_answer(5);

  // The count lowered again keeps every workspace and its windows.
  execute({"config", "set", "virtual_workspaces.default_workspace_count", "2"});
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(workspaces().size(), 6u);
  EXPECT_TRUE(alone_at(wm.pid(), opened, full)) << describe(wm.pid());

  save_and_exit(wm);
  ASSERT_TRUE(fs::exists(data / "layout.ron"));

  // The saved layout comes back: the moved window tiled alone on its workspace.
  fs::remove(status / "status.json");
  velmora::Child again = start_wm({"--restore"});
  ASSERT_TRUE(soon([&] { return workspaces().size() == 6; }));
  EXPECT_TRUE(soon([&] {
    return !workspaces().empty() && workspaces()[4].second == 1 &&
           layout_answer(4).find(window_text(kViewerWindow)) != std::string::npos;
  })) << layout_answer(4);
  again.stop();
}

// The layout file cannot be written (a folder stands in its place): quarn-cli
// reports why and fails, the window manager keeps running and saves once
// the way is clear.
TEST_F(WmWorkspaces, ASaveAndExitThatCannotSaveSaysSoAndKeepsRunning) {
  velmora::Child wm = start_wm();
  fs::create_directories(data / "layout.ron" / "in-the-way");
  velmora::Output refused = cli({"execute", "save-and-exit"});
  EXPECT_NE(refused.status.code, 0);
  EXPECT_NE((refused.stdout_text + refused.stderr_text).find("Could not save master file; Quarn is still running: "),
            std::string::npos)
      << refused.stdout_text << refused.stderr_text;
  EXPECT_FALSE(wm.wait_for(1s)) << "it stays to be saved again";
  EXPECT_EQ(cli({"query", "workspaces"}).status.code, 0);

  fs::remove_all(data / "layout.ron");
  save_and_exit(wm);
  EXPECT_TRUE(fs::is_regular_file(data / "layout.ron"));
}

TEST_F(WmWorkspaces, FloatingFansOutOnlyTheWindowsItTookOver) {
  velmora::Child wm = start_wm();
  ASSERT_TRUE(soon([&] { return on_screen(wm.pid()).size() == 2 && tiled_on(app_windows(wm.pid()), screen()); }));

  // The two tiled windows fanned out, one 36 points right of and below the other.
  execute({"workspace", "set-layout", "floating"});
  const auto fanned = [&] {
    const auto shown = on_screen(wm.pid());
    if (shown.size() != 2) return false;
    const CGRect a = shown.begin()->second, b = shown.rbegin()->second;
    return std::abs(b.x - a.x) == 36 && b.y - a.y == b.x - a.x && a.width == b.width && a.height == b.height;
  };
  ASSERT_TRUE(soon(fanned)) << describe(wm.pid());
  const std::map<double, CGRect> spread = on_screen(wm.pid());

  // A window opened afterwards stays where it opened.
  const CGRect asked{100, 100, 500, 400};
  const double third = open_window(wm.pid(), 813, asked, "three");
  ASSERT_TRUE(soon([&] { return on_screen(wm.pid()).count(third); })) << describe(wm.pid());
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(wm_e2e::text_of({on_screen(wm.pid())[third]}), wm_e2e::text_of({asked})) << describe(wm.pid());
  const fs::path saved = dir / "saved.ron";
  EXPECT_EQ(cli({"execute", "save-layout", saved.string()}).status.code, 0);
  const std::string text = wm_e2e::read_file(saved);
  EXPECT_NE(text.find(kSpreadDone), std::string::npos) << text;
  EXPECT_EQ(text.find(kSpreadPending), std::string::npos) << text;
  save_and_exit(wm);

  // A file saved while the fan-out was still pending: the restored windows
  // keep their frames, a window opened after the start stays where it opened.
  std::string stored = wm_e2e::read_file(data / "layout.ron");
  const auto at = stored.find(kSpreadDone);
  ASSERT_NE(at, std::string::npos) << stored;
  stored.replace(at, std::string(kSpreadDone).size(), kSpreadPending);
  std::ofstream(data / "layout.ron", std::ios::trunc) << stored;
  fs::remove(status / "status.json");
  velmora::Child again = start_wm({"--restore"});
  ASSERT_TRUE(soon([&] { return on_screen(again.pid()) == spread; })) << describe(again.pid());
  const CGRect later{150, 120, 500, 400};
  const double fourth = open_window(again.pid(), 812, later, "four");
  ASSERT_TRUE(soon([&] { return on_screen(again.pid()).count(fourth); })) << describe(again.pid());
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(wm_e2e::text_of({on_screen(again.pid())[fourth]}), wm_e2e::text_of({later})) << describe(again.pid());
  EXPECT_EQ(cli({"execute", "save-layout", saved.string()}).status.code, 0);
  EXPECT_NE(wm_e2e::read_file(saved).find(kSpreadDone), std::string::npos);
  again.stop();
}

}  // namespace
}  // namespace wm_workspaces_test
