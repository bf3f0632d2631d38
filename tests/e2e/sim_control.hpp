#pragma once
// The end-to-end tests' side of the simulated desktop's control sockets: one
// command and its answer, the process behind a socket, a round trip through
// the engine's main loop, the colour of a window's snapshot, waiting for a
// condition to hold, and VelmoraEngine started alone on a desktop of the
// test's own.
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../../engine/tests/engine_process.hpp"
#include "platform/image_decode.hpp"
#include "velmora/atomic_file.hpp"
#include "velmora/json.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "velmora/test_paths.hpp"

namespace {

// One command to a control socket of the simulated desktop, its answer line.
inline std::string control(const std::filesystem::path& socket, const std::string& line) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket.c_str());
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    const std::string msg = line + "\n";
    (void)!::write(fd, msg.data(), msg.size());
    char ch;
    while (::read(fd, &ch, 1) == 1 && ch != '\n') answer += ch;
  }
  ::close(fd);
  return answer;
}

// The pid in "<program>.<pid>.sock" of the first such socket in the folder.
inline pid_t control_socket_pid(const std::filesystem::path& folder, const std::string& program) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
    std::string name = e.path().filename().string();
    if (name.starts_with(program + ".") && name.ends_with(".sock"))
      return pid_t(std::stol(name.substr(program.size() + 1)));
  }
  return 0;
}

// Whether VelmoraEngine's main loop has handled what was waiting for it when
// this was called: two round trips through it, each the control socket's
// snapshot command for a window the engine does not draw (answered on the
// loop, and only once the engine's controller has started). The second is
// posted after the pass that ran the first, so no pass that began before the
// call answers it; the watch's event of a file written before the call is
// handled first.
inline bool engine_loop_passed(const std::filesystem::path& socket) {
  for (int i = 0; i < 2; ++i) {
    const std::string answer =
        control(socket, R"({"id":7,"cmd":"snapshot","window":999999999,"path":"/nowhere.png"})");
    if (answer.find("is not drawn by this program") == std::string::npos) return false;
  }
  return true;
}

