// VelmoraWM's status item end to end: a window manager running on its own
// (not managed) whose configuration enables the menu bar shows its status
// item window on the simulated desktop, which is snapshotted; choosing
// "Layout › Stack" in its menu re-tiles the windows; "Save Layout As…" with
// a scripted path writes the layout file, which the restore submenus list.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "platform/ui/render.hpp"
#include "sim_control.hpp"
#include "velmora/json.hpp"
#include "velmora/process.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "wm_e2e_support.hpp"
#include "velmora/test_paths.hpp"

namespace wm_menu_bar_test {

namespace fs = std::filesystem;
namespace json = velmora::json;
using namespace std::chrono_literals;
using wm_e2e::CGRect;

constexpr const char* kUuid = "8E1F4C7A-0000-4000-8000-000000000001";
constexpr const char* kScenario = wm_e2e::kThreeWindowScenario;

template <class F>
bool soon(F ok) {
  return eventually(std::move(ok), 20s);
}

// The built-in configuration with the menu bar on and its layout folder set,
// tiling from the start (a window manager of its own starts inactive by default).
std::string config_text(const fs::path& layouts) {
  std::string text(quarn_wm::config::default_config_text());
  const std::string disable = "# default_disable = false";
  const size_t d = text.find(disable);
  EXPECT_NE(d, std::string::npos);
  text.replace(d, disable.size(), "default_disable = false");
  const std::string section = "[settings.ui.menu_bar]";
  const size_t at = text.find(section);
  EXPECT_NE(at, std::string::npos);
  const size_t enabled = text.find("enabled = false", at);
  text.replace(enabled, std::string("enabled = false").size(), "enabled = true");
  const std::string folder = "layout_folder = \"~/.config/quarn/layouts\"";
  const size_t f = text.find(folder, at);
  EXPECT_NE(f, std::string::npos);
  text.replace(f, folder.size(), "layout_folder = \"" + layouts.string() + "\"");
  return text;
}

class WmMenuBarEndToEnd : public ::testing::Test {
 protected:
  velmora::testing::TempDir dir;
  fs::path home = dir / "home", data = dir / "data", control_dir = dir / "ctl", runtime = dir / "run",
           layouts = dir / "layouts";
  std::string service = "velmora.e2e.menu." + std::to_string(::getpid());

  void SetUp() override {
    for (const fs::path& p : {home / ".config" / "quarn", data, control_dir, runtime}) fs::create_directories(p);
    fs::permissions(runtime, fs::perms::owner_all);
    std::ofstream(dir / "desktop.json") << kScenario;
    std::ofstream(home / ".config" / "quarn" / "config.toml") << config_text(layouts);
  }

  // Output dropped: nothing here reads it.
  velmora::SpawnOptions options(const std::string& program, std::vector<std::string> args) const {
    auto o = wm_e2e::wm_spawn_options({home, data, dir / "status", dir / "desktop.json", control_dir, runtime, service},
                                      program, std::move(args));
    o.stdout_mode = velmora::Stdio::Null;
    o.stderr_mode = velmora::Stdio::Null;
    return o;
  }

