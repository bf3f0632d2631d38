#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "platform/shell_web.hpp"
#include "velmora/testing/descriptors.hpp"
#include "velmora/testing/http_connection.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace velmora::shell;

namespace {

constexpr const char* kPolicy = "default-src 'self'; object-src 'none'";

struct PageFixture {
  std::string index = "<!doctype html><p>안녕</p>";
  std::string script = "console.log(1)";
  std::string index_br = *brotli_compress(index);
  std::string script_br = *brotli_compress(script);
  std::vector<EmbeddedAsset> table{
      {"/index.html", {reinterpret_cast<const unsigned char*>(index_br.data()), index_br.size()}},
      {"/assets/app.js", {reinterpret_cast<const unsigned char*>(script_br.data()), script_br.size()}},
  };
};

void write_file(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

class WebServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(tmp / "library/pkg/.velmora-preview.png", "PNGDATA");
    write_file(tmp / "library/pkg/video.mp4", video);
    write_file(tmp / "secret.txt", "top secret");
    fs::create_symlink(tmp / "secret.txt", tmp / "library/pkg/escape.png");
    fs::create_symlink(tmp / "library/pkg/video.mp4", tmp / "library/pkg/inside.mp4");
    WebServerOptions opt;
    opt.assets = page.table;
    opt.file_roots = {tmp / "library"};
    opt.on_call = [this](WebCall call, Responder r) {
      calls.push_back(call);
      if (call.command == "echo") r.ok(call.body);
      else if (call.command == "fail") r.error("\"나쁨\"");
      else if (call.command == "deny") r.reply({ReplyKind::forbidden, "\"Command deny not allowed by ACL\""});
      // any other command: the responder is dropped unanswered
    };
    opt.allowed = [](std::string_view window, std::string_view command) {
      return window == "main" && command == kListenCommand;
    };
    opt.on_page_load = [this](std::string window) { page_loads.push_back(std::move(window)); };
    opt.content_security_policy = kPolicy;
    server = std::move(*WebServer::start(std::move(opt)));
  }

  httplib::Client client() {
    httplib::Client c("127.0.0.1", server->port());
    c.set_read_timeout(5, 0);
    return c;
  }
  httplib::Headers auth() const { return {{kTokenHeader, server->token()}}; }

  velmora::testing::TempDir tmp;
  PageFixture page;
  std::string video = std::string(100000, 'v') + "END";
  std::vector<WebCall> calls;
  std::vector<std::string> page_loads;
  std::unique_ptr<WebServer> server;
};

TEST_F(WebServerTest, EachLoadOfThePageDocumentIsANavigationOfItsWindow) {
  auto c = client();
  ASSERT_EQ(c.Get("/")->status, 200);
  ASSERT_EQ(c.Get("/index.html?window=side")->status, 200);
  ASSERT_EQ(c.Get("/assets/app.js")->status, 200);
  EXPECT_EQ(page_loads, (std::vector<std::string>{"main", "side"}));
}

TEST_F(WebServerTest, ServesPageFilesWithoutTokenAndOthersNot) {
  auto c = client();
  auto root = c.Get("/");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->status, 200);
  EXPECT_EQ(root->body, page.index);
  EXPECT_EQ(root->get_header_value("Content-Type"), "text/html; charset=utf-8");
  auto js = c.Get("/assets/app.js");
  ASSERT_TRUE(js);
  EXPECT_EQ(js->body, page.script);
  EXPECT_EQ(c.Get("/assets/missing.js")->status, 404);
  EXPECT_EQ(c.Post("/ipc/echo", "{}", "application/json")->status, 401);
  EXPECT_EQ(c.Get("/events")->status, 401);
  EXPECT_EQ(c.Get(("/asset" + (tmp / "library/pkg/video.mp4").string()).c_str())->status, 401);
  EXPECT_TRUE(calls.empty());
}

TEST_F(WebServerTest, RefusesForeignHostAndOrigin) {
  auto c = client();
  struct Case {
    const char* header;
    std::string value;
    int status;
  };
  const std::string port = std::to_string(server->port());
  const Case cases[] = {
      {"Host", "evil.example:" + port, 403},
      {"Host", "127.0.0.1:1", 403},
      {"Origin", "http://evil.example", 403},
      {"Origin", "http://127.0.0.1:1", 403},
      {"Origin", "null", 403},
      {"Origin", "http://127.0.0.1:" + port, 200},
      {"Origin", "http://localhost:" + port, 200},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.value);
    httplib::Headers h = auth();
    h.emplace(cs.header, cs.value);
    auto r = c.Post("/ipc/echo", h, "{}", "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, cs.status);
    auto page_r = c.Get("/", h);
    EXPECT_EQ(page_r->status, cs.status);
  }
  EXPECT_EQ(calls.size(), 2u);
}

