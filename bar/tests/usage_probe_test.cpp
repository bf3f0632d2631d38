#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "usage/native_usage_probe.hpp"
#include "velmora/base64.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora::bar {
namespace {

namespace P = NativeUsageProbe;
namespace U = CodexUsageDisplay;

const Instant kNow = *U::parseResetTime("2026-11-11T00:00:00Z");
double nowSeconds() { return std::chrono::duration<double>(kNow.time_since_epoch()).count(); }

json::Value parsed(std::string_view text) { return *json::parse(text); }

std::string urlSafe(std::string_view claims) {
  std::string b = base64_encode(claims);
  while (!b.empty() && b.back() == '=') b.pop_back();
  for (char& c : b) c = c == '+' ? '-' : c == '/' ? '_' : c;
  return b;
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
}  // namespace velmora::bar

namespace velmora::bar {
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
  testing::TempDir homeDir_, bin_;
  std::filesystem::path home_ = homeDir_.path();
};

std::string hex(std::string_view bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) out += {digits[c >> 4], digits[c & 15]};
  return out;
}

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
}  // namespace velmora::bar
