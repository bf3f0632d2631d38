#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "layout_test_support.hpp"

namespace layout_frames_test {
using namespace layout_test;

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

struct FrameCase {
  const char* what;
  std::function<void(Builder&)> build;
  FrameInputs in;
  ConstraintMap constraints;
  WindowFrames frames;
};

FrameInputs on(CGRect screen) {
  FrameInputs in;
  in.screen = screen;
  return in;
}
FrameInputs with_outer(CGRect screen, double t, double l, double b, double r) {
  FrameInputs in = on(screen);
  in.gaps.outer = {t, l, b, r};
  return in;
}
FrameInputs with_inner(CGRect screen, double h, double v) {
  FrameInputs in = on(screen);
  in.gaps.inner = {h, v};
  return in;
}
FrameInputs with_band(CGRect screen, double thickness, bool bottom) {
  FrameInputs in = on(screen);
  in.stack_line_thickness = thickness;
  in.stack_line_horiz_bottom = bottom;
  return in;
}
FrameInputs with_nan_gaps(CGRect screen) {
  FrameInputs in = on(screen);
  in.gaps.outer = {kNan, -0.0, std::numeric_limits<double>::infinity(), 0};
  in.gaps.inner = {kNan, kNan};
  return in;
}

void windows(Builder& b, NodeId parent, std::initializer_list<std::uint32_t> ids) {
  for (std::uint32_t i : ids) b.window(parent, i);
}

WindowLayoutConstraints fixed_width(double current, bool resizable, double max_w = 0) {
  return {{current, 0}, {0, 0}, {max_w, 0}, resizable};
}

// Each case's tree laid out with its inputs gives its frames.
template <std::size_t N>
void expect_frames(FrameCase (&cases)[N]) {
  for (FrameCase& c : cases) {
    TraditionalLayoutSystem sys;
    Builder b{sys, sys.create_layout()};
    c.build(b);
    c.in.constraints = &c.constraints;
    EXPECT_EQ(sys.calculate_layout(b.layout, c.in), c.frames) << c.what;
  }
}

}  // namespace

