#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "usage/usage_query.hpp"
#include "velmora/testing/processes.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora::bar {
namespace usage_query_test {
namespace {

using CodexUsageDisplay::ProbeOutcome;
using Kind = ProbeOutcome::Kind;

// A fake usage tool first on PATH, run by the real perl under its alarm.
class UsageToolRun : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* path = std::getenv("PATH");
    oldPath_ = path ? path : "";
    setenv("PATH", (dir_.path().string() + ":" + oldPath_).c_str(), 1);
  }
  void TearDown() override { setenv("PATH", oldPath_.c_str(), 1); }
  void tool(const std::string& body) {
    auto p = dir_ / "codexbar";
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(p, std::filesystem::perms::owner_all);
  }
  std::filesystem::path marker() const { return dir_ / "ran"; }

  velmora::testing::TempDir dir_;
  std::string oldPath_;
};

TEST_F(UsageToolRun, ExitStatusAndOutputDecideTheOutcome) {
  const struct {
    const char* name;
    std::string body;
    Kind kind;
  } cases[] = {
      {"a reading", R"(echo '{"provider":"zai","usage":{"primary":{"usedPercent":54.7}}}')", Kind::valid},
      {"non-zero exit", R"(echo '{"provider":"zai","usage":{"primary":{"usedPercent":5}}}'; exit 3)", Kind::timeout},
      {"ended by a signal", "kill -9 $$", Kind::timeout},
      {"no output", "exit 0", Kind::invalid},
      {"output without a reading", "echo '{\"provider\":\"zai\"}'", Kind::invalid},
      {"endless output is cut at 1 MiB", "exec yes '{\"provider\":\"zai\"}'", Kind::invalid},
      {"arguments as the tool gets them", R"([ "$*" = "usage --provider zai --source api --format json" ] || exit 9
echo '{"provider":"zai","usage":{"primary":{"usedPercent":1}}}')",
       Kind::valid},
  };
  for (const auto& c : cases) {
    tool(c.body);
    ProbeOutcome o = UsageQuery::query("zai", nullptr);
    EXPECT_EQ(o.kind(), c.kind) << c.name;
  }
  tool(R"(echo '{"provider":"zai","usage":{"primary":{"usedPercent":54.7}}}')");
  ProbeOutcome o = UsageQuery::query("zai", nullptr);
  EXPECT_EQ(o.reading().percent, 54.7);
  EXPECT_EQ(o.windows(), std::vector<CodexUsageDisplay::Reading>{o.reading()});
}

TEST_F(UsageToolRun, TheAlarmEndsAToolThatRunsTooLong) {
  tool("exec /bin/sleep 30");
  EXPECT_EQ(UsageQuery::query("zai", nullptr).kind(), Kind::timeout);  // zai's alarm is 4 s
}

// A tool that ignores the alarm is ended by the bar's own bound, the alarm
// plus the margin: it reads as a time-out and leaves no process behind.
TEST_F(UsageToolRun, AToolThatOutlivesItsAlarmIsEndedAtTheTimeOut) {
  tool("echo $$ > '" + marker().string() + "'; trap '' ALRM; exec /bin/sleep 30");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(UsageQuery::query("zai", nullptr).kind(), Kind::timeout);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, std::chrono::seconds(4) + UsageQuery::kRunMargin);
  EXPECT_LT(took, std::chrono::seconds(4) + UsageQuery::kRunMargin + std::chrono::seconds(2));
  std::ifstream in(marker());
  pid_t pid = 0;
  ASSERT_TRUE(in >> pid);
  EXPECT_TRUE(velmora::testing::process_ended(pid));
}

TEST_F(UsageToolRun, OutputJustWithinTheLimitIsRead) {
  // A reading padded with blanks to exactly the limit is still read.
  const std::string doc = R"({"provider":"zai","usage":{"primary":{"usedPercent":7}}})";
  tool("printf '%s' '" + doc + "'; head -c " + std::to_string(UsageQuery::kOutputLimit - doc.size()) +
       " /dev/zero | tr '\\0' ' '");
  EXPECT_EQ(UsageQuery::query("zai", nullptr).kind(), Kind::valid);
  tool("printf '%s' '" + doc + "'; head -c " + std::to_string(UsageQuery::kOutputLimit - doc.size() + 1) +
       " /dev/zero | tr '\\0' ' '");
  EXPECT_EQ(UsageQuery::query("zai", nullptr).kind(), Kind::invalid);
}

TEST_F(UsageToolRun, ACancelledSessionEndsTheToolOrNeverLaunchesIt) {
  tool("touch '" + marker().string() + "'; exec /bin/sleep 30");
  auto session = std::make_shared<QuerySession>(1);
  std::thread stopper([&] {
    while (!std::filesystem::exists(marker())) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    session->cancel();
  });
  EXPECT_EQ(UsageQuery::query("antigravity", session.get()).kind(), Kind::invalid);  // long before its 40 s alarm
  stopper.join();
  EXPECT_TRUE(session->cancelled());

  std::filesystem::remove(marker());
  EXPECT_EQ(UsageQuery::query("codex", session.get()).kind(), Kind::invalid);
  EXPECT_FALSE(std::filesystem::exists(marker()));
}

TEST(UsageQueryText, ChipLineAndLimits) {
  const struct {
    double percent;
    const char* text;
  } cases[] = {{42, "42.0"}, {54.7, "54.7"}, {0, "0.0"}, {100, "100.0"}, {0.1 + 0.2, "0.30000000000000004"}, {-3, "-3.0"}};
  for (const auto& c : cases) EXPECT_EQ(UsageQuery::roundTripPercent(c.percent), c.text) << c.percent;
  EXPECT_EQ(UsageQuery::usageChipLine({{"codex", 42}, {"zai", 54.7}}), "USAGE_CHIP codex=42.0% zai=54.7%");
  EXPECT_EQ(UsageQuery::usageChipLine({}), "USAGE_CHIP ");
  for (auto [p, s] : std::vector<std::pair<std::string, int64_t>>{
           {"codex", 12}, {"cursor", 12}, {"zai", 4}, {"gemini", 4}, {"antigravity", 40}, {"other", 4}})
    EXPECT_EQ(UsageQuery::timeoutSeconds(p), s) << p;
}

}  // namespace
}  // namespace usage_query_test
}  // namespace velmora::bar
