// The bar's workspace strip against the real window manager: VelmoraWM
// starts first on a desktop whose windows lie on two workspaces, then
// VelmoraBar on the same displays with the same service name. The strip
// shows one chip per occupied or active workspace with its name drawn in
// it, a click on an inactive chip switches the window manager, and a switch
// made by the window manager moves the highlight.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bar_e2e.hpp"
#include "common/default_config.hpp"
#include "platform/image_decode.hpp"
#include "quarn_client/client.hpp"
#include "sim_control.hpp"
#include "velmora/json.hpp"
#include "velmora/process.hpp"
#include "velmora/testing/files.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "velmora/test_paths.hpp"

namespace bar_workspace_test {

namespace fs = std::filesystem;
namespace json = velmora::json;
using namespace std::chrono_literals;

const fs::path kHelpers = fs::path(VELMORA_HELPERS_DIR);
constexpr const char* kUUID = "8E1F4C7A-0000-4000-8000-0000000000B1";
constexpr const char* kLatencyFile = "/tmp/velmora-mb1-latency.log";

std::string scenario() {
  return std::string(R"({
  "displays": [{"id": 1, "uuid": ")") + kUUID + R"(", "bounds": [0, 0, 1512, 982], "main": true,
                "builtin": true, "notchHeight": 32, "notchWidth": 200}],
  "apps": [{"pid": 812, "bundleId": "com.example.editor", "name": "Editor"},
           {"pid": 813, "bundleId": "com.example.viewer", "name": "Viewer"}],
  "windows": [{"id": 40571, "pid": 812, "frame": [100, 100, 500, 400], "title": "one"},
              {"id": 40572, "pid": 812, "frame": [200, 150, 500, 400], "title": "two"}]
})";
}

// The viewer's window, opened in the window manager's desktop once the
// editor's two are placed: a window without a rule goes to the workspace
// that is active when it is found, and while the window manager settles
// that may be the viewer's. (The bar's own desktop does without it: the
// strip learns the windows from the window manager.)
constexpr const char* kViewerWindow = R"({"cmd":"open","pid":813,"frame":[300,200,500,400],"title":"three"})";

// The window manager's documented configuration, with the workspaces named
// and the viewer's windows sent to the second one.
std::string config() {
  std::string text(quarn_wm::config::default_config_text());
  auto replace = [&](const std::string& from, const std::string& to) {
    if (auto at = text.find(from); at != std::string::npos) text.replace(at, from.size(), to);
  };
  replace("workspace_names = [\"first\", \"second\"]", "workspace_names = [\"Main\", \"Dev\"]");
  replace("\napp_rules = []", "\napp_rules = [{ app_id = \"com.example.viewer\", workspace = 1 }]");
  return text;
}

using velmora::testing::read_file;

// One chip as the views query shows it: its label's text and frame, and
// whether its icons are undimmed (the active chip's are).
struct Chip {
  std::string name;
  std::vector<double> frame, labelFrame;
  bool bright = false;
};

std::vector<Chip> chipsIn(const json::Value& tree) {
  std::vector<Chip> out;
  for (const json::Value* chip : viewsOf(tree, "WorkspaceChipView")) {
    Chip c;
    c.frame = numbers(*chip->find("frame"));
    auto labels = viewsOf(*chip, "TextField");
    if (!labels.empty()) {
      c.name = labels[0]->find("text") ? labels[0]->find("text")->as_string() : "";
      c.labelFrame = numbers(*labels[0]->find("frame"));
    }
    auto icons = viewsOf(*chip, "ImageView");
    c.bright = !icons.empty() && std::all_of(icons.begin(), icons.end(), [](const json::Value* i) {
      return i->find("alpha")->as_double() == 1.0;
    });
    out.push_back(std::move(c));
  }
  return out;
}

std::vector<std::string> namesOf(const std::vector<Chip>& chips) {
  std::vector<std::string> out;
  for (const auto& c : chips) out.push_back(c.name);
  return out;
}