TEST(TraditionalFrames, QuotedExamples) {
  const CGRect wide{0, 0, 1000, 500};
  FrameCase cases[] = {
      {"no outer gaps: the gapped screen is the screen itself, unrounded",
       [](Builder& b) { b.sys.tree.data.info(b.window(b.root(), 1)).is_fullscreen_within_gaps = true; },
       on({0.4, 10.6, 999.3, 500.2}), {}, {{W(1), {0.4, 10.6, 999.3, 500.2}}}},
      {"cells of split containers are rounded", [](Builder& b) { b.window(b.root(), 1); },
       on({0.4, 10.6, 999.3, 500.2}), {}, {{W(1), {0, 11, 1000, 500}}}},
      {"outer gaps 10 on a 1440x875 screen below the menu bar", [](Builder& b) { b.window(b.root(), 1); },
       with_outer({0, 25, 1440, 875}, 10, 10, 10, 10), {}, {{W(1), {10, 35, 1420, 855}}}},
      {"two equal windows with an inner gap of 10", [](Builder& b) { windows(b, b.root(), {1, 2}); },
       with_inner(wide, 10, 0), {}, {{W(1), {0, 0, 495, 500}}, {W(2), {505, 0, 495, 500}}}},
      {"vertical split with rounding at shared edges",
       [](Builder& b) {
         b.kind(b.root(), LayoutKind::vertical);
         windows(b, b.root(), {1, 2, 3});
       },
       on({0, 0, 300, 100}), {},
       {{W(1), {0, 0, 300, 33}}, {W(2), {0, 33, 300, 34}}, {W(3), {0, 67, 300, 33}}}},
      {"a weight of 0.04 makes all children equal",
       [](Builder& b) {
         NodeId a = b.window(b.root(), 1);
         NodeId c = b.window(b.root(), 2);
         b.window(b.root(), 3);
         b.size(a, 0.04f);
         b.size(c, 2.0f);
       },
       on({0, 0, 900, 100}), {}, {{W(1), {0, 0, 300, 100}}, {W(2), {300, 0, 300, 100}}, {W(3), {600, 0, 300, 100}}}},
      {"weights divide the extent",
       [](Builder& b) {
         NodeId a = b.window(b.root(), 1);
         b.window(b.root(), 2);
         b.size(a, 3.0f);
       },
       on({0, 0, 1000, 100}), {}, {{W(1), {0, 0, 750, 100}}, {W(2), {750, 0, 250, 100}}}},
      {"a window that cannot be resized keeps its width at the cell's left edge",
       [](Builder& b) { windows(b, b.root(), {1, 2}); }, on({0, 0, 1600, 400}),
       {{W(1), fixed_width(600, false)}},
       {{W(1), {0, 0, 600, 400}}, {W(2), {600, 0, 1000, 400}}}},
      {"in a stack's cells, a window keeps a fixed width or its maximum, else fills the cell",
       [](Builder& b) {
         b.kind(b.root(), LayoutKind::horizontal_stack);
         windows(b, b.root(), {1, 2, 3});
       },
       on({0, 0, 880, 400}), {{W(1), fixed_width(600, false)}, {W(2), fixed_width(600, true, 500)}},
       {{W(1), {0, 0, 600, 400}}, {W(2), {40, 0, 500, 400}}, {W(3), {80, 0, 800, 400}}}},
      {"a horizontal stack of three steps by the offset",
       [](Builder& b) {
         b.kind(b.root(), LayoutKind::horizontal_stack);
         windows(b, b.root(), {1, 2, 3});
       },
       on(wide), {}, {{W(1), {0, 0, 920, 500}}, {W(2), {40, 0, 920, 500}}, {W(3), {80, 0, 920, 500}}}},
      {"the step shrinks so a selected child gets its preferred width",
       [](Builder& b) {
         b.kind(b.root(), LayoutKind::horizontal_stack);
         windows(b, b.root(), {1, 2, 3});
         b.sys.select_window(b.layout, W(1));
       },
       on(wide), {{W(1), fixed_width(980, false)}},
       {{W(1), {0, 0, 980, 500}}, {W(2), {10, 0, 980, 500}}, {W(3), {20, 0, 980, 500}}}},
      {"a narrow stack keeps 100 points per child and clamps positions",
       [](Builder& b) {
         b.kind(b.root(), LayoutKind::horizontal_stack);
         windows(b, b.root(), {1, 2, 3, 4});
       },
       on({0, 0, 150, 80}), {},
       {{W(1), {0, 0, 100, 80}}, {W(2), {40, 0, 100, 80}}, {W(3), {50, 0, 100, 80}}, {W(4), {50, 0, 100, 80}}}},
      {"the indicator band at the top moves stacked children down",
       [](Builder& b) {
         b.kind(b.root(), LayoutKind::horizontal_stack);
         windows(b, b.root(), {1, 2});
       },
       with_band(wide, 20, false), {}, {{W(1), {0, 20, 960, 480}}, {W(2), {40, 20, 960, 480}}}},
      {"the indicator band at the bottom only shortens them",
       [](Builder& b) {
         b.kind(b.root(), LayoutKind::horizontal_stack);
         windows(b, b.root(), {1, 2});
       },
       with_band(wide, 20, true), {}, {{W(1), {0, 0, 960, 480}}, {W(2), {40, 0, 960, 480}}}},
      {"a fullscreen node inside a split gets the whole screen",
       [](Builder& b) {
         windows(b, b.root(), {1});
         NodeId s = b.container(b.root(), LayoutKind::vertical);
         windows(b, s, {2, 3});
         b.sys.tree.data.info(s).is_fullscreen = true;
       },
       with_outer(wide, 10, 10, 10, 10), {},
       {{W(1), {10, 10, 490, 480}}, {W(2), {0, 0, 1000, 250}}, {W(3), {0, 250, 1000, 250}}}},
      {"fullscreen within gaps takes the gapped screen",
       [](Builder& b) {
         NodeId a = b.window(b.root(), 1);
         b.window(b.root(), 2);
         b.sys.tree.data.info(a).is_fullscreen_within_gaps = true;
       },
       with_outer(wide, 5, 5, 5, 5), {}, {{W(1), {5, 5, 990, 490}}, {W(2), {500, 5, 495, 490}}}},
      {"non-finite gaps count as 0 and -0.0 as 0", [](Builder& b) { windows(b, b.root(), {1, 2}); },
       with_nan_gaps(wide), {}, {{W(1), {0, 0, 500, 500}}, {W(2), {500, 0, 500, 500}}}},
      {"an empty layout has no frames", [](Builder&) {}, on(wide), {}, {}},
  };
  expect_frames(cases);
}

