// velmora_ui as the user starts it: in a fresh support folder, without a
// browser. It prints its address, serves its page, answers calls over HTTP
// with its token, and ends in order on SIGTERM; started again after a kill,
// it takes what the killed run left but nothing a live process holds.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "sim_control.hpp"
#include "ui_e2e_http.hpp"
#include "velmora/json.hpp"
#include "velmora/process.hpp"
#include "velmora/testing/files.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "velmora/uuid.hpp"

namespace ui_shell_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

TEST(VelmoraUi, PrintsItsAddressAnswersOverHttpAndStopsOnSigterm) {
  velmora::testing::TempDir tmp;
  fs::create_directories(tmp / "home");
  auto child = spawn_velmora_ui(tmp.path());
  ASSERT_TRUE(child) << child.error();

  auto address = read_address(child->stdout_fd());
  ASSERT_TRUE(address) << address.error();
  const uint16_t port = address->port;
  const std::string token = address->token;
  EXPECT_EQ(token.size(), 64u);
  const std::string auth = address->auth();

  auto page = http(port, "GET", "/");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("Velmora"), std::string::npos);

  auto missing = http(port, "POST", "/ipc/set_wallpaper_paused", auth, "{}");
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(missing.body,
            "\"invalid args `paused` for command `set_wallpaper_paused`: command set_wallpaper_paused missing "
            "required key paused\"");
  auto bar = http(port, "POST", "/ipc/read_bar_settings", auth, "{}");
  EXPECT_EQ(bar.status, 200);
  EXPECT_EQ(bar.body.rfind("{\"enabled\":true,\"showWorkspaces\":true,", 0), 0u) << bar.body;
  auto bridge = http(port, "POST", "/ipc/plexa_dispatch", auth, R"({"command":"nope","args":{}})");
  EXPECT_EQ(bridge.status, 400);
  EXPECT_NE(bridge.body.find("\"code\":\"command.not_found\""), std::string::npos) << bridge.body;
  EXPECT_EQ(http(port, "POST", "/ipc/plexa_contract_hash", auth, "{}").body,
            "\"Command plexa_contract_hash not found\"");
  EXPECT_EQ(http(port, "POST", "/ipc/plugin:autostart%7Cenable", auth, "{}").status, 403);
  EXPECT_EQ(http(port, "POST", "/ipc/read_active", "", "{}").status, 401);
  EXPECT_EQ(http(port, "POST", "/ipc/read_active", auth + "Origin: http://evil.example\r\n", "{}").status, 403);
  auto events = http(port, "GET", "/events?token=" + token, "", "", true);
  EXPECT_EQ(events.status, 200);
  EXPECT_NE(events.head.find("text/event-stream"), std::string::npos);

  ASSERT_TRUE(child->send_signal(SIGTERM));
  auto status = child->wait_for(10s);
  ASSERT_TRUE(status) << "velmora_ui did not end after SIGTERM";
  EXPECT_TRUE(status->success()) << status->describe();
  EXPECT_EQ(read_line(child->stdout_fd(), 1s), "");  // the address is printed once
  // Nothing of ours listens any more. Another test's server may have taken
  // the freed port meanwhile; it would refuse our token.
  const int after = http(port, "POST", "/ipc/read_active", auth, "{}").status;
  EXPECT_TRUE(after == 0 || after == 401) << after;
}

// The entries under `folder`, two levels down, whose names start with one of
// `prefixes`.
std::vector<fs::path> named(const fs::path& folder, std::initializer_list<std::string_view> prefixes) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator(); ++it) {
    if (it.depth() > 1) it.disable_recursion_pending();
    const std::string name = it->path().filename().string();
    for (auto p : prefixes)
      if (name.starts_with(p)) out.push_back(it->path());
  }
  return out;
}

