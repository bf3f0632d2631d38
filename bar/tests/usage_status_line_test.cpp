#include <gtest/gtest.h>

#include <filesystem>

#include "modules/codex_usage_module.hpp"
#include "usage/usage_status_line.hpp"

namespace velmora::bar {
namespace usage_status_line_test {
namespace {

// The line on this machine, where no usage tool is installed at the fixed path.
const std::string kPassLine =
    "PASS CODEX_USAGE=파싱/임계색/폴백 순서/타임아웃 검증 (합성 JSON + alarm bound 실측) "
    "PARSE=(primary→extraRateWindows 폴백, 복수 JSON 정규화) BAND=<50 GREEN/50-80 YELLOW/≥80 RED "
    "ORDER=codex→cursor→zai→gemini→antigravity TIMEOUT=web 12s/api 4s/antigravity-cli 40s "
    "NATIVE=(cursor→sand-usage-status, zai→quota/limit) 우선·CLI 폴백 "
    "CANCEL=owned-process-terminated stale-session-rejected CADENCE=300s CLI=missing";

TEST(UsageStatusLine, EveryAssertionHoldsAndTheLineIsThePassLine) {
  ASSERT_FALSE(std::filesystem::exists("/opt/homebrew/bin/codexbar"));
  const std::vector<bool> results = UsageStatusLine::assertions();
  ASSERT_EQ(results.size(), 53u);
  for (std::size_t i = 0; i < results.size(); ++i) EXPECT_TRUE(results[i]) << "assertion " << i + 1;
  ::testing::internal::CaptureStderr();
  const std::string line = CodexUsageModule().statusLine();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(line, kPassLine);
  // Its own module's two renders are the only trace it leaves.
  EXPECT_EQ(err, "USAGE_CHIP codex=5.0% antigravity=95.0%\nUSAGE_CHIP codex=5.0% antigravity=95.0%\n");
}

TEST(UsageStatusLine, AnyBrokenAssertionGivesTheFailLine) {
  for (int broken : {1, 33, 53}) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(UsageStatusLine::line({broken}), "FAIL CODEX_USAGE 개별 단언 참조(파싱/임계색/폴백 순서/타임아웃 bound)")
        << broken;
    ::testing::internal::GetCapturedStderr();
  }
}

TEST(UsageStatusLine, TheCancellationProbeHolds) { EXPECT_TRUE(CodexUsageModule::selftestCancellationProbe()); }

}  // namespace
}  // namespace usage_status_line_test
}  // namespace velmora::bar
