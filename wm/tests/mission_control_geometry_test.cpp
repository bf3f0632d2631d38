// The mission-control view's geometry: the tile grid, the arrow-key step,
// the spread of the current workspace, miniatures inside a tile and the hit
// tests, with the numbers worked out by hand.
#include <gtest/gtest.h>

#include "ui/mission_control/geometry.hpp"

namespace quarn_wm::mission_control_geometry_test {

namespace mc = ui::mission_control;
using mc::GridDirection;
using mc::Rect;
using quarn_protocol::WindowData;
using quarn_protocol::WorkspaceData;

WindowData window(double x, double y, double w, double h, uint32_t idx = 1) {
  WindowData d;
  d.id = {812, idx};
  d.frame = {{x, y}, {w, h}};
  return d;
}

WorkspaceData workspace(std::string id, std::size_t windows) {
  WorkspaceData w;
  w.id = std::move(id);
  for (std::size_t i = 0; i < windows; ++i) w.windows.push_back(window(0, 0, 100, 100, static_cast<uint32_t>(i + 1)));
  return w;
}

void expect_rect(const Rect& got, Rect want) {
  EXPECT_NEAR(got.x, want.x, 1e-9);
  EXPECT_NEAR(got.y, want.y, 1e-9);
  EXPECT_NEAR(got.width, want.width, 1e-9);
  EXPECT_NEAR(got.height, want.height, 1e-9);
}

TEST(MissionControlGeometry, ContentIsInsetAndNeverNegative) {
  expect_rect(mc::content_rect(1440, 900), {48, 48, 1344, 804});
  expect_rect(mc::content_rect(80, 200), {48, 48, 0, 104});
  // An overlay under 96 points gets tiles of negative width there, not clamped.
  const auto tiles = mc::tile_grid(mc::content_rect(80, 200), 2);
  ASSERT_EQ(tiles.size(), 2u);
  EXPECT_DOUBLE_EQ(tiles[0].width, -40);
  EXPECT_FALSE(mc::workspace_at_point({workspace("a", 1), workspace("b", 1)}, mc::content_rect(80, 200), {50, 70}));
}

TEST(MissionControlGeometry, TileGridFillsColumnByColumn) {
  // In the content rectangle of a 1440 × 900 overlay: tile size and the last tile's origin.
  struct Case {
    std::size_t n;
    double w, h;
    double last_x, last_y;
  };
  const double third = (1344.0 - 80) / 3;
  for (const Case& c : {Case{1, 1304, 764, 68, 68}, Case{2, 1304, 372, 68, 460}, Case{3, 642, 372, 730, 68},
                        Case{4, 642, 372, 730, 460}, Case{5, third, 372, 68 + 2 * (third + 20), 68},
                        Case{6, third, 372, 68 + 2 * (third + 20), 460}}) {
    SCOPED_TRACE(c.n);
    const auto tiles = mc::tile_grid(mc::content_rect(1440, 900), c.n);
    ASSERT_EQ(tiles.size(), c.n);
    expect_rect(tiles.front(), {68, 68, c.w, c.h});
    expect_rect(tiles.back(), {c.last_x, c.last_y, c.w, c.h});
  }
  EXPECT_TRUE(mc::tile_grid(mc::content_rect(1440, 900), 0).empty());
}

TEST(MissionControlGeometry, GridStepWrapsAndStaysWhereNoTileIs) {
  struct Case {
    std::size_t n, from;
    GridDirection d;
    std::size_t to;
  };
  using enum GridDirection;
  for (const Case& c : {// three tiles: 0 and 1 in the first column, 2 on top of the second
                        Case{3, 1, Right, 1}, Case{3, 2, Down, 2}, Case{3, 0, Right, 2}, Case{3, 2, Right, 0},
                        Case{3, 2, Left, 0}, Case{3, 0, Down, 1}, Case{3, 1, Up, 0},
                        // two tiles: one column of two
                        Case{2, 0, Left, 0}, Case{2, 1, Right, 1}, Case{2, 0, Down, 1}, Case{2, 1, Up, 0},
                        // one tile
                        Case{1, 0, Left, 0}, Case{1, 0, Down, 0},
                        // five tiles: the bottom row has no third column
                        Case{5, 1, Left, 3}, Case{5, 4, Right, 0}, Case{5, 0, Left, 4},
                        // a selection past the end counts as the last tile
                        Case{6, 9, Up, 4}, Case{0, 3, Right, 0}}) {
    SCOPED_TRACE(::testing::Message() << c.n << " tiles, from " << c.from << " direction " << static_cast<int>(c.d));
    EXPECT_EQ(mc::workspace_grid_step(c.n, c.from, c.d), c.to);
  }
}

TEST(MissionControlGeometry, SpreadCentresTheShortLastRowAndNeverEnlarges) {
  std::vector<WindowData> five;
  for (uint32_t i = 0; i < 5; ++i) five.push_back(window(0, 0, 400, 300, i + 1));
  const Rect area{48, 48, 1600, 1000};
  const auto got = mc::layout_windows(five, area, mc::LayoutMode::Spread);
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 5u);
  // 3 columns, 2 rows: cells 469.33 × 428; windows keep 400 × 300 and sit in the cells' middle.
  const double cell = (1600.0 - 4 * 48) / 3;
  const double x0 = 96 + (cell - 400) / 2;
  expect_rect((*got)[0], {x0, 96 + 64, 400, 300});
  expect_rect((*got)[2], {x0 + 2 * (cell + 48), 160, 400, 300});
  // The second row's two windows are shifted right by half a cell step.
  const double shift = (cell + 48) / 2;
  expect_rect((*got)[3], {x0 + shift, 96 + 428 + 48 + 64, 400, 300});
  expect_rect((*got)[4], {x0 + shift + cell + 48, 636, 400, 300});

