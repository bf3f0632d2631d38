#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

#include "usage/native_usage_probe.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "velmora/testing/tls_certificate.hpp"
#include "usage_test_support.hpp"

namespace velmora::bar::usage_test {
namespace usage_probe_test {
namespace {

namespace P = NativeUsageProbe;

double nowSeconds() { return std::chrono::duration<double>(kNow.time_since_epoch()).count(); }

json::Value parsed(std::string_view text) { return *json::parse(text); }

// Polls `done` until it holds or a generous deadline passes.
template <class F>
bool eventuallyTrue(F done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

TEST(UsageProbeDecoding, StoredValueForms) {
  using namespace std::string_literals;
  const struct {
    const char* name;
    std::string bytes;
    std::optional<std::string> expected;
  } cases[] = {
      {"plain", "tok.en", "tok.en"},
      {"byte-order mark dropped", "\xEF\xBB\xBFtok.en", "tok.en"},
      {"UTF-16LE", "t\0o\0k\0.\0e\0n\0"s, "tok.en"},
      {"UTF-16LE after a mark", "\xEF\xBB\xBFt\0o\0k\0"s, "tok"},
      {"a zero at a taken offset", "t\0\0\0k\0"s, std::nullopt},
      {"invalid UTF-8", "\xC3\x28", std::nullopt},
      {"empty", "", ""},
      {"odd UTF-16LE keeps the pairs", "a\0b"s, "a"},
  };
  for (const auto& c : cases) EXPECT_EQ(P::decodeStateValue(c.bytes), c.expected) << c.name;
}

TEST(UsageProbeDecoding, HexOutputOfTheStateDatabase) {
  const struct {
    const char* output;
    std::optional<std::string> expected;
  } cases[] = {
      {"616263\n", "abc"}, {"  4A4b \n", "JK"}, {"61626", std::nullopt}, {"6g", std::nullopt},
      {"", std::nullopt},  {" \n", std::nullopt}, {"\xFF\xFE", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(P::hexBytes(c.output), c.expected) << c.output;
}

TEST(UsageProbeDecoding, TokenClaims) {
  const std::string claims = R"({"sub":"auth0|user_1","exp":1790000000})";
  const std::string mid = urlSafe(claims);
  const struct {
    std::string token;
    bool object;
  } cases[] = {
      {"h." + mid + ".s", true},
      {".h.." + mid + ".s.", true},  // empty pieces are dropped
      {"h..s", false},               // two dots, empty middle
      {"h." + mid, false},
      {"h." + mid + ".s.x", false},
      {"h." + urlSafe("[1,2]") + ".s", false},  // not an object
      {"h." + urlSafe("{bad") + ".s", false},
      {"h.!!!!.s", false},
  };
  for (const auto& c : cases) {
    auto v = P::jwtClaims(c.token);
    EXPECT_EQ(v.has_value(), c.object) << c.token;
    if (v && c.object) {
      EXPECT_EQ(v->find("sub")->as_string(), "auth0|user_1");
    }
  }
}

TEST(UsageProbeDecoding, TokenLifetimeAndCookie) {
  const struct {
    std::string claims;
    bool usable;
  } cases[] = {
      {R"({"exp":)" + std::to_string(int64_t(nowSeconds()) + 60) + "}", false},
      {R"({"exp":)" + std::to_string(int64_t(nowSeconds()) + 61) + "}", true},
      {R"({"exp":)" + std::to_string(nowSeconds() + 60.5) + "}", true},
      {R"({"exp":"9999999999"})", false},
      {R"({})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(P::isUsableToken(parsed(c.claims), kNow), c.usable) << c.claims;

  EXPECT_EQ(P::cursorCookieHeader(parsed(R"({"sub":"u1"})"), " tok "), "WorkosCursorSessionToken=u1%3A%3A tok ");
  EXPECT_EQ(P::cursorCookieHeader(parsed(R"({"sub":""})"), "tok"), std::nullopt);
  EXPECT_EQ(P::cursorCookieHeader(parsed(R"({"sub":7})"), "tok"), std::nullopt);
  EXPECT_EQ(P::cursorCookieHeader(parsed(R"({"sub":"u1"})"), " \t "), std::nullopt);
}

TEST(UsageProbeDecoding, SandStatusAnswers) {
  const struct {
    const char* answer;
    std::optional<double> percent;
  } cases[] = {
      {R"({"usagePercent":100})", 100},
      {R"({"usagePercent":0})", 0},
      {R"({"usagePercent":37.5,"includedLimitZero":false})", 37.5},
      {R"({"usagePercent":100.5})", std::nullopt},
      {R"({"usagePercent":-1})", std::nullopt},
      {R"({"usagePercent":"50"})", std::nullopt},
      {R"({"usagePercent":50,"includedLimitZero":true})", std::nullopt},
      {R"({})", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = P::reading(parsed(c.answer));
    ASSERT_EQ(r.has_value(), c.percent.has_value()) << c.answer;
    if (!r) continue;
    EXPECT_EQ(r->percent, *c.percent);
    EXPECT_EQ(r->windowMinutes, 10080);
    EXPECT_TRUE(r->usageKnown);
    EXPECT_EQ(r->resetsAt, std::nullopt);
  }
  auto withReset = P::reading(parsed(R"({"usagePercent":5,"nextResetTimestampUtc":"2026-11-12T01:02:03.250Z"})"));
  EXPECT_EQ(withReset->resetsAt, U::parseResetTime("2026-11-12T01:02:03.250Z"));
  EXPECT_EQ(P::reading(parsed(R"({"usagePercent":5,"nextResetTimestampUtc":"soon"})"))->resetsAt, std::nullopt);
}

ZaiLimit limit(std::string type, int64_t unit, int64_t number, double percent, std::optional<int64_t> minutes,
               std::optional<int64_t> resetMs = std::nullopt) {
  return ZaiLimit{std::move(type), unit, number, percent, minutes, resetMs, false, 0, 0};
}

TEST(UsageProbeDecoding, ZaiLimitEntries) {
  auto limits = P::zaiLimits(parsed(R"({"data":{"limits":[
      {"type":"TOKENS_LIMIT","unit":3,"number":5,"percentage":12.5,"nextResetTime":1790000000000},
      {"type":"TOKENS_LIMIT","unit":6,"number":1,"percentage":40,"usage":200,"remaining":150,"currentValue":20},
      {"type":"TIME_LIMIT","unit":5,"number":1,"percentage":3,"usage":0},
      {"type":"CREDIT_LIMIT","unit":9,"number":2,"percentage":1,"usage":10,"currentValue":30},
      {"type":"OTHER","unit":3,"number":5,"percentage":1},
      {"type":"TOKENS_LIMIT","number":5,"percentage":1},
      {"type":"TOKENS_LIMIT","unit":3,"number":0,"percentage":1},
      {"type":"TOKENS_LIMIT","unit":6,"number":9223372036854775807,"percentage":1}
  ]}})"));
  ASSERT_TRUE(limits);
  ASSERT_EQ(limits->size(), 6u);
  EXPECT_EQ((*limits)[0], limit("TOKENS_LIMIT", 3, 5, 12.5, 300, 1790000000000));
  EXPECT_EQ((*limits)[1], (ZaiLimit{"TOKENS_LIMIT", 6, 1, 40, 10080, std::nullopt, true, 50, 200}));
  EXPECT_EQ((*limits)[2], limit("TIME_LIMIT", 5, 1, 3, 1));
  EXPECT_EQ((*limits)[3], (ZaiLimit{"CREDIT_LIMIT", 9, 2, 1, std::nullopt, std::nullopt, true, 10, 10}));
  EXPECT_EQ((*limits)[4].windowMinutes, std::nullopt);  // number below 1
  EXPECT_EQ((*limits)[5].windowMinutes, std::nullopt);  // product does not fit
  EXPECT_EQ(P::zaiPercent((*limits)[1]), 25.0);
  EXPECT_EQ(P::zaiPercent((*limits)[2]), 3.0);

  for (const char* bad : {R"({})", R"({"data":[]})", R"({"data":{"limits":{}}})", R"({"data":{"limits":[1]}})"})
    EXPECT_EQ(P::zaiLimits(parsed(bad)), std::nullopt) << bad;
  EXPECT_EQ(P::zaiLimits(parsed(R"({"data":{"limits":[]}})")), std::vector<ZaiLimit>{});
}

TEST(UsageProbeDecoding, ZaiWindowsAndReadings) {
  const int64_t nowMs = int64_t(nowSeconds()) * 1000;
  auto fiveHour = limit("TOKENS_LIMIT", 3, 5, 12, 300, nowMs + 18060 * 1000);
  auto weekly = limit("TOKENS_LIMIT", 6, 1, 40, 10080);
  auto timeLimit = limit("TIME_LIMIT", 5, 1, 3, 1, nowMs + 999'000'000);
  auto noLength = limit("CREDIT_LIMIT", 9, 1, 7, std::nullopt);

  EXPECT_EQ(P::zaiWindows({weekly, noLength, fiveHour, timeLimit}), (P::ZaiWindows{fiveHour, timeLimit}));
  EXPECT_EQ(P::zaiWindows({noLength, timeLimit}), (P::ZaiWindows{noLength, timeLimit}));
  EXPECT_EQ(P::zaiWindows({timeLimit}), (P::ZaiWindows{timeLimit, timeLimit}));
  EXPECT_EQ(P::zaiWindows({limit("TIME_LIMIT", 3, 1, 1, 60), timeLimit})->primary, timeLimit);  // the last time limit
  EXPECT_EQ(P::zaiWindows({}), std::nullopt);

  // A five-hour reset within five hours and a minute stays; one later is dropped.
  EXPECT_TRUE(P::reading(fiveHour, kNow)->resetsAt);
  auto late = fiveHour;
  late.resetEpochMs = nowMs + 18061 * 1000;
  EXPECT_EQ(P::reading(late, kNow)->resetsAt, std::nullopt);
  // A reset no clock can hold (past 2262 or before 1678) is no reset.
  for (int64_t far : {int64_t{9'300'000'000'000}, int64_t{-9'300'000'000'000}, std::numeric_limits<int64_t>::max()}) {
    auto unheld = weekly;
    unheld.resetEpochMs = far;
    EXPECT_EQ(P::reading(unheld, kNow)->resetsAt, std::nullopt) << far;
  }
  // A time limit of unit 5 and number 1 is a monthly window; its far reset stays.
  auto monthly = P::reading(timeLimit, kNow);
  EXPECT_EQ(monthly->windowMinutes, 43200);
  EXPECT_TRUE(monthly->resetsAt);
  EXPECT_EQ(P::reading(weekly, kNow)->windowMinutes, 10080);
  auto over = limit("TOKENS_LIMIT", 3, 5, 180, 300);
  EXPECT_EQ(P::reading(over, kNow)->percent, 100);
  over.percent = std::nan("");
  EXPECT_EQ(P::reading(over, kNow), std::nullopt);
}

TEST(UsageProbeDecoding, ZaiKeyFromTheToolsConfiguration) {
  const std::string emptyKey = R"({"providers":[{"id":"zai","apiKey":""},{"id":"codex","apiKey":"x"}]})";
  const std::string second = R"({"providers":[{"id":"cursor","apiKey":"c"},{"id":"zai","apiKey":"k2"},{"id":"zai","apiKey":"k3"}]})";
  EXPECT_EQ(P::zaiAPIKey({emptyKey, second}), "k2");
  EXPECT_EQ(P::zaiAPIKey({"not json", "[]", second}), "k2");
  EXPECT_EQ(P::zaiAPIKey({emptyKey}), std::nullopt);
  EXPECT_EQ(P::zaiAPIKey({}), std::nullopt);
}

}  // namespace
}  // namespace usage_probe_test
}  // namespace velmora::bar::usage_test

namespace velmora::bar::usage_test {
namespace usage_probe_test {
namespace {

// A fake sqlite3 in VELMORA_OUTSIDE_BIN printing what the stored login would give.
class UsageProbeStateDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(home_ / "Library/Application Support/Cursor/User/globalStorage");
    std::ofstream(home_ / "Library/Application Support/Cursor/User/globalStorage/state.vscdb") << "db";
    std::filesystem::create_directories(bin_.path());
    setenv("VELMORA_OUTSIDE_BIN", bin_.path().c_str(), 1);
  }
  void TearDown() override { unsetenv("VELMORA_OUTSIDE_BIN"); }
  void sqlite(const std::string& body) {
    auto p = bin_ / "sqlite3";
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(p, std::filesystem::perms::owner_all);
  }
  velmora::testing::TempDir homeDir_, bin_;
  std::filesystem::path home_ = homeDir_.path();
};

TEST_F(UsageProbeStateDatabase, TheStoredLoginGivesTheTokenOrNoCredentials) {
  const std::string token = "h." + urlSafe(R"({"sub":"u1","exp":1790000000})") + ".s";
  std::string utf16;
  for (char c : token) utf16 += std::string{c, '\0'};
  const struct {
    const char* name;
    std::string body;
    bool found;
  } cases[] = {
      {"UTF-8 hex", "echo " + hex(token), true},
      {"UTF-16LE hex", "echo " + hex(utf16), true},
      {"the arguments", "[ \"$1 $2 $3\" = '-readonly -noheader -batch' ] || exit 1\n"
                        "[ \"$5\" = \"SELECT hex(value) FROM ItemTable WHERE key='cursorAuth/accessToken'\" ] || exit 1\n"
                        "echo " + hex(token), true},
      {"odd length", "echo " + hex(token) + "A", false},
      {"not hex", "echo " + hex(token).substr(2) + "ZZ", false},
      {"no row", "exit 0", false},
      {"a failing tool", "echo " + hex(token) + "; exit 1", false},
      {"not a token", "echo " + hex("plain"), false},
  };
  for (const auto& c : cases) {
    sqlite(c.body);
    auto got = NativeUsageProbe::cursorAccessToken(home_.string());
    ASSERT_EQ(std::holds_alternative<NativeUsageProbe::AccessToken>(got), c.found) << c.name;
    if (c.found) {
      EXPECT_EQ(std::get<NativeUsageProbe::AccessToken>(got).token, token) << c.name;
    } else {
      EXPECT_EQ(std::get<ProbeError>(got), ProbeError::noCredentials()) << c.name;
    }
  }
  std::filesystem::remove_all(home_ / "Library");
  sqlite("echo " + hex(token));
  EXPECT_EQ(std::get<ProbeError>(NativeUsageProbe::cursorAccessToken(home_.string())), ProbeError::noCredentials());
}

}  // namespace
}  // namespace usage_probe_test
}  // namespace velmora::bar::usage_test

namespace velmora::bar::usage_test {
namespace usage_probe_test {
namespace {

namespace P = NativeUsageProbe;
using UsageHttp::CurlTransport;

// The two services' hosts pointed at a loopback TLS server with a
// certificate made for the test; every request it gets is recorded.
class UsageProbeOverHttps : public UsageProbeStateDatabase {
 protected:
  struct Seen {
    std::string method, path, body;
    std::map<std::string, std::string> headers;
  };
  void SetUp() override {
    UsageProbeStateDatabase::SetUp();
    velmora::testing::make_certificate(certs_ / "cert.pem", certs_ / "key.pem",
                                       "DNS:" + std::string(UsageHttp::kCursorHost) + ",DNS:" +
                                           std::string(UsageHttp::kZaiHost));
    server_ = std::make_unique<httplib::SSLServer>((certs_ / "cert.pem").c_str(), (certs_ / "key.pem").c_str());
    auto handle = [this](const httplib::Request& req, httplib::Response& res) {
      Seen seen{req.method, req.path, req.body, {}};
      for (const char* h : {"Accept", "Authorization", "Content-Type", "Cookie", "Origin"})
        if (req.has_header(h)) seen.headers[h] = req.get_header_value(h);
      std::function<void(httplib::Response&)> respond;
      {
        std::lock_guard<std::mutex> g(m_);
        seen_.push_back(seen);
        respond = respond_;
      }
      if (respond) respond(res);
    };
    server_->Get(".*", handle);
    server_->Post(".*", handle);
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // A stop() before the server's loop runs is lost and the join would hang.
    EXPECT_TRUE(eventuallyTrue([this] { return server_->is_running(); }));
    const std::string to = ":443:127.0.0.1:" + std::to_string(port_);
    transport_ = std::make_unique<CurlTransport>(CurlTransport::Options{
        (certs_ / "cert.pem").string(),
        {std::string(UsageHttp::kCursorHost) + to, std::string(UsageHttp::kZaiHost) + to}});
    env_.transport = transport_.get();
    env_.home = home_.string();
    env_.now = [] { return kNow; };
  }
  void TearDown() override {
    release();
    server_->stop();
    thread_.join();
    UsageProbeStateDatabase::TearDown();
  }
  void answer(int status, std::string body) {
    std::lock_guard<std::mutex> g(m_);
    respond_ = [status, body](httplib::Response& res) {
      res.status = status;
      res.set_content(body, "application/json");
    };
  }
  // The server holds each answer until release() or 20 s.
  void hold() {
    std::lock_guard<std::mutex> g(m_);
    respond_ = [this](httplib::Response& res) {
      std::unique_lock<std::mutex> l(m_);
      cv_.wait_for(l, std::chrono::seconds(20), [this] { return released_; });
      res.set_content("{}", "application/json");
    };
  }
  void release() {
    std::lock_guard<std::mutex> g(m_);
    released_ = true;
    cv_.notify_all();
  }
  std::vector<Seen> seen() {
    std::lock_guard<std::mutex> g(m_);
    return seen_;
  }
  void config(const std::string& relative, const std::string& text) {
    std::filesystem::create_directories((home_ / relative).parent_path());
    std::ofstream(home_ / relative) << text;
  }

