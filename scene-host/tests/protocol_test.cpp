// The host's command line, its input lines and how it frames and shows them.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "line_reader.hpp"
#include "scene_host_launch.hpp"
#include "scene_runtime_host.hpp"
#include "stub_runtime.hpp"

using namespace velmora::scenehost;

namespace {

using Kind = SceneRuntimeKind;

struct LaunchCase {
  std::vector<std::string> args;
  std::optional<SceneHostLaunch> want;
};

TEST(SceneHostLaunchTest, ParsesTheCommandLine) {
  const LaunchCase cases[] = {
      {{}, std::nullopt},
      {{"--runtime", "stub"}, std::nullopt},
      {{"--interactive"}, std::nullopt},
      {{"", "pkg"}, std::nullopt},
      {{"--runtime", "stub", ""}, std::nullopt},
      {{"pkg"}, SceneHostLaunch{"pkg", Kind::unity, false}},
      {{"pkg", "--runtime", "stub"}, SceneHostLaunch{"pkg", Kind::stub, false}},
      {{"--runtime=stub", "pkg"}, SceneHostLaunch{"pkg", Kind::stub, false}},
      {{"pkg", "--runtime", "unity"}, SceneHostLaunch{"pkg", Kind::unity, false}},
      {{"pkg", "--runtime="}, SceneHostLaunch{"pkg", Kind::unity, false}},
      {{"pkg", "--runtime=Stub"}, SceneHostLaunch{"pkg", Kind::unity, false}},
      {{"pkg", "--runtime=stub "}, SceneHostLaunch{"pkg", Kind::unity, false}},
      // An unknown kind is no kind: it is read on its own, here as the root.
      {{"--runtime", "web", "pkg"}, SceneHostLaunch{"web", Kind::unity, false}},
      {{"pkg", "--runtime", "web"}, SceneHostLaunch{"pkg", Kind::unity, false}},
      {{"pkg", "--runtime"}, SceneHostLaunch{"pkg", Kind::unity, false}},
      // Later runtime arguments win.
      {{"pkg", "--runtime", "stub", "--runtime=unity"}, SceneHostLaunch{"pkg", Kind::unity, false}},
      {{"pkg", "--runtime=unity", "--runtime", "stub"}, SceneHostLaunch{"pkg", Kind::stub, false}},
      {{"pkg", "other"}, SceneHostLaunch{"pkg", Kind::unity, false}},
      {{"pkg", ""}, SceneHostLaunch{"pkg", Kind::unity, false}},
      {{"pkg", "--interactive=true"}, SceneHostLaunch{"pkg", Kind::unity, false}},
      {{"--interactive", "pkg", "--runtime", "stub"}, SceneHostLaunch{"pkg", Kind::stub, true}},
      {{"pkg", "--runtime", "stub", "--interactive"}, SceneHostLaunch{"pkg", Kind::stub, true}},
      {{"-x", "pkg"}, SceneHostLaunch{"-x", Kind::unity, false}},
      {{"./a b/", "--bogus"}, SceneHostLaunch{"./a b/", Kind::unity, false}},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += "[" + a + "]";
    EXPECT_EQ(SceneHostLaunch::parse(c.args), c.want) << shown;
  }
}

TEST(SceneHostLaunchTest, RuntimeKindTexts) {
  EXPECT_EQ(parseRuntimeKind("stub"), Kind::stub);
  EXPECT_EQ(parseRuntimeKind("unity"), Kind::unity);
  EXPECT_EQ(parseRuntimeKind(""), Kind::unity);
  EXPECT_EQ(parseRuntimeKind(std::nullopt), Kind::unity);
  EXPECT_STREQ(description(Kind::stub), "stub");
  EXPECT_STREQ(description(Kind::unity), "unity");
}

struct CommandCase {
  std::string line;
  std::optional<SceneHostCommand> want;
};

TEST(SceneHostCommandTest, ParsesStateLines) {
  const CommandCase cases[] = {
      {R"({"paused":true,"interactive":false})", SceneHostCommand{true, false}},
      {R"({"interactive":false,"paused":true,"x":1})", SceneHostCommand{true, false}},
      {R"({"paused":false,"interactive":true})", SceneHostCommand{false, true}},
      {" { \"paused\" :\tfalse ,\n\"interactive\" : false } ", SceneHostCommand{false, false}},
      {R"({"paused":true,"interactive":true,"extra":{"paused":false}})", SceneHostCommand{true, true}},
      {R"({"paused":true})", std::nullopt},
      {R"({"interactive":true})", std::nullopt},
      {R"({"paused":"true","interactive":false})", std::nullopt},
      {R"({"paused":null,"interactive":false})", std::nullopt},
      {R"({"paused":1,"interactive":false})", std::nullopt},
      {R"({"paused":{},"interactive":false})", std::nullopt},
      {R"([true,false])", std::nullopt},
      {"true", std::nullopt},
      {"", std::nullopt},
      {"{", std::nullopt},
      {R"({"paused":true,"interactive":false} x)", std::nullopt},
      {R"({"paused":true,"interactive":false}{})", std::nullopt},
      {"{\"paused\":true,\"interactive\":false,\"s\":\"\xff\"}", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(SceneHostCommand::parse(c.line), c.want) << c.line;
}

TEST(SceneHostCommandTest, IgnoredLinesShowTheLineOrAnEmptyMark) {
  EXPECT_EQ(ignoredLineText(R"({"paused":true})"), R"(SCENEHOST command 무시 line={"paused":true})");
  EXPECT_EQ(ignoredLineText(""), "SCENEHOST command 무시 line=<빈 줄>");
  EXPECT_EQ(ignoredLineText(" "), "SCENEHOST command 무시 line= ");
}

TEST(CursorTextTest, ShortestDigitsWithAPointAndSmallExponents) {
  const std::pair<double, std::string> cases[] = {
      {0, "0.0"},          {1, "1.0"},        {0.5, "0.5"},           {0.1, "0.1"},
      {0.25, "0.25"},      {1.0 / 3, "0.3333333333333333"},          {0.0001, "0.0001"},
      {0.00001, "1e-05"},  {0.000015, "1.5e-05"}, {0.00012, "0.00012"}, {1e-10, "1e-10"},
      {5e-324, "5e-324"},
  };
  for (const auto& [value, want] : cases) EXPECT_EQ(cursorNumberText(value), want) << value;
}

TEST(CursorMapperTest, FlipsFramesIntoDisplayCoordinates) {
  // A window in the lower half of a 1080-high primary screen sits in the upper half on the display.
  EXPECT_EQ(CursorMapper::cgWindowFrame({10, 0, 800, 540}, 1080), (velmora::ui::Rect{10, 540, 800, 540}));
  EXPECT_EQ(CursorMapper::cgWindowFrame({0, 0, 1920, 1080}, 1080), (velmora::ui::Rect{0, 0, 1920, 1080}));
  EXPECT_EQ(CursorMapper::cgWindowFrame({1920, 200, 1280, 800}, 1080), (velmora::ui::Rect{1920, 80, 1280, 800}));
}

TEST(CursorMapperTest, MapsAndClampsPointsIntoTheWindow) {
  const velmora::ui::Rect frame{100, 50, 400, 200};  // display coordinates, y down
  struct Case {
    velmora::ui::Point at;
    double x, y;
  };
  const Case cases[] = {
      {{300, 150}, 0.5, 0.5},   // centre
      {{100, 250}, 0, 0},       // bottom-left corner
      {{500, 50}, 1, 1},        // top-right corner
      {{0, 900}, 0, 0},         // left of and below the window
      {{2000, -40}, 1, 1},      // above and to the right
      {{200, 100}, 0.25, 0.75}, // inside, y counted upwards
      {{-1, 150}, 0, 0.5},
      {{300, 251}, 0.5, 0},
  };
  for (const auto& c : cases) {
    auto p = CursorMapper::unityPoint(frame, c.at);
    EXPECT_EQ(p, (CursorMapper::UnitPoint{c.x, c.y})) << c.at.x << "," << c.at.y;
  }
  // A degenerate frame gives numbers in range, never NaN.
  auto p = CursorMapper::unityPoint({0, 0, 0, 0}, {0, 0});
  EXPECT_FALSE(std::isnan(p.x) || std::isnan(p.y));
}

// Lines written to a pipe, read back through the reader with a small limit.
std::vector<LineReader::Line> readAll(const std::string& bytes, size_t limit) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  std::thread writer([&] {
    for (size_t at = 0; at < bytes.size();) {
      const ssize_t n = ::write(fds[1], bytes.data() + at, std::min<size_t>(bytes.size() - at, 7));
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    ::close(fds[1]);
  });
  LineReader reader(fds[0], limit);
  std::vector<LineReader::Line> out;
  while (auto line = reader.next()) out.push_back(*line);
  writer.join();
  ::close(fds[0]);
  return out;
}

TEST(LineReaderTest, FramesLinesAndCutsLongOnes) {
  struct Case {
    std::string bytes;
    std::vector<std::pair<std::string, bool>> want;
  };
  const Case cases[] = {
      {"", {}},
      {"\n", {{"", false}}},
      {"a\n\nb", {{"a", false}, {"", false}, {"b", false}}},
      {"0123456789\n", {{"0123456789", false}}},
      {"0123456789A\nok\n", {{"0123456789", true}, {"ok", false}}},
      {std::string(100, 'x') + "\nlast", {{std::string(10, 'x'), true}, {"last", false}}},
      {std::string(100, 'y'), {{std::string(10, 'y'), true}}},
  };
  for (const auto& c : cases) {
    auto got = readAll(c.bytes, 10);
    ASSERT_EQ(got.size(), c.want.size()) << c.bytes;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].text, c.want[i].first) << c.bytes;
      EXPECT_EQ(got[i].overLimit, c.want[i].second) << c.bytes;
    }
  }
}

TEST(LineReaderTest, TheProgramsLimitIs64KiB) {
  auto got = readAll(std::string(kLineLimit, 'z') + "\n" + std::string(kLineLimit + 1, 'w') + "\n", kLineLimit);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_FALSE(got[0].overLimit);
  EXPECT_EQ(got[0].text.size(), kLineLimit);
  EXPECT_TRUE(got[1].overLimit);
  EXPECT_EQ(got[1].text, std::string(kLineLimit, 'w'));
}

}  // namespace
