// velmora_ui as the user starts it: in a fresh support folder, without a
// browser. It prints its address, serves its page, answers calls over HTTP
// with its token, and ends in order on SIGTERM.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "ui_e2e_http.hpp"
#include "velmora/process.hpp"
#include "velmora/testing/temp_dir.hpp"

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

}  // namespace

}  // namespace ui_shell_test