  fs::path socket_of(pid_t pid) const { return control_dir / ("VelmoraWM." + std::to_string(pid) + ".sock"); }
  json::Value ask(pid_t pid, const std::string& line) const {
    auto doc = json::parse(control(socket_of(pid), line));
    return doc ? *doc : json::Value();
  }
  // The scenario's windows (not the window manager's own), as the desktop holds them.
  std::vector<CGRect> frames(pid_t wm) const {
    std::vector<CGRect> out;
    json::Value answer = ask(wm, R"({"id":1,"cmd":"windows"})");
    if (const json::Value* list = answer.find("windows"))
      for (const json::Value& w : list->as_array())
        if (wm_e2e::num(*w.find("pid")) != wm) out.push_back(wm_e2e::rect_of(*w.find("frame")));
    return wm_e2e::sorted(out);
  }
  // The window manager's own window: the status item's.
  std::optional<std::pair<double, CGRect>> status_window(pid_t wm) const {
    json::Value answer = ask(wm, R"({"id":2,"cmd":"windows"})");
    if (const json::Value* list = answer.find("windows"))
      for (const json::Value& w : list->as_array())
        if (wm_e2e::num(*w.find("pid")) == wm && w.find("onScreen") && w.find("onScreen")->as_bool())
          return std::make_pair(wm_e2e::num(*w.find("id")), wm_e2e::rect_of(*w.find("frame")));
    return std::nullopt;
  }
  // The window manager's own on-screen window titled `title` at the pop-up
  // menu level (a menu it shows), with its number and frame.
  std::optional<std::pair<double, CGRect>> menu_window(pid_t wm, const std::string& title) const {
    json::Value answer = ask(wm, R"({"id":9,"cmd":"windows"})");
    if (const json::Value* list = answer.find("windows"))
      for (const json::Value& w : list->as_array())
        if (wm_e2e::num(*w.find("pid")) == wm && w.find("onScreen")->as_bool() &&
            wm_e2e::num(*w.find("level")) == 101 && w.find("title")->as_string() == title)
          return std::make_pair(wm_e2e::num(*w.find("id")), wm_e2e::rect_of(*w.find("frame")));
    return std::nullopt;
  }
  // The desktop point (top-left origin) at the middle of a menu's row.
  std::optional<std::pair<double, double>> row_point(pid_t wm, const std::pair<double, CGRect>& menu,
                                                     const std::string& name) const {
    json::Value views = ask(wm, fmt::format(R"({{"id":10,"cmd":"views","window":{}}})", menu.first));
    const json::Value* root = views.find("view");
    if (!root || !root->find("subviews")) return std::nullopt;
    for (const json::Value& row : root->find("subviews")->as_array())
      if (row.find("identifier") && row.find("identifier")->as_string() == name) {
        const CGRect r = wm_e2e::rect_of(*row.find("frame"));  // window coordinates, y up
        return std::make_pair(menu.second.x + r.x + r.width / 2,
                              menu.second.y + menu.second.height - (r.y + r.height / 2));
      }
    return std::nullopt;
  }
  void click(pid_t wm, double x, double y) const {
    for (const char* action : {"down", "up"})
      (void)ask(wm, fmt::format(R"({{"id":11,"cmd":"mouse","action":"{}","x":{},"y":{}}})", action, x, y));
  }
  void key(pid_t wm, int code) const {
    for (const char* down : {"true", "false"})
      (void)ask(wm, fmt::format(R"({{"id":12,"cmd":"key","keyCode":{},"down":{}}})", code, down));
  }
  std::optional<int> tiling_state(pid_t wm) const {
    json::Value menu = ask(wm, R"({"id":13,"cmd":"menu_items","status":"quarn"})");
    for (const json::Value& i : menu.find("items") ? menu.find("items")->as_array() : json::Array{})
      if (i.find("title") && i.find("title")->as_string() == "Tiling") return static_cast<int>(wm_e2e::num(*i.find("state")));
    return std::nullopt;
  }

