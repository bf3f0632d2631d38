// The built VelmoraInput in backend mode: its request lines and replies, its
// status file, and the end to end path of a layer binding on the simulated
// desktop driven through the control socket.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "../../tests/e2e/sim_control.hpp"
#include "backend.hpp"
#include "velmora/json.hpp"
#include "velmora/process.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "velmora/test_paths.hpp"

namespace velmora::keyboard {
namespace backend_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kKeymap = "version = 3\n[caps]\ntap = \"native\"\n[keymap]\n\"caps+h\" = \"key:left\"\n";

TEST(SortedKeys, EveryLevel) {
  auto v = json::parse(R"({"b":1,"a":{"z":[{"y":1,"x":2}],"c":3}})");
  ASSERT_TRUE(v);
  EXPECT_EQ(json::write(sortedKeys(*v)), R"({"a":{"c":3,"z":[{"x":2,"y":1}]},"b":1})");
}

class BackendProgram : public ::testing::Test {
 protected:
  BackendProgram() {
    std::ofstream(dir / "keymap.toml") << kKeymap;
    desktop(R"({"apps":[{"pid":812,"bundleId":"com.example.editor"}],"frontPid":812,)"
            R"("permissions":{"accessibility":true,"inputMonitoring":true}})");
  }
  void desktop(const std::string& json) { std::ofstream(dir / "desk.json") << json; }
  fs::path statusDir() const { return dir / "not" / "yet"; }
  fs::path statusFile() const { return statusDir() / kStatusFileName; }

  Child spawnBackend() {
    SpawnOptions o;
    o.program = std::string(VELMORA_HELPERS_DIR) + "/VelmoraInput";
    o.args = {"--backend", "--config", (dir / "keymap.toml").string()};
    o.env_set = {{"VELMORA_SIM_DESKTOP", (dir / "desk.json").string()},
                 {"VELMORA_SIM_CONTROL", (dir / "ctl").string()},
                 {"VELMORA_KEYBOARD_STATUS_DIR", statusDir().string()},
                 {"HOME", dir.path().string()}};
    o.stdin_mode = Stdio::Pipe;
    o.stdout_mode = Stdio::Pipe;
    o.stderr_mode = Stdio::Null;
    fs::create_directories(dir / "ctl");
    auto child = spawn(o);
    EXPECT_TRUE(child) << (child ? "" : child.error());
    return std::move(*child);
  }
  // Writes every line, closes the input and answers the replies by id (the
  // text of each reply line in order, and the exit status).
  std::pair<std::vector<std::string>, ExitStatus> converse(const std::vector<std::string>& lines) {
    Child child = spawnBackend();
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    std::thread writer([&] {
      (void)!::write(child.stdin_fd(), text.data(), text.size());
      child.close_stdin();
    });
    std::string output;
    char buf[65536];
    for (ssize_t n; (n = ::read(child.stdout_fd(), buf, sizeof buf)) > 0;) output.append(buf, size_t(n));
    writer.join();
    auto status = child.wait_for(10s);
    EXPECT_TRUE(status);
    std::vector<std::string> replies;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) replies.push_back(line);
    return {replies, status.value_or(ExitStatus{-1, 0})};
  }

  velmora::testing::TempDir dir;
};

json::Value parsed(const std::string& line) {
  auto v = json::parse(line);
  EXPECT_TRUE(v) << line;
  return v ? *v : json::Value();
}

