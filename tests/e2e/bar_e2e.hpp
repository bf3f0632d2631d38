#pragma once
// What the bar's end-to-end tests share: the fixture that starts VelmoraBar
// on a simulated desktop of two displays in a folder of its own (scenario,
// support folder, control sockets, TMPDIR and fakes of the outside programs)
// and asks it through its control socket, and the readers of its answers
// (view trees, tooltips, symbols, PNG sizes and pixels, where pictures go).
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/image_decode.hpp"
#include "sim_control.hpp"
#include "ui_e2e_http.hpp"
#include "velmora/json.hpp"
#include "velmora/process.hpp"
#include "velmora/testing/files.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "velmora/test_paths.hpp"

namespace fs = std::filesystem;
namespace json = velmora::json;

namespace {

inline const fs::path kBar = fs::path(VELMORA_HELPERS_DIR) / "VelmoraBar.app/Contents/MacOS/VelmoraBar";
constexpr const char* kTwoDisplays = R"({"displays":[
  {"id":1,"bounds":[0,0,1512,982],"main":true,"builtin":true,"notchHeight":32,"notchWidth":200},
  {"id":2,"bounds":[1512,0,2560,1440]}]})";
constexpr const char* kHandOff = "INFO SINGLE_INSTANCE 이미 실행 중인 VelmoraBar가 있어 activate 위임 후 종료\n";

using velmora::testing::read_file;

inline void writeExecutable(const fs::path& p, const std::string& text) {
  std::ofstream(p) << text;
  fs::permissions(p, fs::perms::owner_all);
}

