// The edit check and the engine's verdict on a candidate keymap.
#include <gtest/gtest.h>

#include <chrono>
#include <utility>

#include "keyboard/keymap_checks.hpp"
#include "keyboard_fixture.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora_ui::keyboard {
namespace keymap_checks_test {
namespace {

namespace json = velmora::json;

using keyboard_testing::FakeEngine;

TEST(KeymapEditCheck, RefusesOversizedTextsThenChangedFiles) {
  struct Case {
    const char* name;
    std::string current, expected;
    size_t length;
    const char* error;  // nullptr: passes
  };
  const Case cases[] = {
      {"same text, 256 KiB", "a", "a", 262144, nullptr},
      {"same text, one byte more", "a", "a", 262145, kKeymapTooLargeText},
      {"size first", "a", "b", 262145, kKeymapTooLargeText},
      {"a trailing line feed differs", "a\n", "a", 10, kKeymapChangedText},
      {"both empty", "", "", 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = check_edit(c.current, c.expected, c.length);
    if (!c.error) EXPECT_TRUE(st) << st.error();
    else EXPECT_EQ(st ? std::string("passed") : st.error(), c.error);
  }
}

// A JSON report of exactly `size` bytes with config_valid true.
std::string report_of(size_t size) {
  std::string head = "{\"config_valid\":true,\"pad\":\"";
  return head + std::string(size - head.size() - 2, 'x') + "\"}";
}

TEST(KeymapCandidate, TakesTheEnginesReportAndExitTogether) {
  FakeEngine engine;
  auto candidate = engine.dir / "candidate.toml";
  testing::write_file(candidate, "version = 1\n");
  struct Case {
    std::string name, check;
    std::string error;  // empty: valid
  };
  const std::vector<Case> cases = {
      {"valid", R"({"stdout":"{\"config_valid\":true}","exit":0})", ""},
      {"valid report, exit 2", R"({"stdout":"{\"config_valid\":true,\"b\":1}","exit":2})",
       R"(설정 오류: {"config_valid":true,"b":1})"},
      {"invalid with its error", R"({"stdout":"{\n  \"config_valid\": false,\n  \"error\": \"bad tap\"\n}","exit":2})",
       R"(설정 오류: {"config_valid":false,"error":"bad tap"})"},
      {"nothing printed", R"({"stdout":"","exit":0})", kCheckBadReportText},
      {"256 KiB of output", R"({"stdout":)" + json::write(json::Value(report_of(262144))) + "}", ""},
      {"one byte more", R"({"stdout":)" + json::write(json::Value(report_of(262145))) + "}", kCheckOutputTooLargeText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine.script("[{\"check\":" + c.check + "}]");
    auto st = validate_candidate(engine.program, candidate);
    if (c.error.empty()) EXPECT_TRUE(st) << st.error();
    else EXPECT_EQ(st ? std::string("valid") : st.error(), c.error);
  }
  auto log = engine.log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(json::write(*log[0].find("argv")), json::write(json::Array{"--check-config", candidate.string()}));
}

// The limit is a guard (five seconds in use); the test sets a short one.
TEST(KeymapCandidate, ACheckerThatNeverExitsIsStoppedAtTheTimeLimit) {
  FakeEngine engine;
  engine.script(R"([{"check":{"stdout":"{\"config_valid\":true}","hang":true}}])");
  auto st = validate_candidate(engine.program, engine.dir / "candidate.toml", std::chrono::milliseconds(300));
  EXPECT_EQ(st ? std::string("valid") : st.error(), kCheckTimedOutText);
}

// Test machines raise the limit through the environment; nothing lowers it.
TEST(KeymapCandidate, TheEnvironmentOnlyRaisesTheTimeLimit) {
  const std::pair<const char*, long long> cases[] = {
      {"30000", 30000}, {"5001", 5001}, {"5000", 5000}, {"100", 5000}, {"0", 5000},
      {"-1", 5000},     {"", 5000},     {"20s", 5000},  {"99999999999999999999", 5000},
  };
  for (const auto& [text, ms] : cases) {
    velmora::testing::ScopedEnv env(kCheckTimeLimitEnv, text);
    EXPECT_EQ(check_time_limit().count(), ms) << text;
  }
  velmora::testing::ScopedEnv unset(kCheckTimeLimitEnv, nullptr);
  EXPECT_EQ(check_time_limit(), kCheckTimeLimit);
}

TEST(KeymapCandidate, AMissingCheckerGivesTheSystemsText) {
  auto st = validate_candidate("/nonexistent/VelmoraInput", "/tmp/x.toml");
  EXPECT_EQ(st ? std::string("valid") : st.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace keymap_checks_test
}  // namespace velmora_ui::keyboard