  // A big window shrinks to its room; a zero-size one is at least 2 × 2.
  const auto one = mc::layout_windows({window(0, 0, 4000, 1000)}, {0, 0, 1000, 1000}, mc::LayoutMode::Spread);
  ASSERT_TRUE(one);
  expect_rect((*one)[0], {64, 391, 872, 218});
  const auto tiny = mc::layout_windows({window(5, 5, 0, 0)}, {0, 0, 1000, 1000}, mc::LayoutMode::Spread);
  EXPECT_DOUBLE_EQ((*tiny)[0].width, 2);
  EXPECT_DOUBLE_EQ((*tiny)[0].height, 2);
  EXPECT_FALSE(mc::layout_windows({}, area, mc::LayoutMode::Spread));
}

TEST(MissionControlGeometry, MiniaturesScaleTheBoundingBoxMirroredWithHairlines) {
  // One frame: the box is that frame, scaled by 0.75 of the fitting factor and centred.
  const Rect tile{0, 0, 206, 106};
  const auto one = mc::layout_windows({window(500, 300, 400, 100)}, tile, mc::LayoutMode::Miniature);
  ASSERT_TRUE(one);
  // s = min(200/400, 100/100) × 0.75 = 0.375: 150 × 37.5 at (28, 34.25), then the hairline.
  expect_rect((*one)[0], {28.5, 34.75, 149, 36.5});

  // The window lower on screen is drawn on top.
  const auto two = mc::layout_windows({window(0, 0, 100, 100, 1), window(0, 100, 100, 100, 2)}, {0, 0, 206, 206},
                                      mc::LayoutMode::Miniature);
  ASSERT_TRUE(two);
  EXPECT_GT((*two)[0].y, (*two)[1].y);

  // The hairline only on an axis longer than 3 points (s = 0.75 here).
  struct Case {
    double frame_h, drawn_h;
  };
  for (const Case& c : {Case{4, 3}, Case{4.4, 4.4 * 0.75 - 1}, Case{2, 2}}) {
    SCOPED_TRACE(c.frame_h);
    const auto m = mc::layout_windows({window(0, 0, 100, c.frame_h)}, {0, 0, 106, 106}, mc::LayoutMode::Miniature);
    ASSERT_TRUE(m);
    EXPECT_NEAR((*m)[0].height, c.drawn_h, 1e-9);
    EXPECT_NEAR((*m)[0].width, 74, 1e-9);
  }
}

TEST(MissionControlGeometry, HitTestsCountEdgesAsInside) {
  const Rect content = mc::content_rect(1440, 900);
  const std::vector<WindowData> windows{window(0, 0, 400, 300, 1), window(0, 0, 400, 300, 2)};
  const auto rects = *mc::layout_windows(windows, content, mc::LayoutMode::Spread);
  const Rect r = rects[1];
  EXPECT_EQ(mc::window_at_point(windows, content, {r.x, r.y}), 1u);
  EXPECT_EQ(mc::window_at_point(windows, content, {r.x + r.width, r.y + r.height}), 1u);
  EXPECT_FALSE(mc::window_at_point(windows, content, {r.x - 0.01, r.y}));
  EXPECT_EQ(mc::window_at_point(windows, content, {rects[0].x, rects[0].y}), 0u);
  EXPECT_FALSE(mc::window_at_point({}, content, {r.x, r.y}));

  // Tiles: the hit names the tile number and the workspace's position in the full list.
  const std::vector<WorkspaceData> list{workspace("e0", 0), workspace("a", 1), workspace("e2", 0), workspace("b", 2)};
  const auto tiles = mc::tile_grid(content, 2);
  EXPECT_EQ(mc::workspace_at_point(list, content, {tiles[0].x, tiles[0].y}), (mc::WorkspaceHit{0, 1}));
  EXPECT_EQ(mc::workspace_at_point(list, content, {tiles[1].x + tiles[1].width, tiles[1].y + tiles[1].height}),
            (mc::WorkspaceHit{1, 3}));
  // Between the tiles, and outside the content rectangle.
  EXPECT_FALSE(mc::workspace_at_point(list, content, {tiles[0].x, tiles[0].y + tiles[0].height + 10}));
  EXPECT_FALSE(mc::workspace_at_point(list, content, {20, 20}));
}

}  // namespace quarn_wm::mission_control_geometry_test