// Gaps and bands wider than the screen give way: the windows on a line keep
// half of it, or 400 points each where that is less, and share that room.
// Gaps that leave them that much are kept as given.
TEST(TraditionalFrames, GapsAndBandsBeyondTheScreenGiveWay) {
  const CGRect wide{0, 0, 1000, 500};
  auto band_of = [](double thickness, bool bottom, double h = 0) {
    FrameInputs in = with_band({0, 0, 1000, 500}, thickness, bottom);
    in.gaps.inner = {h, 0};
    return in;
  };
  FrameCase cases[] = {
      {"outer gaps of 5000 keep 400 points of the screen, or half of it", [](Builder& b) { b.window(b.root(), 1); },
       with_outer(wide, 5000, 5000, 5000, 5000), {}, {{W(1), {300, 125, 400, 250}}}},
      {"one wide outer gap leaves 400 points", [](Builder& b) { b.window(b.root(), 1); },
       with_outer(wide, 0, 5000, 0, 0), {}, {{W(1), {600, 0, 400, 500}}}},
      {"uneven outer gaps give way in proportion", [](Builder& b) { b.window(b.root(), 1); },
       with_outer(wide, 0, 3000, 0, 1000), {}, {{W(1), {450, 0, 400, 500}}}},
      {"outer gaps that leave the window room are kept: a centred column on a wide display",
       [](Builder& b) { b.window(b.root(), 1); }, with_outer({0, 0, 3440, 1440}, 0, 1000, 0, 1000), {},
       {{W(1), {1000, 0, 1440, 1440}}}},
      {"an inner gap of 5000 between two windows", [](Builder& b) { windows(b, b.root(), {1, 2}); },
       with_inner(wide, 5000, 0), {}, {{W(1), {0, 0, 250, 500}}, {W(2), {750, 0, 250, 500}}}},
      {"gaps of a row inside a row share the room of the line they lie on",
       [](Builder& b) {
         b.window(b.root(), 1);
         windows(b, b.container(b.root(), LayoutKind::horizontal), {2, 3});
       },
       with_inner(wide, 5000, 0), {},
       {{W(1), {0, 0, 375, 500}}, {W(2), {625, 0, 167, 500}}, {W(3), {833, 0, 167, 500}}}},
      {"a band thicker than the screen at the top of a stack",
       [](Builder& b) {
         b.kind(b.root(), LayoutKind::horizontal_stack);
         windows(b, b.root(), {1, 2});
       },
       band_of(100000, false), {}, {{W(1), {0, 250, 960, 250}}, {W(2), {40, 250, 960, 250}}}},
      {"a band thicker than the screen at the bottom of a stack",
       [](Builder& b) {
         b.kind(b.root(), LayoutKind::horizontal_stack);
         windows(b, b.root(), {1, 2});
       },
       band_of(100000, true), {}, {{W(1), {0, 0, 960, 250}}, {W(2), {40, 0, 960, 250}}}},
      {"a vertical stack asking for a huge band leaves its neighbour its room",
       [](Builder& b) {
         b.window(b.root(), 1);
         windows(b, b.container(b.root(), LayoutKind::vertical_stack), {2, 3});
       },
       band_of(100000, false), {}, {{W(1), {0, 0, 500, 500}}, {W(2), {750, 0, 250, 460}}, {W(3), {750, 40, 250, 460}}}},
      {"bands take their share first, the gaps what is left of it",
       [](Builder& b) {
         b.window(b.root(), 1);
         windows(b, b.container(b.root(), LayoutKind::vertical_stack), {2, 3});
       },
       band_of(100000, false, 100000), {},
       {{W(1), {0, 0, 500, 500}}, {W(2), {750, 0, 250, 460}}, {W(3), {750, 40, 250, 460}}}},
      {"gaps that leave the windows room are kept as they are", [](Builder& b) { windows(b, b.root(), {1, 2}); },
       with_inner({0, 0, 3000, 500}, 2000, 0), {}, {{W(1), {0, 0, 500, 500}}, {W(2), {2500, 0, 500, 500}}}},
  };
  expect_frames(cases);
}

