#include <gtest/gtest.h>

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
