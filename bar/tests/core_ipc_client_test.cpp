// The core socket client against a local server: envelopes, line cutting,
// the logs, the back-off on a fake clock and the limits on what it accepts.
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core_ipc/core_ipc_client.hpp"
#include "velmora/clock.hpp"
#include "velmora/run_loop.hpp"
#include "velmora/testing/settle.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora::bar {
namespace core_ipc_client_test {
namespace {

using namespace std::chrono_literals;

TEST(CoreIPCEnvelope, ParseTable) {
  struct Case {
    const char* line;
    bool accepted;
    const char* module = "";
    const char* data = nullptr;  // compact JSON; null: absent
    double ts = 0;
  };
  const Case cases[] = {
      {R"({"v":1,"module":"memory","data":{"percent":53},"ts_ms":1790416243139})", true, "memory",
       R"({"percent":53})", 1790416243139.0},
      {R"({"v":1,"module":"workspace","data":null,"ts_ms":1})", true, "workspace", nullptr, 1},
      {R"({"v":1,"module":"memory"})", true, "memory", nullptr, 0},
      {R"({"v":1.0,"module":"battery","data":[1,"x"],"ts_ms":"late","extra":true})", true, "battery",
       R"([1,"x"])", 0},
      {"{\"v\":1,\"module\":\"cpu\",\"data\":7}\r", true, "cpu", "7", 0},
      {"not-json", false},
      {R"({"v":2,"module":"cpu","data":null,"ts_ms":1})", false},
      {R"({"v":1,"data":null,"ts_ms":1})", false},
      {R"({"v":1,"module":""})", false},
      {R"({"v":"1","module":"cpu"})", false},
      {R"({"v":true,"module":"cpu"})", false},
      {R"({"v":1.5,"module":"cpu"})", false},
      {R"({"module":"cpu"})", false},
      {R"({"v":1,"module":7})", false},
      {R"([{"v":1,"module":"cpu"}])", false},
      {R"("text")", false},
      {"", false},
  };
  for (const Case& c : cases) {
    auto env = CoreIPCEnvelope::parse(c.line);
    ASSERT_EQ(env.has_value(), c.accepted) << c.line;
    if (!env) continue;
    EXPECT_EQ(env->module, c.module);
    EXPECT_EQ(env->data ? json::write(*env->data) : std::string("absent"), c.data ? c.data : "absent") << c.line;
    EXPECT_EQ(env->tsMs, c.ts);
  }
}

TEST(CoreSocketPath, FromTheEnvironment) {
  struct Case {
    const char* own;
    const char* tmp;
    const char* want;
  };
  const Case cases[] = {{"/run/core.sock", "/var/t", "/run/core.sock"},
                        {"", "/var/t", "/var/t/velmora-bar.sock"},
                        {nullptr, nullptr, "/tmp/velmora-bar.sock"}};
  for (const Case& c : cases) {
    velmora::testing::ScopedEnv own("VELMORA_BAR_SOCK", c.own), tmp("TMPDIR", c.tmp);
    EXPECT_EQ(CoreSocketPath::resolve(), c.want);
  }
}

// "[core-ipc HH:mm:ss.SSS] " in front.
bool stamped(const std::string& line) {
  const std::string shape = "[core-ipc 00:00:00.000] ";
  if (line.size() < shape.size()) return false;
  for (size_t i = 0; i < shape.size(); ++i)
    if (shape[i] == '0' ? !std::isdigit(static_cast<unsigned char>(line[i])) : line[i] != shape[i]) return false;
  return true;
}

// A core that serves the socket.
class CoreServer {
 public:
  explicit CoreServer(const std::string& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    path.copy(addr.sun_path, sizeof addr.sun_path - 1);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(fd_, 4), 0);
  }
  ~CoreServer() {
    drop();
    ::close(fd_);
  }
  bool accept(std::chrono::milliseconds limit = 5000ms) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(limit.count())) != 1) return false;
    drop();
    conn_ = ::accept(fd_, nullptr, nullptr);
    return conn_ >= 0;
  }
  void send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(conn_, bytes.data() + done, bytes.size() - done);
      ASSERT_GT(n, 0);
      done += static_cast<size_t>(n);
    }
  }
  // Whether the client has read everything sent to it: the bytes queued on
  // this end of the connection are gone once the other end has read them.
  bool readByClient(std::chrono::milliseconds limit = 5000ms) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (int queued = 0; ::ioctl(conn_, SIOCOUTQ, &queued) == 0;) {
      if (queued == 0) return true;
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }
  void drop() {
    if (conn_ >= 0) ::close(conn_);
    conn_ = -1;
  }

 private:
  int fd_ = -1, conn_ = -1;
};