TEST_F(WebServerTest, CarriesCallsAndTheirAnswers) {
  auto c = client();
  auto r = c.Post("/ipc/echo", auth(), R"({"a":"한글"})", "application/json");
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, R"({"a":"한글"})");
  EXPECT_EQ(c.Post("/ipc/echo", auth(), "", "application/json")->body, "{}");
  r = c.Post("/ipc/fail", auth(), "{}", "application/json");
  EXPECT_EQ(r->status, 400);
  EXPECT_EQ(r->body, "\"나쁨\"");
  EXPECT_EQ(c.Post("/ipc/deny", auth(), "{}", "application/json")->status, 403);
  r = c.Post("/ipc/dropped", auth(), "{}", "application/json");
  EXPECT_EQ(r->status, 400);
  EXPECT_EQ(r->body, json_quote(kNoAnswerText));
  EXPECT_EQ(c.Post("/ipc/echo", auth(), "\xff\xfe", "application/json")->status, 400);
  httplib::Headers wrong{{kTokenHeader, std::string(server->token().size(), '0')}};
  EXPECT_EQ(c.Post("/ipc/echo", wrong, "{}", "application/json")->status, 401);
  // The name is decoded from the address, the window from its header.
  httplib::Headers other = auth();
  other.emplace(kWindowHeader, "second");
  c.Post("/ipc/plugin%3Aevent%7Clisten", other, "{}", "application/json");
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().command, "plugin:event|listen");
  EXPECT_EQ(calls.back().window, "second");
  EXPECT_EQ(calls.front().window, "main");
}

TEST_F(WebServerTest, SessionCookieStandsInForTheToken) {
  auto c = client();
  EXPECT_EQ(c.Post("/session", "", "text/plain")->status, 401);
  auto s = c.Post("/session", auth(), "", "text/plain");
  ASSERT_EQ(s->status, 204);
  std::string cookie = s->get_header_value("Set-Cookie");
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);
  EXPECT_EQ(cookie.rfind(server->cookie_name() + "=", 0), 0u);
  std::string pair = cookie.substr(0, cookie.find(';'));
  httplib::Headers with{{"Cookie", "other=1; " + pair}};
  EXPECT_EQ(c.Post("/ipc/echo", with, "{}", "application/json")->status, 200);
  auto file = c.Get(("/asset" + (tmp / "library/pkg/.velmora-preview.png").string()).c_str(), with);
  EXPECT_EQ(file->status, 200);
  EXPECT_EQ(file->body, "PNGDATA");
  httplib::Headers forged{{"Cookie", server->cookie_name() + "=" + server->token()}};
  EXPECT_EQ(c.Post("/ipc/echo", forged, "{}", "application/json")->status, 401);
}

TEST_F(WebServerTest, FileAddressesStayInsideTheirScope) {
  auto c = client();
  const std::string lib = (tmp / "library").string();
  struct Case {
    std::string path;
    int status;
  };
  const Case cases[] = {
      {lib + "/pkg/video.mp4", 200},
      {lib + "/pkg/inside.mp4", 200},
      {lib + "/pkg/../../secret.txt", 403},
      {lib + "/pkg/%2e%2e/%2E%2E/secret.txt", 403},
      {lib + "/pkg/%2e/video.mp4", 403},
      {lib + "%2fpkg%2f..%2f..%2fsecret.txt", 403},
      {lib + "/pkg/escape.png", 403},
      {tmp.path().string() + "/secret.txt", 403},
      {lib, 403},
      {lib + "/pkg", 403},
      {lib + "/pkg/missing.png", 404},
      {lib + "/pkg/video.mp4%00.png", 403},
      {lib + "/pkg/%zz", 403},
      {"/elsewhere/secret.txt", 403},
      {lib + "/../secret.txt", 403},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.path);
    auto r = c.Get(("/asset" + (cs.path.front() == '/' ? "" : std::string("/")) + cs.path).c_str(), auth());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, cs.status);
    if (cs.status != 200) {
      EXPECT_EQ(r->body.find("secret"), std::string::npos);
    }
  }
  auto full = c.Get(("/asset" + lib + "/pkg/video.mp4").c_str(), auth());
  EXPECT_EQ(full->body, video);
  EXPECT_EQ(full->get_header_value("Content-Type"), "video/mp4");
  EXPECT_EQ(full->get_header_value("Accept-Ranges"), "bytes");
}

TEST_F(WebServerTest, FileAddressesAnswerRanges) {
  auto c = client();
  const std::string path = "/asset" + (tmp / "library/pkg/video.mp4").string();
  httplib::Headers h = auth();
  h.emplace("Range", "bytes=99998-");
  auto tail = c.Get(path.c_str(), h);
  EXPECT_EQ(tail->status, 206);
  EXPECT_EQ(tail->body, "vvEND");
  EXPECT_EQ(tail->get_header_value("Content-Range"), "bytes 99998-100002/100003");
  h = auth();
  h.emplace("Range", "bytes=0-3");
  auto head = c.Get(path.c_str(), h);
  EXPECT_EQ(head->status, 206);
  EXPECT_EQ(head->body, "vvvv");
  struct Case {
    const char* range;
    int status;
    const char* content_range;
    size_t length;
  };
  const Case cases[] = {
      {"bytes=99990-200000", 206, "bytes 99990-100002/100003", 13},
      {"bytes=-5", 206, "bytes 99998-100002/100003", 5},
      {"bytes=100003-", 416, "bytes */100003", 0},
      {"bytes=200000-200010", 416, "bytes */100003", 0},
      {"bytes=0-1,5-6", 200, "", 100003},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.range);
    h = auth();
    h.emplace("Range", cs.range);
    auto r = c.Get(path.c_str(), h);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, cs.status);
    EXPECT_EQ(r->get_header_value("Content-Range"), cs.content_range);
    EXPECT_EQ(r->body.size(), cs.length);
  }
}

