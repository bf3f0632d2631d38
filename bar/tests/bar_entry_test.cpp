// The process entry's pieces that need no running bar: the integer parsing
// of its options, the occlusion check's lines and the SketchyBar report.
#include <gtest/gtest.h>

#include "panel/bar_entry.hpp"

namespace velmora::bar {
namespace bar_entry_test {
namespace {

namespace wl = ui::windowlist;

TEST(BarEntry, IntegersTakeAnOptionalSignAndDigitsOnly) {
  struct Case {
    const char* text;
    std::optional<int64_t> as64;
    std::optional<int32_t> as32;
  } cases[] = {
      {"812", 812, 812},
      {"+7", 7, 7},
      {"-1", -1, -1},
      {"2147483648", 2147483648, std::nullopt},
      {"-2147483648", -2147483648LL, std::numeric_limits<int32_t>::min()},
      {"9223372036854775807", std::numeric_limits<int64_t>::max(), std::nullopt},
      {"9223372036854775808", std::nullopt, std::nullopt},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min(), std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"+", std::nullopt, std::nullopt},
      {"12a", std::nullopt, std::nullopt},
      {" 12", std::nullopt, std::nullopt},
      {"--parent-pid", std::nullopt, std::nullopt},
      {"0x10", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseInt64(c.text), c.as64) << c.text;
    EXPECT_EQ(parseInt32(c.text), c.as32) << c.text;
  }
}

ui::WindowInfo row(int64_t layer, std::string owner, int64_t pid, ui::WindowBounds bounds) {
  return {{wl::kLayer, layer}, {wl::kOwnerName, owner}, {wl::kOwnerPID, pid}, {wl::kBounds, bounds}};
}

TEST(BarEntry, OcclusionLinesListTheBarLevelWindowsFrontToBack) {
  const ui::WindowBounds strip{{"X", 0}, {"Y", 0}, {"Width", 1512.9}, {"Height", 38}};
  std::vector<ui::WindowInfo> rows{
      row(0, "Finder", 300, strip),
      row(3, "VelmoraBar", 812, strip),
      row(3, "VelmoraBar", 812, {{"X", -10.7}, {"Width", 2560}}),
      {{wl::kLayer, int64_t(3)}, {wl::kOwnerName, int64_t(5)}, {wl::kOwnerPID, std::string("x")},
       {wl::kBounds, std::string("none")}},
      {{wl::kLayer, std::string("3")}, {wl::kOwnerName, std::string("Other")}},
  };
  const std::vector<std::string> expected{
      "OCCLUSION ORDER=0 owner=VelmoraBar pid=812 x=0 y=0 w=1512 h=38 self=1 front=1",
      "OCCLUSION ORDER=1 owner=VelmoraBar pid=812 x=-10 y=0 w=2560 h=0 self=1 front=0",
      "OCCLUSION ORDER=2 owner=? pid=0 x=0 y=0 w=0 h=0 self=0 front=0",
  };
  struct Case {
    std::vector<std::string> args;
    int64_t ownPid;
    std::vector<std::string> lines;
  } cases[] = {
      {{"--occlusion-check"}, 812, expected},
      {{"--occlusion-check", "--expect-pid", "812"}, 1, expected},
      // A missing or unparsable value falls back to the bar's own pid.
      {{"--occlusion-check", "--expect-pid"}, 812, expected},
      {{"--occlusion-check", "--expect-pid", "abc"}, 812, expected},
  };
  for (const Case& c : cases) EXPECT_EQ(occlusionLines(c.args, rows, c.ownPid), c.lines);
  auto others = occlusionLines({"--expect-pid", "99"}, rows, 812);
  ASSERT_EQ(others.size(), 3u);
  EXPECT_NE(others[0].find(" self=0 front=1"), std::string::npos);
  EXPECT_TRUE(occlusionLines({}, {row(0, "Finder", 1, strip)}, 1).empty());
}

TEST(BarEntry, SketchybarReportEndsWithAnEmptyLine) {
  EXPECT_EQ(sketchybarReport(false, true),
            "STOP_SKETCHYBAR brew_service=skipped killall=sent — Velmora 네이티브 바가 대체\n\n");
  EXPECT_EQ(sketchybarReport(true, false),
            "STOP_SKETCHYBAR brew_service=stopped killall=skipped — Velmora 네이티브 바가 대체\n\n");
}

}  // namespace
}  // namespace bar_entry_test
}  // namespace velmora::bar