class CoreClientTest : public ::testing::Test {
 protected:
  std::unique_ptr<CoreIPCClient> makeClient(const std::string& at, Clock& clock) {
    auto c = std::make_unique<CoreIPCClient>(at, clock, loop);
    c->onMessage = [this](const std::string& module, const std::optional<json::Value>& data) {
      events.push_back("msg " + module + " " + (data ? json::write(*data) : "absent"));
    };
    c->onConnection = [this](bool up) { events.push_back(up ? "up" : "down"); };
    c->onUpdateLog = [this](const std::string& line) {
      EXPECT_TRUE(stamped(line)) << line;
      events.push_back("log " + line.substr(line.find("] ") + 2));
    };
    return c;
  }
  // Runs the loop until `done` or a few seconds have passed.
  bool pump(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (!done() && std::chrono::steady_clock::now() < until) loop.run_once(10ms);
    return done();
  }
  // Runs what is already queued on the loop.
  void runQueued() {
    while (loop.run_once(Nanos(0))) {
    }
  }
  // After a jump of the client's clock: once the client's thread has done
  // what fell due, what it posted to our loop.
  void settleOn(FakeClock& clock) {
    EXPECT_TRUE(velmora::testing::settle(clock)) << "the client's thread did not settle";
    runQueued();
  }
  bool seen(const std::string& e) { return std::find(events.begin(), events.end(), e) != events.end(); }
  size_t count(const std::string& prefix) {
    return std::count_if(events.begin(), events.end(), [&](const std::string& e) { return e.starts_with(prefix); });
  }

  RunLoop loop;
  velmora::testing::TempDir dir;
  std::string path = (dir / "core.sock").string();
  std::vector<std::string> events;
};

TEST_F(CoreClientTest, DeliversEnvelopesInOrderAcrossReads) {
  FakeClock clock;
  CoreServer server(path);
  auto client = makeClient(path, clock);
  client->start();
  ASSERT_TRUE(server.accept());
  ASSERT_TRUE(pump([&] { return seen("up"); }));
  server.send(R"({"v":1,"module":"memory","data":{ "percent" : 53 }})" "\n"
              R"({"v":1,"module":"battery","data":{"percent":80,"charging":true}})" "\n"
              R"({"v":1,"module":"mem)");
  // Read before the rest is sent, so the third envelope spans two reads.
  ASSERT_TRUE(server.readByClient());
  server.send("ory\",\"data\":{\"percent\":54}}\r\n"
              "[1]\n\"text\"\n\nnot-json\n{\"v\":2,\"module\":\"cpu\"}\n\xff\xfe\n"
              "{\"v\":1,\"module\":\"cpu\"}\n{\"v\":1,\"module\":\"tail\"");
  // Everything read and cut into lines on the client's thread: all it
  // delivers from these bytes is on our loop, the unended tail included if
  // it were delivered.
  ASSERT_TRUE(server.readByClient());
  settleOn(clock);
  const std::vector<std::string> want = {
      "log 연결(connected)",
      "up",
      R"(log apply module=memory data={"percent":53})",
      R"(msg memory {"percent":53})",
      R"(log apply module=battery data={"percent":80,"charging":true})",
      R"(msg battery {"percent":80,"charging":true})",
      R"(msg memory {"percent":54})",
      "log apply module=cpu data=null",
      "msg cpu absent",
  };
  EXPECT_EQ(events, want);
}

TEST_F(CoreClientTest, AnOverLongLineIsDroppedUpToItsLineFeed) {
  CoreServer server(path);
  auto client = makeClient(path, system_clock());
  client->start();
  ASSERT_TRUE(server.accept());
  ASSERT_TRUE(pump([&] { return seen("up"); }));
  std::string huge = R"({"v":1,"module":"huge","data":")";
  huge.append(CoreIPCClient::kMaxLineBytes + 100, 'x');
  huge += "\"}\n";
  server.send(huge);
  server.send(std::string(CoreIPCClient::kMaxLineBytes + 1, 'y'));  // a line feed never comes ... yet
  server.send(std::string(200000, 'y') + "\n" R"({"v":1,"module":"after"})" "\n");
  ASSERT_TRUE(pump([&] { return seen("msg after absent"); }));
  EXPECT_EQ(count("msg "), 1u);
  EXPECT_TRUE(seen("up"));
}