TEST_F(WebServerTest, StreamsEventsToTheirWindow) {
  std::promise<std::string> got;
  std::atomic<bool> connected{false};
  std::thread reader([&] {
    auto c = client();
    std::string seen;
    bool done = false;
    c.Get(("/events?token=" + server->token()).c_str(), [&](const char* data, size_t len) {
      seen.append(data, len);
      if (seen.find(": connected") != std::string::npos) connected = true;
      if (seen.find("event: velmora-menu\n") != std::string::npos && seen.find("\n\n", seen.find("event: velmora-menu")) != std::string::npos) {
        if (!done) got.set_value(seen);
        done = true;
        return false;
      }
      return true;
    });
  });
  while (!connected) std::this_thread::yield();
  server->emit("other", "not-for-main", "1");
  server->emit("main", "velmora-menu", "\"settings\"");
  auto f = got.get_future();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  std::string text = f.get();
  EXPECT_EQ(text.find("not-for-main"), std::string::npos);
  EXPECT_NE(text.find("event: velmora-menu\ndata: \"settings\"\n\n"), std::string::npos);
  reader.join();

  auto c = client();
  EXPECT_EQ(c.Get(("/events?window=second&token=" + server->token()).c_str())->status, 403);
}

TEST_F(WebServerTest, EveryAnswerCarriesThePolicy) {
  auto c = client();
  const std::string file = "/asset" + (tmp / "library/pkg/video.mp4").string();
  httplib::Headers foreign{{"Origin", "http://evil.example"}};
  httplib::Headers ranged = auth();
  ranged.emplace("Range", "bytes=0-9");
  struct Case {
    const char* what;
    httplib::Result result;
    int status;
  };
  Case cases[] = {
      {"page", c.Get("/"), 200},
      {"script", c.Get("/assets/app.js"), 200},
      {"missing file", c.Get("/assets/missing.js"), 404},
      {"call without token", c.Post("/ipc/echo", "{}", "application/json"), 401},
      {"call", c.Post("/ipc/echo", auth(), "{}", "application/json"), 200},
      {"failed call", c.Post("/ipc/fail", auth(), "{}", "application/json"), 400},
      {"foreign origin", c.Get("/", foreign), 403},
      {"session", c.Post("/session", auth(), "", "text/plain"), 204},
      {"file address", c.Get(file.c_str(), auth()), 200},
      {"file range", c.Get(file.c_str(), ranged), 206},
      {"events without token", c.Get("/events"), 401},
  };
  for (auto& cs : cases) {
    SCOPED_TRACE(cs.what);
    ASSERT_TRUE(cs.result);
    EXPECT_EQ(cs.result->status, cs.status);
    EXPECT_EQ(cs.result->get_header_value("Content-Security-Policy"), kPolicy);
  }
  // The event stream carries it in the headers before its first event.
  std::string policy;
  c.Get(("/events?token=" + server->token()).c_str(), httplib::Headers{},
        [&](const httplib::Response& r) {
          policy = r.get_header_value("Content-Security-Policy");
          return false;
        },
        [](const char*, size_t) { return true; });
  EXPECT_EQ(policy, kPolicy);
}

TEST_F(WebServerTest, StopEndsOpenStreams) {
  std::atomic<bool> connected{false};
  std::thread reader([&] {
    auto c = client();
    c.Get(("/events?token=" + server->token()).c_str(), [&](const char*, size_t) {
      connected = true;
      return true;
    });
  });
  while (!connected) std::this_thread::yield();
  server->stop();
  reader.join();
  EXPECT_EQ(server->stream_count(), 0u);
}

TEST(WebServer, FallsBackWhenItsPortIsTaken) {
  WebServerOptions opt;
  opt.preferred_port = static_cast<uint16_t>(40000 + getpid() % 5000);
  auto first = WebServer::start(opt);
  ASSERT_TRUE(first);
  auto second = WebServer::start(opt);
  ASSERT_TRUE(second);
  EXPECT_NE((*first)->port(), (*second)->port());
  EXPECT_NE((*first)->token(), (*second)->token());
  EXPECT_EQ((*first)->token().size(), 64u);
  EXPECT_EQ((*second)->page_url(),
            "http://127.0.0.1:" + std::to_string((*second)->port()) + "/#token=" + (*second)->token());
  EXPECT_EQ(default_port_for_user(1000), 21000);
}

using Clock = std::chrono::steady_clock;
using velmora::testing::HttpConnection;

std::string request_head(const WebServer& s, std::string_view line, std::string_view extra = {}) {
  return std::string(line) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s.port()) + "\r\n" + std::string(extra) +
         "\r\n";
}

