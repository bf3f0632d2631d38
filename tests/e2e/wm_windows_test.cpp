// VelmoraWM's windows as a person handles them on one display: the front
// application keeps the focus when the window manager starts, a resized
// window keeps its share when a sibling is closed, a switch to an empty
// workspace focuses nothing of the workspace left, a window minimised at the
// start is tiled once restored, a window minimised leaves no hole, a window
// restored while its space is switched off is tiled when it is switched on,
// a window of a workspace not shown comes back on it after it is minimised
// or its application hidden, a floating window comes back floating where it
// was (covering the screen if it did), a window of a floating layout comes
// back where it was put, a window covering the screen in its layout comes
// back covering it, in front, a dragged window is reported where it lands, an
// application's own resize after a drag is tiled in, a drag cancelled by a drag setting puts the
// window back, app rules send and focus new windows as set, windows opened in quick
// succession tile the same way every time, layout settings rewritten in the
// config file retile the windows, and the display removed and added back.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/default_config.hpp"
#include "wm_e2e_fixture.hpp"

namespace wm_windows_test {

namespace {

namespace json = velmora::json;
using namespace std::chrono_literals;
using quarn_wm::model::CGRect;

constexpr const char* kUuid = "8E1F4C7A-0000-4000-8000-000000000001";

class WmWindows : public WmProcessTest {
 protected:
  const char* scenario() const override { return wm_e2e::kThreeWindowScenario; }

  // Window-server id -> frame, as quarn-cli reports them.
  std::map<double, CGRect> reported() const {
    std::map<double, CGRect> out;
    velmora::Output windows = cli({"query", "windows"});
    auto list = json::parse(windows.stdout_text);
    if (list && list->is_array())
      for (const json::Value& w : list->as_array())
        out[num(*w.find("window_server_id"))] = wm_e2e::frame_of(*w.find("frame"));
    return out;
  }
  // The Fn key held and the button pressed at (from, y), the pointer moved
  // to (to, y) in four steps: a drag of the window under it.
  void drag_with_fn(pid_t wm, double from, double to, double y) const {
    ask(wm, fmt::format(R"({{"id":2,"cmd":"key","keyCode":{},"down":true}})", kFnKey));
    ask(wm, fmt::format(R"({{"id":3,"cmd":"mouse","action":"down","x":{},"y":{}}})", from, y));
    for (int step = 1; step <= 4; ++step)
      ask(wm, fmt::format(R"({{"id":4,"cmd":"mouse","action":"move","x":{},"y":{}}})", from + (to - from) * step / 4, y));
  }
  // The button released at (to, y), then the Fn key.
  void release_fn_drag(pid_t wm, double to, double y) const {
    ask(wm, fmt::format(R"({{"id":5,"cmd":"mouse","action":"up","x":{},"y":{}}})", to, y));
    ask(wm, fmt::format(R"({{"id":6,"cmd":"key","keyCode":{},"down":false}})", kFnKey));
  }
  static constexpr int kFnKey = 63;
  // The three windows tiled, and the left one dragged with the Fn key from
  // its centre to the same place on the middle one's slot (not let go).
  struct SlotDrag {
    std::vector<double> ids;  // left to right before the drag
    std::map<double, CGRect> before;
    CGRect left, middle;
    double y, to;
  };
  SlotDrag drag_left_onto_middle(pid_t wm) const {
    SlotDrag d;
    EXPECT_TRUE(soon([&] { return tiled(wm); }));
    d.ids = left_to_right(wm);
    d.before = shown(wm);
    if (d.ids.size() != 3) return d;
    d.left = d.before.at(d.ids[0]), d.middle = d.before.at(d.ids[1]);
    const double from = d.left.x + d.left.width / 2;
    d.y = d.left.y + d.left.height / 2, d.to = from + (d.middle.x - d.left.x);
    drag_with_fn(wm, from, d.to, d.y);
    return d;
  }
  // The ways a window leaves the screen and comes back, as control-socket
  // lines: minimised and restored, its application hidden and shown.
  struct AwayAndBack {
    std::string away, back;
  };
  static std::vector<AwayAndBack> away_and_back(double window, int pid) {
    return {{fmt::format(R"({{"id":2,"cmd":"minimize","window":{}}})", window),
             fmt::format(R"({{"id":3,"cmd":"unminimize","window":{}}})", window)},
            {fmt::format(R"({{"id":2,"cmd":"hide","pid":{}}})", pid),
             fmt::format(R"({{"id":3,"cmd":"unhide","pid":{}}})", pid)}};
  }
  // Each control-socket line sent in turn, each answered ok.
  void ask_each(pid_t pid, const std::vector<std::string>& lines) const {
    for (const std::string& line : lines) {
      const json::Value answer = ask(pid, line);
      ASSERT_TRUE(answer.find("ok") && answer.find("ok")->as_bool()) << line << ": " << json::write(answer);
    }
  }
  // Every workspace's index with the windows on it, and which one is shown,
  // as quarn-cli lists them.
  struct Listed {
    double active = -1;
    std::map<double, std::vector<double>> windows;
  };
  Listed listed_workspaces() const {
    Listed out;
    auto list = json::parse(cli({"query", "workspaces"}).stdout_text);
    if (list && list->is_array())
      for (const json::Value& w : list->as_array()) {
        std::vector<double>& ids = out.windows[num(*w.find("index"))];
        for (const json::Value& listed : w.find("windows")->as_array())
          if (const json::Value* id = listed.find("window_server_id")) ids.push_back(num(*id));
        if (w.find("is_active")->as_bool()) out.active = num(*w.find("index"));
      }
    return out;
  }
  // The workspaces as "0*:40571,40573 1:40572 ...", the shown one starred.
  std::string workspace_rows() const {
    const Listed listed = listed_workspaces();
    std::string out;
    for (const auto& [index, ids] : listed.windows)
      out += fmt::format("{}{}:{} ", index, index == listed.active ? "*" : "", fmt::join(ids, ","));
    return out;
  }
  // Another desktop for this test, before the window manager starts.
  void use_scenario(const std::string& text) { std::ofstream(dir / "desktop.json") << text; }

