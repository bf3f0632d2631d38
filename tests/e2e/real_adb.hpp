#pragma once
// Debian's adb with a device of our own (tests/fakes/adb_device.py) for the
// end-to-end tests of input sharing. Each fixture runs its own adb server
// (AdbServer: a port of its own, with HOME, ADB_VENDOR_KEYS and TMPDIR in the
// test's folder, and a guard that kills it when the fixture ends or the test
// process dies, so no server outlives the test), starts the device on
// 127.0.0.1, `adb connect`s it and waits until `adb devices` lists it.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "sim_control.hpp"
#include "velmora/json.hpp"
#include "velmora/process.hpp"
#include "velmora/test_paths.hpp"

namespace {

// Whether a process with `marker` in its environment runs `program` (the base
// name of its argv[0]), with `argument` among its arguments when one is given.
inline bool still_runs(const std::string& marker, const std::string& program, const std::string& argument = "") {
  auto text = [](const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    if (text(e.path() / "environ").find(marker) == std::string::npos) continue;
    std::vector<std::string> argv;
    std::stringstream cmdline(text(e.path() / "cmdline"));
    for (std::string a; std::getline(cmdline, a, '\0');) argv.push_back(a);
    if (argv.empty() || std::filesystem::path(argv[0]).filename() != program) continue;
    if (argument.empty() || std::find(argv.begin() + 1, argv.end(), argument) != argv.end()) return true;
  }
  return false;
}

// Debian's adb server on a port of its own, with HOME, ADB_VENDOR_KEYS and
// TMPDIR (the server's log) in `dir`. A guard process started before the
// server runs `adb kill-server` when this ends or the test process dies.
// Programs given env() use this server and find Debian's adb. Without
// `start`, only the port is chosen (and guarded): the first program that
// needs a server there starts it.
class AdbServer {
 public:
  static constexpr const char* kAdb = "/usr/bin/adb";

  // Why the real adb cannot be used here, when it cannot: a reason to skip.
  // In CI nothing is skipped, and a missing adb fails the fixture.
  static std::optional<std::string> unavailable() {
    if (::access(kAdb, X_OK) != 0 && !std::getenv("CI"))
      return std::string("Debian's adb is not installed (scripts/setup installs it)");
    return std::nullopt;
  }

  explicit AdbServer(const std::filesystem::path& dir, bool start = true) {
    namespace fs = std::filesystem;
    for (const char* sub : {"home", "adb-keys", "adb-tmp", "outside-bin"}) fs::create_directories(dir / sub);
    port_ = free_port();
    env_ = {{"ANDROID_ADB_SERVER_PORT", std::to_string(port_)},
            {"ADB_VENDOR_KEYS", (dir / "adb-keys").string()},
            {"HOME", (dir / "home").string()},
            {"TMPDIR", (dir / "adb-tmp").string()},
            // A folder for outside programs without an adb: the programs
            // find Debian's where they look for adb.
            {"VELMORA_OUTSIDE_BIN", (dir / "outside-bin").string()}};
    velmora::SpawnOptions g = with_server("/bin/sh", {"-c", "read _; exec \"$0\" kill-server", kAdb});
    g.stdin_mode = velmora::Stdio::Pipe;
    auto guard = velmora::spawn(g);
    if (!guard) {
      error_ = "the server guard did not start: " + guard.error();
      return;
    }
    guard_ = std::move(*guard);
    if (!start) return;
    if (auto out = adb({"start-server"}); !out || !out->status.success())
      error_ = "adb start-server failed: " + (out ? out->stderr_text : out.error());
  }
  ~AdbServer() { stop(); }
  AdbServer(const AdbServer&) = delete;
  AdbServer& operator=(const AdbServer&) = delete;

  // Empty when the server runs.
  const std::string& error() const { return error_; }
  // The variables the programs under test need to reach this server.
  const std::vector<std::pair<std::string, std::string>>& env() const { return env_; }
  // In the environment of every process that uses this server.
  std::string marker() const { return "ANDROID_ADB_SERVER_PORT=" + std::to_string(port_); }

  // `adb kill-server`, through the guard; waits until it has run.
  void stop() {
    if (!guard_) return;
    guard_->close_stdin();
    if (!guard_->wait_for(std::chrono::seconds(15))) guard_->stop();
    guard_.reset();
  }
  // Whether a server answers on this one's port.
  bool running() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port_);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return up;
  }

  // `program` run against this server, its output thrown away.
  velmora::SpawnOptions with_server(std::string program, std::vector<std::string> args) const {
    velmora::SpawnOptions o;
    o.program = std::move(program);
    o.args = std::move(args);
    o.env_set = env_;
    o.stdout_mode = velmora::Stdio::Null;
    o.stderr_mode = velmora::Stdio::Null;
    return o;
  }
  // adb's own output is captured.
  velmora::Result<velmora::Output> adb(std::vector<std::string> args) const {
    return velmora::run_and_capture(with_server(kAdb, std::move(args)));
  }

 private:
  static uint16_t free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    (void)::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    (void)::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
    ::close(fd);
    return ntohs(addr.sin_port);
  }

  uint16_t port_ = 0;
  std::vector<std::pair<std::string, std::string>> env_;
  std::optional<velmora::Child> guard_;
  std::string error_;
};