// A call answered in time beside clients that hold a connection: sooner
// than the server's idle limit (2 s) frees any, with room for a loaded
// machine.
void expect_call_answered_promptly_on(uint16_t port, const std::string& token) {
  httplib::Client c("127.0.0.1", port);
  c.set_read_timeout(5, 0);
  const auto asked = Clock::now();
  auto r = c.Post("/ipc/echo", {{kTokenHeader, token}}, "{}", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_LT(Clock::now() - asked, std::chrono::milliseconds(1900));
}

size_t resident_bytes() {
  std::ifstream in("/proc/self/statm");
  size_t pages = 0, resident = 0;
  in >> pages >> resident;
  return resident * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

// More event streams than the server has threads: those past the limit are
// refused at once with the limit named, a command is still answered in its
// usual time, and a stream whose reader left frees its place.
TEST_F(WebServerTest, EventStreamsNeverStarveCommands) {
  const std::string open = request_head(*server, "GET /events?token=" + server->token());
  std::vector<HttpConnection> streams;
  size_t accepted = 0, refused = 0;
  for (size_t i = 0; i < kMaxWebWorkers + 4; ++i) {
    HttpConnection s(server->port());
    ASSERT_TRUE(s.connected() && s.send(open));
    ASSERT_TRUE(s.read_until("\r\n\r\n", std::chrono::seconds(5))) << i;
    if (s.status() == 200) {
      ++accepted;
      streams.push_back(std::move(s));
    } else {
      EXPECT_EQ(s.status(), 503);
      ASSERT_TRUE(s.read_until("개)\"", std::chrono::seconds(5)));
      EXPECT_NE(s.got.find("\"이벤트 스트림이 너무 많습니다 (최대 16개)\""), std::string::npos);
      ++refused;
    }
  }
  EXPECT_EQ(accepted, kMaxEventStreams);
  EXPECT_EQ(refused, kMaxWebWorkers + 4 - kMaxEventStreams);
  EXPECT_EQ(server->stream_count(), kMaxEventStreams);

  expect_call_answered_promptly_on(server->port(), server->token());

  // Every open stream still gets events.
  server->emit("", "velmora-ping", "1");
  for (auto& s : streams) EXPECT_TRUE(s.read_until("event: velmora-ping\ndata: 1\n\n", std::chrono::seconds(5)));

  streams.pop_back();  // the reader goes away without a word
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (server->stream_count() == kMaxEventStreams && Clock::now() < deadline) std::this_thread::yield();
  HttpConnection again(server->port());
  ASSERT_TRUE(again.send(open));
  ASSERT_TRUE(again.read_until("\r\n\r\n", std::chrono::seconds(5)));
  EXPECT_EQ(again.status(), 200);
}

// Clients that connect and send nothing, or half a request head, are closed
// within seconds and meanwhile hold no thread a command needs.
TEST_F(WebServerTest, SlowAndIdleClientsAreClosedAndHoldNobodyUp) {
  std::vector<HttpConnection> idle, slow;
  for (int i = 0; i < 24; ++i) {
    idle.emplace_back(server->port());
    slow.emplace_back(server->port());
    ASSERT_TRUE(slow.back().send("GET / HTTP/1.1\r\nHost: 127.0.0.1"));
  }
  expect_call_answered_promptly_on(server->port(), server->token());

  // A client that keeps sending a byte now and then does not stretch its time.
  HttpConnection trickle(server->port());
  const auto started = Clock::now();
  bool closed = false;
  for (char ch : std::string("GET / HTTP/1.1\r\nX-Slow: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa")) {
    if (!trickle.send(std::string_view(&ch, 1)) || trickle.read_to_close(std::chrono::milliseconds(500))) {
      closed = true;
      break;
    }
  }
  EXPECT_TRUE(closed);
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(8));
  for (auto* group : {&idle, &slow})
    for (auto& s : *group) EXPECT_TRUE(s.read_to_close(std::chrono::seconds(8)));
}

// A body the server will not take is refused before it is read: without the
// token, to an address that takes none, or past the limit. The client sends
// without end; the server answers and closes long before the end.
TEST_F(WebServerTest, BodiesAreRefusedBeforeTheyAreRead) {
  struct Case {
    const char* what;
    std::string head;
    bool chunked;
    int status;
  };
  const std::string token = std::string(kTokenHeader) + ": " + server->token() + "\r\n";
  const Case cases[] = {
      {"chunked call without token", request_head(*server, "POST /ipc/echo", "Transfer-Encoding: chunked\r\n"), true, 401},
      {"chunked call with a wrong token",
       request_head(*server, "POST /ipc/echo", std::string(kTokenHeader) + ": 00\r\nTransfer-Encoding: chunked\r\n"), true,
       401},
      {"long call without token", request_head(*server, "POST /ipc/echo", "Content-Length: 1073741824\r\n"), false, 401},
      {"chunked call from a foreign origin",
       request_head(*server, "POST /ipc/echo", token + "Origin: http://evil.example\r\nTransfer-Encoding: chunked\r\n"),
       true, 403},
      {"chunked body to a page file", request_head(*server, "POST /index.html", "Transfer-Encoding: chunked\r\n"), true,
       404},
      {"waiting for 100 Continue without token",
       request_head(*server, "POST /ipc/echo", "Expect: 100-continue\r\nContent-Length: 1073741824\r\n"), false, 401},
      {"long call with the token", request_head(*server, "POST /ipc/echo", token + "Content-Length: 1073741824\r\n"),
       false, 413},
      {"chunked call with the token past the limit",
       request_head(*server, "POST /ipc/echo", token + "Transfer-Encoding: chunked\r\n"), true, 413},
  };
  const std::string data(1 << 20, 'x');
  const std::string chunk = "100000\r\n" + data + "\r\n";
  const size_t rss_before = resident_bytes();
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.what);
    HttpConnection s(server->port());
    ASSERT_TRUE(s.send(cs.head));
    size_t sent = 0;
    // Up to 1 GiB, or until the answer came and the server closed.
    const auto until = Clock::now() + std::chrono::seconds(15);
    while (sent < (size_t{1} << 30) && Clock::now() < until) {
      pollfd p{s.fd(), POLLOUT | POLLIN, 0};
      ASSERT_GT(::poll(&p, 1, 1000), 0);
      if (p.revents & POLLIN) break;
      if (!s.send(cs.chunked ? chunk : data)) break;
      sent += data.size();
    }
    s.read_to_close(std::chrono::seconds(5));
    EXPECT_EQ(s.status(), cs.status) << s.got.substr(0, 200);
    EXPECT_LT(sent, size_t{64} << 20);
  }
  EXPECT_LT(resident_bytes(), rss_before + (size_t{128} << 20));
  EXPECT_TRUE(calls.empty());
  // The server still serves.
  EXPECT_EQ(client().Post("/ipc/echo", auth(), "{}", "application/json")->status, 200);
}

