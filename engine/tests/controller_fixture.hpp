#pragma once
// A controller on a fake clock and a fake desktop, in a fresh support folder,
// with its output lines collected.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fake_desktop.hpp"
#include "package_fixtures.hpp"
#include "platform/media_writer.hpp"
#include "velmora/atomic_file.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "wallpaper_controller.hpp"

namespace velmora::engine::testing {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Made once: encoding takes a moment.
inline const fs::path& sampleVideo() {
  static velmora::testing::TempDir* dir = new velmora::testing::TempDir;
  static fs::path path = [] {
    fs::path p = *dir / "sample.mp4";
    auto w = platform::writeSolidVideo(p, 32, 32, 5);
    EXPECT_TRUE(w) << w.error();
    return p;
  }();
  return path;
}

class ControllerTest : public ::testing::Test {
 protected:
  ControllerTest() {
    WebPackage::clearCacheForTesting();
    recreate(options());
  }
  // A new controller with these options, in place of the current one.
  void recreate(ControllerOptions o) {
    controller_.reset();
    controller_ = std::make_unique<WallpaperController>(
        loop_, desktop_,
        EngineOutput{[this](std::string_view l) { out_.emplace_back(l); },
                     [this](std::string_view l) { err_.emplace_back(l); }},
        "/nowhere/sample-hevc.mp4", std::move(o));
  }
  ~ControllerTest() override { controller_.reset(); }
  static ControllerOptions options() {
    ControllerOptions o;
    o.handleTerminationSignal = false;
    return o;
  }

  fs::path videoPackage(const std::string& id, const std::string& extra = "") {
    auto dir = makePackage(support_ / "library", id, "video", "", "", R"(,"entry":"video.mp4")" + extra);
    fs::copy_file(sampleVideo(), dir / "video.mp4");
    return dir;
  }
  void writeActive(const std::string& text) { ASSERT_TRUE(atomic_file::write_bytes(support_ / "active.json", text)); }
  // Runs the loop (real waits for the media thread and child processes)
  // until `done` holds, for up to ten seconds of wall time: a pass returns
  // early whenever something ran, so a count of passes is no deadline.
  bool pump(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < until) loop_.run_once(Nanos(10ms));
    return done();
  }
  // Lets the loop handle what is due without moving time.
  void drain() {
    while (loop_.run_once(Nanos(0))) {
    }
  }
  void advance(Nanos d) {
    clock_.advance(d);
    drain();
  }
  bool allItemsSettled() {
    for (const auto& p : controller_->players())
      if (!p->currentItem() || p->currentItem()->status() == MediaStatus::unknown) return false;
    return true;
  }
  std::vector<std::string> applyLines() {
    std::vector<std::string> lines;
    for (const auto& l : out_)
      if (l.rfind(kApplyLinePrefix, 0) == 0) lines.push_back(l);
    return lines;
  }

  // The diagnostics that begin with `prefix`.
  std::vector<std::string> errLines(std::string_view prefix) {
    std::vector<std::string> lines;
    for (const auto& l : err_)
      if (l.starts_with(prefix)) lines.push_back(l);
    return lines;
  }

  velmora::testing::TempDir support_, temp_;
  velmora::testing::ScopedEnv env_{"VELMORA_SUPPORT_DIR", support_.path().c_str()};
  velmora::testing::ScopedEnv tmpdir_{"TMPDIR", temp_.path().c_str()};
  FakeClock clock_;
  RunLoop loop_{clock_};
  FakeDesktop desktop_;
  std::vector<std::string> out_, err_;
  std::unique_ptr<WallpaperController> controller_;
};

}  // namespace velmora::engine::testing
