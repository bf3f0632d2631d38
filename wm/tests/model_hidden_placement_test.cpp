#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "model/hidden_window_placement.hpp"

namespace model_hidden_placement_test {
namespace {
using namespace quarn_wm::model;

const CGRect kScreenA{0, 0, 1440, 900};
const CGRect kScreenB{1440, 0, 1920, 1080};  // right of A
const CGRect kWindow{123, 45, 800, 600};     // the origin never matters

TEST(HiddenWindowPlacement, ParkingFrames) {
  struct Case {
    const char* what;
    HiddenCorner corner;
    std::vector<CGRect> others;
    CGRect expected;
  } cases[] = {
      {"bottom right alone", HiddenCorner::BottomRight, {}, {1439, 899, 800, 600}},
      {"bottom left alone", HiddenCorner::BottomLeft, {}, {-799, 899, 800, 600}},
      {"top right alone", HiddenCorner::TopRight, {}, {1439, 0, 800, 600}},
      {"top left alone", HiddenCorner::TopLeft, {}, {-799, 0, 800, 600}},
      // (1439, 899) covers B by 799 × 181; (-799, 899) by nothing and wins
      // over the later (-799, 0), which ties with it.
      {"bottom right moves off a screen to the right", HiddenCorner::BottomRight, {kScreenB}, {-799, 899, 800, 600}},
      {"bottom left already clear", HiddenCorner::BottomLeft, {kScreenB}, {-799, 899, 800, 600}},
      // Less than one square point of overlap scores as none: the requested corner stays.
      {"sliver overlap ties with none", HiddenCorner::BottomRight, {{2238.5, 1498.5, 10, 10}}, {1439, 899, 800, 600}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(HiddenWindowPlacement::calculate(kScreenA, kWindow, c.corner, c.others), c.expected) << c.what;
  // Taller than A over a wider screen below, the window reaches onto that
  // screen from every corner: the top right strip covers it least.
  const CGRect below{-240, 900, 1920, 1080};
  EXPECT_EQ(HiddenWindowPlacement::calculate(kScreenA, {123, 45, 800, 1200}, HiddenCorner::BottomRight, {&below, 1}),
            (CGRect{1439, 0, 800, 1200}));
}

double overlap(const CGRect& a, const CGRect& b) {
  const double w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
  const double h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
  return w > 0 && h > 0 ? w * h : 0;
}

bool centre_on(const CGRect& r, const CGRect& screen) {
  const double cx = r.x + r.width / 2, cy = r.y + r.height / 2;
  return cx >= screen.x && cx < screen.x + screen.width && cy >= screen.y && cy < screen.y + screen.height;
}

// Every arrangement of a second screen against A = (0, 0, 1440, 900), every
// corner, windows smaller than, as large as and wider than A: the parked
// window keeps its size, is recognised as parked on A, leaves at most a
// one-point sliver on A and covers nothing of the other screen, so the
// window server never counts it there.
TEST(HiddenWindowPlacement, NeverLandsOnTheOtherScreen) {
  struct Arrangement {
    const char* what;
    CGRect other;
  } arrangements[] = {
      {"right, taller", {1440, 0, 1920, 1080}},
      {"right, same size", {1440, 0, 1440, 900}},
      {"right, lower", {1440, 600, 1920, 1080}},
      {"right, higher", {1440, -500, 1280, 800}},
      {"left, taller", {-1920, 0, 1920, 1080}},
      {"left, offset up", {-1920, -300, 1920, 1080}},
      {"left, smaller", {-1024, 200, 1024, 768}},
      {"below, same size", {0, 900, 1440, 900}},
      {"below, wider", {-240, 900, 1920, 1080}},
      {"below, offset right", {700, 900, 1920, 1080}},
      {"below, narrower", {200, 900, 1024, 768}},
      {"above, same size", {0, -900, 1440, 900}},
      {"above, wider", {-240, -1080, 1920, 1080}},
      {"above, offset left", {-1000, -1080, 1920, 1080}},
      {"below right, diagonal", {1440, 900, 1920, 1080}},
      {"above left, diagonal", {-1920, -1080, 1920, 1080}},
  };
  struct Size {
    double width, height;
  };
  const Size sizes[] = {{300, 200}, {800, 600}, {1440, 900}, {1008, 900}, {2000, 600}, {2600, 880}};
  for (const Arrangement& a : arrangements)
    for (HiddenCorner corner :
         {HiddenCorner::BottomLeft, HiddenCorner::BottomRight, HiddenCorner::TopRight, HiddenCorner::TopLeft})
      for (const Size& size : sizes) {
        SCOPED_TRACE(::testing::Message() << a.what << ", corner " << int(corner) << ", " << size.width << " x "
                                          << size.height);
        const std::vector<CGRect> others{a.other};
        const CGRect parked = HiddenWindowPlacement::calculate(kScreenA, {50, 60, size.width, size.height}, corner, others);
        EXPECT_EQ(parked.width, size.width);
        EXPECT_EQ(parked.height, size.height);
        EXPECT_LT(overlap(parked, a.other), 1.0) << parked.x << ", " << parked.y;
        EXPECT_FALSE(centre_on(parked, a.other)) << parked.x << ", " << parked.y;
        EXPECT_TRUE(HiddenWindowPlacement::is_hidden(kScreenA, parked, others)) << parked.x << ", " << parked.y;
        const double on_a_wide = std::min(parked.x + parked.width, kScreenA.width) - std::max(parked.x, 0.0);
        const double on_a_high = std::min(parked.y + parked.height, kScreenA.height) - std::max(parked.y, 0.0);
        EXPECT_TRUE(on_a_wide == 1 || on_a_high == 1) << "a sliver on A: " << on_a_wide << " x " << on_a_high;
      }
}

TEST(HiddenWindowPlacement, RecognisesParkedFrames) {
  struct Case {
    CGRect frame;
    bool hidden;
  } cases[] = {
      {{1439, 899, 800, 600}, true},   // exact bottom-right frame
      {{1437, 897, 800, 600}, true},   // 3 × 3 points visible
      {{1436, 897, 800, 600}, false},  // 4 points wide
      {{1439, 0, 800, 600}, true},     // exact top-right frame, though tall on screen
      {{1438, 0, 800, 600}, false},    // 2 wide but 600 high
      {{1500, 950, 800, 600}, true},   // overlaps A in neither direction
      {{1500, 0, 800, 600}, false},    // beside A, overlapping its height
      {{-799, 0, 700, 600}, false},    // the top-left frame of a 700 wide window is at -699
  };
  for (const Case& c : cases)
    EXPECT_EQ(HiddenWindowPlacement::is_hidden(kScreenA, c.frame, {}), c.hidden)
        << c.frame.x << "," << c.frame.y << " " << c.frame.width;
}

}  // namespace
}  // namespace model_hidden_placement_test