TEST_F(CoreClientTest, EndOfStreamReconnectsAfterTwoSecondsAndLogsFirstEnvelopesAgain) {
  FakeClock clock;
  CoreServer server(path);
  auto client = makeClient(path, clock);
  client->start();
  ASSERT_TRUE(server.accept());
  server.send(R"({"v":1,"module":"memory","data":1})" "\n" R"({"v":1,"module":"memory","data":2})" "\n");
  ASSERT_TRUE(pump([&] { return seen("msg memory 2"); }));
  EXPECT_EQ(count("log apply"), 1u) << "the first envelope of a module is logged once per connection";
  server.drop();
  ASSERT_TRUE(pump([&] { return seen("down"); }));
  EXPECT_TRUE(seen("log 단절(EOF(코어 종료)) — 내장 수집 폴백"));

  clock.advance(1900ms);
  settleOn(clock);
  EXPECT_FALSE(server.accept(0ms));
  clock.advance(100ms);
  ASSERT_TRUE(server.accept());
  server.send(R"({"v":1,"module":"memory","data":3})" "\n");
  ASSERT_TRUE(pump([&] { return seen("msg memory 3"); }));
  EXPECT_EQ(count("log apply"), 2u);
  EXPECT_EQ(count("up"), 2u);
}

TEST_F(CoreClientTest, WithoutAServerAttemptsFollowTheBackOff) {
  FakeClock clock;
  auto client = makeClient(path, clock);
  client->start();
  const std::string absent = "log 코어 부재(" + path + ") — 내장 수집 폴백, ";
  ASSERT_TRUE(pump([&] { return count(absent) == 1; }));
  EXPECT_EQ(events, (std::vector<std::string>{absent + "2.0s 후 재접속 시도"}))
      << "no disconnection line: the client never was connected";
  // Attempts at 0, 2, 10, 40 and 70 s.
  const std::pair<std::chrono::milliseconds, const char*> steps[] = {
      {2s, "8.0"}, {8s, "30.0"}, {30s, "30.0"}, {30s, "30.0"}};
  size_t attempts = 1;
  for (auto [wait, next] : steps) {
    clock.advance(wait - 100ms);
    settleOn(clock);
    EXPECT_EQ(count(absent), attempts) << "too early";
    clock.advance(100ms);
    ASSERT_TRUE(pump([&] { return count(absent) == attempts + 1; }));
    EXPECT_EQ(events.back(), absent + next + "s 후 재접속 시도");
    ++attempts;
  }
  // A core that appears is found at the next attempt.
  CoreServer server(path);
  clock.advance(30s);
  ASSERT_TRUE(server.accept());
  ASSERT_TRUE(pump([&] { return seen("up"); }));
  // Stopped, it connects no more, whatever time passes.
  client->stop();
  settleOn(clock);
  const std::vector<std::string> before = events;
  clock.advance(60s);
  settleOn(clock);
  EXPECT_FALSE(server.accept(0ms));
  EXPECT_EQ(events, before);
}

TEST_F(CoreClientTest, APathTooLongStaysDisconnected) {
  FakeClock clock;
  const std::string longPath = (dir / std::string(110, 'c')).string();
  auto client = makeClient(longPath, clock);
  client->start();
  ASSERT_TRUE(pump([&] { return !events.empty(); }));
  clock.advance(100s);
  settleOn(clock);
  EXPECT_EQ(events, std::vector<std::string>{"log path too long " + longPath});
}

TEST_F(CoreClientTest, VerboseLogsEveryStepAndEveryEnvelope) {
  velmora::testing::ScopedEnv verbose("VELMORA_CORE_IPC_VERBOSE", "1");
  CoreServer server(path);
  auto client = makeClient(path, system_clock());
  EXPECT_TRUE(client->verbose());
  client->start();
  ASSERT_TRUE(server.accept());
  server.send(R"({"v":1,"module":"memory"})" "\n" R"({"v":1,"module":"memory"})" "\n");
  ASSERT_TRUE(pump([&] { return count("msg memory") == 2; }));
  EXPECT_TRUE(seen("log connect(" + path + ") → 0"));
  EXPECT_EQ(count("log socket fd="), 1u);
  EXPECT_GE(count("log read event n="), 1u);
  EXPECT_EQ(count("log apply module=memory data=null"), 2u);
}

TEST_F(CoreClientTest, AReleasedClientDeliversNothingMore) {
  CoreServer server(path);
  auto client = makeClient(path, system_clock());
  client->start();
  ASSERT_TRUE(server.accept());
  ASSERT_TRUE(pump([&] { return seen("up"); }));
  server.send(R"({"v":1,"module":"memory"})" "\n");
  // Read by the client: its delivery is posted to our loop before the
  // client's thread, joined by the reset, can end.
  ASSERT_TRUE(server.readByClient());
  client.reset();
  runQueued();
  EXPECT_FALSE(seen("msg memory absent"));
}

}  // namespace
}  // namespace core_ipc_client_test
}  // namespace velmora::bar