  // The windows on screen, left to right.
  std::vector<double> left_to_right(pid_t wm) const {
    std::vector<std::pair<double, double>> by_x;
    for (const auto& [id, r] : shown(wm)) by_x.emplace_back(r.x, id);
    std::sort(by_x.begin(), by_x.end());
    std::vector<double> ids;
    for (const auto& [x, id] : by_x) ids.push_back(id);
    return ids;
  }
  // The three windows tiled side by side, in equal widths.
  bool tiled(pid_t wm) const {
    std::map<double, CGRect> f = shown(wm);
    const std::vector<double> ids = left_to_right(wm);
    if (f.size() != 3 || ids.size() != 3) return false;
    const CGRect &a = f[ids[0]], &b = f[ids[1]], &c = f[ids[2]];
    return a.width == b.width && b.width == c.width && a.width < 500 && a.x + a.width <= b.x && b.x + b.width <= c.x;
  }
  // Window id -> frame, as the desktop shows them.
  std::map<double, CGRect> shown(pid_t wm) const {
    std::map<double, CGRect> out;
    for (const ListedWindow& l : listed_windows(wm))
      if (l.pid != wm) out[l.id] = CGRect{l.frame[0], l.frame[1], l.frame[2], l.frame[3]};
    return out;
  }
  // The window focused with quarn-cli, then the window command `how` run.
  void focus_and(int window, int pid, const char* how) const {
    const std::string id = fmt::format(R"({{"pid":{},"idx":{}}})", pid, window);
    ASSERT_EQ(cli({"execute", "window", "focus", "--window-id", id}).status.code, 0);
    ASSERT_EQ(cli({"execute", "window", how}).status.code, 0);
  }
  // The window covers the screen of the one display.
  bool covers_the_screen(pid_t wm, double window) const {
    const CGRect f = shown(wm)[window];
    return f.x == 0 && f.width == 1440 && f.height > 800;
  }
  // The window in front of the others on screen (0: none).
  double front_window(pid_t wm) const {
    for (const ListedWindow& l : listed_windows(wm))
      if (l.pid != wm && l.on_screen) return l.id;
    return 0;
  }
  // Once `window` is gone, the focus has moved to another window, in front:
  // a raise that the move sends lands before what comes next.
  void focus_moved_from(pid_t wm, double window) const {
    EXPECT_TRUE(soon([&] {
      const double focused = reported_focus();
      return focused != 0 && focused != window && front_window(wm) == focused;
    })) << reported_focus() << " focused, " << front_window(wm) << " in front";
  }
  // The three windows' frames as the desktop shows them, read once.
  std::string shown_text(pid_t wm) const {
    std::map<double, CGRect> f = shown(wm);
    return wm_e2e::text_of({f[40571], f[40572], f[40573]});
  }
};

// Three windows side by side; the left one is made wider, then the right
// one is closed: the two left keep the proportion between them.
TEST_F(WmWindows, ClosingAWindowKeepsItsSiblingsSizes) {
  velmora::Child wm = start_wm();
  ASSERT_TRUE(soon([&] { return tiled(wm.pid()); }));
  const std::vector<double> ids = left_to_right(wm.pid());
  const double left = ids[0], middle = ids[1], right = ids[2];
  std::map<double, CGRect> f = shown(wm.pid());
  const double third = f[left].width;
  // The user drags the left window's right edge out by 60 points.
  ask(wm.pid(), fmt::format(R"({{"id":2,"cmd":"resize","window":{},"width":{},"height":{}}})", left, third + 60,
                            f[left].height));
  ASSERT_TRUE(soon([&] {
    std::map<double, CGRect> r = reported();
    return r.size() == 3 && r[left].width == third + 60;
  })) << wm_e2e::text_of({reported()[left]});

  velmora::Output closed = cli({"execute", "window", "close", "--window-id", fmt::format("{}", right)});
  ASSERT_EQ(closed.status.code, 0) << closed.stderr_text;
  ASSERT_TRUE(soon([&] {
    f = shown(wm.pid());
    return !f.contains(right) && f[middle].x + f[middle].width > 1400;
  })) << wm_e2e::text_of({f[left], f[middle]});
  // The room of the closed window is shared in proportion: the left one stays the wider.
  EXPECT_GT(f[left].width / f[middle].width, 1.1) << wm_e2e::text_of({f[left], f[middle]});
  // quarn-cli reports what the desktop shows.
  EXPECT_TRUE(soon([&] {
    std::map<double, CGRect> r = reported();
    return r.size() == 2 && wm_e2e::text_of({r[left], r[middle]}) == wm_e2e::text_of({f[left], f[middle]});
  }));
  wm.stop();
}

// The application in front before the window manager starts is in front
// after it, with its window focused.
TEST_F(WmWindows, StartingKeepsTheFrontApplicationFocused) {
  velmora::Child wm = start_wm();
  ASSERT_TRUE(soon([&] { return tiled(wm.pid()); }));
  const auto [front, window] = key_window(wm.pid());
  EXPECT_EQ(front, 812);
  EXPECT_NE(window, 0) << "no window of the front application is focused";
  // The window manager names a window of that application as focused.
  EXPECT_TRUE(soon([&] { return reported_focus() == 40571 || reported_focus() == 40572; }))
      << "reported " << reported_focus();
  wm.stop();
}

// With the pointer over a window, a switch to an empty workspace focuses the
// desktop: neither the desktop's focus nor a subscriber's event names a
// window of the workspace left.
TEST_F(WmWindows, SwitchingToAnEmptyWorkspaceFocusesNoWindowOfTheOldOne) {
  velmora::Child wm = start_wm();
  ASSERT_TRUE(soon([&] { return tiled(wm.pid()); }));
  std::map<double, CGRect> f = shown(wm.pid());
  ask(wm.pid(), fmt::format(R"({{"id":2,"cmd":"post","type":"mouseMoved","x":{},"y":{}}})",
                            f[40572].x + f[40572].width / 2, f[40572].y + f[40572].height / 2));
  auto subscriber = velmora::spawn(options("quarn-cli", {"subscribe", "mach", "focused_window_changed"}));
  ASSERT_TRUE(subscriber) << subscriber.error();
  std::string events;
  const auto read_events = [&](std::chrono::milliseconds wait) {
    wm_e2e::read_printed(subscriber->stdout_fd(), events, wait);
  };
  // The subscription is live once a focus change reaches it.
  ASSERT_TRUE(soon([&] {
    (void)cli({"execute", "window", "focus", "left"});
    (void)cli({"execute", "window", "focus", "right"});
    read_events(300ms);
    return events.find("focused_window_changed") != std::string::npos;
  })) << events;
  events.clear();

  velmora::Output next = cli({"execute", "workspace", "next"});
  ASSERT_EQ(next.status.code, 0) << next.stderr_text;
  // The old workspace's windows leave the screen and the desktop has the focus.
  EXPECT_TRUE(soon([&] {
    f = shown(wm.pid());
    bool parked = true;
    for (const auto& [id, r] : f) parked = parked && (r.x >= 1400 || r.y >= 850);
    const double front = key_window(wm.pid()).first;
    return parked && front != 812 && front != 813;
  })) << wm_e2e::text_of({f[40571], f[40572], f[40573]}) << " front " << key_window(wm.pid()).first;
  velmora::Output windows = cli({"query", "windows"});
  EXPECT_EQ(json::parse(windows.stdout_text).value_or(json::Value()), json::Value(json::Array{}))
      << windows.stdout_text;
  // What the switch told the subscriber names no window of the first workspace.
  read_events(200ms);
  for (const char* parked : {"40571", "40572", "40573"})
    EXPECT_EQ(events.find(fmt::format(R"("idx":{})", parked)), std::string::npos) << events;
  // Back on the first workspace the subscriber hears of its focused window again.
  events.clear();
  velmora::Output back = cli({"execute", "workspace", "prev"});
  ASSERT_EQ(back.status.code, 0) << back.stderr_text;
  EXPECT_TRUE(soon([&] { return tiled(wm.pid()); }));
  EXPECT_TRUE(soon([&] {
    read_events(100ms);
    return events.find("focused_window_changed") != std::string::npos;
  })) << events;
  subscriber->stop();
  wm.stop();
}

// A window minimised before the window manager starts is tiled as soon as
// it is restored.
TEST_F(WmWindows, AWindowMinimisedAtStartIsTiledOnceRestored) {
  std::string desk = wm_e2e::kThreeWindowScenario;
  const std::string third = R"("title": "three"})";
  desk.replace(desk.find(third), third.size(), R"("title": "three", "minimized": true})");
  use_scenario(desk);
  velmora::Child wm = start_wm();
  std::map<double, CGRect> f;
  ASSERT_TRUE(soon([&] {
    f = shown(wm.pid());
    return f[40571].width == f[40572].width && f[40571].width > 600 && f[40571].x != f[40572].x;
  })) << wm_e2e::text_of({f[40571], f[40572]});
  ask_each(wm.pid(), {R"({"id":2,"cmd":"unminimize","window":40573})"});
  if (HasFatalFailure()) return;
  EXPECT_TRUE(soon([&] { return tiled(wm.pid()); }))
      << shown_text(wm.pid());
  wm.stop();
}

// A window minimised: the windows left take its room at once; restored, it
// is tiled again.
TEST_F(WmWindows, AWindowMinimisedLeavesNoHole) {
  velmora::Child wm = start_wm();
  ASSERT_TRUE(soon([&] { return tiled(wm.pid()); }));
  ask_each(wm.pid(), {R"({"id":2,"cmd":"minimize","window":40573})"});
  if (HasFatalFailure()) return;
  std::map<double, CGRect> f;
  EXPECT_TRUE(soon([&] {
    f = shown(wm.pid());
    const CGRect &a = f[40571], &b = f[40572];
    return a.width == b.width && a.width > 600 && std::min(a.x, b.x) == 0 &&
           std::max(a.x + a.width, b.x + b.width) == 1440;
  })) << wm_e2e::text_of({f[40571], f[40572]});
  ask_each(wm.pid(), {R"({"id":3,"cmd":"unminimize","window":40573})"});
  if (HasFatalFailure()) return;
  EXPECT_TRUE(soon([&] { return tiled(wm.pid()); }));
  wm.stop();
}

// A window minimised and restored, or its application hidden and shown,
// while its space is switched off, and then resized by hand (nothing tiles
// it meanwhile): once the space is switched on it is tiled with the others.
TEST_F(WmWindows, AWindowBackWhileItsSpaceIsOffIsTiledWhenSwitchedOn) {
  velmora::Child wm = start_wm();
  ASSERT_TRUE(soon([&] { return tiled(wm.pid()); }));
  for (const AwayAndBack& way : away_and_back(40573, 813)) {
    SCOPED_TRACE(way.away);
    ASSERT_EQ(cli({"execute", "space", "toggle-activated"}).status.code, 0);
    ask_each(wm.pid(), {way.away, way.back});
    if (HasFatalFailure()) return;
    ask(wm.pid(), R"({"id":4,"cmd":"resize","window":40573,"width":300,"height":300})");
    ASSERT_TRUE(soon([&] { return shown(wm.pid())[40573].width == 300; }));
    ASSERT_EQ(cli({"execute", "space", "toggle-activated"}).status.code, 0);
    EXPECT_TRUE(soon([&] { return tiled(wm.pid()); }))
        << shown_text(wm.pid());
  }
  wm.stop();
}

// An editor window moved to the second workspace, then minimised and
// restored, or its application hidden and shown: it is back on the second
// workspace, still parked off screen, and the first workspace stays shown
// with the other two side by side.
TEST_F(WmWindows, AWindowBackFromMinimiseOrHideKeepsItsWorkspace) {
  velmora::Child wm = start_wm();
  ASSERT_TRUE(soon([&] { return tiled(wm.pid()); }));
  ASSERT_EQ(cli({"execute", "workspace", "move-window", "1", "40572"}).status.code, 0);
  const std::string kept = "0*:40571,40573 1:40572 2: 3: ";
  ASSERT_TRUE(soon([&] { return workspace_rows() == kept; })) << workspace_rows();
  for (const AwayAndBack& way : away_and_back(40572, 812)) {
    SCOPED_TRACE(way.away);
    ask_each(wm.pid(), {way.away, way.back});
    if (HasFatalFailure()) return;
    std::map<double, CGRect> f;
    EXPECT_TRUE(soon([&] {
      f = shown(wm.pid());
      return workspace_rows() == kept && f[40572].x >= 1439 && f[40571].width == 720 && f[40573].width == 720 &&
             f[40571].x != f[40573].x;
    })) << workspace_rows() << wm_e2e::text_of({f[40571], f[40572], f[40573]});
  }
  wm.stop();
}

// A window minimised, its application hidden, and the window restored while
// the application is still hidden: it stays out of sight with the
// application, so the window manager leaves it out of the layout (the other
// two keep the whole width between them), and tiles it once the
// application is shown.
TEST_F(WmWindows, AWindowRestoredWhileItsApplicationIsHiddenWaitsForIt) {
  velmora::Child wm = start_wm();
  ASSERT_TRUE(soon([&] { return tiled(wm.pid()); }));
  const std::string without = "0*:40571,40572 1: 2: 3: ";
  ask_each(wm.pid(), {R"({"id":2,"cmd":"minimize","window":40573})", R"({"id":3,"cmd":"hide","pid":813})"});
  ASSERT_TRUE(soon([&] { return workspace_rows() == without; })) << workspace_rows();
  ask_each(wm.pid(), {R"({"id":4,"cmd":"unminimize","window":40573})"});
  if (HasFatalFailure()) return;
  // The restore reaches the window manager a moment later: a while of polls.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  while (std::chrono::steady_clock::now() < until) {
    const std::map<double, CGRect> f = shown(wm.pid());
    ASSERT_EQ(workspace_rows(), without);
    ASSERT_EQ(f.at(40571).width + f.at(40572).width, 1440) << wm_e2e::text_of({f.at(40571), f.at(40572)});
  }
  ask_each(wm.pid(), {R"({"id":5,"cmd":"unhide","pid":813})"});
  EXPECT_TRUE(soon([&] { return tiled(wm.pid()); }))
      << shown_text(wm.pid());
  wm.stop();
}

// A window made floating and put at 300,200 (500 by 400), then minimised and
// restored, or its application hidden and shown: it floats again at that
// place, the other two tiled side by side; restored from minimise, it is in
// front of them. Made to cover the screen before it goes, it covers the
// screen again when it is back, and floats at that place once it no longer
// does. The same with its space switched off while the window is away and on
// once it is back (it comes back to a space switched off): listed on its
// workspace again meanwhile, it floats at that place once the space is on.
// The same on the second workspace, not shown, with the space switched off
// and on while the window is away (which files every window anew), or off
// while it is away and on once it is back: it is back there parked, and
// floats at that place once that workspace is switched to.
TEST_F(WmWindows, AFloatingWindowBackFromMinimiseOrHideFloatsWhereItWas) {
  velmora::Child wm = start_wm();
  ASSERT_TRUE(soon([&] { return tiled(wm.pid()); }));
  ASSERT_EQ(cli({"execute", "window", "focus", "--window-id", R"({"pid":812,"idx":40571})"}).status.code, 0);
  ASSERT_EQ(cli({"execute", "window", "toggle-float"}).status.code, 0);
  ask_each(wm.pid(), {R"({"id":2,"cmd":"move","window":40571,"x":300,"y":200})",
                      R"({"id":3,"cmd":"resize","window":40571,"width":500,"height":400})"});
  const std::string placed = wm_e2e::text_of({{300, 200, 500, 400}});
  // The window floats at its place as the desktop shows it and quarn-cli reports it.
  const auto floats_where_it_was = [&] {
    auto list = json::parse(cli({"query", "windows"}).stdout_text);
    bool floating = false;
    if (list && list->is_array())
      for (const json::Value& w : list->as_array())
        if (num(*w.find("window_server_id")) == 40571) floating = w.find("is_floating")->as_bool();
    return floating && wm_e2e::text_of({shown(wm.pid())[40571]}) == placed;
  };
  const auto others_side_by_side = [&] {
    std::map<double, CGRect> f = shown(wm.pid());
    return f[40572].width == 720 && f[40573].width == 720 && f[40572].x != f[40573].x;
  };
  ASSERT_TRUE(soon([&] { return floats_where_it_was() && others_side_by_side(); }))
      << wm_e2e::text_of({shown(wm.pid())[40571]});
  const auto switch_space = [&](int times) {
    for (int toggle = 0; toggle < times; ++toggle)
      ASSERT_EQ(cli({"execute", "space", "toggle-activated"}).status.code, 0);
  };
  const auto toggle_fullscreen = [&] { focus_and(40571, 812, "toggle-fullscreen"); };
  const auto covers_the_screen = [&] { return WmWindows::covers_the_screen(wm.pid(), 40571); };
  // The workspace the window is on, how often its space is switched over
  // while the window is away and once it is back, and whether the window
  // covers the screen when it goes.
  struct Round {
    bool on_second;
    int switched_away, switched_back;
    bool fullscreen = false;
  };
  bool moved = false;  // to the second workspace
  for (const Round& round : {Round{false, 0, 0}, Round{false, 0, 0, true}, Round{false, 1, 1}, Round{true, 2, 0},
                             Round{true, 1, 1}}) {
    const bool on_second = round.on_second;
    if (on_second && !std::exchange(moved, true)) {
      ASSERT_EQ(cli({"execute", "workspace", "move-window", "1", "40571"}).status.code, 0);
      ASSERT_TRUE(soon([&] { return workspace_rows() == "0*:40572,40573 1:40571 2: 3: "; })) << workspace_rows();
    }
    for (const AwayAndBack& way : away_and_back(40571, 812)) {
      SCOPED_TRACE(fmt::format("{}{}{}, the space switched over {} times while away and {} once back", way.away,
                               round.fullscreen ? " covering the screen" : "",
                               on_second ? " on the second workspace" : "", round.switched_away,
                               round.switched_back));
      if (round.fullscreen) {
        toggle_fullscreen();
        ASSERT_TRUE(soon(covers_the_screen)) << wm_e2e::text_of({shown(wm.pid())[40571]});
      }
      ask_each(wm.pid(), {way.away});
      if (!on_second) focus_moved_from(wm.pid(), 40571);
      switch_space(round.switched_away);
      ask_each(wm.pid(), {way.back});
      if (HasFatalFailure()) return;
      if (round.switched_back) {
        // Back while the space is off: listed on its workspace again.
        EXPECT_TRUE(soon([&] {
          const std::vector<double> home = listed_workspaces().windows[on_second ? 1 : 0];
          return std::find(home.begin(), home.end(), 40571) != home.end();
        })) << workspace_rows();
        switch_space(round.switched_back);
        if (HasFatalFailure()) return;
      }
      // Restored from the Dock, it comes back in front of the tiled ones.
      if (!on_second && way.away.find(R"("minimize")") != std::string::npos) {
        EXPECT_TRUE(soon([&] { return front_window(wm.pid()) == 40571; })) << front_window(wm.pid());
      }
      if (round.fullscreen) {
        EXPECT_TRUE(soon(covers_the_screen)) << wm_e2e::text_of({shown(wm.pid())[40571]});
        toggle_fullscreen();
        if (HasFatalFailure()) return;
      }
      if (on_second) {
        EXPECT_TRUE(soon([&] { return shown(wm.pid())[40571].x >= 1439 && others_side_by_side(); }))
            << workspace_rows() << wm_e2e::text_of({shown(wm.pid())[40571]});
        ASSERT_EQ(cli({"execute", "workspace", "next"}).status.code, 0);
      }
      EXPECT_TRUE(soon(floats_where_it_was)) << workspace_rows() << wm_e2e::text_of({shown(wm.pid())[40571]});
      if (on_second) {
        ASSERT_EQ(cli({"execute", "workspace", "prev"}).status.code, 0);
      }
      EXPECT_TRUE(soon(others_side_by_side));
    }
  }
  wm.stop();
}

// A window on the second workspace, which lays its windows out floating, put
// at 300,200 (500 by 400) by hand there, then minimised and restored, or its
// application hidden and shown, while the first workspace is shown (also
// with the space switched off while it is away and on once it is back): it
// is back there parked, and is at that place once that workspace is
// switched to, not at the place a window new to that layout gets. Made to
// cover the screen there before it goes, it covers the screen once that
// workspace is switched to, and is at that place once it no longer does.
TEST_F(WmWindows, AWindowOfAFloatingLayoutBackFromMinimiseOrHideIsWhereItWasPut) {
  velmora::Child wm = start_wm();
  ASSERT_TRUE(soon([&] { return tiled(wm.pid()); }));
  ASSERT_EQ(cli({"execute", "workspace", "set-layout", "--workspace-id", "1", "floating"}).status.code, 0);
  ASSERT_EQ(cli({"execute", "workspace", "move-window", "1", "40572"}).status.code, 0);
  const std::string kept = "0*:40571,40573 1:40572 2: 3: ";
  ASSERT_TRUE(soon([&] { return workspace_rows() == kept; })) << workspace_rows();
  ASSERT_EQ(cli({"execute", "workspace", "next"}).status.code, 0);
  ASSERT_TRUE(soon([&] { return shown(wm.pid())[40572].x < 1439; })) << wm_e2e::text_of({shown(wm.pid())[40572]});
  ask_each(wm.pid(), {R"({"id":2,"cmd":"move","window":40572,"x":300,"y":200})",
                      R"({"id":3,"cmd":"resize","window":40572,"width":500,"height":400})"});
  const std::string placed = wm_e2e::text_of({{300, 200, 500, 400}});
  const auto where_it_was_put = [&] { return wm_e2e::text_of({shown(wm.pid())[40572]}) == placed; };
  ASSERT_TRUE(soon(where_it_was_put)) << wm_e2e::text_of({shown(wm.pid())[40572]});
  ASSERT_EQ(cli({"execute", "workspace", "prev"}).status.code, 0);
  const auto toggle_fullscreen = [&] { focus_and(40572, 812, "toggle-fullscreen"); };
  const auto covers_the_screen = [&] { return WmWindows::covers_the_screen(wm.pid(), 40572); };
  // How often the space is switched off while the window is away, and
  // whether the window covers the screen when it goes.
  struct Round {
    int switched;
    bool fullscreen;
  };
  for (const Round& round : {Round{0, false}, Round{1, false}, Round{0, true}, Round{1, true}})
    for (const AwayAndBack& way : away_and_back(40572, 812)) {
      const int switched = round.switched;
      SCOPED_TRACE(fmt::format("{}{}, the space switched off while away {} times", way.away,
                               round.fullscreen ? " covering the screen" : "", switched));
      if (round.fullscreen) {
        ASSERT_EQ(cli({"execute", "workspace", "next"}).status.code, 0);
        toggle_fullscreen();
        ASSERT_TRUE(soon(covers_the_screen)) << wm_e2e::text_of({shown(wm.pid())[40572]});
        ASSERT_EQ(cli({"execute", "workspace", "prev"}).status.code, 0);
      }
      ASSERT_TRUE(soon([&] { return shown(wm.pid())[40572].x >= 1439; })) << wm_e2e::text_of({shown(wm.pid())[40572]});
      ask_each(wm.pid(), {way.away});
      for (int toggle = 0; toggle < switched; ++toggle)
        ASSERT_EQ(cli({"execute", "space", "toggle-activated"}).status.code, 0);
      ask_each(wm.pid(), {way.back});
      if (HasFatalFailure()) return;
      if (switched) {
        EXPECT_TRUE(soon([&] { return listed_workspaces().windows[1] == std::vector<double>{40572}; }))
            << workspace_rows();
        ASSERT_EQ(cli({"execute", "space", "toggle-activated"}).status.code, 0);
      }
      EXPECT_TRUE(soon([&] { return shown(wm.pid())[40572].x >= 1439 && workspace_rows() == kept; }))
          << workspace_rows() << wm_e2e::text_of({shown(wm.pid())[40572]});
      ASSERT_EQ(cli({"execute", "workspace", "next"}).status.code, 0);
      if (round.fullscreen) {
        EXPECT_TRUE(soon(covers_the_screen)) << wm_e2e::text_of({shown(wm.pid())[40572]});
        toggle_fullscreen();
      }
      EXPECT_TRUE(soon(where_it_was_put)) << wm_e2e::text_of({shown(wm.pid())[40572]});
      ASSERT_EQ(cli({"execute", "workspace", "prev"}).status.code, 0);
    }
  wm.stop();
}

// The middle window of three, each of its own application, made to cover
// the screen, or the screen within the outer gaps, in the tree, binary-split,
// stack and floating layouts, then minimised and restored, or its
// application hidden and shown: it covers the screen the same way again, in
// front of the others, and one toggle puts it back where it was, the others
// where they were (in the binary split: back in the layout, beside the window
// it was next to).
TEST_F(WmWindows, AWindowCoveringTheScreenInItsLayoutIsBackCoveringIt) {
  std::string desk = wm_e2e::kThreeWindowScenario;
  const auto edit = [&](const std::string& from, const std::string& to) {
    desk.replace(desk.find(from), from.size(), to);
  };
  edit(R"({"id": 40572, "pid": 812)", R"({"id": 40572, "pid": 814)");
  edit(R"("name": "Viewer"})", R"("name": "Viewer"}, {"pid": 814, "bundleId": "com.example.player", "name": "Player"})");
  use_scenario(desk);
  write_wm_config(home, default_config_with("top = 0\nleft = 0\nbottom = 0\nright = 0\n",
                                            "top = 20\nleft = 20\nbottom = 20\nright = 20\n"));
  velmora::Child wm = start_wm();
  auto displays = json::parse(cli({"query", "displays"}).stdout_text);
  ASSERT_TRUE(displays && displays->is_array() && displays->as_array().size() == 1);
  const CGRect screen = wm_e2e::frame_of(*displays->as_array()[0].find("frame"));
  const CGRect within{screen.x + 20, screen.y + 20, screen.width - 40, screen.height - 40};
  // The three frames, once the same for a moment.
  const auto settled = [&] {
    std::string seen;
    EXPECT_TRUE(soon([&] {
      const std::string before = shown_text(wm.pid());
      std::this_thread::sleep_for(300ms);
      seen = shown_text(wm.pid());
      return seen == before && shown(wm.pid()).size() == 3;
    }));
    return seen;
  };
  const auto toggle = [&](const char* how) { focus_and(40572, 814, how); };
  // The window at that frame, in front of the other two.
  const auto covering_in_front = [&](const CGRect& frame) {
    return front_window(wm.pid()) == 40572 && wm_e2e::text_of({shown(wm.pid())[40572]}) == wm_e2e::text_of({frame});
  };
  // The layout, and whether the window goes back to the very place it had:
  // a binary split puts it back by splitting the window it was beside, which
  // is where it was only when that one was the other half of its split.
  struct Layout {
    const char* name;
    bool same_place;
  };
  for (const auto& [layout, same_place] : {Layout{"traditional", true}, Layout{"bsp", false}, Layout{"stack", true},
                                           Layout{"floating", true}}) {
    ASSERT_EQ(cli({"execute", "workspace", "set-layout", "--workspace-id", "0", layout}).status.code, 0);
    const std::string before = settled();
    for (const auto& [how, covered] : {std::pair{"toggle-fullscreen", screen}, {"toggle-fullscreen-within-gaps", within}})
      for (const AwayAndBack& way : away_and_back(40572, 814)) {
        SCOPED_TRACE(fmt::format("{} layout, {}, {}", layout, how, way.away));
        toggle(how);
        ASSERT_TRUE(soon([&] { return covering_in_front(covered); })) << shown_text(wm.pid());
        ask_each(wm.pid(), {way.away});
        focus_moved_from(wm.pid(), 40572);
        ask_each(wm.pid(), {way.back});
        if (HasFatalFailure()) return;
        EXPECT_TRUE(soon([&] { return covering_in_front(covered); })) << shown_text(wm.pid());
        toggle(how);
        const auto back_in_place = [&] {
          if (same_place) return shown_text(wm.pid()) == before;
          const CGRect f = shown(wm.pid())[40572];
          return f.width < within.width || f.height < within.height;
        };
        EXPECT_TRUE(soon(back_in_place)) << shown_text(wm.pid()) << "\nwas " << before;
        if (HasFailure()) return;
      }
  }
  wm.stop();
}

// The left window dragged with the drag key held onto the middle one and let
// go exactly on the middle one's slot: the two swap places, and quarn-cli
// reports the frames the desktop shows.
TEST_F(WmWindows, ADraggedWindowIsReportedWhereItLands) {
  velmora::Child wm = start_wm();
  ASSERT_TRUE(soon([&] { return tiled(wm.pid()); }));
  const std::vector<double> ids = left_to_right(wm.pid());
  std::map<double, CGRect> f = shown(wm.pid());
  const CGRect left = f[ids[0]], middle = f[ids[1]];
  const double y = left.y + left.height / 2, from = left.x + left.width / 2, to = from + (middle.x - left.x);
  drag_with_fn(wm.pid(), from, to, y);
  release_fn_drag(wm.pid(), to, y);
  const std::vector<double> swapped = {ids[1], ids[0], ids[2]};
  ASSERT_TRUE(soon([&] { return tiled(wm.pid()) && left_to_right(wm.pid()) == swapped; }))
      << fmt::format("{}", fmt::join(left_to_right(wm.pid()), ", "));
  std::map<double, CGRect> r;
  EXPECT_TRUE(soon([&] {
    f = shown(wm.pid());
    r = reported();
    return r.size() == 3 && wm_e2e::text_of({r[ids[0]], r[ids[1]], r[ids[2]]}) ==
                                wm_e2e::text_of({f[ids[0]], f[ids[1]], f[ids[2]]});
  })) << "reported " << wm_e2e::text_of({r[ids[0]], r[ids[1]], r[ids[2]]}) << ", shown "
      << wm_e2e::text_of({f[ids[0]], f[ids[1]], f[ids[2]]});
  wm.stop();
}

// After a drag that swaps the left and middle windows, the application
// resizes the dragged one (now in the middle) itself: the split follows
// the new width and its neighbours with it, the three side by side again
// at the height of the tiling, none over another.
TEST_F(WmWindows, AnApplicationsResizeAfterADragIsTiledIn) {
  velmora::Child wm = start_wm();
  const SlotDrag d = drag_left_onto_middle(wm.pid());
  ASSERT_FALSE(HasFailure());
  const std::vector<double>& ids = d.ids;
  const CGRect &left = d.left, &middle = d.middle;
  release_fn_drag(wm.pid(), d.to, d.y);
  const std::vector<double> swapped = {ids[1], ids[0], ids[2]};
  ASSERT_TRUE(soon([&] { return tiled(wm.pid()) && left_to_right(wm.pid()) == swapped; }));
  ask(wm.pid(), fmt::format(R"({{"id":7,"cmd":"resize","window":{},"width":{},"height":{}}})", ids[0],
                            middle.width + 150, middle.height / 2));
  std::map<double, CGRect> f;
  EXPECT_TRUE(soon([&] {
    f = shown(wm.pid());
    const CGRect &a = f[swapped[0]], &b = f[swapped[1]], &c = f[swapped[2]];
    return left_to_right(wm.pid()) == swapped && a.x + a.width <= b.x && b.x + b.width <= c.x &&
           b.width > middle.width + 100 && a.height == left.height && b.height == left.height &&
           c.height == left.height;
  })) << wm_e2e::text_of({f[swapped[0]], f[swapped[1]], f[swapped[2]]});
  wm.stop();
}

// A drag of a tiled window cancelled midway by a drag-and-drop setting
// changed meanwhile: the window goes back to its place, no longer over its
// neighbour, and quarn-cli reports it where it is.
TEST_F(WmWindows, ADragCancelledByADragSettingPutsTheWindowBack) {
  velmora::Child wm = start_wm();
  const SlotDrag d = drag_left_onto_middle(wm.pid());
  ASSERT_FALSE(HasFailure());
  const std::vector<double>& ids = d.ids;
  const std::map<double, CGRect>& before = d.before;
  ASSERT_TRUE(soon([&] { return shown(wm.pid()).at(ids[0]).x > d.left.x; })) << "the drag moves the window";
  velmora::Output set = cli({"execute", "config", "set", "settings.drag_drop.drop_zone_fraction", "0.3"});
  ASSERT_EQ(set.status.code, 0) << set.stderr_text;
  std::map<double, CGRect> f, r;
  EXPECT_TRUE(soon([&] {
    f = shown(wm.pid());
    r = reported();
    return wm_e2e::text_of({f[ids[0]], f[ids[1]], f[ids[2]]}) ==
               wm_e2e::text_of({before.at(ids[0]), before.at(ids[1]), before.at(ids[2])}) &&
           r.size() == 3 && wm_e2e::text_of({r[ids[0]], r[ids[1]], r[ids[2]]}) == wm_e2e::text_of({f[ids[0]], f[ids[1]], f[ids[2]]});
  })) << "shown " << wm_e2e::text_of({f[ids[0]], f[ids[1]], f[ids[2]]}) << ", reported "
      << wm_e2e::text_of({r[ids[0]], r[ids[1]], r[ids[2]]});
  release_fn_drag(wm.pid(), d.to, d.y);
  EXPECT_EQ(left_to_right(wm.pid()), ids) << "the release after the cancel drops nothing";
  wm.stop();
}

// An application opening windows one after another, as fast as it can:
// the front application's windows are focused as they come and each lands
// beside the one before; another application's are not focused and each
// lands beside the selection, the first. The same steps give the same
// tiling every time, whatever order the desktop's reports reach the window
// manager in.
TEST_F(WmWindows, WindowsOpenedInQuickSuccessionTileTheSameWay) {
  use_scenario(R"({
    "displays": [{"id": 1, "uuid": "8E1F4C7A-0000-4000-8000-000000000001", "bounds": [0, 0, 1440, 900]}],
    "apps": [{"pid": 812, "bundleId": "com.example.editor", "name": "Editor"},
             {"pid": 813, "bundleId": "com.example.viewer", "name": "Viewer"}],
    "windows": [], "frontPid": 812})");
  // Six windows: the fifth makes the layout nest the selection in a container.
  for (const int pid : {812, 813})
    for (const std::size_t count : {3, 6}) {
      SCOPED_TRACE(fmt::format("{} windows of {}", count, pid));
      velmora::Child wm = start_wm();
      std::vector<double> opened;
      for (std::size_t i = 0; i < count; ++i) {
        const json::Value answer = ask(
            wm.pid(), fmt::format(R"({{"id":2,"cmd":"open","pid":{},"frame":[{},100,400,300],"title":"w{}"}})", pid,
                                  100 + 40 * i, i));
        ASSERT_TRUE(answer.find("window")) << json::write(answer);
        opened.push_back(num(*answer.find("window")));
      }
      std::vector<double> expected = opened;
      if (pid == 813) std::reverse(expected.begin() + 1, expected.end());
      std::vector<double> order;
      EXPECT_TRUE(soon([&] {
        std::map<double, CGRect> f = shown(wm.pid());
        order = left_to_right(wm.pid());
        if (f.size() != count || order.size() != count) return false;
        // Tiled: side by side, none over another.
        for (std::size_t i = 1; i < order.size(); ++i)
          if (f[order[i - 1]].x + f[order[i - 1]].width > f[order[i]].x) return false;
        return order == expected;
      })) << "tiled " << fmt::format("{}", fmt::join(order, ", ")) << ", opened "
          << fmt::format("{}", fmt::join(opened, ", "));
      // The front application's last window has the focus.
      if (pid == 812) {
        EXPECT_TRUE(soon([&] { return reported_focus() == opened.back(); })) << "focused " << reported_focus();
      }
      wm.stop();
    }
}

