#pragma once
// What the window manager's end-to-end tests share: rectangles read from the
// control socket's and quarn-cli's answers, and the frames the layout engine
// gives a number of windows on one space, to compare the tiled windows with.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/config.hpp"
#include "common/default_config.hpp"
#include "layout_engine/engine_state.hpp"
#include "velmora/json.hpp"
#include "velmora/process.hpp"
#include "velmora/testing/files.hpp"
#include "velmora/test_paths.hpp"

namespace wm_e2e {

using quarn_wm::model::CGRect;

// One display and three windows of two applications.
inline constexpr const char* kThreeWindowScenario = R"({
  "displays": [{"id": 1, "uuid": "8E1F4C7A-0000-4000-8000-000000000001", "bounds": [0, 0, 1440, 900]}],
  "apps": [{"pid": 812, "bundleId": "com.example.editor", "name": "Editor"},
           {"pid": 813, "bundleId": "com.example.viewer", "name": "Viewer"}],
  "windows": [{"id": 40571, "pid": 812, "frame": [100, 100, 500, 400], "title": "one"},
              {"id": 40572, "pid": 812, "frame": [200, 150, 500, 400], "title": "two"},
              {"id": 40573, "pid": 813, "frame": [300, 200, 500, 400], "title": "three"}]
})";

// Where a window manager under test keeps everything, and its service name.
struct WmFolders {
  std::filesystem::path home, data, status, desktop, control, runtime;
  std::string service;
};

// One of the built programs run in those folders, its output piped.
inline velmora::SpawnOptions wm_spawn_options(const WmFolders& f, const std::string& program,
                                              std::vector<std::string> args) {
  velmora::SpawnOptions o;
  o.program = (std::filesystem::path(VELMORA_HELPERS_DIR) / program).string();
  o.args = std::move(args);
  o.env_set = {{"HOME", f.home.string()},
               {"VELMORA_QUARN_DATA_DIR", f.data.string()},
               {"VELMORA_QUARN_STATUS_DIR", f.status.string()},
               {"VELMORA_SIM_DESKTOP", f.desktop.string()},
               {"VELMORA_SIM_CONTROL", f.control.string()},
               {"XDG_RUNTIME_DIR", f.runtime.string()},
               {"QUARN_BS_NAME", f.service}};
  o.env_remove = {"VELMORA_QUARN_MANAGED", "QUARN_CLI_PRETTY"};
  o.stdout_mode = velmora::Stdio::Pipe;
  o.stderr_mode = velmora::Stdio::Pipe;
  return o;
}

using velmora::testing::read_file;

// What a child printed on `fd` within `wait` (and what follows at once), appended to `into`.
inline void read_printed(int fd, std::string& into, std::chrono::milliseconds wait) {
  pollfd pfd{fd, POLLIN, 0};
  char buf[4096];
  while (::poll(&pfd, 1, static_cast<int>(wait.count())) > 0) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    into.append(buf, static_cast<std::size_t>(n));
    wait = std::chrono::milliseconds(0);
  }
}

inline double num(const velmora::json::Value& v) { return v.is_number() ? v.as_double() : -1; }

inline CGRect rect_of(const velmora::json::Value& array) {
  const auto& a = array.as_array();
  return CGRect{num(a[0]), num(a[1]), num(a[2]), num(a[3])};
}

// {"origin":{"x":X,"y":Y},"size":{"height":H,"width":W}}
inline CGRect frame_of(const velmora::json::Value& f) {
  return CGRect{num(*f.find("origin")->find("x")), num(*f.find("origin")->find("y")),
                num(*f.find("size")->find("width")), num(*f.find("size")->find("height"))};
}

inline bool rect_less(const CGRect& a, const CGRect& b) {
  return std::tie(a.x, a.y, a.width, a.height) < std::tie(b.x, b.y, b.width, b.height);
}

inline std::vector<CGRect> sorted(std::vector<CGRect> r) {
  std::sort(r.begin(), r.end(), rect_less);
  return r;
}

inline std::string text_of(const std::vector<CGRect>& rects) {
  std::string t;
  for (const CGRect& r : rects) t += fmt::format("[{}, {}, {}, {}] ", r.x, r.y, r.width, r.height);
  return t;
}

