// Pictures of video wallpaper windows: the frame the player shows at its
// current time, placed in the window as the layer's gravity says.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "controller_fixture.hpp"
#include "platform/image_decode.hpp"
#include "video_snapshot.hpp"

namespace velmora::engine {
namespace video_snapshot_test {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ControllerTest;

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}
// The encoder's colour conversion moves a solid colour a little.
bool near(Rgb a, Rgb b) { return std::abs(a.r - b.r) <= 16 && std::abs(a.g - b.g) <= 16 && std::abs(a.b - b.b) <= 16; }

constexpr Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255}, kBlack{0, 0, 0};

Rgb at(const platform::RgbImage& image, int x, int y) {
  const uint8_t* p = &image.pixels[(static_cast<size_t>(y) * image.width + x) * 3];
  return {p[0], p[1], p[2]};
}

// One row of four pixels, red, green, blue and white, drawn into 8 × 8: the
// row of the picture and the rows it covers.
TEST(PlaceVideoFrame, TheGravityFitsStretchesOrFillsAndCutsEvenly) {
  platform::RgbImage row{4, 1, {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}};
  struct Case {
    const char* gravity;
    std::vector<Rgb> columns;  // x = 0 … 7
    int firstRow, lastRow;     // the rows the frame covers; black elsewhere
  } cases[] = {
      {kGravityResizeAspect, {kRed, kRed, kGreen, kGreen, kBlue, kBlue, kWhite, kWhite}, 3, 4},
      {kGravityResize, {kRed, kRed, kGreen, kGreen, kBlue, kBlue, kWhite, kWhite}, 0, 7},
      {kGravityResizeAspectFill, {kGreen, kGreen, kGreen, kGreen, kBlue, kBlue, kBlue, kBlue}, 0, 7},
  };
  for (const Case& c : cases) {
    const platform::RgbImage out = placeVideoFrame(row, 8, 8, c.gravity);
    ASSERT_EQ(out.width, 8);
    ASSERT_EQ(out.height, 8);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        const bool inside = y >= c.firstRow && y <= c.lastRow;
        EXPECT_EQ(at(out, x, y), inside ? c.columns[x] : kBlack) << c.gravity << " at " << x << "," << y;
      }
  }
}

class VideoSnapshotTest : public ControllerTest {
 protected:
  // 64 × 32 frames, one every 0.1 s: red for the first half second, blue for
  // the second.
  static const fs::path& twoColourVideo() {
    static velmora::testing::TempDir* dir = new velmora::testing::TempDir;
    static fs::path path = [] {
      fs::path p = *dir / "two.mp4";
      const std::vector<uint32_t> colours{0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000,
                                          0x0000FF, 0x0000FF, 0x0000FF, 0x0000FF, 0x0000FF};
      auto written = platform::writeColourVideo(p, 64, 32, colours);
      EXPECT_TRUE(written) << written.error();
      return p;
    }();
    return path;
  }

  // The window of `pkg` once chosen, its player's item settled (0 when not so).
  uint64_t show(const fs::path& pkg) {
    writeActive(R"({"spec":0.2,"active":")" + pkg.string() + "\"}");
    controller_->pollActiveJSON();
    drain();
    EXPECT_EQ(controller_->windows().size(), 1u);
    EXPECT_TRUE(pump([&] { return allItemsSettled(); }));
    return controller_->windows().size() == 1 && allItemsSettled() ? controller_->windows()[0]->windowNumber() : 0;
  }
  Result<WebSnapshot> snapshot(uint64_t window) {
    std::optional<Result<WebSnapshot>> got;
    controller_->snapshotWindow(window, [&](Result<WebSnapshot> r) { got = std::move(r); });
    EXPECT_TRUE(pump([&] { return got.has_value(); })) << "no answer";
    return got ? std::move(*got) : fail("no answer");
  }
  static Rgb pixel(const WebSnapshot& s, int x, int y) {
    auto image = platform::decodeImage({reinterpret_cast<const uint8_t*>(s.png.data()), s.png.size()});
    EXPECT_TRUE(image) << "not a PNG";
    if (!image || x >= image->width || y >= image->height) return {-1, -1, -1};
    const uint8_t* p = &image->rgba[(static_cast<size_t>(y) * image->width + x) * 4];
    return {p[0], p[1], p[2]};
  }
};

// The window is 1440 × 900 and the frames are twice as wide as high: fitted,
// 720 rows in the middle show the frame, 90 black ones above and below.
TEST_F(VideoSnapshotTest, AVideoWindowShowsTheFrameAtThePlayersCurrentTime) {
  const fs::path pkg = testing::makePackage(support_ / "library", "two", "video", "", "",
                                            R"(,"entry":"video.mp4","gravity":"contain")");
  fs::copy_file(twoColourVideo(), pkg / "video.mp4");
  const uint64_t window = show(pkg);
  ASSERT_NE(window, 0u);
  ASSERT_EQ(controller_->players()[0]->timeControlStatus(), TimeControlStatus::playing);

  advance(Nanos(200ms));
  auto first = snapshot(window);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->width, 1440);
  EXPECT_EQ(first->height, 900);
  EXPECT_PRED2(near, pixel(*first, 720, 450), kRed) << pixel(*first, 720, 450);
  EXPECT_PRED2(near, pixel(*first, 2, 100), kRed) << pixel(*first, 2, 100);
  EXPECT_EQ(pixel(*first, 720, 80), kBlack) << "the bar above the fitted frame";
  EXPECT_EQ(pixel(*first, 720, 820), kBlack) << "the bar below it";

  advance(Nanos(500ms));
  auto second = snapshot(window);
  ASSERT_TRUE(second) << second.error();
  EXPECT_PRED2(near, pixel(*second, 720, 450), kBlue) << pixel(*second, 720, 450);

  controller_->players()[0]->pause();
  advance(Nanos(2s));
  auto paused = snapshot(window);
  ASSERT_TRUE(paused) << paused.error();
  EXPECT_PRED2(near, pixel(*paused, 720, 450), kBlue) << "a paused player keeps its frame";
}

TEST_F(VideoSnapshotTest, AVideoThatFailedHasNoPictureAndSaysWhy) {
  const uint64_t window = show(testing::makePackage(support_ / "library", "bad", "video", "video.mp4", "not a video"));
  ASSERT_NE(window, 0u);
  const auto item = controller_->players()[0]->currentItem();
  ASSERT_TRUE(item && item->error());
  auto failed = snapshot(window);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "window " + std::to_string(window) + ": " + *item->error());
}

}  // namespace
}  // namespace video_snapshot_test
}  // namespace velmora::engine
