#include "devtools_client.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "velmora/run_loop.hpp"

namespace devtools_client_test {
using namespace velmora;
using namespace velmora::engine;

namespace {

std::vector<std::string> readAll(DevToolsReader& reader, std::string_view bytes, std::optional<std::string>* error) {
  std::vector<std::string> seen;
  *error = reader.feed(bytes, [&](json::Object m) { seen.push_back(json::write(json::Value(std::move(m)))); });
  return seen;
}

// The browser's end of a debugging pipe, driven by the test.
struct FakeBrowser {
  int toClient[2]{-1, -1};    // we write [1], the client reads [0]
  int fromClient[2]{-1, -1};  // the client writes [1], we read [0]
  FakeBrowser() {
    EXPECT_EQ(pipe2(toClient, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(fromClient, O_CLOEXEC | O_NONBLOCK), 0);
  }
  ~FakeBrowser() {
    if (toClient[1] >= 0) close(toClient[1]);
    close(fromClient[0]);
  }
  void say(std::string_view bytes) { ASSERT_EQ(write(toClient[1], bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  void hangUp() {
    close(toClient[1]);
    toClient[1] = -1;
  }
  // Whatever the client has written so far, split at NUL bytes.
  std::vector<std::string> heard() {
    char buffer[65536];
    ssize_t n;
    while ((n = read(fromClient[0], buffer, sizeof buffer)) > 0) pending.append(buffer, size_t(n));
    std::vector<std::string> out;
    size_t end;
    while ((end = pending.find('\0')) != std::string::npos) {
      out.push_back(pending.substr(0, end));
      pending.erase(0, end + 1);
    }
    return out;
  }
  std::string pending;
};

void spin(RunLoop& loop, int times = 5) {
  for (int i = 0; i < times; ++i) loop.run_once(std::chrono::milliseconds(20));
}

}  // namespace

TEST(DevToolsReader, SplitsAtNulBytesWhateverTheChunks) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> messages;
  };
  using namespace std::string_literals;
  const Case cases[] = {
      {"two in one chunk", {"{\"id\":1}\0{\"id\":2}\0"s}, {"{\"id\":1}", "{\"id\":2}"}},
      {"one over three chunks", {"{\"me", "thod\":", "\"x\"}\0"s}, {"{\"method\":\"x\"}"}},
      {"a tail waits for its NUL", {"{\"id\":1}\0{\"id\""s}, {"{\"id\":1}"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DevToolsReader reader;
    std::vector<std::string> all;
    for (const std::string& chunk : c.chunks) {
      std::optional<std::string> error;
      auto got = readAll(reader, chunk, &error);
      EXPECT_FALSE(error) << *error;
      all.insert(all.end(), got.begin(), got.end());
    }
    EXPECT_EQ(all, c.messages);
  }
}

TEST(DevToolsReader, RefusesWhatIsNotAnObjectOrTooLarge) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string bytes;
    size_t limit;
  };
  const Case cases[] = {
      {"not JSON", "{\"id\":\0"s, 100},
      {"an empty message", "\0"s, 100},
      {"an array", "[1]\0"s, 100},
      {"over the limit before its end", std::string(101, ' '), 100},
      {"over the limit with its end", "{\"a\":\"" + std::string(100, 'x') + "\"}\0"s, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DevToolsReader reader(c.limit);
    std::optional<std::string> error;
    EXPECT_TRUE(readAll(reader, c.bytes, &error).empty());
    EXPECT_TRUE(error.has_value());
    // Nothing is read after a failure, even a good message.
    EXPECT_TRUE(readAll(reader, "{}\0"s, &error).empty());
    EXPECT_TRUE(error.has_value());
  }
  DevToolsReader exact(8);
  std::optional<std::string> error;
  EXPECT_EQ(readAll(exact, "{\"a\":12}\0"s, &error).size(), 1u);  // exactly at the limit
  EXPECT_FALSE(error);
}

TEST(DevToolsClient, RoutesRepliesByIdAndEventsBySession) {
  RunLoop loop;
  FakeBrowser browser;
  DevToolsClient client(loop, browser.toClient[0], browser.fromClient[1]);
  std::vector<std::string> log;
  client.setEventHandler(std::nullopt, [&](const std::string& m, const json::Object& p) {
    log.push_back("browser " + m + " " + json::write(json::Value(p)));
  });
  client.setEventHandler(std::string("S1"), [&](const std::string& m, const json::Object&) { log.push_back("S1 " + m); });

  const int64_t a = client.send("Target.createTarget", json::Object{{"url", "about:blank"}}, std::nullopt,
                                [&](DevToolsReply r) { log.push_back("a " + (r ? json::write(json::Value(*r)) : r.error().message)); });
  const int64_t b = client.send("Page.navigate", {}, std::string("S1"), [&](DevToolsReply r) {
    log.push_back("b " + (r ? std::string("ok") : std::to_string(r.error().code) + " " + r.error().message));
  });
  auto heard = browser.heard();
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0], "{\"id\":" + std::to_string(a) + ",\"method\":\"Target.createTarget\",\"params\":{\"url\":\"about:blank\"}}");
  EXPECT_EQ(heard[1], "{\"id\":" + std::to_string(b) + ",\"method\":\"Page.navigate\",\"params\":{},\"sessionId\":\"S1\"}");