  // The titles of a submenu, found along a path of titles.
  std::vector<std::string> submenu_titles(pid_t wm, const std::vector<std::string>& path) const {
    json::Value answer = ask(wm, R"({"id":3,"cmd":"menu_items","status":"quarn"})");
    const json::Value* items = answer.find("items");
    for (const std::string& title : path) {
      const json::Value* next = nullptr;
      if (items)
        for (const json::Value& i : items->as_array())
          if (i.find("title") && i.find("title")->as_string() == title) next = i.find("items");
      items = next;
    }
    std::vector<std::string> out;
    if (items)
      for (const json::Value& i : items->as_array()) out.push_back(i.find("title") ? i.find("title")->as_string() : "-");
    return out;
  }
};

TEST_F(WmMenuBarEndToEnd, StatusItemMenuRetilesAndSavesLayouts) {
  auto started = velmora::spawn(options("VelmoraWM", {}));
  ASSERT_TRUE(started) << started.error();
  velmora::Child wm = std::move(*started);
  const pid_t pid = wm.pid();
  ASSERT_TRUE(soon([&] { return fs::exists(socket_of(pid)); }));

  // The three windows tiled, and the status item's window at the top of the screen.
  std::optional<json::Value> display_list;
  ASSERT_TRUE(soon([&] {
    auto o = options("quarn-cli", {"query", "displays"});
    o.stdout_mode = velmora::Stdio::Pipe;
    auto cli = velmora::spawn(o);
    if (!cli) return false;
    auto out = cli->wait_with_output();
    if (!out || out->status.code != 0) return false;
    auto doc = json::parse(out->stdout_text);
    if (!doc || !doc->is_array() || doc->as_array().empty()) return false;
    display_list = *doc;
    return true;
  }));
  const CGRect screen = wm_e2e::frame_of(*display_list->as_array()[0].find("frame"));
  const auto tiled = wm_e2e::engine_frames(quarn_wm::LayoutMode::traditional, 3, screen, kUuid);
  EXPECT_TRUE(soon([&] { return frames(pid) == tiled; }))
      << wm_e2e::text_of(frames(pid)) << "\nexpected " << wm_e2e::text_of(tiled);
  std::optional<std::pair<double, CGRect>> item;
  ASSERT_TRUE(soon([&] {
    item = status_window(pid);
    return item && item->second.width > 8;  // sized to the picture, not the empty button
  }));
  EXPECT_EQ(item->second.height, 24);

  // Its picture: one active box with three tiles, written to the artifacts.
  const fs::path artifacts = fs::path(VELMORA_BUNDLE_DIR).parent_path() / "test-artifacts";
  fs::create_directories(artifacts);
  const fs::path png = artifacts / "wm_menu_bar_status_item.png";
  json::Value shot = ask(pid, fmt::format(R"({{"id":4,"cmd":"snapshot","window":{},"path":"{}","scale":2}})",
                                          item->first, png.string()));
  ASSERT_TRUE(shot.find("width")) << json::write(shot);
  EXPECT_EQ(wm_e2e::num(*shot.find("height")), 48);
  // Sampled: the active box opaque white at its left edge, the rows above it clear.
  auto picture = velmora::ui::decodePng(wm_e2e::read_file(png));
  ASSERT_TRUE(picture) << picture.error();
  const int mid = picture->height / 2;
  EXPECT_EQ(picture->pixel(3, mid), (velmora::ui::RenderedImage::Pixel{255, 255, 255, 255}));
  EXPECT_EQ(picture->pixel(picture->width / 2, 2).a, 0);

  // "Layout › Stack" re-tiles the windows.
  json::Value chosen = ask(pid, R"({"id":5,"cmd":"click_menu_item","status":"quarn","item":["Layout","Stack"]})");
  EXPECT_TRUE(chosen.find("ok") && chosen.find("ok")->as_bool()) << json::write(chosen);
  const auto stacked = wm_e2e::engine_frames(quarn_wm::LayoutMode::stack, 3, screen, kUuid);
  EXPECT_TRUE(soon([&] { return frames(pid) == stacked; }))
      << wm_e2e::text_of(frames(pid)) << "\nexpected " << wm_e2e::text_of(stacked);
  EXPECT_TRUE(soon([&] {
    json::Value menu = ask(pid, R"({"id":6,"cmd":"menu_items","status":"quarn"})");
    for (const json::Value& i : menu.find("items") ? menu.find("items")->as_array() : json::Array{})
      if (i.find("title") && i.find("title")->as_string() == "Layout")
        for (const json::Value& m : i.find("items")->as_array())
          if (m.find("title")->as_string() == "Stack") return wm_e2e::num(*m.find("state")) == 1;
    return false;
  }));

  // "Save Layout As…" with a scripted path: the file is written and listed.
  EXPECT_EQ(submenu_titles(pid, {"Saved Layouts", "Restore Workspace"}),
            (std::vector<std::string>{"Master Layout", "-", "Choose Layout File\u2026"}));
  const fs::path saved = layouts / "desk.ron";
  json::Value scripted = ask(pid, fmt::format(R"({{"id":7,"cmd":"script_panel","path":"{}"}})", saved.string()));
  EXPECT_TRUE(scripted.find("ok") && scripted.find("ok")->as_bool()) << json::write(scripted);
  json::Value save = ask(pid, R"({"id":8,"cmd":"click_menu_item","status":"quarn","item":["Saved Layouts","Save Layout As…"]})");
  EXPECT_TRUE(save.find("ok") && save.find("ok")->as_bool()) << json::write(save);
  EXPECT_TRUE(soon([&] { return fs::exists(saved); }));
  const std::vector<std::string> listed{"Master Layout", "-", "desk", "-", "Choose Layout File\u2026"};
  EXPECT_TRUE(soon([&] { return submenu_titles(pid, {"Saved Layouts", "Restore Workspace"}) == listed; }))
      << testing::PrintToString(submenu_titles(pid, {"Saved Layouts", "Restore Workspace"}));
  EXPECT_EQ(submenu_titles(pid, {"Saved Layouts", "Restore Space"}), listed);

  wm.stop();
}

// The status item pressed as a user would: its menu pops up below it; a
// click on "Layout", then on "BSP" in the submenu beside it, re-tiles the
// windows; pressed again, the down arrow and Return choose "Tiling", which
// turns tiling off.
TEST_F(WmMenuBarEndToEnd, PressingTheStatusItemOpensItsMenuChosenByPointerOrKey) {
  auto started = velmora::spawn(options("VelmoraWM", {}));
  ASSERT_TRUE(started) << started.error();
  velmora::Child wm = std::move(*started);
  const pid_t pid = wm.pid();
  std::optional<std::pair<double, CGRect>> item;
  ASSERT_TRUE(soon([&] {
    item = status_window(pid);
    return item && item->second.width > 8 && tiling_state(pid) == 1;
  }));
  const double ix = item->second.x + item->second.width / 2, iy = item->second.y + item->second.height / 2;
  click(pid, ix, iy);
  std::optional<std::pair<double, CGRect>> menu;
  ASSERT_TRUE(soon([&] { return (menu = menu_window(pid, "Quarn")).has_value(); })) << "the press opens the menu";
  EXPECT_GE(menu->second.y, item->second.y + item->second.height) << "below the item";
  auto layout = row_point(pid, *menu, "Layout");
  ASSERT_TRUE(layout);
  click(pid, layout->first, layout->second);
  std::optional<std::pair<double, CGRect>> submenu;
  ASSERT_TRUE(soon([&] { return (submenu = menu_window(pid, "Layout")).has_value(); }));
  auto bsp = row_point(pid, *submenu, "BSP");
  ASSERT_TRUE(bsp);
  click(pid, bsp->first, bsp->second);
  EXPECT_FALSE(menu_window(pid, "Quarn")) << "the menus close once an item is chosen";
  EXPECT_TRUE(soon([&] {
    json::Value m = ask(pid, R"({"id":14,"cmd":"menu_items","status":"quarn"})");
    for (const json::Value& i : m.find("items") ? m.find("items")->as_array() : json::Array{})
      if (i.find("title") && i.find("title")->as_string() == "Layout")
        for (const json::Value& mode : i.find("items")->as_array())
          if (mode.find("title")->as_string() == "BSP") return wm_e2e::num(*mode.find("state")) == 1;
    return false;
  })) << "the active workspace's layout is BSP";

  click(pid, ix, iy);
  ASSERT_TRUE(soon([&] { return menu_window(pid, "Quarn").has_value(); }));
  key(pid, 125);  // down: the first item, "Tiling"
  key(pid, 36);   // Return
  EXPECT_FALSE(menu_window(pid, "Quarn"));
  EXPECT_TRUE(soon([&] { return tiling_state(pid) == 0; })) << "tiling turned off";
  wm.stop();
}

}  // namespace wm_menu_bar_test
