#pragma once
// A VelmoraWM process owned by an end-to-end test on the simulated desktop:
// its folders and environment, starting it until it reports ready, its
// control socket and quarn-cli.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/default_config.hpp"
#include "platform/image_decode.hpp"
#include "sim_control.hpp"
#include "wm_e2e_support.hpp"
#include "velmora/json.hpp"
#include "velmora/process.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "velmora/test_paths.hpp"

namespace {

template <class F>
bool soon(F ok) {
  return eventually(std::move(ok), std::chrono::seconds(20));
}

using wm_e2e::num;
using wm_e2e::read_file;

// One display with two applications' windows, overlapping: what the overlay tests tile.
constexpr const char* kTwoAppWindowsScenario = R"({
  "displays": [{"id": 1, "uuid": "8E1F4C7A-0000-4000-8000-000000000001", "bounds": [0, 0, 1440, 900]}],
  "apps": [{"pid": 812, "bundleId": "com.example.editor", "name": "Editor"},
           {"pid": 813, "bundleId": "com.example.viewer", "name": "Viewer"}],
  "windows": [{"id": 40571, "pid": 812, "frame": [100, 100, 500, 400], "title": "one"},
              {"id": 40573, "pid": 813, "frame": [300, 200, 500, 400], "title": "two"}]
})";

// One window of the control socket's `windows` list.
struct ListedWindow {
  double id = 0, pid = 0, level = 0, order = 0;
  bool on_screen = false;
  std::vector<double> frame;  // x, y, width, height
};

// The window manager's folders, scenario and environment.
class WmProcessTest : public ::testing::Test {
 protected:
  using path = std::filesystem::path;
  velmora::testing::TempDir dir;
  path home = dir / "home", data = dir / "data", status = dir / "status", control_dir = dir / "ctl";
  path runtime = dir / "run";
  std::string service = "velmora.e2e.wm." + std::to_string(::getpid());

  // The simulated desktop's scenario, as JSON.
  virtual const char* scenario() const = 0;

  void SetUp() override {
    for (const path& p : {home, data, control_dir, runtime}) std::filesystem::create_directories(p);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    std::ofstream(dir / "desktop.json") << scenario();
  }

  velmora::SpawnOptions options(const std::string& program, std::vector<std::string> args) const {
    return wm_e2e::wm_spawn_options({home, data, status, dir / "desktop.json", control_dir, runtime, service}, program,
                                    std::move(args));
  }

  // VelmoraWM started, its output dropped; not waited for.
  std::optional<velmora::Child> spawn_wm(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--velmora-parent-pid", std::to_string(::getpid())};
    args.insert(args.end(), extra.begin(), extra.end());
    velmora::SpawnOptions o = options("VelmoraWM", args);
    o.stdout_mode = velmora::Stdio::Null;
    o.stderr_mode = velmora::Stdio::Null;
    auto child = velmora::spawn(o);
    EXPECT_TRUE(child) << child.error();
    if (!child) return std::nullopt;
    return std::move(*child);
  }

  // VelmoraWM started with the log filter `filter` and its standard error
  // in the file `log`; not waited for.
  std::optional<velmora::Child> spawn_logging_wm(const path& log, const std::string& filter) {
    const int log_fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(log_fd, 0);
    velmora::SpawnOptions o = options("VelmoraWM", {"--velmora-parent-pid", std::to_string(::getpid())});
    o.env_set.emplace_back("QUARN_LOG", filter);
    o.stdout_mode = velmora::Stdio::Null;
    o.stderr_mode = velmora::Stdio::Inherit;
    o.extra_fds = {{2, log_fd}};
    auto child = velmora::spawn(o);
    ::close(log_fd);
    EXPECT_TRUE(child) << child.error();
    if (!child) return std::nullopt;
    return std::move(*child);
  }

  // The window manager owned by this test, once it reports ready.
  velmora::Child start_wm(std::vector<std::string> extra = {}) {
    auto child = spawn_wm(std::move(extra));
    wait_until_ready(child->pid());
    return std::move(*child);
  }

  // Waits until the status file says the window manager `pid` is ready.
  void wait_until_ready(pid_t pid) const {
    EXPECT_TRUE(soon([&] {
      auto doc = velmora::json::parse(read_file(status / "status.json"));
      return doc && doc->is_object() && doc->find("ready") && doc->find("ready")->as_bool() &&
             doc->find("pid")->as_double() == pid;
    })) << read_file(status / "status.json");
  }

  path socket_of(pid_t pid) const { return control_dir / ("VelmoraWM." + std::to_string(pid) + ".sock"); }

  velmora::json::Value ask(pid_t pid, const std::string& line) const {
    auto doc = velmora::json::parse(control(socket_of(pid), line));
    EXPECT_TRUE(doc) << line;
    return doc ? *doc : velmora::json::Value();
  }

