// The self-test's report (counting, summary lines, exit status), its fake
// media controller, its value texts and the sample-points line.
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "bar_content_fixture.hpp"
#include "selftest/selftest.hpp"

namespace velmora::bar {
namespace selftest_test {

struct Recorded {
  std::vector<std::string> lines;
  SelftestReport report{[this](const std::string& line) { lines.push_back(line); }};
};

TEST(SelftestReportTest, ChecksAndNotesPrintTheirLinesAndCountAsTheirKindSays) {
  Recorded r;
  r.report.check(true, "BAR_HEIGHT", "=38");
  r.report.check(false, "ISLAND_H", "=30");
  r.report.check(true, "EMPTY", "");
  r.report.note("spec level=3");
  EXPECT_EQ(r.lines, (std::vector<std::string>{"selftest: PASS BAR_HEIGHT =38", "selftest: FAIL ISLAND_H =30",
                                               "selftest: PASS EMPTY ", "selftest: spec level=3"}));
  EXPECT_EQ(r.report.total(), 3);
  EXPECT_EQ(r.report.failures(), 1);
}

TEST(SelftestReportTest, SummaryLinesMoveTheCountersByTheirKind) {
  struct Case {
    SummaryCounts counts;
    bool ok;
    int64_t total, failures;
  };
  const Case cases[] = {
      {SummaryCounts::nothing, true, 0, 0},
      {SummaryCounts::nothing, false, 0, 0},
      {SummaryCounts::failuresOnFail, true, 0, 0},
      {SummaryCounts::failuresOnFail, false, 0, 1},
      {SummaryCounts::totalAlwaysFailuresOnFail, true, 1, 0},
      {SummaryCounts::totalAlwaysFailuresOnFail, false, 1, 1},
      {SummaryCounts::totalAndFailuresOnFail, true, 0, 0},
      {SummaryCounts::totalAndFailuresOnFail, false, 1, 1},
      {SummaryCounts::totalOnPassTotalAndFailuresOnFail, true, 1, 0},
      {SummaryCounts::totalOnPassTotalAndFailuresOnFail, false, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.counts) << " ok=" << c.ok);
    Recorded r;
    r.report.summary(c.ok, "PASS X=1", "FAIL X 개별 단언 참조", c.counts);
    EXPECT_EQ(r.lines, std::vector<std::string>{c.ok ? "selftest: PASS X=1" : "selftest: FAIL X 개별 단언 참조"});
    EXPECT_EQ(r.report.total(), c.total);
    EXPECT_EQ(r.report.failures(), c.failures);
  }
}

TEST(SelftestReportTest, AFailingGroupCostsTwoFailuresAndOneCheck) {
  Recorded r;
  r.report.check(false, "MONITOR_MAP_MACHINE", "단언");
  r.report.summary(false, "PASS MONITOR_MAP=ok", "FAIL MONITOR_MAP 개별 단언 참조(MONITOR_MAP_MACHINE)",
                   SummaryCounts::failuresOnFail);
  EXPECT_EQ(r.report.total(), 1);
  EXPECT_EQ(r.report.failures(), 2);
  EXPECT_EQ(r.report.finish(), 1);
  EXPECT_EQ(r.lines.back(), "selftest: RESULT FAIL failures=2");
  EXPECT_EQ(r.lines[r.lines.size() - 2], "selftest: checks total=1 failures=2");
}

TEST(SelftestReportTest, TheLastTwoLinesAndTheStatusFollowTheFailures) {
  {
    Recorded r;
    r.report.check(true, "A", "a");
    r.report.check(true, "B", "b");
    EXPECT_EQ(r.report.finish(), 0);
    EXPECT_EQ(r.lines, (std::vector<std::string>{"selftest: PASS A a", "selftest: PASS B b",
                                                 "selftest: checks total=2 failures=0", "selftest: RESULT PASS"}));
  }
  {
    Recorded r;
    r.report.check(true, "A", "a");
    r.report.check(false, "B", "b");
    EXPECT_EQ(r.report.finish(), 1);
    ASSERT_GE(r.lines.size(), 2u);
    EXPECT_EQ(r.lines[r.lines.size() - 2], "selftest: checks total=2 failures=1");
    EXPECT_EQ(r.lines.back(), "selftest: RESULT FAIL failures=1");
  }
}

TEST(SelftestMediaControlsTest, RecordsCommandsAndTheLastVolumeWrite) {
  SelftestMediaControls m;
  EXPECT_TRUE(m.canSendCommands());
  EXPECT_TRUE(m.isPlaying());
  EXPECT_FALSE(m.onVolumeChange);
  EXPECT_FALSE(m.lastVolumeWrite);
  EXPECT_EQ(m.readVolume(), 0.75);
  m.sendPrevious();
  m.sendTogglePlay();
  m.sendNext();
  EXPECT_EQ(m.sentCommands, (std::vector<std::string>{"prev", "toggle", "next"}));
  m.setVolume(0.4, true);
  EXPECT_EQ(m.lastVolumeWrite, (SelftestMediaControls::VolumeWrite{0.4, true}));
  m.setVolume(0.9, false);
  EXPECT_EQ(m.lastVolumeWrite, (SelftestMediaControls::VolumeWrite{0.9, false}));
  EXPECT_EQ(m.sentCommands.size(), 3u);  // a volume write is no command
}

TEST(SelftestFormatTest, ValuesKeepOneFractionalDigitAndWholeNumbersCutTowardZero) {
  const std::pair<double, const char*> values[] = {{14, "14.0"}, {1.5, "1.5"}, {0.75, "0.75"}, {-26.6, "-26.6"},
                                                   {0, "0.0"},   {982, "982.0"}};
  for (const auto& [x, text] : values) EXPECT_EQ(SelftestFormat::value(x), text) << x;
  const std::pair<double, const char*> wholes[] = {{191.9, "191"}, {-2.7, "-2"}, {0.4, "0"}, {38, "38"}};
  for (const auto& [x, text] : wholes) EXPECT_EQ(SelftestFormat::whole(x), text) << x;
  EXPECT_EQ(SelftestFormat::twoDecimals(31.25), "31.25");
  EXPECT_EQ(SelftestFormat::hex(ui::Color::srgb(108 / 255.0, 182 / 255.0, 1), ui::Appearance::dark()), "#6CB6FF");
}

// The sample-points line as key=value pairs in their order.
std::vector<std::pair<std::string, std::string>> items(const std::string& line) {
  std::istringstream in(line);
  std::string word;
  in >> word;
  EXPECT_EQ(word, "SAMPLEPOINTS");
  std::vector<std::pair<std::string, std::string>> out;
  while (in >> word) {
    const auto eq = word.find('=');
    out.emplace_back(word.substr(0, eq), word.substr(eq + 1));
  }
  return out;
}

std::vector<std::string> keys(const std::vector<std::pair<std::string, std::string>>& kv) {
  std::vector<std::string> out;
  for (const auto& [k, v] : kv) out.push_back(k);
  return out;
}

ui::Screen screen(double minX, bool notch, bool aux) {
  ui::Screen s;
  s.frame = {minX, 0, 1512, 982};
  if (notch) s.safeAreaInsets.top = 32;
  if (aux) {
    s.auxiliaryTopLeftArea = ui::Rect{minX, 950, 660, 32};
    s.auxiliaryTopRightArea = ui::Rect{minX + 852, 950, 660, 32};
  }
  return s;
}

class SamplePointsTest : public testing::ContentTest {};

TEST_F(SamplePointsTest, ANotchLineNamesTheIslandsInnerEdgesAndTheNotch) {
  struct Case {
    double minX;
    bool aux;
    double lower, upper;
    const char* source;
  };
  for (const Case& c : {Case{0, true, 660, 852, "aux"}, Case{0, false, 656, 856, "fallback"},
                        Case{1512, true, 660, 852, "aux"}}) {
    SCOPED_TRACE(c.source + std::string(" at ") + std::to_string(c.minX));
    const auto kv = items(VerifySamplePoints::line(screen(c.minX, true, c.aux)));
    EXPECT_EQ(keys(kv), (std::vector<std::string>{"SCREEN_W", "SCREEN_MINX", "BAR_H", "SAMPLE_Y", "ISLAND_LEFT_X",
                                                  "RIGHT_ISLAND_VISIBLE", "MEDIA_PLAYING", "ISLAND_RIGHT_X", "MARGIN_X",
                                                  "NOTCH_MIN", "NOTCH_MAX", "CENTER_X", "NOTCH_W", "NOTCH_SRC"}));
    std::map<std::string, std::string> m(kv.begin(), kv.end());
    auto one = [](double v) { return fmt::format("{:.1f}", v); };
    EXPECT_EQ(m["SCREEN_W"], "1512.0");
    EXPECT_EQ(m["SCREEN_MINX"], one(c.minX));
    EXPECT_EQ(m["BAR_H"], "38");
    EXPECT_EQ(m["SAMPLE_Y"], "19.0");
    // The left island ends at the notch and the right one starts there, 3 points inside.
    EXPECT_EQ(m["ISLAND_LEFT_X"], one(c.minX + c.lower - 3));
    EXPECT_EQ(m["RIGHT_ISLAND_VISIBLE"], "1");
    EXPECT_EQ(m["MEDIA_PLAYING"], "0");
    EXPECT_EQ(m["ISLAND_RIGHT_X"], one(c.minX + c.upper + 3));
    EXPECT_GT(std::stod(m["MARGIN_X"]), c.minX + c.upper);
    EXPECT_LT(std::stod(m["MARGIN_X"]), c.minX + 1512);
    EXPECT_EQ(m["NOTCH_MIN"], one(c.minX + c.lower));
    EXPECT_EQ(m["NOTCH_MAX"], one(c.minX + c.upper));
    EXPECT_EQ(m["CENTER_X"], one(c.minX + (c.lower + c.upper) / 2));
    EXPECT_EQ(m["NOTCH_W"], std::to_string(int(c.upper - c.lower)));
    EXPECT_EQ(m["NOTCH_SRC"], c.source);
  }
}

TEST_F(SamplePointsTest, WithoutANotchAndWithTheRightIslandHiddenOnlyTheMarginFollows) {
  BarSettings s;
  s.showCpu = s.showMemory = s.showNetwork = s.showBattery = s.showUsage = s.showClock = s.showVolume = false;
  const auto kv = items(VerifySamplePoints::line(screen(0, false, false), s));
  EXPECT_EQ(keys(kv), (std::vector<std::string>{"SCREEN_W", "SCREEN_MINX", "BAR_H", "SAMPLE_Y", "ISLAND_LEFT_X",
                                                "RIGHT_ISLAND_VISIBLE", "MEDIA_PLAYING", "MARGIN_X"}));
  std::map<std::string, std::string> m(kv.begin(), kv.end());
  EXPECT_EQ(m["RIGHT_ISLAND_VISIBLE"], "0");
}

TEST_F(SamplePointsTest, WithoutANotchTheRightIslandIsSampledInsideItsOuterEdge) {
  const auto kv = items(VerifySamplePoints::line(screen(0, false, false)));
  EXPECT_EQ(keys(kv), (std::vector<std::string>{"SCREEN_W", "SCREEN_MINX", "BAR_H", "SAMPLE_Y", "ISLAND_LEFT_X",
                                                "RIGHT_ISLAND_VISIBLE", "MEDIA_PLAYING", "ISLAND_RIGHT_X", "MARGIN_X"}));
  std::map<std::string, std::string> m(kv.begin(), kv.end());
  EXPECT_EQ(m["ISLAND_LEFT_X"], "13.0");
  EXPECT_EQ(m["ISLAND_RIGHT_X"], "1499.0");  // 1512 − edge margin 10 − 3
}

TEST_F(SamplePointsTest, TheMainScreenGivesOneLineAndNoScreenTheErrorLine) {
  auto lines = VerifySamplePoints::lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("SAMPLEPOINTS SCREEN_W=", 0), 0u) << lines[0];
  for (const auto& s : ui::Screen::screens()) EXPECT_TRUE(platform::SimDesktop::shared().removeDisplay(s.screenNumber));
  ASSERT_TRUE(ui::Screen::screens().empty());
  EXPECT_EQ(VerifySamplePoints::lines(), std::vector<std::string>{"SAMPLEPOINTS ERROR=no-screen"});
}

}  // namespace selftest_test
}  // namespace velmora::bar