TEST(TraditionalFrames, StackGroupsSitWhereTheFramesPutThemWhenGapsGiveWay) {
  TraditionalLayoutSystem sys;
  Builder b{sys, sys.create_layout()};
  b.window(b.root(), 1);
  NodeId v = b.container(b.root(), LayoutKind::vertical_stack);
  windows(b, v, {2, 3});
  FrameInputs in = with_band({0, 0, 1000, 500}, 100000, false);
  in.gaps = GapSettings{{0, 0, 0, 0}, {5000, 5000}, {}};
  const WindowFrames frames = sys.calculate_layout(b.layout, in);
  const std::vector<GroupContainerInfo> groups = sys.compute_frames(b.layout, in);
  ASSERT_EQ(groups.size(), 1u);
  ASSERT_EQ(frames.size(), 3u);
  // The stack's windows lie in its frame, on the side away from the band.
  const CGRect& g = groups[0].frame;
  for (std::size_t i = 1; i < 3; ++i) {
    const CGRect& f = frames[i].second;
    EXPECT_GE(f.x, g.x + 1);
    EXPECT_LE(f.x + f.width, g.x + g.width + 0.5);
    EXPECT_GT(f.width, 0);
  }
  EXPECT_LE(frames[0].second.x + frames[0].second.width, g.x);
}

TEST(TraditionalFrames, SubtreeConstraintsShapeSplits) {
  // A column of two windows with minimum widths asks for the larger one (600,
  // more than an equal share); a row of two fixed windows asks for their sum
  // plus the gap (270); the last window takes what is left.
  TraditionalLayoutSystem sys;
  Builder b{sys, sys.create_layout()};
  NodeId column = b.container(b.root(), LayoutKind::vertical);
  windows(b, column, {1, 2});
  NodeId row = b.container(b.root(), LayoutKind::horizontal);
  windows(b, row, {3, 4});
  b.window(b.root(), 5);
  ConstraintMap c{{W(1), {{0, 0}, {300, 0}, {0, 0}, false}},
                  {W(2), {{0, 0}, {600, 0}, {0, 0}, false}},
                  {W(3), {{0, 0}, {100, 0}, {100, 0}, true}},
                  {W(4), {{0, 0}, {150, 0}, {150, 0}, true}}};
  FrameInputs in = with_inner({0, 0, 1300, 600}, 20, 0);
  in.constraints = &c;
  EXPECT_EQ(sys.calculate_layout(b.layout, in),
            (WindowFrames{{W(1), {0, 0, 600, 300}},
                          {W(2), {0, 300, 600, 300}},
                          {W(3), {620, 0, 100, 600}},
                          {W(4), {740, 0, 150, 600}},
                          {W(5), {910, 0, 390, 600}}}));
  // Asked again without the wider minimum, the same tree answers afresh: the
  // column and the last window share what the row leaves.
  c.erase(W(2));
  EXPECT_EQ(sys.calculate_layout(b.layout, in),
            (WindowFrames{{W(1), {0, 0, 495, 300}},
                          {W(2), {0, 300, 495, 300}},
                          {W(3), {515, 0, 100, 600}},
                          {W(4), {635, 0, 150, 600}},
                          {W(5), {805, 0, 495, 600}}}));
}