class BarWorkspaceE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const fs::path& p : {home, data, status, control_dir, runtime, support, tmp}) fs::create_directories(p);
    fs::permissions(runtime, fs::perms::owner_all);
    std::ofstream(dir.path() / "desktop.json") << desktop();
    std::ofstream(dir.path() / "config.toml") << config();
  }
  virtual std::string desktop() const { return scenario(); }
  void TearDown() override {
    for (auto& c : children)
      if (!c.reaped()) c.stop();
  }

  velmora::SpawnOptions options(const fs::path& program, std::vector<std::string> args, const std::string& tag) {
    velmora::SpawnOptions o;
    o.program = program.string();
    o.args = std::move(args);
    o.env_set = {{"HOME", home.string()},
                 {"VELMORA_QUARN_DATA_DIR", data.string()},
                 {"VELMORA_QUARN_STATUS_DIR", status.string()},
                 {"VELMORA_SIM_DESKTOP", (dir.path() / "desktop.json").string()},
                 {"VELMORA_SIM_CONTROL", control_dir.string()},
                 {"VELMORA_SUPPORT_DIR", support.string()},
                 {"TMPDIR", tmp.string()},
                 {"XDG_RUNTIME_DIR", runtime.string()},
                 {"QUARN_BS_NAME", service}};
    o.env_remove = {"VELMORA_QUARN_MANAGED", "VELMORA_BAR_GUARD_SOCK", "VELMORA_BAR_SOCK"};
    const int out = ::open((dir.path() / (tag + ".out")).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = ::open((dir.path() / (tag + ".err")).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    o.extra_fds = {{1, out}, {2, err}};
    opened = {out, err};
    return o;
  }
  velmora::Child& spawn(velmora::SpawnOptions o) {
    auto child = velmora::spawn(o);
    for (int fd : opened) ::close(fd);
    EXPECT_TRUE(child) << (child ? "" : child.error());
    children.push_back(child ? std::move(*child) : velmora::Child());
    return children.back();
  }
  std::string err(const std::string& tag) const { return read_file(dir.path() / (tag + ".err")); }
  // The window manager with the test's configuration, and whether it reported ready.
  velmora::Child& startWm() {
    return spawn(options(kHelpers / "VelmoraWM",
                         {"--config", (dir.path() / "config.toml").string(), "--velmora-parent-pid",
                          std::to_string(::getpid())},
                         "wm"));
  }
  bool wmReady() const {
    return eventually(
        [&] {
          auto doc = json::parse(read_file(status / "status.json"));
          return doc && doc->is_object() && doc->find("ready") && doc->find("ready")->as_bool();
        },
        20s);
  }

  // The window manager's answer to one request, as the test's own client.
  std::optional<json::Value> wm(const std::string& request) {
    velmora::testing::ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime.c_str());
    velmora::testing::ScopedEnv name("QUARN_BS_NAME", service.c_str());
    auto reply = quarn_client::send_request(request, std::nullopt, [](std::chrono::milliseconds) {});
    if (!reply) return std::nullopt;
    auto nul = reply->find('\0');
    auto doc = json::parse(reply->substr(0, nul));
    if (!doc || !doc->find("data")) return std::nullopt;
    return *doc->find("data");
  }
  // The index of the window manager's active workspace.
  std::optional<int64_t> activeWorkspace() {
    auto list = wm(R"({"get_workspaces":{"space_id":null}})");
    if (!list || !list->is_array()) return std::nullopt;
    for (const auto& w : list->as_array())
      if (w.find("is_active") && w.find("is_active")->as_bool()) return int64_t(w.find("index")->as_double());
    return std::nullopt;
  }
  size_t windowsOn(int64_t index) {
    auto list = wm(R"({"get_workspaces":{"space_id":null}})");
    if (!list || !list->is_array()) return 0;
    for (const auto& w : list->as_array())
      if (int64_t(w.find("index")->as_double()) == index) return w.find("windows")->as_array().size();
    return 0;
  }

  // One command to the window manager's own simulated desktop.
  json::Value askWm(pid_t pid, const std::string& line) const {
    auto v = json::parse(control(control_dir / ("VelmoraWM." + std::to_string(pid) + ".sock"), line));
    return v ? *v : json::Value();
  }
  fs::path barSocket(pid_t pid) const { return control_dir / ("VelmoraBar." + std::to_string(pid) + ".sock"); }
  json::Value askBar(pid_t pid, const std::string& line) const {
    auto v = json::parse(control(barSocket(pid), line));
    return v ? *v : json::Value();
  }
  // The bar's panel window number and frame (one display, one panel).
  std::optional<std::pair<int64_t, std::vector<double>>> panel(pid_t pid) const {
    auto v = askBar(pid, R"({"cmd":"windows"})");
    if (const auto* list = v.find("windows"))
      for (const auto& w : list->as_array())
        if (w.find("pid")->as_double() == pid) return std::pair{int64_t(w.find("id")->as_double()), numbers(*w.find("frame"))};
    return std::nullopt;
  }
  std::vector<Chip> chips(pid_t pid, int64_t window) const {
    auto v = askBar(pid, R"({"cmd":"views","window":)" + std::to_string(window) + "}");
    if (!v.find("view")) return {};
    return chipsIn(*v.find("view"));
  }

  velmora::testing::TempDir dir;
  fs::path home = dir.path() / "home", data = dir.path() / "data", status = dir.path() / "status",
           control_dir = dir.path() / "ctl", runtime = dir.path() / "run", support = dir.path() / "support",
           tmp = dir.path() / "tmp";
  std::string service = "velmora.e2e.bar-workspace." + std::to_string(::getpid());
  std::vector<int> opened;
  std::deque<velmora::Child> children;
};