// The frames the layout engine gives `count` windows on one space of the
// screen, with the default configuration or the one `config_text` holds.
inline std::vector<CGRect> engine_frames(quarn_wm::LayoutMode mode, std::size_t count, const CGRect& screen,
                                         const std::string& uuid,
                                         std::string_view config_text = quarn_wm::config::default_config_text()) {
  auto config = quarn_wm::config::Config::parse(config_text);
  EXPECT_TRUE(config);
  quarn_wm::model::WindowStore windows;
  quarn_wm::layout::LayoutEngine engine(config->virtual_workspaces, config->settings.layout, std::nullopt);
  const quarn_wm::model::SpaceId space{1};
  engine.virtual_workspace_manager.ensure_space_workspaces(space);
  for (const auto& [ws, name] : engine.virtual_workspace_manager.list_workspaces(space))
    engine.workspace_layouts.ensure_active_layout(space, ws, engine.workspace_tree(ws), screen.size());
  const auto active = *engine.active_workspace(space);
  if (mode != config->settings.layout.mode) engine.set_workspace_layout_mode(windows, space, active, mode);
  for (std::uint32_t i = 0; i < count; ++i)
    engine.handle_event(windows, quarn_wm::layout::LayoutEvent{
                                     quarn_wm::layout::LayoutEvent::WindowAdded{space, {900, i + 1}}});
  std::vector<CGRect> out;
  for (const auto& [w, r] : engine.calculate_layout_for_workspace(
           windows, space, active, screen, config->settings.layout.gaps.effective_for_display(uuid), false, false, 0))
    out.push_back(r);
  return sorted(out);
}

// Two displays of 1440 × 900, the second to the right of the first or below
// it, with two windows on each: the editor's on display 1, the viewer's on
// display 2.
inline constexpr const char* kFirstDisplayUuid = "8E1F4C7A-0000-4000-8000-000000000001";
inline constexpr const char* kSecondDisplayUuid = "8E1F4C7A-0000-4000-8000-000000000002";
inline std::string two_display_scenario(bool second_below) {
  const int x = second_below ? 0 : 1440, y = second_below ? 900 : 0;
  return fmt::format(R"({{
  "displays": [{{"id": 1, "uuid": "{0}", "bounds": [0, 0, 1440, 900]}},
               {{"id": 2, "uuid": "{1}", "bounds": [{2}, {3}, 1440, 900]}}],
  "apps": [{{"pid": 812, "bundleId": "com.example.editor", "name": "Editor"}},
           {{"pid": 813, "bundleId": "com.example.viewer", "name": "Viewer"}}],
  "windows": [{{"id": 40571, "pid": 812, "frame": [100, 100, 500, 400], "title": "one"}},
              {{"id": 40572, "pid": 812, "frame": [300, 200, 500, 400], "title": "two"}},
              {{"id": 40573, "pid": 813, "frame": [{4}, {5}, 500, 400], "title": "three"}},
              {{"id": 40574, "pid": 813, "frame": [{6}, {7}, 500, 400], "title": "four"}}],
  "frontPid": 812
}})",
                     kFirstDisplayUuid, kSecondDisplayUuid, x, y, x + 100, y + 100, x + 300, y + 200);
}

// Whether the windows tile `screen`: each lies inside it, no two overlap, and
// together they cover it (within a point per edge, the desktop keeping whole points).
inline bool tile(const std::vector<CGRect>& windows, const CGRect& screen) {
  if (windows.empty()) return false;
  double area = 0;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    const CGRect& a = windows[i];
    if (a.x < screen.x - 1 || a.y < screen.y - 1 || a.x + a.width > screen.x + screen.width + 1 ||
        a.y + a.height > screen.y + screen.height + 1)
      return false;
    area += a.width * a.height;
    for (std::size_t j = i + 1; j < windows.size(); ++j) {
      const CGRect& b = windows[j];
      if (std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x) > 1 &&
          std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y) > 1)
        return false;
    }
  }
  return std::abs(area - screen.width * screen.height) <= 2 * static_cast<double>(windows.size()) * (screen.width + screen.height);
}

// Every choice of a generated sequence comes from this one generator
// (splitmix64), so a seed gives the same steps on every machine.
class Draw {
 public:
  explicit Draw(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::size_t below(std::size_t n) { return n == 0 ? 0 : std::size_t(next() % n); }
  int between(int lo, int hi) { return lo + int(below(std::size_t(hi - lo + 1))); }
  bool chance(double p) { return double(next() >> 11) * 0x1.0p-53 < p; }
  template <class T>
  const T& pick(const std::vector<T>& v) {
    return v[below(v.size())];
  }

 private:
  std::uint64_t state_;
};

}  // namespace wm_e2e