TEST_F(BackendProgram, LineTable) {
  const std::string tooLong = R"({"id":"big","command":"status","pad":")" + std::string(kMaxRequestLine, 'x') + "\"}";
  struct Case {
    std::string line;
    bool ok;
    std::string error;  // "*": any text
  } cases[] = {
      {R"({"command":"status"})", true, ""},
      {"", false, "*"},
      {"not json", false, "*"},
      {"[1,2]", false, "Expected JSON object with command string"},
      {R"({"id":3})", false, "Expected JSON object with command string"},
      {R"({"id":4,"command":7})", false, "Expected JSON object with command string"},
      {R"({"id":5,"command":"fly"})", false, "Unknown command: fly"},
      {R"({"id":6,"command":"reload","path":"config.toml"})", false, "Configuration path must be absolute"},
      {R"({"id":7,"command":"reload"})", true, ""},
      {R"({"id":8,"command":"reload","path":"/nonexistent/keymap.toml"})", false, "*"},
      {tooLong, false, "Request line too long"},
      {R"({"id":9,"command":"pause"})", true, ""},
  };
  std::vector<std::string> lines;
  for (const auto& c : cases) lines.push_back(c.line);
  auto [replies, status] = converse(lines);
  EXPECT_TRUE(status.success()) << status.describe();
  ASSERT_EQ(replies.size(), std::size(cases));
  // Replies to "status" and to over-long lines come from the reader and may
  // overtake others: each case takes the first unused reply that fits it.
  // Cases that accept any error text come last, so that they cannot take a
  // reply that only a case with a named error fits (the over-long line's
  // reply, overtaking the empty line's, fits both).
  std::vector<const Case*> order;
  for (const auto& c : cases)
    if (c.error != "*") order.push_back(&c);
  for (const auto& c : cases)
    if (c.error == "*") order.push_back(&c);
  std::vector<bool> used(replies.size());
  for (const Case* matched : order) {
    const Case& c = *matched;
    SCOPED_TRACE(c.line.substr(0, 60));
    auto request = json::parse(c.line);
    const json::Value* wantedId = request && request->is_object() && c.line != tooLong ? request->find("id") : nullptr;
    const std::string id = wantedId ? write(*wantedId) : "null";
    bool found = false;
    for (size_t i = 0; i < replies.size() && !found; ++i) {
      if (used[i]) continue;
      auto v = parsed(replies[i]);
      if (write(*v.find("id")) != id || v.find("ok")->as_bool() != c.ok) continue;
      const json::Value* error = v.find("error");
      if (c.ok != (error == nullptr)) continue;
      if (error && c.error != "*" && error->as_string() != c.error) continue;
      if (error && c.error == "*" && error->as_string().empty()) continue;
      used[i] = found = true;
      // Keys are sorted at every level.
      EXPECT_EQ(write(sortedKeys(v)), replies[i]);
      if (c.line == cases[0].line) {
        EXPECT_TRUE(v.find("status")->find("main_loop_age_ms"));
      }
    }
    EXPECT_TRUE(found);
  }
  EXPECT_FALSE(fs::exists(statusFile()));
}

TEST_F(BackendProgram, EnableWithoutPermissionsFails) {
  desktop(R"({"permissions":{"accessibility":false,"inputMonitoring":true}})");
  auto [replies, status] = converse({R"({"id":"e","command":"enable"})"});
  ASSERT_EQ(replies.size(), 1u);
  auto v = parsed(replies[0]);
  EXPECT_FALSE(v.find("ok")->as_bool());
  EXPECT_EQ(v.find("error")->as_string(), "Grant both permissions in System Settings, then quit and reopen Velmora.");
  EXPECT_EQ(write(*v.find("id")), R"("e")");
  EXPECT_EQ(v.find("status")->as_object().size(), 58u);
}

TEST_F(BackendProgram, StatusFileLivesUntilSigterm) {
  Child child = spawnBackend();
  ASSERT_TRUE(eventually([&] { return fs::exists(statusFile()); }, 10000ms));
  std::ifstream in(statusFile());
  std::stringstream ss;
  ss << in.rdbuf();
  auto v = parsed(ss.str());
  ASSERT_TRUE(v.is_object()) << ss.str();
  EXPECT_EQ(v.as_object().size(), 61u);
  EXPECT_EQ(write(*v.find("pid")), std::to_string(child.pid()));
  EXPECT_TRUE(v.find("updated_at_ms")->is_integer());
  EXPECT_TRUE(ss.str().starts_with("{\n  \"active_app\": "));
  ASSERT_TRUE(child.send_signal(SIGTERM));
  auto status = child.wait_for(10s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->success()) << status->describe();
  EXPECT_FALSE(fs::exists(statusFile()));
}