// App rules for the viewer, an application launched while the editor is in
// front: with auto_assign_windows off its rule sends its new window to no
// workspace, it lands on the shown one; with the rule's focus the window's
// workspace is shown and the window gets the focus, every time (the
// application and the window server report a new window each on its own
// thread, in either order).
TEST_F(WmWindows, AppRulesSendNewWindowsOnlyWhenAllowedAndFocusThem) {
  use_scenario(R"({
    "displays": [{"id": 1, "uuid": "8E1F4C7A-0000-4000-8000-000000000001", "bounds": [0, 0, 1440, 900]}],
    "apps": [{"pid": 812, "bundleId": "com.example.editor", "name": "Editor"}],
    "windows": [{"id": 40571, "pid": 812, "frame": [100, 100, 500, 400], "title": "one"}],
    "frontPid": 812})");
  struct Case {
    const char* name;
    const char* auto_assign;
    const char* rule;
    std::size_t workspace;  // where the new window lands, shown
    bool focused;
    int runs;
  };
  const std::vector<Case> cases = {
      {"auto_assign_windows off", "false", R"({ app_id = "com.example.viewer", workspace = 1 })", 0, false, 1},
      {"a focus rule", "true", R"({ app_id = "com.example.viewer", workspace = 1, focus = true })", 1, true, 4},
  };
  const auto shown_workspace = [&]() -> std::pair<double, std::vector<double>> {
    Listed listed = listed_workspaces();
    return {listed.active, listed.windows[listed.active]};
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text =
        default_config_with("auto_assign_windows = true", std::string("auto_assign_windows = ") + c.auto_assign);
    const std::string no_rules = "\napp_rules = []";
    ASSERT_NE(text.find(no_rules), std::string::npos);
    text.replace(text.find(no_rules), no_rules.size(), std::string("\napp_rules = [") + c.rule + "]");
    write_wm_config(home, text);
    for (int run = 0; run < c.runs; ++run) {
      SCOPED_TRACE(run);
      velmora::Child wm = start_wm();
      ASSERT_TRUE(soon([&] { return shown_workspace().second == std::vector<double>{40571}; }));
      ASSERT_TRUE(ask(wm.pid(), R"({"id":2,"cmd":"launch","pid":813,"bundleId":"com.example.viewer","name":"Viewer"})")
                      .find("pid"));
      const json::Value opened =
          ask(wm.pid(), R"({"id":3,"cmd":"open","pid":813,"frame":[200,200,400,300],"title":"new"})");
      ASSERT_TRUE(opened.find("window")) << json::write(opened);
      const double window = num(*opened.find("window"));
      std::pair<double, std::vector<double>> ws;
      EXPECT_TRUE(soon([&] {
        ws = shown_workspace();
        return ws.first == double(c.workspace) &&
               std::find(ws.second.begin(), ws.second.end(), window) != ws.second.end();
      })) << "shown " << ws.first << ": " << fmt::format("{}", fmt::join(ws.second, ", "));
      if (c.focused) {
        EXPECT_TRUE(soon([&] { return key_window(wm.pid()) == std::pair<double, double>{813, window} &&
                                      reported_focus() == window; }))
            << "front " << key_window(wm.pid()).first << ", focused " << reported_focus();
      } else {
        EXPECT_EQ(key_window(wm.pid()).first, 812) << "a window that is not asked to take the focus does not";
      }
      // The editor's window, which no rule names, stays on its workspace
      // whether or not that is the one shown.
      std::vector<double> holding;
      std::string all;
      for (const auto& [index, ids] : listed_workspaces().windows) {
        if (std::find(ids.begin(), ids.end(), 40571) != ids.end()) holding.push_back(index);
        all += fmt::format(" {}: [{}]", index, fmt::join(ids, ", "));
      }
      EXPECT_EQ(holding, std::vector<double>{0}) << "workspaces" << all;
      wm.stop();
      std::filesystem::remove(status / "status.json");
    }
  }
}