class RealAdb {
 public:
  static constexpr const char* kAdb = AdbServer::kAdb;
  static std::optional<std::string> unavailable() { return AdbServer::unavailable(); }

  // `device_env` is given to the device and so to the fake helper it starts;
  // `state` is how adb is to list it ("device", "unauthorized", "offline"),
  // `device_args` more options of the device.
  RealAdb(const std::filesystem::path& dir, std::vector<std::pair<std::string, std::string>> device_env,
          const std::string& state = "device", const std::vector<std::string>& device_args = {})
      : server_(dir), root_(dir / "device"), log_(dir / "device.log") {
    if (error_ = server_.error(); !error_.empty()) return;
    velmora::SpawnOptions d;
    d.program = ::velmora::test_paths::program("python3");
    d.args = {(std::string(VELMORA_SOURCE_DIR) + "/tests/fakes/adb_device.py"), "--root", root_.string(), "--serial", kIdentity, "--model", "Velmora_Test_Tab",
              "--helper", ::velmora::test_paths::program("fake_helper"), "--log", log_.string(), "--state", state};
    d.args.insert(d.args.end(), device_args.begin(), device_args.end());
    d.env_set = std::move(device_env);
    d.stdin_mode = velmora::Stdio::Pipe;  // its lifeline: it ends with the test
    d.stdout_mode = velmora::Stdio::Pipe;
    auto device = velmora::spawn(d);
    if (!device) {
      error_ = "the device did not start: " + device.error();
      return;
    }
    device_ = std::move(*device);
    const std::string line = read_line(device_->stdout_fd(), std::chrono::seconds(20));
    if (line.rfind("LISTENING ", 0) != 0) {
      error_ = "the device did not listen: " + line;
      return;
    }
    serial_ = "127.0.0.1:" + line.substr(10);

    if (state == "device") {
      auto connected = adb({"connect", serial_});
      if (!connected || connected->stdout_text.find("connected to " + serial_) == std::string::npos) {
        error_ = "adb connect failed: " + (connected ? connected->stdout_text + connected->stderr_text : connected.error());
        return;
      }
    } else {
      // adb connect fails for such a device (at once, or after waiting 10
      // seconds for an answer) and the server lists it all the same.
      connecting_ = velmora::spawn(with_server(kAdb, {"connect", serial_})).value_or(velmora::Child());
    }
    if (!eventually([&] { return listed(state); }, std::chrono::seconds(10)))
      error_ = "adb does not list the device as " + state + ": " + devices();
    if (connecting_.pid() > 0) connecting_.stop();
  }

  ~RealAdb() { stop_device(); }

  RealAdb(const RealAdb&) = delete;
  RealAdb& operator=(const RealAdb&) = delete;

  // Empty when the device is listed and ready.
  const std::string& error() const { return error_; }
  // The serial adb lists the device by, and the device's own ro.serialno.
  const std::string& serial() const { return serial_; }
  static constexpr const char* kIdentity = "VELMORA0TEST";
  // The device's file system.
  const std::filesystem::path& root() const { return root_; }
  // The variables the programs under test need to reach the server.
  const std::vector<std::pair<std::string, std::string>>& env() const { return server_.env(); }
  // In the environment of every process that uses the server.
  std::string marker() const { return server_.marker(); }

  std::string devices() {
    auto out = adb({"devices"});
    return out ? out->stdout_text : out.error();
  }
  bool listed(const std::string& state) { return devices().find(serial_ + "\t" + state) != std::string::npos; }

  // The services the device was asked for, in order: "sync:", and for each
  // shell command the command line as it arrived (the shell options cut).
  std::vector<std::string> services() const {
    std::vector<std::string> out;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) {
      auto v = velmora::json::parse(line);
      const velmora::json::Value* s = v ? v->find("service") : nullptr;
      if (!s || !s->is_string()) continue;
      std::string service = s->as_string();
      if (service.rfind("shell", 0) == 0 && service.find(':') != std::string::npos)
        service = "shell:" + service.substr(service.find(':') + 1);
      out.push_back(service);
    }
    return out;
  }

  // The device goes away as if unplugged: its connection ends and the helper
  // it started sees its input end.
  void stop_device() {
    if (device_) device_->stop(std::chrono::seconds(5));
  }
  bool device_running() { return device_ && !device_->try_wait(); }

  // `adb kill-server`, through the guard; waits until it has run.
  void stop_server() { server_.stop(); }
  // Whether a server answers on this fixture's port.
  bool server_running() const { return server_.running(); }

 private:
  velmora::SpawnOptions with_server(std::string program, std::vector<std::string> args) const {
    return server_.with_server(std::move(program), std::move(args));
  }
  velmora::Result<velmora::Output> adb(std::vector<std::string> args) { return server_.adb(std::move(args)); }

  static std::string read_line(int fd, std::chrono::milliseconds limit) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (char c; std::chrono::steady_clock::now() < deadline;) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      if (::read(fd, &c, 1) != 1 || c == '\n') break;
      line += c;
    }
    return line;
  }

  AdbServer server_;
  std::filesystem::path root_, log_;
  std::optional<velmora::Child> device_;
  velmora::Child connecting_;
  std::string serial_, error_;
};

}  // namespace