// Pixels of a PNG whose colour is far from `reference` in a rectangle (pixels).
int differing(const velmora::platform::DecodedImage& image, int x0, int y0, int x1, int y1, const uint8_t* reference) {
  int n = 0;
  for (int y = std::max(0, y0); y < std::min(image.height, y1); ++y)
    for (int x = std::max(0, x0); x < std::min(image.width, x1); ++x) {
      const uint8_t* p = &image.rgba[(size_t(y) * image.width + x) * 4];
      n += std::abs(p[0] - reference[0]) + std::abs(p[1] - reference[1]) + std::abs(p[2] - reference[2]) > 60;
    }
  return n;
}

std::vector<double> latencies(const std::string& text) {
  std::vector<double> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (auto at = line.find(" delta_ms="); line.starts_with("LATENCY ") && at != std::string::npos)
      out.push_back(std::stod(line.substr(at + 10)));
  return out;
}

TEST_F(BarWorkspaceE2E, ChipsFollowTheWindowManagerBothWays) {
  auto& wmChild = startWm();
  ASSERT_TRUE(wmReady()) << err("wm");
  auto workspaces = [&] {
    auto list = wm(R"({"get_workspaces":{"space_id":null}})");
    return list ? json::write(*list) : std::string("no answer");
  };
  ASSERT_TRUE(eventually([&] { return windowsOn(0) == 2; }, 20s)) << workspaces();
  const json::Value opened = askWm(wmChild.pid(), kViewerWindow);
  ASSERT_TRUE(opened.find("window")) << json::write(opened);
  ASSERT_TRUE(eventually([&] { return windowsOn(1) == 1 && windowsOn(0) == 2; }, 20s)) << workspaces();
  // The window manager may show the second workspace while it settles: the
  // test starts the bar with the first one active.
  ASSERT_TRUE(eventually(
      [&] {
        if (activeWorkspace() == 0) return true;
        wm(R"({"execute_command":{"command":{"layout":{"switch_to_workspace":0}}}})");
        return false;
      },
      20s));
  const auto latencyBefore = fs::exists(kLatencyFile) ? fs::file_size(kLatencyFile) : 0;

  auto& bar = spawn(options(kHelpers / "VelmoraBar.app/Contents/MacOS/VelmoraBar", {}, "bar"));
  std::optional<std::pair<int64_t, std::vector<double>>> window;
  ASSERT_TRUE(eventually([&] { return (window = panel(bar.pid())).has_value(); }, 20s)) << err("bar");
  std::vector<Chip> shown;
  ASSERT_TRUE(eventually(
      [&] {
        shown = chips(bar.pid(), window->first);
        return namesOf(shown) == std::vector<std::string>{"Main", "Dev"} && shown[0].bright && !shown[1].bright;
      },
      20s))
      << err("bar") << " active " << activeWorkspace().value_or(-1);

  // The names are drawn inside the labels' frames; the gap beside the
  // active chip's glow is the strip's plain surface.
  const fs::path png = dir.path() / "bar.png";
  askBar(bar.pid(), R"({"cmd":"snapshot","window":)" + std::to_string(window->first) + R"(,"path":")" +
                        png.string() + R"("})");
  const std::string bytes = read_file(png);
  auto image = velmora::platform::decodeImage(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  ASSERT_TRUE(image) << png;
  const double height = window->second[3];
  auto row = [&](double yUp) { return int(height - yUp); };  // window points, y up, to PNG rows
  const auto& main = shown[0].frame;
  const int gapX0 = int(main[0] + main[2] + 6), gapX1 = int(main[0] + main[2] + 10);
  const int midRow = row(main[1] + main[3] / 2);
  const uint8_t* surface = &image->rgba[(size_t(midRow) * image->width + gapX0) * 4];
  const std::array<uint8_t, 4> reference{surface[0], surface[1], surface[2], surface[3]};
  EXPECT_EQ(differing(*image, gapX0, midRow - 4, gapX1, midRow + 4, reference.data()), 0);
  for (const auto& chip : shown) {
    const auto& f = chip.labelFrame;
    ASSERT_EQ(f.size(), 4u) << chip.name;
    EXPECT_GT(differing(*image, int(f[0]), row(f[1] + f[3]), int(f[0] + f[2]) + 1, row(f[1]) + 1, reference.data()), 4)
        << chip.name;
  }
  const fs::path artifacts = fs::path(VELMORA_BUNDLE_DIR).parent_path() / "test-artifacts";
  fs::create_directories(artifacts);
  fs::copy_file(png, artifacts / "bar_workspace_strip.png", fs::copy_options::overwrite_existing);

  // A click on the inactive chip switches the window manager.
  const auto& dev = shown[1].frame;
  const double x = window->second[0] + dev[0] + dev[2] / 2, y = height - (dev[1] + dev[3] / 2);
  for (const char* action : {"move", "down", "up"})
    askBar(bar.pid(), std::string(R"({"cmd":"mouse","action":")") + action + R"(","x":)" + std::to_string(x) +
                          R"(,"y":)" + std::to_string(y) + "}");
  EXPECT_TRUE(eventually([&] { return activeWorkspace() == 1; }, 20s)) << err("bar");
  EXPECT_TRUE(eventually([&] { auto c = chips(bar.pid(), window->first); return c.size() == 2 && c[1].bright; }, 20s));

  // A switch made by the window manager moves the highlight back.
  ASSERT_TRUE(wm(R"({"execute_command":{"command":{"layout":{"switch_to_workspace":0}}}})"));
  EXPECT_TRUE(eventually(
      [&] {
        auto c = chips(bar.pid(), window->first);
        return c.size() == 2 && c[0].bright && !c[1].bright;
      },
      20s))
      << err("bar");

  const std::string log = read_file(kLatencyFile);
  auto deltas = latencies(log.size() > latencyBefore ? log.substr(latencyBefore) : "");
  if (!deltas.empty()) {
    std::sort(deltas.begin(), deltas.end());
    std::printf("workspace latency: %zu lines, median delta_ms=%.3f\n", deltas.size(), deltas[deltas.size() / 2]);
  }
  EXPECT_FALSE(wmChild.reaped());
}

// Two displays, each with its own bar panel: display 1's editor window on
// the first workspace and a viewer window on the second, and the same on
// display 2.
constexpr const char* kFirstUUID = "8E1F4C7A-0000-4000-8000-0000000000B1";
constexpr const char* kSecondUUID = "8E1F4C7A-0000-4000-8000-0000000000B2";

class BarWorkspaceDisplaysE2E : public BarWorkspaceE2E {
 protected:
  std::string desktop() const override {
    return std::string(R"({
  "displays": [{"id": 1, "uuid": ")") +
           kFirstUUID + R"(", "bounds": [0, 0, 1512, 982], "main": true,
                "builtin": true, "notchHeight": 32, "notchWidth": 200},
               {"id": 2, "uuid": ")" +
           kSecondUUID + R"(", "bounds": [1512, 0, 1920, 1080]}],
  "apps": [{"pid": 812, "bundleId": "com.example.editor", "name": "Editor"},
           {"pid": 813, "bundleId": "com.example.viewer", "name": "Viewer"}],
  "windows": [{"id": 40571, "pid": 812, "frame": [100, 100, 500, 400], "title": "one"},
              {"id": 40572, "pid": 812, "frame": [1612, 100, 500, 400], "title": "two"}],
  "frontPid": 812
})";
  }
  // The active workspace's index on a display, as the window manager reports it.
  std::optional<int64_t> activeOn(const char* uuid) {
    auto list = wm(std::string(R"({"get_workspaces_for_display":{"display_uuid":")") + uuid + R"("}})");
    if (!list || !list->is_array()) return std::nullopt;
    for (const auto& w : list->as_array())
      if (w.find("is_active") && w.find("is_active")->as_bool()) return int64_t(w.find("index")->as_double());
    return std::nullopt;
  }
  size_t windowsOn(const char* uuid, int64_t index) {
    auto list = wm(std::string(R"({"get_workspaces_for_display":{"display_uuid":")") + uuid + R"("}})");
    if (!list || !list->is_array()) return 0;
    for (const auto& w : list->as_array())
      if (int64_t(w.find("index")->as_double()) == index) return w.find("windows")->as_array().size();
    return 0;
  }
  // The bar's panel on the display whose left edge is at `x`: its window number and frame.
  std::optional<std::pair<int64_t, std::vector<double>>> panelAt(pid_t pid, double left, double right) const {
    auto v = askBar(pid, R"({"cmd":"windows"})");
    if (const auto* list = v.find("windows"))
      for (const auto& w : list->as_array())
        if (w.find("pid")->as_double() == pid && w.find("onScreen")->as_bool()) {
          auto f = numbers(*w.find("frame"));
          if (f.size() == 4 && f[0] >= left && f[0] + f[2] <= right && !chips(pid, int64_t(w.find("id")->as_double())).empty())
            return std::pair{int64_t(w.find("id")->as_double()), f};
        }
    return std::nullopt;
  }
  // A person's click on the chip named `name` of a panel.
  void click(pid_t pid, const std::pair<int64_t, std::vector<double>>& panel, const std::string& name) {
    const std::vector<Chip> shown = chips(pid, panel.first);
    auto chip = std::find_if(shown.begin(), shown.end(), [&](const Chip& c) { return c.name == name; });
    ASSERT_NE(chip, shown.end()) << name;
    const double x = panel.second[0] + chip->frame[0] + chip->frame[2] / 2,
                 y = panel.second[1] + panel.second[3] - (chip->frame[1] + chip->frame[3] / 2);
    for (const char* action : {"move", "down", "up"})
      askBar(pid, std::string(R"({"cmd":"mouse","action":")") + action + R"(","x":)" + std::to_string(x) +
                      R"(,"y":)" + std::to_string(y) + "}");
  }
};

// A click on a workspace of one display's bar switches that display, and
// only that one, whichever display's window has the focus.
TEST_F(BarWorkspaceDisplaysE2E, AClickOnADisplaysBarSwitchesThatDisplay) {
  auto& wmChild = startWm();
  ASSERT_TRUE(wmReady()) << err("wm");
  const auto state = [&] {
    return "display 1 active " + std::to_string(activeOn(kFirstUUID).value_or(-1)) + ", display 2 active " +
           std::to_string(activeOn(kSecondUUID).value_or(-1));
  };
  ASSERT_TRUE(eventually([&] { return windowsOn(kFirstUUID, 0) == 1 && windowsOn(kSecondUUID, 0) == 1; }, 20s))
      << state();
  // The viewer's windows go to the second workspace of the display they open on.
  for (const char* frame : {"[300,200,500,400]", "[1812,200,500,400]"}) {
    const json::Value opened =
        askWm(wmChild.pid(), std::string(R"({"cmd":"open","pid":813,"frame":)") + frame + R"(,"title":"viewer"})");
    ASSERT_TRUE(opened.find("window")) << json::write(opened);
  }
  ASSERT_TRUE(eventually([&] { return windowsOn(kFirstUUID, 1) == 1 && windowsOn(kSecondUUID, 1) == 1; }, 20s))
      << state();
  ASSERT_TRUE(eventually(
      [&] {
        if (activeOn(kFirstUUID) == 0 && activeOn(kSecondUUID) == 0) return true;
        for (const char* uuid : {kFirstUUID, kSecondUUID})
          wm(std::string(R"({"switch_workspace_for_display":{"display_uuid":")") + uuid + R"(","index":0}})");
        return false;
      },
      20s))
      << state();
  // The person works in the editor's window on display 1.
  for (const std::string& line : {std::string(R"({"cmd":"raise","window":40571})"), std::string(R"({"cmd":"activate","pid":812})")})
    askWm(wmChild.pid(), line);

  auto& bar = spawn(options(kHelpers / "VelmoraBar.app/Contents/MacOS/VelmoraBar", {}, "bar"));
  std::optional<std::pair<int64_t, std::vector<double>>> first, second;
  const auto both = [&](const char* name0, const char* name1) {
    first = panelAt(bar.pid(), 0, 1512);
    second = panelAt(bar.pid(), 1512, 3432);
    if (!first || !second) return false;
    const auto a = chips(bar.pid(), first->first), b = chips(bar.pid(), second->first);
    return namesOf(a) == std::vector<std::string>{"Main", "Dev"} && namesOf(b) == namesOf(a) &&
           a[0].bright == (std::string(name0) == "Main") && b[0].bright == (std::string(name1) == "Main");
  };
  ASSERT_TRUE(eventually([&] { return both("Main", "Main"); }, 20s)) << err("bar") << state();

  // Display 2's bar, while display 1's window has the focus: display 2 switches.
  click(bar.pid(), *second, "Dev");
  EXPECT_TRUE(eventually([&] { return activeOn(kSecondUUID) == 1; }, 20s)) << state() << err("bar");
  EXPECT_EQ(activeOn(kFirstUUID), 0) << "display 1 stays where it was";
  EXPECT_TRUE(eventually([&] { return both("Main", "Dev"); }, 20s)) << state();

  // Display 1's bar, whichever window the switch focused: display 1 switches.
  click(bar.pid(), *first, "Dev");
  EXPECT_TRUE(eventually([&] { return activeOn(kFirstUUID) == 1; }, 20s)) << state() << err("bar");
  EXPECT_EQ(activeOn(kSecondUUID), 1) << "display 2 stays where it was";
  // And back on display 2, its first workspace.
  click(bar.pid(), *second, "Main");
  EXPECT_TRUE(eventually([&] { return activeOn(kSecondUUID) == 0; }, 20s)) << state();
  EXPECT_EQ(activeOn(kFirstUUID), 1);
  EXPECT_TRUE(eventually([&] { return both("Dev", "Main"); }, 20s)) << state();
  EXPECT_FALSE(wmChild.reaped());
}

}  // namespace bar_workspace_test