TEST_F(BackendProgram, TheStatusFileTemporariesOfAKilledBackendAreTakenOver) {
  const std::string uuid = "0f8a6c2e-4b1d-4e7a-9c3b-5d2e8f1a7b60";
  fs::create_directories(statusDir());
  const fs::path left = statusDir() / ("." + std::string(kStatusFileName) + "." + uuid);
  const std::vector<fs::path> kept = {statusDir() / (".other.json." + uuid),
                                      statusDir() / ("." + std::string(kStatusFileName) + ".not-a-uuid")};
  for (const auto& p : kept) std::ofstream(p) << "x";
  std::ofstream(left) << "{";
  Child child = spawnBackend();
  ASSERT_TRUE(eventually([&] { return fs::exists(statusFile()); }, 10000ms));
  EXPECT_FALSE(fs::exists(left));
  for (const auto& p : kept) EXPECT_TRUE(fs::exists(p)) << p;
  ASSERT_TRUE(child.send_signal(SIGTERM));
  ASSERT_TRUE(child.wait_for(10s));
}

// The backend's input: reply lines read one at a time.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  std::string next() {
    for (;;) {
      if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      char buf[65536];
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) return {};
      buffer_.append(buf, size_t(n));
    }
  }

 private:
  int fd_;
  std::string buffer_;
};

TEST_F(BackendProgram, CapsLayerEndToEnd) {
  Child child = spawnBackend();
  LineReader replies(child.stdout_fd());
  auto send = [&](const std::string& line) {
    const std::string text = line + "\n";
    ASSERT_EQ(::write(child.stdin_fd(), text.data(), text.size()), ssize_t(text.size()));
  };
  send(R"({"id":1,"command":"enable"})");
  auto enabled = parsed(replies.next());
  ASSERT_TRUE(enabled.find("ok")->as_bool()) << write(enabled);
  const fs::path socket = dir / "ctl" / ("VelmoraInput." + std::to_string(child.pid()) + ".sock");
  ASSERT_TRUE(eventually([&] { return fs::exists(socket); }, 10000ms));
  auto ask = [&](const std::string& line) { return parsed(control(socket, line)); };
  for (const char* key : {R"({"id":1,"cmd":"key","keyCode":57,"down":true})",
                          R"({"id":2,"cmd":"key","keyCode":4,"down":true})",
                          R"({"id":3,"cmd":"key","keyCode":4,"down":false})",
                          R"({"id":4,"cmd":"key","keyCode":57,"down":false})"})
    EXPECT_TRUE(ask(key).find("ok")->as_bool()) << key;
  auto events = ask(R"({"id":5,"cmd":"events"})");
  ASSERT_TRUE(events.find("events")) << write(events);
  std::vector<std::string> atApp;
  for (const auto& d : events.find("events")->as_array()) {
    if (!d.find("delivered")->as_bool() || write(*d.find("to")) != "812") continue;
    const auto& e = *d.find("event");
    atApp.push_back(write(*e.find("type")) + ":" + write(*e.find("fields")->find("9")) + ":" +
                    (e.find("fields")->find("42") && write(*e.find("fields")->find("42")) ==
                                                          std::to_string(KeyboardEngine::kMarker)
                         ? "marked"
                         : "plain"));
  }
  EXPECT_EQ(atApp, (std::vector<std::string>{"10:123:marked", "11:123:marked"}));
  send(R"({"id":2,"command":"quit"})");
  auto quit = parsed(replies.next());
  EXPECT_TRUE(quit.find("ok")->as_bool());
  auto status = child.wait_for(10s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->success()) << status->describe();
  EXPECT_FALSE(fs::exists(statusFile()));
  EXPECT_FALSE(fs::exists(socket));
}

}  // namespace
}  // namespace backend_test
}  // namespace velmora::keyboard
