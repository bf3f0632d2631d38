#pragma once
// HTTP and pipe helpers for the end-to-end tests of velmora_ui.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "velmora/json.hpp"
#include "velmora/process.hpp"
#include "velmora/result.hpp"
#include "velmora/testing/full_disk.hpp"
#include "velmora/testing/http_connection.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "velmora/test_paths.hpp"

namespace {

using Response = velmora::testing::HttpAnswer;
using velmora::testing::HttpConnection;

// One HTTP/1.0 request on a fresh connection to 127.0.0.1.
inline Response http(uint16_t port, const std::string& method, const std::string& path, const std::string& headers = "",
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
    if (::poll(&p, 1, 15000) <= 0) break;  // a loaded machine may answer slowly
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

// A web server on 127.0.0.1 (a port of the system's choice) that answers
// every request with `body` as `type`, until it goes out of scope: a site a
// person downloads a wallpaper from, or a page that is not one.
class FixedWebServer {
 public:
  FixedWebServer(std::string body, std::string type) : body_(std::move(body)), type_(std::move(type)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      return;
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~FixedWebServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  FixedWebServer(const FixedWebServer&) = delete;
  FixedWebServer& operator=(const FixedWebServer&) = delete;
  // "http://127.0.0.1:<port><path>"; the port is 0 when the server could not start.
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  uint16_t port() const { return port_; }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::string request;
      char buf[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd q{c, POLLIN, 0};
        if (::poll(&q, 1, 5000) <= 0) break;
        ssize_t n = ::read(c, buf, sizeof buf);
        if (n <= 0) break;
        request.append(buf, size_t(n));
      }
      const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: " + type_ + "\r\nContent-Length: " +
                                std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n" + body_;
      // A large body goes out in several sends; a client that left ends it.
      for (size_t sent = 0; sent < reply.size();) {
        const ssize_t n = ::send(c, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      ::close(c);
    }
  }

  std::string body_, type_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Reads one line from the pipe, waiting at most `timeout`.
inline std::string read_line(int fd, std::chrono::milliseconds timeout) {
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

// Where velmora_ui serves, from the line it prints first:
// "VELMORA_UI_URL http://127.0.0.1:<port>/#token=<token>".
struct UiAddress {
  uint16_t port = 0;
  std::string token;
  // The header that lets a call in.
  std::string auth() const { return "X-Velmora-Token: " + token + "\r\n"; }
  // One of the page's commands with its arguments, as the page sends it.
  Response call(const std::string& command, const std::string& body = "{}") const {
    return http(port, "POST", "/ipc/" + command, auth(), body);
  }
};

// The address in the first line on the pipe; that line as the failure when it holds none.
inline velmora::Result<UiAddress> read_address(int fd) {
  const std::string line = read_line(fd, std::chrono::seconds(20));
  const std::string prefix = "VELMORA_UI_URL http://127.0.0.1:";
  const auto slash = line.find("/#token=");
  if (line.rfind(prefix, 0) != 0 || slash == std::string::npos) return velmora::fail(line);
  return UiAddress{static_cast<uint16_t>(std::stoi(line.substr(prefix.size(), slash - prefix.size()))),
                   line.substr(slash + 8)};
}

// velmora_ui in <tmp>/support with its home in <tmp>/home, headless, its
// standard streams piped. A keymap's check (a sanitized VelmoraInput started
// on a busy machine) gets the time such a start takes.
//
// Unless the test names its outside programs (VELMORA_OUTSIDE_BIN, as
// RealAdb does for a server of its own), velmora_ui finds no adb: its
// sharing would otherwise list devices at once through the system's adb,
// which starts a server on the default port that outlives the test (or
// meets the developer's own).
inline velmora::Result<velmora::Child> spawn_velmora_ui(const std::filesystem::path& tmp) {
  velmora::SpawnOptions o;
  o.program = std::filesystem::path(VELMORA_BUNDLE_DIR) / "Contents/MacOS/velmora_ui";
  o.env_set = {{"VELMORA_SUPPORT_DIR", (tmp / "support").string()},
               {"HOME", (tmp / "home").string()},
               {"XDG_CONFIG_HOME", (tmp / "home/.config").string()},
               {"VELMORA_NO_BROWSER", "1"},
               {"VELMORA_KEYMAP_CHECK_LIMIT_MS", "30000"}};
  if (!std::getenv("VELMORA_OUTSIDE_BIN")) {
    // An adb that is no program: every place adb is looked for finds it
    // first, and it is taken as missing.
    const std::filesystem::path no_adb = tmp / "no-adb";
    std::filesystem::create_directories(no_adb);
    std::ofstream(no_adb / "adb") << "";
    std::filesystem::permissions(no_adb / "adb", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace);
    o.env_set.emplace_back("VELMORA_OUTSIDE_BIN", no_adb.string());
  }
  o.env_remove = {"DISPLAY", "WAYLAND_DISPLAY"};
  o.stdout_mode = velmora::Stdio::Pipe;
  o.stderr_mode = velmora::Stdio::Pipe;
  return velmora::spawn(o);
}

// A simulated desktop with an editor in front and both input permissions granted.
inline constexpr std::string_view kEditorInFront =
    R"({"apps":[{"pid":812,"bundleId":"com.example.editor"}],"frontPid":812,)"
    R"("permissions":{"accessibility":true,"inputMonitoring":true}})";

// velmora_ui started by spawn_velmora_ui in a temporary folder, on the
// simulated desktop `scenario` (written there as desk.json). Each of
// `folders`, a variable and a folder name, names a new folder of the
// temporary one in the variable before the start; the variables are restored
// after velmora_ui's Child is gone. `ui` and `address` hold the failure when
// it did not start or print its address. With `small_support`, the support
// folder is a small tmpfs of its own (`support_disk`, to be filled by the
// test; where mounting is not allowed it says why and the folder is plain).
struct UiOnDesktop {
  velmora::testing::TempDir tmp;
  std::unique_ptr<velmora::testing::FullDisk> support_disk;  // unmounted once velmora_ui is gone
  std::vector<std::unique_ptr<velmora::testing::ScopedEnv>> env;
  velmora::Result<velmora::Child> ui;
  velmora::Result<UiAddress> address;

  UiOnDesktop(std::string_view scenario, std::initializer_list<std::pair<const char*, const char*>> folders,
              bool small_support = false)
      : ui(start(scenario, folders, small_support)), address(first_address()) {}
  // A test that does not end velmora_ui itself leaves it to this: ended as
  // a person would end it, before its folders and variables go, so no run
  // outlives its test.
  ~UiOnDesktop() {
    if (ui && ui->pid() > 0 && !ui->reaped()) ui->stop(std::chrono::seconds(10));
  }
  UiOnDesktop(const UiOnDesktop&) = delete;
  UiOnDesktop& operator=(const UiOnDesktop&) = delete;

 private:
  velmora::Result<velmora::Child> start(std::string_view scenario,
                                        std::initializer_list<std::pair<const char*, const char*>> folders,
                                        bool small_support) {
    std::filesystem::create_directories(tmp / "home");
    if (small_support) {
      std::filesystem::create_directories(tmp / "support");
      support_disk = std::make_unique<velmora::testing::FullDisk>(tmp / "support");
    }
    for (const auto& [variable, folder] : folders) {
      std::filesystem::create_directories(tmp / folder);
      env.push_back(std::make_unique<velmora::testing::ScopedEnv>(variable, (tmp / folder).c_str()));
    }
    std::ofstream(tmp / "desk.json") << scenario;
    env.push_back(std::make_unique<velmora::testing::ScopedEnv>("VELMORA_SIM_DESKTOP", (tmp / "desk.json").c_str()));
    return spawn_velmora_ui(tmp.path());
  }
  velmora::Result<UiAddress> first_address() {
    if (!ui) return velmora::fail(ui.error());
    return read_address(ui->stdout_fd());
  }
};

// The `state` of an answer's response.status, or "" where it has none.
inline std::string response_state(const velmora::json::Value& out) {
  const velmora::json::Value* r = out.find("response");
  const velmora::json::Value* s = r ? r->find("status") : nullptr;
  const velmora::json::Value* state = s ? s->find("state") : nullptr;
  return state && state->is_string() ? state->as_string() : std::string();
}

// The window manager's control, as the page sends it, with `operation`
// ("status", "pause", "enable", ...): the answer as JSON, null where it does
// not parse; an answer other than 200 fails the test.
inline velmora::json::Value window_manager_control(const UiAddress& address, std::string_view operation) {
  auto r = address.call("window_manager_control", R"({"input":{"operation":")" + std::string(operation) + R"("}})");
  EXPECT_EQ(r.status, 200) << r.body;
  auto v = velmora::json::parse(r.body);
  return v ? *v : velmora::json::Value();
}

}  // namespace