// The layout settings rewritten in config.toml while the window manager runs
// retile the windows on screen with them: the outer gaps, the inner gaps and
// the layout of the workspaces.
TEST_F(WmWindows, LayoutSettingsRewrittenInTheConfigFileRetileTheWindows) {
  struct Case {
    const char* section;  // the table rewritten, up to the next one
    const char* text;     // what it becomes
    quarn_wm::LayoutMode mode;
  };
  const Case cases[] = {
      {"[settings.layout.gaps.outer]", "[settings.layout.gaps.outer]\ntop = 64\nleft = 64\nbottom = 64\nright = 64\n",
       quarn_wm::LayoutMode::traditional},
      {"[settings.layout.gaps.inner]", "[settings.layout.gaps.inner]\nhorizontal = 30\nvertical = 30\n",
       quarn_wm::LayoutMode::traditional},
      {"[settings.layout]", "[settings.layout]\nmode = \"master_stack\"\n", quarn_wm::LayoutMode::master_stack},
  };
  const std::filesystem::path file = home / ".config/quarn/config.toml";
  std::filesystem::create_directories(file.parent_path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section);
    std::string text(quarn_wm::config::default_config_text());
    std::ofstream(file) << text;
    velmora::Child wm = start_wm();
    ASSERT_TRUE(soon([&] { return tiled(wm.pid()); }));
    const std::string::size_type at = text.find(std::string(c.section) + "\n");
    ASSERT_NE(at, std::string::npos);
    const std::string::size_type end = text.find("\n[", at);
    text.replace(at, end - at + 1, std::string(c.text) + "\n");
    {
      const std::filesystem::path next = file.string() + ".next";
      std::ofstream(next) << text;
      std::filesystem::rename(next, file);
    }
    velmora::Output displays = cli({"query", "displays"});
    auto list = json::parse(displays.stdout_text);
    ASSERT_TRUE(list && list->is_array() && list->as_array().size() == 1) << displays.stdout_text;
    const CGRect screen = wm_e2e::frame_of(*list->as_array()[0].find("frame"));
    const std::string want = wm_e2e::text_of(wm_e2e::engine_frames(c.mode, 3, screen, kUuid, text));
    std::string seen;
    EXPECT_TRUE(soon([&] {
      std::vector<CGRect> frames;
      for (const auto& [id, r] : shown(wm.pid())) frames.push_back(r);
      seen = wm_e2e::text_of(wm_e2e::sorted(frames));
      return seen == want;
    })) << "shown " << seen << "\nwanted " << want;
    wm.stop();
  }
}