  using namespace std::string_literals;
  browser.say("{\"id\":" + std::to_string(b) + ",\"error\":{\"code\":-32000,\"message\":\"No target\"}}\0"s +
              "{\"method\":\"Page.loadEventFired\",\"params\":{},\"sessionId\":\"S1\"}\0"s +
              "{\"method\":\"Page.loadEventFired\",\"params\":{},\"sessionId\":\"S2\"}\0"s +  // nobody listens
              "{\"method\":\"Target.targetCrashed\",\"params\":{\"targetId\":\"T\"}}\0"s +
              "{\"id\":" + std::to_string(a) + ",\"result\":{\"targetId\":\"T\"}}\0"s +
              "{\"id\":999,\"result\":{}}\0"s);  // a reply to nothing we asked
  spin(loop);
  EXPECT_EQ(log, (std::vector<std::string>{"b -32000 No target", "S1 Page.loadEventFired",
                                           "browser Target.targetCrashed {\"targetId\":\"T\"}", "a {\"targetId\":\"T\"}"}));
  EXPECT_TRUE(client.isOpen());
}

TEST(DevToolsClient, EndsOnRefusedInputOrHangUpAndFailsWhatWaits) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string bytes;  // empty: the browser hangs up
  };
  const Case cases[] = {
      {"unparsable", "{oops}\0"s},
      {"over the limit", std::string(300, 'x')},
      {"hang-up", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunLoop loop;
    FakeBrowser browser;
    DevToolsClient client(loop, browser.toClient[0], browser.fromClient[1], 256);
    std::vector<std::string> closed;
    std::optional<DevToolsReply> reply;
    client.setClosedHandler([&](std::string reason) { closed.push_back(reason); });
    client.send("Browser.getVersion", {}, std::nullopt, [&](DevToolsReply r) { reply = std::move(r); });
    if (c.bytes.empty())
      browser.hangUp();
    else
      browser.say(c.bytes);
    spin(loop);
    EXPECT_EQ(closed.size(), 1u);
    EXPECT_FALSE(client.isOpen());
    ASSERT_TRUE(reply.has_value());
    EXPECT_FALSE(reply->has_value());
    // Later commands fail at once, on the loop.
    bool failedLater = false;
    client.send("Browser.close", {}, std::nullopt, [&](DevToolsReply r) { failedLater = !r.has_value(); });
    spin(loop, 1);
    EXPECT_TRUE(failedLater);
    EXPECT_EQ(closed.size(), 1u);
  }
}

TEST(DevToolsClient, QueuesWhatThePipeCannotTakeYet) {
  RunLoop loop;
  FakeBrowser browser;
  DevToolsClient client(loop, browser.toClient[0], browser.fromClient[1]);
  // Far more than a pipe holds: the sends return at once, the rest follows
  // as the browser reads.
  const std::string big(200000, 'v');
  for (int i = 0; i < 10; ++i) client.send("Runtime.evaluate", json::Object{{"expression", big}});
  std::vector<std::string> heard;
  for (int round = 0; round < 400 && heard.size() < 10; ++round) {
    auto more = browser.heard();
    heard.insert(heard.end(), more.begin(), more.end());
    loop.run_once(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(heard.size(), 10u);
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(heard[i].find("{\"id\":" + std::to_string(i + 1) + ","), 0u);
  EXPECT_TRUE(client.isOpen());
}
}  // namespace devtools_client_test
