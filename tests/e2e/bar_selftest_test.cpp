// VelmoraBar's diagnostic modes as CI runs them: the built self-test from the
// repository root on one notched display with the glass view present, and
// the sample-points line.
#include <chrono>
#include <sstream>

#include "bar_e2e.hpp"
#include "velmora/test_paths.hpp"

namespace bar_selftest_test {

namespace {

using namespace std::chrono_literals;

constexpr const char* kCiScenario = R"({"displays":[
  {"id":1,"bounds":[0,0,1512,982],"main":true,"builtin":true,"notchHeight":32,"notchWidth":192}],
  "appearance":"light","reduceMotion":false,"glassEffect":true})";

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

class BarSelftestE2E : public BarE2E {
 protected:
  void SetUp() override {
    BarE2E::SetUp();
    fs::create_directories(dir / "home");
    std::ofstream(dir / "desk.json", std::ios::trunc) << kCiScenario;
    extraEnv = {{"HOME", (dir / "home").string()}};
  }
  // Runs the bar from the repository root and waits for its end.
  std::optional<velmora::ExitStatus> run(std::vector<std::string> args, const std::string& tag) {
    auto& child = start(std::move(args), tag);
    return child.wait_for(std::chrono::seconds(240));
  }
};

TEST_F(BarSelftestE2E, TheSelfTestPassesOnTheCiScenarioAndLeavesNothingBehind) {
  const auto began = std::chrono::steady_clock::now();
  // The fixture starts the bar in the test's own working folder; the self-test
  // scans the bar's sources under the current folder, so it runs from the root.
  const fs::path before = fs::current_path();
  fs::current_path(VELMORA_SOURCE_DIR);
  auto status = run({"--selftest"}, "selftest");
  fs::current_path(before);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  std::printf("self-test wall time: %.1f s\n", seconds);
  ASSERT_TRUE(status);
  const auto lines = linesOf(out("selftest"));
  ASSERT_GE(lines.size(), 2u);
  for (const auto& line : lines) {
    EXPECT_EQ(line.rfind("selftest: ", 0), 0u) << line;
    EXPECT_EQ(line.rfind("selftest: FAIL", 0), std::string::npos) << line;
  }
  EXPECT_EQ(lines.back(), "selftest: RESULT PASS");
  const std::string& totals = lines[lines.size() - 2];
  EXPECT_EQ(totals.rfind("selftest: checks total=", 0), 0u) << totals;
  EXPECT_NE(totals.find(" failures=0"), std::string::npos) << totals;
  EXPECT_EQ(status->code, 0) << err("selftest");
  // No self-check folder or file of the run is left in TMPDIR.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir / "tmp")) left.push_back(entry.path().filename().string());
  EXPECT_TRUE(left.empty()) << left.front();
}

TEST_F(BarSelftestE2E, SamplePointsNameTheMainScreen) {
  auto status = run({"--sample-points"}, "points");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
  const auto lines = linesOf(out("points"));
  ASSERT_EQ(lines.size(), 1u) << out("points");
  EXPECT_EQ(lines[0].rfind("SAMPLEPOINTS SCREEN_W=1512.0 SCREEN_MINX=0.0 BAR_H=38 ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find(" NOTCH_SRC=aux"), std::string::npos) << lines[0];

}

// A desktop without a screen: the one no-screen line, and a clean exit.
TEST_F(BarSelftestE2E, SamplePointsOnADesktopWithoutScreensSaySo) {
  std::ofstream(dir / "desk.json", std::ios::trunc) << R"({"displays":[]})";
  auto status = run({"--sample-points"}, "none");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0) << err("none");
  EXPECT_EQ(out("none"), "SAMPLEPOINTS ERROR=no-screen\n");
}

TEST_F(BarSelftestE2E, TheSelfTestWinsOverTheSamplePoints) {
  const fs::path before = fs::current_path();
  fs::current_path(VELMORA_SOURCE_DIR);
  auto status = run({"--sample-points", "--selftest"}, "both");
  fs::current_path(before);
  ASSERT_TRUE(status);
  const auto lines = linesOf(out("both"));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front().rfind("selftest: ", 0), 0u) << lines.front();
  EXPECT_EQ(out("both").find("SAMPLEPOINTS"), std::string::npos);
  EXPECT_EQ(lines.back().rfind("selftest: RESULT ", 0), 0u) << lines.back();
}

}  // namespace

}  // namespace bar_selftest_test