TEST(VelmoraUi, StartedAgainAfterAKillTakesWhatItLeftButNothingALiveProcessHolds) {
  UiOnDesktop run(kEditorInFront, {{"XDG_RUNTIME_DIR", "run"}});
  ASSERT_TRUE(run.ui) << run.ui.error();
  ASSERT_TRUE(run.address) << run.address.error();
  const fs::path support = run.tmp / "support";
  const uint16_t port = run.address->port;
  const std::string auth = run.address->auth();

  // The bar's settings saved over and over while the kill comes.
  auto settings = velmora::json::parse(http(port, "POST", "/ipc/read_bar_settings", auth, "{}").body);
  ASSERT_TRUE(settings && settings->is_object());
  std::atomic<bool> stop{false};
  std::atomic<int> saved{0};
  std::thread writer([&] {
    velmora::json::Value s = *settings;
    for (int i = 0; !stop; ++i) {
      s.as_object().set("topOffset", i % 100);
      auto r = http(port, "POST", "/ipc/set_bar_settings", auth,
                    velmora::json::write(velmora::json::Object{{"settings", s}}));
      if (r.status == 200) ++saved;
    }
  });
  ASSERT_TRUE(eventually([&] { return saved >= 5; }, 20s));
  // What kills at other moments leave: staged settings, a staging folder of
  // an import, a save's candidate configuration or keymap, a package's
  // frame, the system wallpaper store's replacement; and one staged file
  // that a live process still writes.
  const std::string u = velmora::uuid_v4();
  const fs::path store = run.tmp / "home/Library/Application Support/com.apple.wallpaper/Store";
  const std::vector<fs::path> left_files = {support / (".active.json." + u),
                                            support / "windows" / (".settings.json." + u),
                                            support / "windows" / ".tmpQ1w2E3",
                                            support / "keyboard" / ".tmpK3y5Ab",
                                            support / "library" / "a-package" / (".velmora-preview-" + u + ".tmp"),
                                            store / (".Index.plist." + u)};
  const std::vector<fs::path> left_folders = {support / (".workshop-import-" + u),
                                              support / "library" / (".import-" + u)};
  for (const auto& p : left_files) velmora::testing::write_file(p, "x");
  for (const auto& p : left_folders) velmora::testing::write_file(p / "wall.json", "{}");
  const fs::path held = support / (".playlists.json." + u);
  velmora::testing::write_file(held, "[");
  const int holder = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);

  ASSERT_TRUE(run.ui->send_signal(SIGKILL));
  ASSERT_TRUE(run.ui->wait_for(10s));
  stop = true;
  writer.join();

  auto again = spawn_velmora_ui(run.tmp.path());
  ASSERT_TRUE(again) << again.error();
  auto address = read_address(again->stdout_fd());
  ASSERT_TRUE(address) << address.error();
  // Taken before the address is printed.
  for (const auto& p : left_files) EXPECT_FALSE(fs::exists(p)) << p;
  for (const auto& p : left_folders) EXPECT_FALSE(fs::exists(p)) << p;
  EXPECT_TRUE(fs::exists(held));
  std::vector<fs::path> temporaries = named(support, {".bar.json.", ".active.json.", ".import-", ".workshop-import-",
                                                      ".settings.json.", ".tmp", ".playlists.json."});
  EXPECT_EQ(temporaries, std::vector<fs::path>{held});
  auto bar = velmora::json::parse(velmora::testing::read_file(support / "bar.json"));
  EXPECT_TRUE(bar && bar->is_object()) << "the last whole save";
  ::close(holder);

  ASSERT_TRUE(again->send_signal(SIGTERM));
  auto status = again->wait_for(30s);
  ASSERT_TRUE(status) << "velmora_ui did not end after SIGTERM";
  EXPECT_TRUE(status->success()) << status->describe();
}

// Under the usual umask 022, what velmora_ui makes for itself is the
// user's alone: the support folder, its window-manager and keymap folders,
// the log folder and the packages it installs 0700, the settings, keymap and
// package files it writes and its log 0600. A support folder an earlier run
// left open to others is made private.
TEST(VelmoraUi, KeepsItsFoldersAndFilesPrivateUnderTheUsualUmask) {
  velmora::testing::TempDir tmp;
  fs::create_directories(tmp / "home");
  fs::create_directories(tmp / "support");
  fs::permissions(tmp / "support", fs::perms(0755));
  const mode_t before = ::umask(022);
  auto child = spawn_velmora_ui(tmp.path());
  ::umask(before);
  ASSERT_TRUE(child) << child.error();
  auto address = read_address(child->stdout_fd());
  ASSERT_TRUE(address) << address.error();
  EXPECT_EQ(address->call("reset_bar_settings", "{}").status, 200);
  EXPECT_EQ(address->call("install_web_demo", "{}").status, 200);
  // The launch seeds the keymap in a folder of its own.
  EXPECT_TRUE(eventually([&] { return fs::exists(tmp / "support/keyboard/keymap.toml"); }, 20s));
  ASSERT_TRUE(child->send_signal(SIGTERM));
  ASSERT_TRUE(child->wait_for(10s));

  auto mode = [](const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return std::string("missing");
    return fmt::format("{:o}", st.st_mode & 0777);
  };
  const fs::path logs = tmp / "home/Library/Logs/dev.brackmoor.velmora";
  for (const auto& [path, expected] : std::vector<std::pair<fs::path, std::string>>{
           {tmp / "support", "700"},
           {tmp / "support/windows", "700"},
           {tmp / "support/windows/state", "700"},
           {tmp / "support/bar.json", "600"},
           {tmp / "support/library", "700"},
           {tmp / "support/library/mouse-orbit", "700"},
           {tmp / "support/library/mouse-orbit/wall.json", "600"},
           {tmp / "support/library/mouse-orbit/index.html", "600"},
           {tmp / "support/keyboard", "700"},
           {tmp / "support/keyboard/keymap.toml", "600"},
           {logs, "700"},
           {logs / "velmora.jsonl", "600"}})
    EXPECT_EQ(mode(path), expected) << path;
}

}  // namespace

}  // namespace ui_shell_test