// A FIFO in the library is refused without being opened (opening it for
// reading would wait for a writer).
TEST_F(WebServerTest, FileAddressOfAFifoIsRefusedUnopened) {
  ASSERT_EQ(::mkfifo((tmp / "library/pkg/pipe.mp4").c_str(), 0600), 0);
  auto c = client();
  c.set_read_timeout(3, 0);
  auto r = c.Get(("/asset" + (tmp / "library/pkg/pipe.mp4").string()).c_str(), auth());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 403);
}

// An answer goes out whole as soon as it is written: a keep-alive round trip
// takes no fixed 40 ms for the peer's delayed acknowledgement.
// A server whose one command answers its body back, from any number of
// connections at once; started, when `file_limit` is given, as if the
// process could open no more descriptors than that.
std::unique_ptr<WebServer> echo_server(rlim_t file_limit = 0) {
  std::optional<velmora::testing::ScopedFileLimit> limit;
  if (file_limit) limit.emplace(file_limit);
  WebServerOptions opt;
  opt.on_call = [](WebCall call, Responder r) { r.ok(call.body); };
  return std::move(*WebServer::start(std::move(opt)));
}

// Under a limit of 512 descriptors the server keeps 256 for its connections,
// of which 128 may wait without the token.
constexpr rlim_t kFileLimit = 512;
constexpr size_t kMaxWaitingWithoutToken = 128;

// The i-th of 24 loopback addresses, 127.0.0.1 (the page's) and 127.0.0.2 ...:
// every local user may connect from any of them.
std::string loopback_address(size_t i) { return "127.0.0." + std::to_string(1 + i % 24); }

// A call with the token as the page sends it.
std::string call_request(const WebServer& server, std::string_view body) {
  return "POST /ipc/echo HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
         "\r\nX-Velmora-Token: " + server.token() + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
         std::string(body);
}
// The answer to a call sent on `c`: its status when its body came back,
// else minus that (0: no answer).
int answer_on(HttpConnection& c, std::string_view body) {
  const auto r = c.answer(std::chrono::seconds(20));
  return r.body == body ? r.status : -r.status;
}
// A call with the token on `c`.
int call_on(HttpConnection& c, const WebServer& server, std::string_view body) {
  return c.send(call_request(server, body)) ? answer_on(c, body) : 0;
}
// The same on a connection of its own, as the page opens one.
int call_on_new_connection(const WebServer& server, std::string_view body = "{}") {
  HttpConnection c(server.port());
  return call_on(c, server, body);
}

// Whether the server has ended this connection (or reset it).
bool ended_by_server(const HttpConnection& c) {
  pollfd p{c.fd(), POLLIN | POLLRDHUP, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLIN | POLLERR));
}

// How long calls with the token, each on a connection of its own, wait for
// their answers; nothing for a call that got none or not 200.
std::vector<Clock::duration> time_calls(const WebServer& server, int count) {
  std::vector<Clock::duration> trips;
  for (int i = 0; i < count; ++i) {
    httplib::Client c("127.0.0.1", server.port());
    c.set_read_timeout(20, 0);
    const auto asked = Clock::now();
    auto r = c.Post("/ipc/echo", {{kTokenHeader, server.token()}}, "{}", "application/json");
    if (!r || r->status != 200) return {};
    trips.push_back(Clock::now() - asked);
  }
  return trips;
}

