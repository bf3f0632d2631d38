// A link in the window manager's status folder that leads out of the
// support folder is refused, and the window-management screen says which
// link, in the words the suite uses for such a link and nothing before
// them: whether it was there when velmora_ui started, was put there later
// (here at velmora_ui's own log folder) before the next start, or was put
// there while the window manager ran and that one ended.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "sim_control.hpp"
#include "ui_e2e_http.hpp"
#include "velmora/json.hpp"
#include "velmora/testing/files.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace ui_window_manager_links_test {

namespace fs = std::filesystem;
namespace json = velmora::json;
using namespace std::chrono_literals;

namespace {

json::Value control(const UiOnDesktop& run, std::string_view operation) {
  return window_manager_control(*run.address, operation);
}

// What the screen shows of a status: the first of its texts that is not empty.
std::string shown_text(const json::Value& out) {
  const json::Value* r = out.find("response");
  const json::Value* status = r ? r->find("status") : nullptr;
  if (!status) return {};
  for (const char* key : {"blocked_reason", "error", "config_error"})
    if (const json::Value* v = status->find(key); v && v->is_string() && !v->as_string().empty()) return v->as_string();
  return {};
}

// What the screen says of a state folder that leads out of the support folder.
std::string refused(const UiOnDesktop& run) {
  return (run.tmp / "support/windows/state").string() + " is a symbolic link that leads outside " +
         (run.tmp / "support").string();
}

}  // namespace

TEST(VelmoraUiWindowManagerLinks, AStateLinkOutOfTheSupportFolderAtStartIsNamed) {
  velmora::testing::TempDir outside;
  UiOnDesktop run(kEditorInFront, {{"XDG_RUNTIME_DIR", "run"}});
  ASSERT_TRUE(run.ui) << run.ui.error();
  ASSERT_TRUE(run.address) << run.address.error();
  ASSERT_TRUE(run.ui->send_signal(SIGTERM));
  ASSERT_TRUE(run.ui->wait_for(30s));

  const fs::path state = run.tmp / "support/windows/state";
  fs::remove_all(state);
  fs::create_directory_symlink(outside.path(), state);
  run.ui = spawn_velmora_ui(run.tmp.path());
  ASSERT_TRUE(run.ui) << run.ui.error();
  run.address = read_address(run.ui->stdout_fd());
  ASSERT_TRUE(run.address) << run.address.error();

  // The window manager's setup may come a moment after the address.
  json::Value status;
  EXPECT_TRUE(eventually([&] { return shown_text(status = control(run, "status")).find(state.string()) != std::string::npos; },
                         20s))
      << json::write(status);
  EXPECT_EQ(response_state(status), "failed") << json::write(status);
  EXPECT_EQ(shown_text(status), refused(run)) << json::write(status);
  EXPECT_TRUE(fs::is_empty(outside.path())) << "written through the link";
}

// Put there while the window manager runs: named when the user pauses and
// switches it on again, and when the running one ends (killed here).
TEST(VelmoraUiWindowManagerLinks, AStateLinkAtTheLogFolderPutThereWhileRunningIsNamed) {
  for (bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "the running one killed" : "paused and switched on");
    UiOnDesktop run(kEditorInFront, {{"XDG_RUNTIME_DIR", "run"}});
    ASSERT_TRUE(run.ui) << run.ui.error();
    ASSERT_TRUE(run.address) << run.address.error();
    json::Value last;
    ASSERT_TRUE(eventually([&] { return response_state(last = control(run, "status")) == "running"; }, 60s))
        << json::write(last);
    auto status = json::parse(velmora::testing::read_file(run.tmp / "support/windows/status.json"));
    int64_t wm = 0;
    ASSERT_TRUE(status && status->find("pid") && status->find("pid")->get_i64(&wm) && wm > 0);
    if (!killed) control(run, "pause");

    const fs::path logs = run.tmp / "home/Library/Logs/dev.brackmoor.velmora";
    ASSERT_TRUE(fs::is_directory(logs));
    const fs::path state = run.tmp / "support/windows/state";
    fs::remove_all(state);
    fs::create_directory_symlink(logs, state);

    if (killed)
      ASSERT_EQ(::kill(pid_t(wm), SIGKILL), 0);
    else
      control(run, "enable");
    ASSERT_TRUE(eventually([&] { return response_state(last = control(run, "status")) == "failed"; }, 20s))
        << json::write(last);
    EXPECT_EQ(shown_text(last), refused(run)) << json::write(last);
  }
}

}  // namespace ui_window_manager_links_test