TEST(TraditionalFrames, StackGroupsForTheStackLine) {
  TraditionalLayoutSystem sys;
  Builder b{sys, sys.create_layout()};
  NodeId v = b.container(b.root(), LayoutKind::vertical_stack);
  windows(b, v, {1, 2, 3});
  NodeId h = b.container(b.root(), LayoutKind::horizontal_stack);
  windows(b, h, {4});
  NodeId inner = b.container(h, LayoutKind::horizontal_stack);
  windows(b, inner, {5, 6});
  NodeId full = b.container(b.root(), LayoutKind::horizontal_stack);
  windows(b, full, {7, 8});
  sys.tree.data.info(full).is_fullscreen = true;
  sys.select_window(b.layout, W(2));
  sys.select_window(b.layout, W(4));

  FrameInputs in = with_band({0, 0, 1200, 600}, 20, false);
  in.stack_offset = 40;
  std::vector<GroupContainerInfo> groups = sys.compute_frames(b.layout, in);
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0], (GroupContainerInfo{v, LayoutKind::vertical_stack, {0, 0, 400, 600}, 3, 1, {W(3), W(2), W(1)}}));
  EXPECT_EQ(groups[1], (GroupContainerInfo{h, LayoutKind::horizontal_stack, {400, 0, 400, 600}, 2, 0, {W(4)}}));
  // The inner stack sits at the second step of its parent, below the band.
  EXPECT_EQ(groups[2], (GroupContainerInfo{inner, LayoutKind::horizontal_stack, {440, 20, 360, 580}, 2, 0, {W(5), W(6)}}));
}

TEST(TraditionalFrames, RandomTiledLayoutsFillTheScreenWithoutOverlaps) {
  unsigned seed = 12345;
  auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
  for (int round = 0; round < 200; ++round) {
    TraditionalLayoutSystem sys;
    LayoutId l = sys.create_layout();
    const int n = 1 + int(next() % 14);
    for (int i = 1; i <= n; ++i) {
      if (i > 1 && next() % 3 == 0) sys.select_window(l, W(1 + next() % (i - 1)));
      sys.add_window_after_selection(l, W(i));
      if (next() % 4 == 0) sys.nest_in_container(l, sys.tree.data.index.node_in(l, W(i)),
                                                 next() % 2 ? LayoutKind::vertical : LayoutKind::horizontal);
    }
    for (int k = 0; k < 3; ++k) {  // uneven weights
      NodeId node = sys.tree.data.index.node_in(l, W(1 + next() % n));
      if (sys.tree.map.parent(node)) sys.tree.data.info(node).size = 0.2f + float(next() % 30) / 10.0f;
    }
    FrameInputs in;
    const bool gaps = next() % 2;
    in.screen = {double(next() % 50), double(next() % 50), 800.0 + next() % 900, 500.0 + next() % 600};
    if (gaps) in.gaps = GapSettings{{8, 6, 4, 2}, {10, 7}, {}};
    const CGRect area = gapped_screen(in.screen, FrameGaps::from(in.gaps));
    WindowFrames frames = sys.calculate_layout(l, in);
    ASSERT_EQ(frames.size(), std::size_t(n));
    double covered = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      const CGRect& f = frames[i].second;
      EXPECT_GE(f.x, area.x);
      EXPECT_GE(f.y, area.y);
      EXPECT_LE(f.x + f.width, area.x + area.width);
      EXPECT_LE(f.y + f.height, area.y + area.height);
      covered += f.width * f.height;
      for (std::size_t j = 0; j < i; ++j) {
        const CGRect& g = frames[j].second;
        const double ox = std::fmin(f.x + f.width, g.x + g.width) - std::fmax(f.x, g.x);
        const double oy = std::fmin(f.y + f.height, g.y + g.height) - std::fmax(f.y, g.y);
        EXPECT_FALSE(ox > 0 && oy > 0) << "frames " << i << " and " << j << " overlap in round " << round;
      }
    }
    if (!gaps) EXPECT_DOUBLE_EQ(covered, area.width * area.height) << "round " << round;
    else EXPECT_LE(covered, area.width * area.height);
  }
}