// The last display removed: the window manager reports no display; added
// back, it lays the windows out on it again.
TEST_F(WmWindows, RemovingTheLastDisplayLeavesNone) {
  velmora::Child wm = start_wm();
  ASSERT_TRUE(soon([&] { return tiled(wm.pid()); }));
  const json::Value displays = ask(wm.pid(), R"({"id":2,"cmd":"displays"})");
  ASSERT_TRUE(displays.find("displays") && displays.find("displays")->as_array().size() == 1) << json::write(displays);
  const double id = num(*displays.find("displays")->as_array()[0].find("id"));
  const json::Value removed = ask(wm.pid(), fmt::format(R"({{"id":3,"cmd":"remove_display","display":{}}})", id));
  ASSERT_TRUE(removed.find("ok") && removed.find("ok")->as_bool()) << json::write(removed);
  const auto reported_displays = [&] {
    velmora::Output out = cli({"query", "displays"});
    auto list = json::parse(out.stdout_text);
    return list && list->is_array() ? list->as_array().size() : std::size_t(99);
  };
  EXPECT_TRUE(soon([&] { return reported_displays() == 0; })) << cli({"query", "displays"}).stdout_text;

  const json::Value added = ask(
      wm.pid(), R"({"id":4,"cmd":"add_display","uuid":"8E1F4C7A-0000-4000-8000-000000000001","bounds":[0,0,1440,900]})");
  ASSERT_TRUE(added.find("display")) << json::write(added);
  EXPECT_TRUE(soon([&] { return reported_displays() == 1; }));
  EXPECT_TRUE(soon([&] { return tiled(wm.pid()); })) << wm_e2e::text_of({shown(wm.pid())[40571]});
  wm.stop();
}

}  // namespace

}  // namespace wm_windows_test