  // The desktop's windows as the control socket lists them, front to back.
  std::vector<ListedWindow> listed_windows(pid_t pid) const {
    std::vector<ListedWindow> out;
    velmora::json::Value answer = ask(pid, R"({"id":1,"cmd":"windows"})");
    if (const velmora::json::Value* list = answer.find("windows"))
      for (const velmora::json::Value& w : list->as_array()) {
        ListedWindow l{num(*w.find("id")), num(*w.find("pid")), num(*w.find("level")), num(*w.find("order")),
                       w.find("onScreen")->as_bool(), {}};
        for (const auto& v : w.find("frame")->as_array()) l.frame.push_back(num(v));
        out.push_back(l);
      }
    return out;
  }

  // The front application's pid and the window the user types into, its
  // frontmost window on screen (0: none).
  std::pair<double, double> key_window(pid_t pid) const {
    const velmora::json::Value apps = ask(pid, R"({"id":5,"cmd":"apps"})");
    const velmora::json::Value* front = apps.find("frontPid");
    if (!front) return {0, 0};
    for (const ListedWindow& l : listed_windows(pid))
      if (l.pid == num(*front) && l.level == 0 && l.on_screen) return {num(*front), l.id};
    return {num(*front), 0};
  }

  // The window quarn-cli reports as focused (0: none).
  double reported_focus() const {
    auto list = velmora::json::parse(cli({"query", "windows"}).stdout_text);
    if (list && list->is_array())
      for (const velmora::json::Value& w : list->as_array())
        if (w.find("is_focused") && w.find("is_focused")->as_bool()) return num(*w.find("window_server_id"));
    return 0;
  }

  // The control socket's snapshot of a window, kept in build/test-artifacts; straight RGBA.
  std::optional<velmora::platform::DecodedImage> snapshot(pid_t pid, double window, const std::string& name) const {
    path out = path(VELMORA_BUNDLE_DIR).parent_path() / "test-artifacts";
    std::filesystem::create_directories(out);
    out /= name;
    velmora::json::Value answer =
        ask(pid, fmt::format(R"({{"id":2,"cmd":"snapshot","window":{},"path":"{}"}})", window, out.string()));
    if (!answer.find("width")) {
      ADD_FAILURE() << velmora::json::write(answer);
      return std::nullopt;
    }
    std::string bytes = read_file(out);
    return velmora::platform::decodeImage({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  }

  velmora::Output cli(std::vector<std::string> args) const {
    auto child = velmora::spawn(options("quarn-cli", std::move(args)));
    EXPECT_TRUE(child) << child.error();
    auto out = child->wait_with_output();
    EXPECT_TRUE(out);
    return out ? *out : velmora::Output{};
  }
};

// Virtual key codes of the keys the tests type on the desktop's keyboard.
namespace key_code {
constexpr int kOption = 58, kShift = 56, kControl = 59, kCommand = 55;
constexpr int kH = 4, kL = 37, kR = 15, kEscape = 53, kEqual = 24, kMinus = 27;
}  // namespace key_code

// A chord typed on the desktop's keyboard through the control socket
// `socket`, as a person's fingers do: the modifier keys pressed in order,
// `key` pressed and released, the modifiers released in reverse order. Each
// key's event is handled before the next one goes. The answer to the press of
// `key` (its `fate` says whether something took it).
inline velmora::json::Value type_chord(const std::filesystem::path& socket, const std::vector<int>& modifiers, int key) {
  const auto press = [&](int code, bool down) {
    return control(socket, fmt::format(R"({{"id":8,"cmd":"key","keyCode":{},"down":{}}})", code, down));
  };
  for (int m : modifiers) press(m, true);
  auto answer = velmora::json::parse(press(key, true));
  press(key, false);
  for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m) press(*m, false);
  return answer ? *answer : velmora::json::Value();
}

// The window manager's configuration file under `home`, written whole
// beside it and renamed over it, as an editor saves it.
inline void write_wm_config(const std::filesystem::path& home, const std::string& text) {
  const std::filesystem::path folder = home / ".config" / "quarn";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "config.toml.new") << text;
  std::filesystem::rename(folder / "config.toml.new", folder / "config.toml");
}