TEST(TraditionalFrames, RandomLayoutsWithGapsBeyondTheScreenStayOnIt) {
  // Trees of rows, columns and stacks with gaps and bands of thousands of
  // points: every window has room of its own inside the gapped screen, and
  // only windows of one stack overlap.
  unsigned seed = 4242;
  auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
  const LayoutKind kinds[] = {LayoutKind::horizontal, LayoutKind::vertical, LayoutKind::horizontal_stack,
                              LayoutKind::vertical_stack};
  const double beyond[] = {0, 16, 3000, 5000, 100000};
  for (int round = 0; round < 200; ++round) {
    TraditionalLayoutSystem sys;
    LayoutId l = sys.create_layout();
    const int n = 1 + int(next() % 10);
    for (int i = 1; i <= n; ++i) {
      if (i > 1 && next() % 3 == 0) sys.select_window(l, W(1 + next() % (i - 1)));
      sys.add_window_after_selection(l, W(i));
      if (next() % 3 == 0) sys.nest_in_container(l, sys.tree.data.index.node_in(l, W(i)), kinds[next() % 4]);
    }
    FrameInputs in;
    in.screen = {double(next() % 50), double(next() % 50), 800.0 + next() % 900, 500.0 + next() % 600};
    in.gaps = GapSettings{{beyond[next() % 5], beyond[next() % 5], beyond[next() % 5], beyond[next() % 5]},
                          {beyond[next() % 5], beyond[next() % 5]},
                          {}};
    in.stack_line_thickness = beyond[next() % 5];
    in.stack_offset = next() % 2 ? 40 : 100000;
    const CGRect area = gapped_screen(in.screen, FrameGaps::from(in.gaps));
    EXPECT_GE(area.width, std::fmin(in.screen.width / 2, 400) - 1) << "round " << round;
    EXPECT_GE(area.height, std::fmin(in.screen.height / 2, 400) - 1) << "round " << round;
    const WindowFrames frames = sys.calculate_layout(l, in);
    ASSERT_EQ(frames.size(), std::size_t(n));
    auto stacks_above = [&](WindowId w) {
      std::vector<NodeId> out;
      for (NodeId a = sys.tree.map.parent(sys.tree.data.index.node_in(l, w)); a; a = sys.tree.map.parent(a))
        if (is_stack_kind(sys.tree.data.info(a).kind)) out.push_back(a);
      return out;
    };
    for (std::size_t i = 0; i < frames.size(); ++i) {
      const CGRect& f = frames[i].second;
      EXPECT_GE(f.width, 1) << "round " << round;
      EXPECT_GE(f.height, 1) << "round " << round;
      EXPECT_GE(f.x, area.x) << "round " << round;
      EXPECT_GE(f.y, area.y) << "round " << round;
      EXPECT_LE(f.x + f.width, area.x + area.width) << "round " << round;
      EXPECT_LE(f.y + f.height, area.y + area.height) << "round " << round;
      const std::vector<NodeId> mine = stacks_above(frames[i].first);
      for (std::size_t j = 0; j < i; ++j) {
        const CGRect& g = frames[j].second;
        const double ox = std::fmin(f.x + f.width, g.x + g.width) - std::fmax(f.x, g.x);
        const double oy = std::fmin(f.y + f.height, g.y + g.height) - std::fmax(f.y, g.y);
        const std::vector<NodeId> theirs = stacks_above(frames[j].first);
        const bool one_stack = std::any_of(mine.begin(), mine.end(), [&](NodeId s) {
          return std::find(theirs.begin(), theirs.end(), s) != theirs.end();
        });
        EXPECT_FALSE(ox > 0 && oy > 0 && !one_stack) << "frames " << i << " and " << j << " overlap in round " << round;
      }
    }
  }
}

TEST(TraditionalFrames, StackGroupsSurviveWeightsThatSumToNothing) {
  // Weights of 0 everywhere (a layout file can hold them): the groups are
  // laid out with equal shares instead of NaN rectangles.
  TraditionalLayoutSystem sys;
  Builder b{sys, sys.create_layout()};
  NodeId a = b.window(b.root(), 1);
  NodeId s = b.container(b.root(), LayoutKind::horizontal_stack);
  windows(b, s, {2, 3});
  b.size(a, 0.0f);
  b.size(s, 0.0f);
  std::vector<GroupContainerInfo> groups = sys.compute_frames(b.layout, on({0, 0, 1000, 500}));
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].frame, (CGRect{500, 0, 500, 500}));
  EXPECT_EQ(sys.calculate_layout(b.layout, on({0, 0, 1000, 500})),
            (WindowFrames{{W(1), {0, 0, 500, 500}}, {W(2), {500, 0, 460, 500}}, {W(3), {540, 0, 460, 500}}}));
}
}  // namespace layout_frames_test