Clock::duration median(std::vector<Clock::duration> v) {
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

// Clients that send their heads a byte at a time (no token needed for that)
// hold no worker: more of them than the server has workers leave a call
// with the token answered as it comes, and past a bound over all their
// addresses the oldest of them are closed at once rather than at their
// head's time limit.
TEST(WebServerFairness, SlowHeadsHoldNoWorkerACallNeeds) {
  auto server = echo_server(kFileLimit);
  std::vector<HttpConnection> slow;
  for (size_t i = 0; i < 200; ++i) {
    slow.emplace_back(server->port(), loopback_address(i).c_str());
    ASSERT_TRUE(slow.back().connected());
  }
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    const std::string head = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + std::string(400, 'a');
    for (size_t at = 0; !done && at < head.size(); ++at) {
      for (auto& c : slow) (void)c.send(std::string_view(&head[at], 1));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  const auto trips = time_calls(*server, 10);
  done = true;
  trickle.join();
  ASSERT_EQ(trips.size(), 10u) << "a call went unanswered";
  // The head's own limit is 5 s: a call that waited for such a client
  // to give its worker up would wait seconds.
  for (auto t : trips) EXPECT_LT(t, std::chrono::seconds(1));
  const size_t closed = std::count_if(slow.begin(), slow.end(), ended_by_server);
  EXPECT_GE(closed, 200u - kMaxWaitingWithoutToken) << "no bound over all connections without the token";
}

// Connections without the token from many loopback addresses other than
// the page's, opened as fast as the server takes them: some send nothing,
// some half a head, some a whole request. Calls with the token, each on a
// new connection as the page opens one, or on a kept one, are all answered
// meanwhile and after, however late a new connection's head comes in.
TEST(WebServerFairness, AFloodFromManyLoopbackAddressesCutsNoCallWithTheToken) {
  auto server = echo_server(kFileLimit);
  const uint16_t port = server->port();
  HttpConnection kept(port);  // the page's, open before the flood
  ASSERT_EQ(call_on(kept, *server, "{}"), 200);
  std::atomic<bool> done{false};
  std::atomic<size_t> opened{0};
  std::vector<std::thread> flood;
  for (size_t t = 0; t < 8; ++t)
    flood.emplace_back([&, t] {
      std::deque<HttpConnection> held;
      for (size_t i = 0; i < 1500 && !done; ++i) {
        HttpConnection c(port, loopback_address(1 + (t * 3 + i % 3) % 23).c_str());
        if (!c.connected()) continue;
        ++opened;
        if (i % 3 == 1) (void)c.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Half: ");
        if (i % 3 == 2) (void)c.send("GET /nothing HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
        held.push_back(std::move(c));
        if (held.size() > 40) held.pop_front();
      }
    });
  std::vector<int> statuses;
  for (int i = 0; i < 150; ++i) {
    const std::string body = "{\"n\":" + std::to_string(i) + "}";
    statuses.push_back(i % 2 ? call_on(kept, *server, body) : call_on_new_connection(*server, body));
  }
  const size_t during = opened;
  done = true;
  for (auto& t : flood) t.join();
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), 150) << "calls cut by the flood";
  EXPECT_GT(during, 2 * kMaxWaitingWithoutToken) << "the flood never passed the bound";
  EXPECT_EQ(call_on_new_connection(*server), 200);
}

// A connection of the page whose head lags behind (part of it in, the rest
// not yet) while a flood without the token passes the bound over all
// waiting connections: the addresses holding the most of them give theirs
// up first, so the page's connection, alone from its address, is not the
// one closed, however many addresses the flood comes from. Among a flood
// from its own address, a head that has shown the token so far counts as
// the page's.
TEST(WebServerFairness, AConnectionWhoseHeadLagsOutlastsAFloodPastTheBound) {
  struct Case {
    const char* name;
    std::string (*flood_address)(size_t);
    bool token_sent;  // the lagging head's part in holds the token
  };
  const Case cases[] = {
      {"from 23 other addresses", [](size_t i) { return loopback_address(1 + i % 23); }, false},
      {"one connection from each of more addresses than the bound",
       [](size_t i) { return "127.0." + std::to_string(1 + i / 200) + "." + std::to_string(1 + i % 200); }, false},
      {"from the page's own address", [](size_t) { return std::string("127.0.0.1"); }, true},
  };
  constexpr size_t kFlood = 2 * kMaxWaitingWithoutToken + 44;
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.name);
    auto server = echo_server(kFileLimit);
    HttpConnection kept(server->port());  // the page's, open before
    ASSERT_EQ(call_on(kept, *server, "{}"), 200);
    const std::string body = "{\"late\":1}", request = call_request(*server, body);
    const size_t part = cs.token_sent ? request.find("Content-Length") : request.find("\r\n") + 2;
    HttpConnection late(server->port());
    ASSERT_TRUE(late.send(std::string_view(request).substr(0, part)));
    std::deque<HttpConnection> flood;
    for (size_t i = 0; i < kFlood; ++i) {
      flood.emplace_back(server->port(), cs.flood_address(i).c_str());
      ASSERT_TRUE(flood.back().connected()) << cs.flood_address(i);
      (void)flood.back().send("GET / HTTP/1.1\r\n");  // within its head's time from here on
    }
    // Once the server has closed what the bound asks, the rest of the head.
    size_t closed = 0;
    for (int wait = 0; wait < 200 && closed < kFlood - kMaxWaitingWithoutToken; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      closed = std::count_if(flood.begin(), flood.end(), ended_by_server);
    }
    EXPECT_GE(closed, kFlood - kMaxWaitingWithoutToken) << "the flood never passed the bound";
    ASSERT_TRUE(late.send(std::string_view(request).substr(part)));
    EXPECT_EQ(answer_on(late, body), 200) << "the lagging connection was closed";
    EXPECT_EQ(call_on(kept, *server, "{}"), 200);
  }
}