  velmora::testing::TempDir certs_;
  std::unique_ptr<httplib::SSLServer> server_;
  int port_ = 0;
  std::thread thread_;
  std::unique_ptr<CurlTransport> transport_;
  P::ProbeEnvironment env_;
  std::mutex m_;
  std::condition_variable cv_;
  bool released_ = false;
  std::function<void(httplib::Response&)> respond_;
  std::vector<Seen> seen_;
};

TEST_F(UsageProbeOverHttps, TheZaiProbeSendsTheKeyAndReadsTheQuota) {
  EXPECT_EQ(std::get<ProbeError>(P::zaiReading(8, env_)), ProbeError::noCredentials());
  EXPECT_TRUE(seen().empty());
  config(".config/codexbar/config.json", R"({"providers":[{"id":"zai","apiKey":""}]})");
  config(".codexbar/config.json", R"({"providers":[{"id":"zai","apiKey":"zai-key-1"}]})");
  answer(200, R"({"data":{"limits":[{"type":"TOKENS_LIMIT","unit":3,"number":5,"percentage":12.5},
                                     {"type":"TOKENS_LIMIT","unit":6,"number":1,"percentage":40}]}})");
  auto got = P::zaiReading(8, env_);
  ASSERT_TRUE(std::holds_alternative<Reading>(got));
  EXPECT_EQ(std::get<Reading>(got).percent, 12.5);
  EXPECT_EQ(std::get<Reading>(got).windowMinutes, 300);
  ASSERT_EQ(seen().size(), 1u);
  const Seen s = seen()[0];
  EXPECT_EQ(s.method, "GET");
  EXPECT_EQ(s.path, "/api/monitor/usage/quota/limit");
  EXPECT_EQ(s.headers, (std::map<std::string, std::string>{{"Accept", "application/json"},
                                                           {"Authorization", "Bearer zai-key-1"}}));
  answer(200, R"({"data":{}})");
  EXPECT_EQ(std::get<ProbeError>(P::zaiReading(8, env_)), ProbeError::parse());
}

TEST_F(UsageProbeOverHttps, TheCursorProbePostsWithTheLoginCookie) {
  const double now = std::chrono::duration<double>(kNow.time_since_epoch()).count();
  const std::string token = "h." + urlSafe(R"({"sub":"u1","exp":)" + std::to_string(int64_t(now) + 3600) + "}") + ".s";
  sqlite("echo " + hex(token));
  answer(200, R"({"usagePercent":37.5,"nextResetTimestampUtc":"2026-11-12T00:00:00Z"})");
  auto got = P::cursorWeeklyReading(10, env_);
  ASSERT_TRUE(std::holds_alternative<Reading>(got));
  EXPECT_EQ(std::get<Reading>(got).percent, 37.5);
  EXPECT_EQ(std::get<Reading>(got).windowMinutes, 10080);
  ASSERT_EQ(seen().size(), 1u);
  const Seen s = seen()[0];
  EXPECT_EQ(s.method, "POST");
  EXPECT_EQ(s.path, "/api/dashboard/get-sand-usage-status");
  EXPECT_EQ(s.body, "{}");
  EXPECT_EQ(s.headers, (std::map<std::string, std::string>{{"Accept", "application/json"},
                                                           {"Content-Type", "application/json"},
                                                           // the server's reader undoes the %3A escapes
                                                           {"Cookie", "WorkosCursorSessionToken=u1::" + token},
                                                           {"Origin", "https://cursor.com"}}));
  // A token with a minute or less to live is no login: nothing is sent.
  const std::string expiring = "h." + urlSafe(R"({"sub":"u1","exp":)" + std::to_string(int64_t(now) + 60) + "}") + ".s";
  sqlite("echo " + hex(expiring));
  EXPECT_EQ(std::get<ProbeError>(P::cursorWeeklyReading(10, env_)), ProbeError::noCredentials());
  EXPECT_EQ(seen().size(), 1u);
  answer(200, R"({"usagePercent":50,"includedLimitZero":true})");
  sqlite("echo " + hex(token));
  EXPECT_EQ(std::get<ProbeError>(P::cursorWeeklyReading(10, env_)), ProbeError::parse());
}

TEST_F(UsageProbeOverHttps, AnswersThatAreNoJSONObjectOrNoSuccess) {
  const std::string object = R"({"a":1})";
  const struct {
    const char* name;
    int status;
    std::string body;
    std::optional<ProbeError> error;
  } cases[] = {
      {"an object", 200, object, std::nullopt},
      {"a server error", 500, object, ProbeError::http(500)},
      {"not found", 404, "", ProbeError::http(404)},
      {"a redirect is not followed", 302, object, ProbeError::http(302)},
      {"not JSON", 200, "not json", ProbeError::parse()},
      {"a list", 200, "[1]", ProbeError::parse()},
      {"an empty body", 200, "", ProbeError::parse()},
      {"exactly 1 MiB", 200, object + std::string(UsageHttp::kAnswerLimit - object.size(), ' '), std::nullopt},
      {"past 1 MiB", 200, object + std::string(UsageHttp::kAnswerLimit - object.size() + 1, ' '), ProbeError::parse()},
  };
  for (const auto& c : cases) {
    answer(c.status, c.body);
    auto got = P::getJSON(UsageHttp::zaiURL("/api/monitor/usage/quota/limit"), "k", 5, env_);
    if (!c.error) {
      ASSERT_TRUE(std::holds_alternative<json::Value>(got)) << c.name;
      EXPECT_EQ(std::get<json::Value>(got).find("a")->as_double(), 1) << c.name;
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<ProbeError>(got)) << c.name;
    EXPECT_EQ(std::get<ProbeError>(got), *c.error) << c.name;
    EXPECT_EQ(std::get<ProbeError>(got).text(), "") << c.name;  // never a header or the body
  }
}

TEST_F(UsageProbeOverHttps, ASlowAnswerEndsAtTheLimitAndATransferPastTheWaitIsCancelled) {
  // One answered request first. The server builds a table the first time it
  // reads a request line and reads it on every later one; here two of its
  // threads read requests while the first still holds its answer, and only an
  // answer sent after the table was built orders its building before their
  // reading for ThreadSanitizer (the library is not instrumented, so the
  // guard of the table is not seen).
  answer(200, "{}");
  ASSERT_TRUE(std::holds_alternative<json::Value>(P::getJSON(UsageHttp::zaiURL("/quick"), "k", 5, env_)));
  hold();
  // The request's own limit: the transfer gives up, no response.
  auto start = std::chrono::steady_clock::now();
  auto got = P::getJSON(UsageHttp::zaiURL("/slow"), "k", 0.5, env_);
  EXPECT_EQ(std::get<ProbeError>(got), ProbeError::network("no response"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  // The wait runs out first: the transfer is cancelled and the probe says "timeout".
  env_.extraWait = -std::chrono::milliseconds(9700);
  start = std::chrono::steady_clock::now();
  got = P::getJSON(UsageHttp::zaiURL("/slow"), "k", 10, env_);
  EXPECT_EQ(std::get<ProbeError>(got), ProbeError::network("timeout"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  // It ends while the server still holds its answer.
  EXPECT_TRUE(eventuallyTrue([] { return CurlTransport::inFlight() == 0; }));
  EXPECT_EQ(seen().size(), 3u);
}

TEST_F(UsageProbeOverHttps, OnlyHttpsToTheFixedHostsIsSpoken) {
  EXPECT_EQ(UsageHttp::cursorOrigin(), "https://cursor.com");
  EXPECT_EQ(UsageHttp::zaiURL("/p"), "https://api.z.ai/p");
  httplib::Server plain;
  std::atomic<int> hits{0};
  plain.Get(".*", [&](const httplib::Request&, httplib::Response& res) {
    ++hits;
    res.set_content("{}", "application/json");
  });
  const int port = plain.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { plain.listen_after_bind(); });
  EXPECT_TRUE(eventuallyTrue([&] { return plain.is_running(); }));  // else stop() is lost
  UsageHttp::Request r{"GET", "http://127.0.0.1:" + std::to_string(port) + "/", {}, {}, 2};
  auto got = P::perform(r, env_);
  EXPECT_EQ(std::get<ProbeError>(got), ProbeError::network("no response"));
  plain.stop();
  serving.join();
  EXPECT_EQ(hits.load(), 0);
}

// A transport that never answers: the wait ends at the limit plus the extra, and cancels.
TEST(UsageProbeWait, AnAnswerThatNeverComesIsCancelledAtTheDeadline) {
  struct Silent : UsageHttp::Transport, UsageHttp::Transfer {
    std::shared_ptr<UsageHttp::Transfer> start(const UsageHttp::Request&, std::function<void(UsageHttp::Answer)>) override {
      return std::shared_ptr<UsageHttp::Transfer>(std::shared_ptr<void>(), this);
    }
    void cancel() override { cancelled = true; }
    std::atomic<bool> cancelled{false};
  } silent;
  P::ProbeEnvironment env;
  env.transport = &silent;
  env.extraWait = std::chrono::milliseconds(100);
  const auto start = std::chrono::steady_clock::now();
  auto got = P::getJSON(UsageHttp::zaiURL("/x"), "k", 0.1, env);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(std::get<ProbeError>(got), ProbeError::network("timeout"));
  EXPECT_TRUE(silent.cancelled);
  EXPECT_GE(took, std::chrono::milliseconds(200));
}

}  // namespace
}  // namespace usage_probe_test
}  // namespace velmora::bar::usage_test