// One folder per test: the scenario, support folder, control sockets,
// TMPDIR (guard and core sockets) and the recorders of the outside programs.
class BarE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"support", "control", "bin", "tmp"}) fs::create_directories(dir / d);
    std::ofstream(dir / "desk.json") << kTwoDisplays;
    for (const char* program : {"brew", "killall"})
      writeExecutable(dir / "bin" / program,
                      std::string("#!/bin/sh\necho \"$@\" >> ") + (dir / "bin" / program).string() + ".log\n");
  }
  void TearDown() override {
    for (auto& c : children)
      if (!c.reaped()) c.stop();
  }

  velmora::Child& start(std::vector<std::string> args = {}, const std::string& tag = "bar", const fs::path& program = kBar) {
    velmora::SpawnOptions o;
    o.program = program.string();
    o.args = std::move(args);
    o.env_set = {{"VELMORA_SIM_DESKTOP", (dir / "desk.json").string()},
                 {"VELMORA_SIM_CONTROL", (dir / "control").string()},
                 {"VELMORA_SUPPORT_DIR", (dir / "support").string()},
                 {"VELMORA_OUTSIDE_BIN", (dir / "bin").string()},
                 {"TMPDIR", (dir / "tmp").string()}};
    o.env_set.insert(o.env_set.end(), extraEnv.begin(), extraEnv.end());
    o.env_remove = {"VELMORA_BAR_GUARD_SOCK", "VELMORA_BAR_SOCK"};
    const int out = ::open((dir / (tag + ".out")).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = ::open((dir / (tag + ".err")).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    o.extra_fds = {{1, out}, {2, err}};
    auto child = velmora::spawn(o);
    ::close(out);
    ::close(err);
    EXPECT_TRUE(child) << (child ? "" : child.error());
    children.push_back(child ? std::move(*child) : velmora::Child());
    return children.back();
  }
  // velmora_ui with its support folder and home in this test's folder, on
  // its desktop, control folder, TMPDIR and runtime folder: the bar it starts
  // from its helper table sees the same and meets no other test's bar. It is
  // stopped at the end with the others; none when it could not start.
  velmora::Child* startVelmoraUi() {
    for (const char* d : {"home", "run"}) fs::create_directories(dir / d);
    velmora::testing::ScopedEnv desk("VELMORA_SIM_DESKTOP", (dir / "desk.json").c_str());
    velmora::testing::ScopedEnv controls("VELMORA_SIM_CONTROL", (dir / "control").c_str());
    velmora::testing::ScopedEnv temp("TMPDIR", (dir / "tmp").c_str());
    velmora::testing::ScopedEnv runtime("XDG_RUNTIME_DIR", (dir / "run").c_str());
    auto ui = spawn_velmora_ui(dir.path());
    EXPECT_TRUE(ui) << ui.error();
    if (!ui) return nullptr;
    children.push_back(std::move(*ui));
    return &children.back();
  }
  std::string out(const std::string& tag = "bar") const { return read_file(dir / (tag + ".out")); }
  std::string err(const std::string& tag = "bar") const { return read_file(dir / (tag + ".err")); }
  fs::path socketOf(pid_t pid) const { return dir / "control" / ("VelmoraBar." + std::to_string(pid) + ".sock"); }
  json::Value ask(pid_t pid, const std::string& line) const {
    const std::string answer = control(socketOf(pid), line);
    auto v = json::parse(answer);
    EXPECT_TRUE(v) << line << " -> " << answer;
    return v ? *v : json::Value();
  }
  // The bar's windows, as the desktop's window query lists them; none while
  // its control socket does not answer yet (tests poll this).
  std::vector<json::Value> windows(pid_t pid) const {
    std::vector<json::Value> out;
    auto v = json::parse(control(socketOf(pid), R"({"cmd":"windows"})"));
    if (!v) return out;
    if (auto* w = v->find("windows"))
      for (const auto& x : w->as_array())
        if (x.find("pid")->as_double() == pid) out.push_back(x);
    return out;
  }
  // The view tree of the bar's window `win` (a window record as windows() lists it).
  json::Value tree(pid_t pid, const json::Value& win) const {
    return ask(pid, R"({"cmd":"views","window":)" + std::to_string(int64_t(win.find("id")->as_double())) + "}");
  }
  // The pointer's `action` (move, down, up) at (x, y), desktop coordinates.
  void pointer(pid_t pid, const char* action, double x, double y) const {
    ask(pid, std::string(R"({"cmd":"mouse","action":")") + action + R"(","x":)" + std::to_string(x) + R"(,"y":)" +
                 std::to_string(y) + "}");
  }
  // A click at `at` (desktop coordinates): the pointer moved there, pressed and released.
  void click(pid_t pid, std::pair<double, double> at) const {
    for (const char* action : {"move", "down", "up"}) pointer(pid, action, at.first, at.second);
  }
  // The centre, in desktop coordinates, of `view` (a view record of the tree
  // of `win`; window frames are y up, the desktop's y down).
  static std::pair<double, double> centreOf(const json::Value& win, const json::Value& view);
  // The centre of the item with a tooltip beginning with `tip` on `panel`.
  std::pair<double, double> centreOf(pid_t pid, const json::Value& panel, const std::string& tip) const;
  // The main display's panel (at x 0) when its item with a tooltip beginning
  // with `tip` is there.
  std::optional<json::Value> mainPanelShowing(pid_t pid, const std::string& tip) const;
  // A shown window of the bar whose tree holds a view of `cls`.
  std::optional<json::Value> shownWindowWith(pid_t pid, const std::string& cls) const;
  bool shownWith(pid_t pid, const std::string& cls) const { return bool(shownWindowWith(pid, cls)); }
  // How often `needle` stands in the standard error of the bar `tag`.
  size_t count(const std::string& needle, const std::string& tag = "bar") const {
    const std::string text = err(tag);
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
  }
  // Moves the pointer onto `item` of `panel` (window frames are y up, the
  // pointer's desktop coordinates y down), from 200 points to its left, and
  // waits for the hover card of `cardClass`: a window 280 wide under the bar,
  // shown, the skeleton's crossfade over. Gives the card window and the
  // pointer's x.
  std::optional<std::pair<json::Value, double>> hoverCard(pid_t pid, const json::Value& panel,
                                                          const json::Value& item,
                                                          const std::string& cardClass) const;
  // Opens the notch card as the pointer does: from below, into the notch
  // strip of the built-in display (x 656 to 856); the card's window once shown.
  std::optional<json::Value> openNotchCard(pid_t pid) const;
  bool ready(pid_t pid) const {
    return fs::exists(socketOf(pid)) && err().find("INFO PANEL ") != std::string::npos;
  }

  velmora::testing::TempDir dir;
  // Set on top of the above for every bar a test starts.
  std::vector<std::pair<std::string, std::string>> extraEnv;
  std::deque<velmora::Child> children;  // references stay valid as it grows
};

inline std::vector<double> numbers(const json::Value& array) {
  std::vector<double> out;
  for (const auto& v : array.as_array()) out.push_back(v.as_double());
  return out;
}

// The first view of `cls` in the tree, depth first.
inline const json::Value* findView(const json::Value& view, const std::string& cls) {
  if (view.find("class") && view.find("class")->as_string() == cls) return &view;
  if (auto* subs = view.find("subviews"))
    for (const auto& s : subs->as_array())
      if (auto* f = findView(s, cls)) return f;
  return nullptr;
}

// The first view, depth first, whose text is `text`.
inline const json::Value* viewWithText(const json::Value& view, const std::string& text) {
  if (auto* t = view.find("text"); t && t->is_string() && t->as_string() == text) return &view;
  if (auto* subs = view.find("subviews"))
    for (const auto& s : subs->as_array())
      if (auto* f = viewWithText(s, text)) return f;
  return nullptr;
}

// The first view, depth first, whose `key` text begins with `prefix`.
inline const json::Value* viewWith(const json::Value& view, const std::string& key, const std::string& prefix) {
  if (auto* t = view.find(key); t && t->is_string() && t->as_string().starts_with(prefix)) return &view;
  if (auto* subs = view.find("subviews"))
    for (const auto& s : subs->as_array())
      if (auto* f = viewWith(s, key, prefix)) return f;
  return nullptr;
}

// The first non-empty text shown in a view's subtree.
inline std::string shownText(const json::Value& view) {
  if (auto* t = view.find("text"); t && t->is_string() && !t->as_string().empty()) return t->as_string();
  if (auto* subs = view.find("subviews"))
    for (const auto& s : subs->as_array())
      if (auto text = shownText(s); !text.empty()) return text;
  return "";
}

inline std::vector<const json::Value*> viewsOf(const json::Value& view, const std::string& cls) {
  std::vector<const json::Value*> out;
  if (view.find("class") && view.find("class")->as_string() == cls) out.push_back(&view);
  if (auto* subs = view.find("subviews"))
    for (const auto& s : subs->as_array()) {
      auto inner = viewsOf(s, cls);
      out.insert(out.end(), inner.begin(), inner.end());
    }
  return out;
}

inline std::pair<uint32_t, uint32_t> pngSize(const fs::path& p) {
  const std::string bytes = read_file(p);
  if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return {0, 0};
  auto be = [&](size_t at) {
    return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
           uint32_t(uint8_t(bytes[at + 2])) << 8 | uint32_t(uint8_t(bytes[at + 3]));
  };
  return {be(16), be(20)};
}

// The tooltips of every view in the tree, depth first.
inline void toolTipsOf(const json::Value& view, std::vector<std::string>& out) {
  if (auto* t = view.find("toolTip")) out.push_back(t->as_string());
  if (auto* subs = view.find("subviews"))
    for (const auto& s : subs->as_array()) toolTipsOf(s, out);
}

// The percent in the tooltip that begins with `prefix`: the number just
// before its first "%".
inline std::optional<int> readingIn(const std::vector<std::string>& tips, const std::string& prefix) {
  for (const std::string& t : tips) {
    size_t pct = t.find('%');
    if (!t.starts_with(prefix) || pct == std::string::npos) continue;
    size_t start = pct;
    while (start > 0 && std::isdigit(uint8_t(t[start - 1]))) --start;
    if (start == pct) continue;  // "--" before any value
    return std::atoi(t.c_str() + start);
  }
  return std::nullopt;
}

// The first view whose tooltip begins with `prefix` and whose class is `cls`.
inline const json::Value* viewWithTip(const json::Value& view, const std::string& cls, const std::string& prefix) {
  if (view.find("class") && view.find("class")->as_string() == cls)
    if (auto* t = view.find("toolTip"); t && t->as_string().starts_with(prefix)) return &view;
  if (auto* subs = view.find("subviews"))
    for (const auto& s : subs->as_array())
      if (auto* f = viewWithTip(s, cls, prefix)) return f;
  return nullptr;
}

// Whether the view or one below it shows `symbol`.
inline bool hasSymbol(const json::Value& view, const std::string& symbol) {
  if (auto* s = view.find("symbol"); s && s->is_string() && s->as_string() == symbol) return true;
  if (auto* subs = view.find("subviews"))
    for (const auto& s : subs->as_array())
      if (hasSymbol(s, symbol)) return true;
  return false;
}

// The pod (a ModulePod) that holds a view whose tooltip begins with `tip`.
inline const json::Value* podHolding(const json::Value& view, const std::string& tip) {
  if (auto* subs = view.find("subviews"))
    for (const auto& s : subs->as_array())
      if (auto* f = podHolding(s, tip)) return f;
  if (view.find("class")->as_string() == "ModulePod" && viewWithTip(view, "ModuleItemView", tip)) return &view;
  return nullptr;
}

// Pixels of a window's picture, by window rectangles in points (y up) at
// the picture's scale.
struct Picture {
  velmora::platform::DecodedImage image;
  double scale = 1, windowHeight = 0;
  const uint8_t* at(double x, double y) const {  // a point, y up
    const int px = int(x * scale), py = int((windowHeight - y) * scale);
    if (px < 0 || py < 0 || px >= image.width || py >= image.height) return nullptr;
    return &image.rgba[(size_t(py) * image.width + px) * 4];
  }
  // Pixels in [x0, x1) × [y0, y1) that differ from `ref` by more than 24 in a channel.
  int unlike(const uint8_t* ref, double x0, double y0, double x1, double y1) const {
    int n = 0;
    for (double y = y0; y < y1; y += 1 / scale)
      for (double x = x0; x < x1; x += 1 / scale)
        if (const uint8_t* p = at(x, y))
          for (int c = 0; c < 3; ++c)
            if (std::abs(int(p[c]) - int(ref[c])) > 24) {
              ++n;
              break;
            }
    return n;
  }
};

inline std::optional<Picture> pictureOf(const fs::path& png, double windowWidth, double windowHeight) {
  const std::string bytes = read_file(png);
  auto image = velmora::platform::decodeImage(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  if (!image || windowWidth <= 0) return std::nullopt;
  const double scale = image->width / windowWidth;
  return Picture{std::move(*image), scale, windowHeight};
}

// Where the e2e runs leave their pictures: VELMORA_E2E_ARTIFACTS, else
// build/test-artifacts.
inline fs::path artifacts() {
  const char* named = std::getenv("VELMORA_E2E_ARTIFACTS");
  fs::path out = named && *named ? fs::path(named) : fs::path(VELMORA_BUNDLE_DIR).parent_path() / "test-artifacts";
  std::error_code ec;
  fs::create_directories(out, ec);
  return out;
}

inline std::pair<double, double> BarE2E::centreOf(const json::Value& win, const json::Value& view) {
  const std::vector<double> f = numbers(*view.find("frame")), w = numbers(*win.find("frame"));
  return {w[0] + f[0] + f[2] / 2, w[1] + w[3] - (f[1] + f[3] / 2)};
}

inline std::pair<double, double> BarE2E::centreOf(pid_t pid, const json::Value& panel, const std::string& tip) const {
  const json::Value t = tree(pid, panel);
  const json::Value* item = t.find("view") ? viewWithTip(*t.find("view"), "ModuleItemView", tip) : nullptr;
  EXPECT_TRUE(item) << json::write(t);
  if (!item) return {0, 0};
  return centreOf(panel, *item);
}

inline std::optional<json::Value> BarE2E::mainPanelShowing(pid_t pid, const std::string& tip) const {
  for (const auto& win : windows(pid)) {
    if (numbers(*win.find("frame"))[0] != 0) continue;
    const json::Value t = tree(pid, win);
    if (auto* v = t.find("view"); v && viewWithTip(*v, "ModuleItemView", tip)) return win;
  }
  return std::nullopt;
}

inline std::optional<json::Value> BarE2E::shownWindowWith(pid_t pid, const std::string& cls) const {
  for (const auto& win : windows(pid))
    if (win.find("onScreen")->as_bool())
      if (auto t = tree(pid, win); t.find("view") && findView(*t.find("view"), cls)) return win;
  return std::nullopt;
}

inline std::optional<json::Value> BarE2E::openNotchCard(pid_t pid) const {
  pointer(pid, "move", 300, 500);
  pointer(pid, "move", 756, 19);
  std::optional<json::Value> card;
  eventually([&] { return bool(card = shownWindowWith(pid, "NotchHoverCardView")); }, std::chrono::seconds(5));
  return card;
}

inline std::optional<std::pair<json::Value, double>> BarE2E::hoverCard(pid_t pid, const json::Value& panel,
                                                                       const json::Value& item,
                                                                       const std::string& cardClass) const {
  const std::vector<double> f = numbers(*item.find("frame")), w = numbers(*panel.find("frame"));
  const double x = w[0] + f[0] + f[2] / 2, y = w[1] + w[3] - (f[1] + f[3] / 2);
  pointer(pid, "move", x - 200, y);
  pointer(pid, "move", x, y);
  std::optional<json::Value> card;
  const bool shown = eventually(
      [&] {
        for (const auto& win : windows(pid)) {
          const std::vector<double> r = numbers(*win.find("frame"));
          if (r[2] != 280 || r[1] < w[1] + w[3]) continue;
          const json::Value views = tree(pid, win);
          if (auto* v = views.find("view"); v && findView(*v, cardClass) && !findView(*v, "SkeletonCardView")) {
            card = win;
            return true;
          }
        }
        return false;
      },
      std::chrono::seconds(5));
  if (!shown) return std::nullopt;
  return std::make_pair(std::move(*card), x);
}

}  // namespace