// Requests without the token that keep workers busy (each refused, and its
// body, which never comes, waited for) count within the same bound as the
// connections waiting for their requests: past it the server closes them
// rather than refuse the page's new connection for want of room, and that
// connection waits for its head, which may lag behind, while the workers
// still hold them.
TEST(WebServerFairness, RequestsWithoutTheTokenThatHoldWorkersLeaveThePageItsPlace) {
  auto server = echo_server(kFileLimit);
  const std::string refused = request_head(*server, "POST /ipc/echo", "Content-Length: 10\r\n");
  std::deque<HttpConnection> flood;
  for (size_t i = 0; i < 2 * kMaxWaitingWithoutToken + 44; ++i) {
    flood.emplace_back(server->port(), loopback_address(1 + i % 23).c_str());
    ASSERT_TRUE(flood.back().connected());
    (void)flood.back().send(refused);
  }
  HttpConnection page(server->port());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // taken in before its head comes
  EXPECT_EQ(call_on(page, *server, "{}"), 200);
}

// Past its budget of connections the server refuses a new one at once; the
// connections it holds go on, and once one ends a new one is taken again.
TEST(WebServerFairness, PastItsBudgetANewConnectionIsRefusedAndTheOthersGoOn) {
  auto server = echo_server(200);  // a budget of 16 connections
  std::deque<HttpConnection> held;
  for (int i = 0; i < 16; ++i) {
    held.emplace_back(server->port());
    ASSERT_EQ(call_on(held.back(), *server, "{}"), 200) << i;
  }
  HttpConnection past(server->port());
  EXPECT_TRUE(past.read_to_close(std::chrono::seconds(10)));
  EXPECT_EQ(past.got, "") << "refused unanswered";
  for (auto& c : held) EXPECT_EQ(call_on(c, *server, "{}"), 200);
  held.pop_front();  // its end frees a place
  int status = 0;
  for (int i = 0; i < 100 && (status = call_on_new_connection(*server)) != 200; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(status, 200);
}

// With no descriptor left in the process a waiting connection is refused
// (not left waiting), and the server goes on once descriptors are free.
TEST(WebServerFairness, WithNoDescriptorLeftANewConnectionIsRefused) {
  auto server = echo_server();
  HttpConnection kept(server->port());
  ASSERT_EQ(call_on(kept, *server, "{}"), 200);
  // Made before the descriptors go; it connects without a new one.
  const int late = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  bool refused = false;
  {
    velmora::testing::NoDescriptorsLeft none;
    ASSERT_GT(none.taken(), 0u);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(server->port());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(late, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    pollfd p{late, POLLIN | POLLRDHUP, 0};
    char byte;
    refused = ::poll(&p, 1, 10000) > 0 && ::recv(late, &byte, 1, 0) <= 0;
  }
  ::close(late);
  EXPECT_TRUE(refused) << "left waiting";
  EXPECT_EQ(call_on(kept, *server, "{}"), 200);
  EXPECT_EQ(call_on_new_connection(*server), 200);
}

// Clients that keep their connections busy with calls, more of them than
// the server has workers, share the workers with another client instead
// of holding one each between their calls.
TEST(WebServerFairness, BusyKeptConnectionsLeaveAnotherClientAnswered) {
  auto server = echo_server();
  constexpr size_t kBusy = 256;
  const std::string call = "POST /ipc/echo HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->port()) +
                           "\r\nX-Velmora-Token: " + server->token() + "\r\nContent-Length: 2\r\n\r\n{}";
  std::vector<HttpConnection> busy;
  for (size_t i = 0; i < kBusy; ++i) {
    busy.emplace_back(server->port());
    ASSERT_TRUE(busy.back().connected() && busy.back().send(call));
  }
  std::atomic<bool> done{false};
  std::atomic<size_t> answered{0};
  std::thread drive([&] {
    std::vector<pollfd> fds;
    for (auto& c : busy) fds.push_back({c.fd(), POLLIN, 0});
    std::vector<std::string> got(kBusy);
    char buf[4096];
    while (!done) {
      if (::poll(fds.data(), fds.size(), 100) <= 0) continue;
      for (size_t i = 0; i < kBusy; ++i) {
        if (!(fds[i].revents & POLLIN)) continue;
        const ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n <= 0) {
          fds[i].fd = -1;  // closed: out of the race
          continue;
        }
        got[i].append(buf, size_t(n));
        for (size_t end; (end = got[i].find("\r\n\r\n{}")) != std::string::npos;) {
          got[i].erase(0, end + 6);
          ++answered;
          (void)busy[i].send(call);
        }
      }
    }
  });
  while (answered < kBusy) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const auto trips = time_calls(*server, 20);
  const size_t during = answered;
  done = true;
  drive.join();
  ASSERT_EQ(trips.size(), 20u) << "a call went unanswered";
  EXPECT_GT(during, 2 * kBusy) << "the busy clients were not kept busy";
  // Held workers made such a call wait for a busy client's connection to
  // end (after its 1000 requests): well over a second.
  EXPECT_LT(median(trips), std::chrono::milliseconds(400));
  for (auto t : trips) EXPECT_LT(t, std::chrono::seconds(2));
}

TEST_F(WebServerTest, KeptAliveCallsAreAnsweredWithoutDelay) {
  auto c = client();
  c.set_keep_alive(true);
  std::vector<Clock::duration> trips;
  for (int i = 0; i < 21; ++i) {
    const auto asked = Clock::now();
    ASSERT_EQ(c.Post("/ipc/echo", auth(), "{\"n\":1}", "application/json")->status, 200);
    trips.push_back(Clock::now() - asked);
  }
  std::nth_element(trips.begin(), trips.begin() + 10, trips.end());
  EXPECT_LT(trips[10], std::chrono::milliseconds(30));
}


// A call is answered byte for byte alike whatever its request looks like
// around it: the page's plain form (its target, its header fields) and the
// same call in a form read otherwise (here with a query the call ignores)
// get the same answer and make the same call.
TEST_F(WebServerTest, ACallIsAnsweredAlikeWhateverTheFormOfItsRequest) {
  auto session = client().Post("/session", auth(), "", "application/json");
  ASSERT_TRUE(session);
  const std::string set_cookie = session->get_header_value("Set-Cookie");
  const std::string cookie = "Cookie: " + set_cookie.substr(0, set_cookie.find(';')) + "\r\n";
  const std::string token = std::string(kTokenHeader) + ": " + server->token() + "\r\n";
  struct Case {
    const char* what;
    std::string command, extra, body;
  };
  const Case cases[] = {
      {"an answer", "echo", token, "{\"n\":1}"},
      {"no body", "echo", token, ""},
      {"an error", "fail", token, "{}"},
      {"a refusal by the command", "deny", token, "{}"},
      {"no answer at all", "dropped", token, "{}"},
      {"an escaped command", "ec%68o", token, "[1]"},
      {"a named window and the page's own fields", "echo",
       token + "X-Velmora-Window: settings\r\nOrigin: " + server->origin() +
           "\r\nAccept-Encoding: gzip, deflate, br\r\nContent-Type: application/json\r\n",
       "{}"},
      {"the session cookie", "echo", "Cookie: other=1\r\n" + cookie, "{}"},
      {"a wrong token", "echo", std::string(kTokenHeader) + ": 00\r\n", ""},
      {"a body that is not UTF-8", "echo", token, "\xff"},
      {"a malformed escape", "ec%zzho", token, "{}"},
      {"an escaped line break", "ec%0Aho", token, "{}"},
      {"a foreign origin", "echo", token + "Origin: http://evil.example\r\n", ""},
      {"the connection's end asked for", "echo", token + "Connection: close\r\n", "{}"},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.what);
    std::string answers[2];
    std::vector<WebCall> made[2];
    for (int form = 0; form < 2; ++form) {
      calls.clear();
      HttpConnection s(server->port());
      const std::string target = "POST /ipc/" + cs.command + (form == 1 ? "?form=other" : "");
      const std::string extra = cs.extra + "Content-Length: " + std::to_string(cs.body.size()) + "\r\n";
      // The head and the body apart, as a client may send them.
      ASSERT_TRUE(s.send(request_head(*server, target, extra)));
      ASSERT_TRUE(s.send(cs.body));
      auto r = s.answer(std::chrono::seconds(5));
      ASSERT_NE(r.status, 0);
      answers[form] = r.head + "\r\n\r\n" + r.body;
      made[form] = calls;
      if (cs.extra.find("Connection: close") != std::string::npos) {
        EXPECT_TRUE(s.read_to_close(std::chrono::seconds(5)));
      }
    }
    EXPECT_EQ(answers[0], answers[1]);
    ASSERT_EQ(made[0].size(), made[1].size());
    for (size_t i = 0; i < made[0].size(); ++i) {
      EXPECT_EQ(made[0][i].command, made[1][i].command);
      EXPECT_EQ(made[0][i].body, made[1][i].body);
      EXPECT_EQ(made[0][i].window, made[1][i].window);
    }
  }
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().command, "echo");

  // The last call a connection takes says that it ends it, and it does.
  HttpConnection s(server->port());
  const std::string ask = request_head(*server, "POST /ipc/echo", token + "Content-Length: 2\r\n") + "{}";
  for (int i = 0; i < 1000; ++i) {
    ASSERT_TRUE(s.send(ask));
    auto r = s.answer(std::chrono::seconds(5));
    ASSERT_EQ(r.status, 200) << i;
    EXPECT_EQ(r.head.find("Connection: close") != std::string::npos, i == 999) << i;
  }
  EXPECT_TRUE(s.read_to_close(std::chrono::seconds(5)));
}

// A call whose body does not come is answered as one cut short once the
// wait for it ends, and its connection closes.
TEST_F(WebServerTest, ACallWhoseBodyNeverComesIsAnsweredAndClosed) {
  HttpConnection s(server->port());
  const std::string token = std::string(kTokenHeader) + ": " + server->token() + "\r\n";
  ASSERT_TRUE(s.send(request_head(*server, "POST /ipc/echo", token + "Content-Length: 10\r\n") + "{\"a\""));
  ASSERT_TRUE(s.read_to_close(std::chrono::seconds(15)));
  EXPECT_EQ(s.status(), 400);
  EXPECT_NE(s.got.find("Connection: close\r\n"), std::string::npos);
  EXPECT_NE(s.got.find(json_quote(kBadBodyText)), std::string::npos);
  EXPECT_TRUE(calls.empty());
}

}  // namespace
