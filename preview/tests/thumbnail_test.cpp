#include "thumbnail.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "png_image.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace velmora::preview;
using namespace velmora::preview::testing;
using velmora::testing::TempDir;

TEST(WantedTime, TenthOfTheDurationAtMostThreeSecondsInUnitsOf600) {
  struct Case {
    double duration;
    int64_t value;
  } cases[] = {
      {10.0, 600},
      {60.0, 1800},
      {5.0, 300},
      {1.0 / 3, 20},
      {0.0, 0},
      {-4.0, 0},
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {std::numeric_limits<double>::infinity(), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.duration);
    EXPECT_EQ(wantedTime(c.duration), (MediaTime{c.value, 600}));
  }
}

TEST(FitWithin, KeepsTheAspectAndNeverEnlarges) {
  struct Case {
    double width, height;
    PixelSize expected;
  } cases[] = {
      {1920, 1080, {640, 360}}, {64, 36, {64, 36}},    {1080, 1920, {203, 360}},
      {1001, 563, {640, 360}},  {2000, 100, {640, 32}}, {321, 181, {321, 181}},
      {100000, 1, {640, 1}},    {0, 10, {1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
    EXPECT_EQ(fitWithin(c.width, c.height, kMaximumPreviewSize), c.expected);
  }
}

namespace {

RgbImage previewOf(const fs::path& video) {
  auto png = previewPng(MediaSource::file(video));
  EXPECT_TRUE(png) << png.error();
  if (!png) return {};
  EXPECT_EQ(png->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  auto image = decodePng(*png);
  EXPECT_TRUE(image) << image.error();
  return image ? *image : RgbImage{};
}

}  // namespace

TEST(Thumbnail, SizeStaysWithin640By360AndTheFrameComesOutUpright) {
  // Where the frame's left (red) and right (green) halves must end up, as
  // fractions of the preview's width and height.
  struct Point {
    double x, y;
  };
  struct Case {
    const char* name;
    VideoWriterSettings settings;
    PixelSize expected;
    Point red, green;
  } cases[] = {
      {"full HD", h264(1920, 1080), {640, 360}, {0.25, 0.5}, {0.75, 0.5}},
      {"tiny", h264(64, 36), {64, 36}, {0.25, 0.5}, {0.75, 0.5}},
      {"portrait", h264(360, 640), {203, 360}, {0.25, 0.5}, {0.75, 0.5}},
      {"odd sides", pngFrames(1001, 563), {640, 360}, {0.25, 0.5}, {0.75, 0.5}},
      {"odd and small", pngFrames(321, 181), {321, 181}, {0.25, 0.5}, {0.75, 0.5}},
      {"very wide", pngFrames(2000, 100), {640, 32}, {0.25, 0.5}, {0.75, 0.5}},
      // Wide pixels (PAL 16:9): shown 1024 by 576.
      {"anamorphic", {"mov", "png", 720, 576, 1, 0, 64, 45}, {640, 360}, {0.25, 0.5}, {0.75, 0.5}},
      // A phone's portrait video: stored sideways, turned by its track's transform.
      {"turned 90", h264(640, 360, 90), {203, 360}, {0.5, 0.25}, {0.5, 0.75}},
      {"turned 180", h264(640, 360, 180), {640, 360}, {0.75, 0.5}, {0.25, 0.5}},
      {"turned 270", h264(640, 360, 270), {203, 360}, {0.5, 0.75}, {0.5, 0.25}},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path video = dir / (std::string(c.name) + ".mov");
    writeVideo(video, c.settings, 3, redGreenSplit);
    const RgbImage image = previewOf(video);
    ASSERT_EQ((PixelSize{image.width, image.height}), c.expected);
    auto at = [&](Point p) {
      return pixel(image, static_cast<int>(p.x * image.width), static_cast<int>(p.y * image.height));
    };
    EXPECT_TRUE(isRed(at(c.red)));
    EXPECT_TRUE(isGreen(at(c.green)));
  }
}

TEST(Thumbnail, TakesTheFrameATenthInAtMostThreeSeconds) {
  struct Case {
    int seconds;  // one frame per second
    int expectedFrame;
  } cases[] = {{10, 1}, {60, 3}, {1, 0}};
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    const fs::path video = dir / (std::to_string(c.seconds) + ".mov");
    writeVideo(video, pngFrames(16, 16), c.seconds, numberedFrame);
    const RgbImage image = previewOf(video);
    ASSERT_EQ(image.width, 16);
    EXPECT_EQ(pixel(image, 8, 8).r, c.expectedFrame * 4);
  }
}

TEST(Thumbnail, FallsBackToTheFirstFrameWhenTheWantedOneCannotBeDecoded) {
  TempDir dir;
  const fs::path video = dir / "spoiled.mov";
  writeVideo(video, pngFrames(16, 16), 60, numberedFrame);
  // Every frame is a PNG of its own; breaking the signature of all but the
  // first leaves only frame 0 decodable.
  std::string bytes = readFile(video);
  const std::string signature("\x89PNG\r\n\x1a\n", 8);
  size_t at = bytes.find(signature);
  ASSERT_NE(at, std::string::npos);
  int spoiled = 0;
  while ((at = bytes.find(signature, at + 1)) != std::string::npos) {
    bytes.replace(at, signature.size(), signature.size(), '\0');
    ++spoiled;
  }
  ASSERT_EQ(spoiled, 59);
  writeFile(video, bytes);

  const RgbImage image = previewOf(video);
  ASSERT_EQ(image.width, 16);
  EXPECT_EQ(pixel(image, 8, 8).r, 0);
  EXPECT_EQ(pixel(image, 8, 8).g, 255);
}

TEST(Thumbnail, BadVideosFailAndWriteNothing) {
  TempDir dir;
  const fs::path good = dir / "good.mov";
  writeVideo(good, h264(64, 36), 3, redGreenSplit);
  const std::string whole = readFile(good);
  writeFile(dir / "text.mp4", "invalid video");
  writeFile(dir / "empty.mp4", "");
  writeFile(dir / "truncated.mov", whole.substr(0, whole.size() / 2));
  fs::create_directory(dir / "folder.mp4");

  for (const char* name : {"missing.mp4", "text.mp4", "empty.mp4", "truncated.mov", "folder.mp4"}) {
    SCOPED_TRACE(name);
    const fs::path out = dir / (std::string(name) + ".png");
    auto made = thumbnail(dir / name, out);
    ASSERT_FALSE(made);
    EXPECT_FALSE(made.error().empty());
    EXPECT_FALSE(fs::exists(out));
  }
  EXPECT_EQ(thumbnail(dir / "missing.mp4", dir / "x.png").error(), "No such file or directory");
}

TEST(Thumbnail, DestinationRules) {
  TempDir dir;
  const fs::path video = dir / "v.mov";
  writeVideo(video, h264(64, 36), 3, redGreenSplit);

  // A missing folder is not created.
  auto made = thumbnail(video, dir / "no" / "such" / "p.png");
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(), "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(dir / "no"));

  // A folder in the path that is a file.
  writeFile(dir / "plain", "x");
  made = thumbnail(video, dir / "plain" / "p.png");
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(), "Not a directory (os error 20)");

  // A folder where the file should go stays as it was.
  fs::create_directory(dir / "taken.png");
  EXPECT_FALSE(thumbnail(video, dir / "taken.png"));
  EXPECT_TRUE(fs::is_directory(dir / "taken.png"));

  // An existing file is replaced whole.
  writeFile(dir / "old.png", "old contents");
  ASSERT_TRUE(thumbnail(video, dir / "old.png"));
  auto image = decodePng(readFile(dir / "old.png"));
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->width, 64);

  // Nothing but the named files remains: no temporary left behind.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"old.png", "plain", "taken.png", "v.mov"}));
}