// The colour (0xRRGGBB) in the middle of the picture in the file `png`;
// none when it holds no picture.
inline std::optional<uint32_t> png_middle(const std::filesystem::path& png) {
  std::ifstream in(png, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  auto image = velmora::platform::decodeImage({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  if (!image) return std::nullopt;
  const uint8_t* px = &image->rgba[(size_t(image->height / 2) * image->width + image->width / 2) * 4];
  return uint32_t(px[0]) << 16 | uint32_t(px[1]) << 8 | px[2];
}

// The colour (0xRRGGBB) in the middle of the picture of `window` that the
// snapshot command behind `socket` writes to `png`; none without a picture.
inline std::optional<uint32_t> snapshot_middle(const std::filesystem::path& socket, int64_t window,
                                               const std::filesystem::path& png) {
  std::filesystem::remove(png);
  control(socket, R"({"cmd":"snapshot","window":)" + std::to_string(window) + R"(,"path":")" + png.string() + R"("})");
  return png_middle(png);
}

template <class F>
bool eventually(F f, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return f();
}

// The one file dialog the program behind `socket` holds open, once exactly one
// is (`dialog`, `kind`, `allowedTypes`, …); none when none opens within `limit`.
inline std::optional<velmora::json::Value> held_dialog(const std::filesystem::path& socket,
                                                       std::chrono::milliseconds limit) {
  std::optional<velmora::json::Value> found;
  eventually(
      [&] {
        auto v = velmora::json::parse(control(socket, R"({"id":1,"cmd":"dialogs"})"));
        const velmora::json::Value* list = v ? v->find("dialogs") : nullptr;
        if (!list || !list->is_array() || list->as_array().size() != 1) return false;
        found = list->as_array()[0];
        return true;
      },
      limit);
  return found;
}

// Answers `dialog` (as held_dialog gives it) with `path`, as a person
// choosing that file; the control socket's answer line.
inline std::string answer_dialog(const std::filesystem::path& socket, const velmora::json::Value& dialog,
                                 const std::filesystem::path& path) {
  const velmora::json::Value* number = dialog.find("dialog");
  if (!number) return "no dialog to answer";
  return control(socket, velmora::json::write(velmora::json::Object{
                             {"id", 2}, {"cmd", "answer_dialog"}, {"dialog", *number}, {"path", path.string()}}));
}

// Answers the one dialog held open with `path`; the answer line, or why no
// dialog was answered.
inline std::string choose_in_dialog(const std::filesystem::path& socket, const std::filesystem::path& path) {
  const auto dialog = held_dialog(socket, std::chrono::seconds(10));
  if (!dialog) return "no dialog opened";
  return answer_dialog(socket, *dialog, path);
}

// VelmoraEngine's windows at the wallpaper level, as its control socket lists them.
struct WallpaperWindow {
  int64_t id = 0;
  std::string title, frame;
};

inline std::vector<WallpaperWindow> wallpaper_windows(const std::filesystem::path& socket) {
  constexpr int64_t kWallpaperLevel = -2147483610;
  std::vector<WallpaperWindow> out;
  auto answer = velmora::json::parse(control(socket, R"({"id":1,"cmd":"windows"})"));
  if (!answer) return out;
  const velmora::json::Value* windows = answer->find("windows");
  if (!windows || !windows->is_array()) return out;
  for (const auto& w : windows->as_array()) {
    int64_t level = 0, id = 0;
    const velmora::json::Value* title = w.find("title");
    if (!w.find("level") || !w.find("level")->get_i64(&level) || level != kWallpaperLevel) continue;
    if (!w.find("id") || !w.find("id")->get_i64(&id) || !title || !title->is_string() || !w.find("frame")) continue;
    out.push_back({id, title->as_string(), velmora::json::write(*w.find("frame"))});
  }
  return out;
}

// VelmoraEngine started by a test on a simulated desktop of its own, with its
// own support, temporary and control folders; ended after the test.
class EngineOnDesktop : public ::testing::Test {
 protected:
  // The engine's window that shows the wallpaper, whatever its level.
  struct Wallpaper {
    int64_t id = 0, level = 0;
    std::string title;
  };

  void TearDown() override {
    if (engine_) engine_->terminate();
  }

  // Starts `program` headless on a desktop of `scenario` (the simulated
  // desktop's JSON) and waits for its control socket.
  void start_engine(const std::string& scenario,
                    const std::filesystem::path& program = std::filesystem::path(VELMORA_HELPERS_DIR) / "VelmoraEngine") {
    const std::filesystem::path desk = temp_ / "desk.json";
    std::ofstream(desk, std::ios::trunc) << scenario;
    std::filesystem::create_directories(controls_);
    auto p = velmora::engine::testing::EngineProcess::start(program, support_.path(), {"--headless"},
                                                            {{"TMPDIR", temp_.path().string()},
                                                             {"VELMORA_SIM_DESKTOP", desk.string()},
                                                             {"VELMORA_SIM_CONTROL", controls_.string()}});
    ASSERT_TRUE(p) << p.error();
    engine_ = std::make_unique<velmora::engine::testing::EngineProcess>(std::move(*p));
    pid_t pid = 0;
    ASSERT_TRUE(eventually([&] { return (pid = control_socket_pid(controls_, "VelmoraEngine")) != 0; },
                           std::chrono::seconds(20)))
        << "no control socket";
    socket_ = controls_ / ("VelmoraEngine." + std::to_string(pid) + ".sock");
  }
  // A web package `id` in the library whose entry page is `html`.
  std::filesystem::path web_package(const std::string& id, const std::string& html) {
    const std::filesystem::path dir = support_ / "library" / id;
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "index.html") << html;
    std::ofstream(dir / "wall.json") << R"({"spec":0.2,"id":")" << id << R"(","title":")" << id
                                     << R"(","type":"web","entry":"index.html"})";
    return dir;
  }
  // Writes `active` as active.json and waits for the engine's report of it,
  // which must acknowledge it.
  void show(const std::string& active) {
    ASSERT_TRUE(velmora::atomic_file::write_bytes(support_ / "active.json", active));
    auto line = engine_->waitForPrefix(true, "VELMORA_APPLY ", std::chrono::seconds(60));
    ASSERT_TRUE(line) << "no report";
    ASSERT_NE(line->find(R"("ack")"), std::string::npos) << *line;
  }
  // One command to the engine's control socket, its answer.
  velmora::json::Value ask(const std::string& line) {
    auto v = velmora::json::parse(control(socket_, line));
    EXPECT_TRUE(v) << line;
    return v ? *v : velmora::json::Value();
  }
  // The first window titled as a wallpaper (a zero id when there is none).
  Wallpaper wallpaper() {
    const velmora::json::Value answer = ask(R"({"cmd":"windows"})");
    const velmora::json::Value* windows = answer.find("windows");
    if (!windows || !windows->is_array()) return {};
    for (const velmora::json::Value& w : windows->as_array()) {
      const velmora::json::Value* title = w.find("title");
      if (!title || !title->is_string() || !title->as_string().starts_with("Velmora Wallpaper")) continue;
      Wallpaper found{0, 0, title->as_string()};
      if (w.find("id")) w.find("id")->get_i64(&found.id);
      if (w.find("level")) w.find("level")->get_i64(&found.level);
      return found;
    }
    return {};
  }
  // The colour in the middle of the wallpaper's picture; none without one.
  std::optional<uint32_t> wallpaper_middle() {
    const Wallpaper w = wallpaper();
    if (w.id == 0) return std::nullopt;
    return snapshot_middle(socket_, w.id, temp_ / "shot.png");
  }

  velmora::testing::TempDir support_, temp_;
  std::filesystem::path controls_ = temp_ / "c", socket_;
  std::unique_ptr<velmora::engine::testing::EngineProcess> engine_;
};

}  // namespace
