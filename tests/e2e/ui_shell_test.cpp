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

#include "velmora/process.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

struct Response {
  int status = 0;
  std::string head, body;
};

// One HTTP/1.0 request on a fresh connection to 127.0.0.1.
Response http(uint16_t port, const std::string& method, const std::string& path, const std::string& headers = "",
              const std::string& body = "", bool stop_after_head = false) {
  Response r;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return r;
  }
  std::string req = method + " " + path + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + headers +
                    "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  (void)!::write(fd, req.data(), req.size());
  std::string all;
  char buf[4096];
  while (true) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) break;
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    all.append(buf, static_cast<size_t>(n));
    if (stop_after_head && all.find(": connected") != std::string::npos) break;
  }
  ::close(fd);
  auto end = all.find("\r\n\r\n");
  if (all.size() > 12) r.status = std::stoi(all.substr(9, 3));
  r.head = all.substr(0, end);
  if (end != std::string::npos) r.body = all.substr(end + 4);
  return r;
}

// Reads one line from the pipe, waiting at most `timeout`.
std::string read_line(int fd, std::chrono::milliseconds timeout) {
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  char c;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    if (::read(fd, &c, 1) != 1) break;
    if (c == '\n') return line;
    line += c;
  }
  return line;
}

TEST(VelmoraUi, PrintsItsAddressAnswersOverHttpAndStopsOnSigterm) {
  velmora::testing::TempDir tmp;
  fs::create_directories(tmp / "home");
  velmora::SpawnOptions o;
  o.program = fs::path(VELMORA_BUNDLE_DIR) / "Contents/MacOS/velmora_ui";
  o.env_set = {{"VELMORA_SUPPORT_DIR", (tmp / "support").string()},
               {"HOME", (tmp / "home").string()},
               {"XDG_CONFIG_HOME", (tmp / "home/.config").string()},
               {"VELMORA_NO_BROWSER", "1"}};
  o.env_remove = {"DISPLAY", "WAYLAND_DISPLAY"};
  o.stdout_mode = velmora::Stdio::Pipe;
  o.stderr_mode = velmora::Stdio::Pipe;
  auto child = velmora::spawn(o);
  ASSERT_TRUE(child) << child.error();

  const std::string line = read_line(child->stdout_fd(), 20s);
  const std::string prefix = "VELMORA_UI_URL http://127.0.0.1:";
  ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
  const auto slash = line.find("/#token=");
  ASSERT_NE(slash, std::string::npos);
  const uint16_t port = static_cast<uint16_t>(std::stoi(line.substr(prefix.size(), slash - prefix.size())));
  const std::string token = line.substr(slash + 8);
  EXPECT_EQ(token.size(), 64u);
  const std::string auth = "X-Velmora-Token: " + token + "\r\n";

  auto page = http(port, "GET", "/");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("Velmora"), std::string::npos);

  auto missing = http(port, "POST", "/ipc/set_wallpaper_paused", auth, "{}");
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(missing.body,
            "\"invalid args `paused` for command `set_wallpaper_paused`: command set_wallpaper_paused missing "
            "required key paused\"");
  auto pending = http(port, "POST", "/ipc/set_wallpaper_paused", auth, R"({"paused":true})");
  EXPECT_EQ(pending.status, 400);
  EXPECT_EQ(pending.body, "\"아직 사용할 수 없는 기능입니다: set_wallpaper_paused\"");
  auto bridge = http(port, "POST", "/ipc/plexa_dispatch", auth, R"({"command":"scanLibrary","args":{}})");
  EXPECT_EQ(bridge.status, 400);
  EXPECT_NE(bridge.body.find("\"code\":\"bridge.unavailable\""), std::string::npos);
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
  EXPECT_EQ(http(port, "GET", "/").status, 0);        // nothing listens any more
}

}  // namespace