// The default configuration with `from` replaced by `to` (from must be there).
inline std::string default_config_with(const std::string& from, const std::string& to) {
  std::string text(quarn_wm::config::default_config_text());
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

namespace key_code {
constexpr int kJ = 38, kK = 40;
}  // namespace key_code

// The window manager on a desktop of several displays, seen as a person sees
// it: the displays quarn-cli reports, the applications' windows on each in
// rows, what quarn-cli lists on a display, and the focus.
class WmDisplaysTest : public WmProcessTest {
 protected:
  using CGRect = quarn_wm::model::CGRect;
  using Rows = std::vector<std::vector<double>>;

  // Each display's UUID and the frame it tiles, as quarn-cli reports them.
  std::map<std::string, CGRect> displays() const {
    std::map<std::string, CGRect> out;
    auto list = velmora::json::parse(cli({"query", "displays"}).stdout_text);
    if (list && list->is_array())
      for (const velmora::json::Value& d : list->as_array())
        out[d.find("uuid")->as_string()] = wm_e2e::frame_of(*d.find("frame"));
    return out;
  }

  // The applications' windows on screen (not the window manager's own), by id.
  std::map<double, CGRect> app_windows(pid_t wm) const {
    std::map<double, CGRect> out;
    for (const ListedWindow& l : listed_windows(wm))
      if (l.pid != wm && l.on_screen && l.frame.size() == 4) out[l.id] = CGRect{l.frame[0], l.frame[1], l.frame[2], l.frame[3]};
    return out;
  }

  // The windows whose centre lies on `screen`, with their ids.
  static std::vector<std::pair<CGRect, double>> centred_on(const std::map<double, CGRect>& windows,
                                                           const CGRect& screen) {
    std::vector<std::pair<CGRect, double>> on;
    for (const auto& [id, r] : windows) {
      const double cx = r.x + r.width / 2, cy = r.y + r.height / 2;
      if (cx >= screen.x && cx < screen.x + screen.width && cy >= screen.y && cy < screen.y + screen.height)
        on.emplace_back(r, id);
    }
    return on;
  }
  // Those windows tile `screen`.
  static bool tiled_on(const std::map<double, CGRect>& windows, const CGRect& screen) {
    std::vector<CGRect> rects;
    for (const auto& [r, id] : centred_on(windows, screen)) rects.push_back(r);
    return wm_e2e::tile(rects, screen);
  }

  // The windows whose centre lies on `screen`, in rows from the top (a row:
  // the windows with the same top edge), each row from the left.
  static Rows rows_on(const std::map<double, CGRect>& windows, const CGRect& screen) {
    std::vector<std::pair<CGRect, double>> on = centred_on(windows, screen);
    std::sort(on.begin(), on.end(), [](const auto& a, const auto& b) { return wm_e2e::rect_less(a.first, b.first); });
    std::vector<std::pair<double, std::vector<std::pair<double, double>>>> by_top;  // top -> (x, id)
    for (const auto& [r, id] : on) {
      auto row = std::find_if(by_top.begin(), by_top.end(), [&](const auto& t) { return std::abs(t.first - r.y) <= 1; });
      if (row == by_top.end()) row = by_top.insert(by_top.end(), {r.y, {}});
      row->second.emplace_back(r.x, id);
    }
    std::sort(by_top.begin(), by_top.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Rows out;
    for (auto& [top, row] : by_top) {
      std::sort(row.begin(), row.end());
      out.emplace_back();
      for (const auto& [x, id] : row) out.back().push_back(id);
    }
    return out;
  }

  // The windows quarn-cli lists on the display `uuid`.
  std::vector<double> listed_on(const std::string& uuid) const {
    std::vector<double> out;
    auto list = velmora::json::parse(cli({"query", "windows", "--display", uuid}).stdout_text);
    if (list && list->is_array())
      for (const velmora::json::Value& w : list->as_array()) out.push_back(num(*w.find("window_server_id")));
    return out;
  }

  // The window quarn-cli reports as focused among those of the display `uuid` (0: none).
  double reported_focus_on(const std::string& uuid) const {
    auto list = velmora::json::parse(cli({"query", "windows", "--display", uuid}).stdout_text);
    if (list && list->is_array())
      for (const velmora::json::Value& w : list->as_array())
        if (w.find("is_focused") && w.find("is_focused")->as_bool()) return num(*w.find("window_server_id"));
    return 0;
  }

  // quarn-cli's `execute` with `args`, which must succeed.
  void execute(std::vector<std::string> args) const {
    args.insert(args.begin(), "execute");
    velmora::Output out = cli(args);
    std::string line;
    for (const std::string& a : args) line += a + " ";
    EXPECT_EQ(out.status.code, 0) << line << "\n" << out.stderr_text;
  }

  // The person types into `window`, and quarn-cli names it focused.
  bool focused_on(pid_t wm, double window) const {
    return key_window(wm).second == window && reported_focus() == window;
  }

  // The person brings `window` of application `app` to the front, as a click on it would.
  void bring_to_front(pid_t wm, double window, int app) const {
    for (const std::string& line : {fmt::format(R"({{"id":6,"cmd":"raise","window":{}}})", window),
                                    fmt::format(R"({{"id":7,"cmd":"activate","pid":{}}})", app)}) {
      const velmora::json::Value answer = ask(wm, line);
      EXPECT_TRUE(answer.find("ok") && answer.find("ok")->as_bool()) << line << "\n" << velmora::json::write(answer);
    }
    ASSERT_TRUE(soon([&] { return focused_on(wm, window); })) << "focused " << key_window(wm).second;
  }

  // The applications' windows and the focus, for a failure's message.
  std::string describe(pid_t wm) const {
    std::string t;
    for (const auto& [id, r] : app_windows(wm)) t += fmt::format("{}: {}\n", id, wm_e2e::text_of({r}));
    return t + fmt::format("focused: {}, reported {}", key_window(wm).second, reported_focus());
  }
};

}  // namespace
