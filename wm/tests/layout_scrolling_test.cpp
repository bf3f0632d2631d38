#include <gtest/gtest.h>

#include "layout_engine/layout_system_kind.hpp"
#include "model/layout_system_factory.hpp"
#include "layout_test_support.hpp"
#include "quarn_protocol/response.hpp"

namespace layout_scrolling_test {
using namespace layout_test;
using quarn_wm::ScrollingAlignment;
using quarn_wm::ScrollingFocusNavigationStyle;
using quarn_wm::ScrollingLayoutSettings;

namespace {

using Columns = std::vector<std::vector<std::uint32_t>>;

struct Scrolling : ::testing::Test {
  ScrollingLayoutSystem sys{ScrollingLayoutSettings{}};
  LayoutId l = sys.create_layout();

  ScrollingLayoutState& st() { return *sys.layouts.get(l); }
  void add(std::initializer_list<std::uint32_t> ids) {
    for (std::uint32_t i : ids) sys.add_window_after_selection(l, W(i));
  }
  // Columns of windows by index, with the selected one.
  void set(const Columns& cols, std::optional<std::uint32_t> selected) {
    st().columns.clear();
    for (const auto& c : cols) {
      ScrollingColumn col;
      for (std::uint32_t i : c) col.windows.push_back(W(i));
      col.height_weights.assign(c.size(), 1.0);
      st().columns.push_back(col);
    }
    st().selected.reset();
    if (selected) st().selected = W(*selected);
  }
  Columns cols() {
    Columns out;
    for (const ScrollingColumn& c : st().columns) {
      out.emplace_back();
      for (WindowId w : c.windows) out.back().push_back(w.idx);
    }
    return out;
  }
  std::uint32_t selected() { return st().selected ? st().selected->idx : 0; }
  WindowFrames frames(const CGRect& screen, double hgap = 0, double vgap = 0, const ConstraintMap* c = nullptr) {
    FrameInputs in;
    in.screen = screen;
    in.gaps.inner = {hgap, vgap};
    in.constraints = c;
    return sys.calculate_layout(l, in);
  }
  // The left edge of each window's frame, in frame order.
  std::vector<double> xs(const WindowFrames& f) {
    std::vector<double> out;
    for (const auto& [w, r] : f) out.push_back(r.x);
    return out;
  }
  void style(ScrollingFocusNavigationStyle s) { sys.settings.focus_navigation_style = s; }
};

const CGRect kWide{0, 0, 1000, 500};

TEST_F(Scrolling, NewWindowsGoRightOfTheSelectionOrToTheEnd) {
  add({1});
  EXPECT_EQ(cols(), (Columns{{1}}));
  EXPECT_EQ(selected(), 1u);
  add({2});
  sys.select_window(l, W(1));
  add({3});
  EXPECT_EQ(cols(), (Columns{{1}, {3}, {2}}));
  EXPECT_EQ(selected(), 3u);
  st().selected.reset();  // columns but no selection: after the first
  add({4});
  EXPECT_EQ(cols(), (Columns{{1}, {4}, {3}, {2}}));
  EXPECT_EQ(st().columns[1], (ScrollingColumn{column_key_for(W(4)), {W(4)}, 0.0, false, {1.0}}));
  EXPECT_EQ(st().reveal_hint, RevealHint::any);

  sys.settings.base.window_insertion_point = WindowInsertionPoint::end_of_tree;
  sys.select_window(l, W(1));
  add({5});
  EXPECT_EQ(cols(), (Columns{{1}, {4}, {3}, {2}, {5}}));
}

TEST_F(Scrolling, RemovalRepairsTheSelection) {
  struct Case {
    const char* what;
    Columns before;
    std::uint32_t selected, removed;
    Columns after;
    std::uint32_t now_selected;  // 0: none
  } cases[] = {
      {"the only window", {{1}}, 1, 1, {}, 0},
      {"alone in a middle column: the column moving in", {{1}, {2}, {3, 4}}, 2, 2, {{1}, {3, 4}}, 3},
      {"alone in the last column: the column before's last", {{1}, {2, 4}, {3}}, 3, 3, {{1}, {2, 4}}, 4},
      {"bottom of a column: the new bottom", {{1, 2, 3}}, 3, 3, {{1, 2}}, 2},
      {"not selected: selection stays", {{1, 2}, {3}}, 3, 1, {{2}, {3}}, 3},
  };
  for (const Case& c : cases) {
    set(c.before, c.selected);
    st().scroll_offset = 50;
    st().center_override_window = W(c.removed);
    sys.remove_window(W(c.removed));
    EXPECT_EQ(cols(), c.after) << c.what;
    EXPECT_EQ(selected(), c.now_selected) << c.what;
    EXPECT_EQ(st().center_override_window, std::nullopt) << c.what;
    EXPECT_EQ(st().scroll_offset, c.after.empty() ? 0.0 : 50.0) << c.what;
  }
  // Every layout loses the window; a whole app goes at once.
  LayoutId other = sys.clone_layout(l);
  sys.add_window_after_selection(l, WindowId{200, 1});
  sys.add_window_after_selection(other, WindowId{200, 2});
  sys.remove_windows_for_app(200);
  sys.remove_window(W(2));
  EXPECT_EQ(sys.all_windows_in_layout(l), (std::vector{W(3)}));
  EXPECT_EQ(sys.all_windows_in_layout(other), (std::vector{W(3)}));
}

TEST_F(Scrolling, MovingWindowsBetweenColumns) {
  set({{1}, {2, 3, 4}}, 1);
  EXPECT_FALSE(sys.move_selection(l, Direction::left));
  EXPECT_TRUE(sys.move_selection(l, Direction::right));  // a lone window moves its column
  EXPECT_EQ(cols(), (Columns{{2, 3, 4}, {1}}));
  EXPECT_FALSE(sys.move_selection(l, Direction::right));

  st().columns[0].height_weights = {1, 2};  // shorter than the windows: the missing one counts 1.0
  sys.select_window(l, W(3));
  EXPECT_TRUE(sys.move_selection(l, Direction::right));
  EXPECT_EQ(cols(), (Columns{{2, 4}, {3}, {1}}));
  EXPECT_EQ(st().columns[0].height_weights, (std::vector<double>{1, 1}));
  EXPECT_EQ(st().columns[1].height_weights, (std::vector<double>{2}));
  EXPECT_EQ(selected(), 3u);

  sys.select_window(l, W(4));
  st().columns[0].height_weights = {5, 7};
  EXPECT_TRUE(sys.move_selection(l, Direction::up));
  EXPECT_EQ(cols()[0], (std::vector<std::uint32_t>{4, 2}));
  EXPECT_EQ(st().columns[0].height_weights, (std::vector<double>{7, 5}));
  EXPECT_FALSE(sys.move_selection(l, Direction::up));

  // Consume: into the neighbour's bottom; expel: out into a column of its own.
  set({{1}, {2, 3}, {4}}, 1);
  sys.consume_or_expel_selection(l, Direction::left);
  EXPECT_EQ(cols(), (Columns{{1}, {2, 3}, {4}}));
  sys.consume_or_expel_selection(l, Direction::right);
  EXPECT_EQ(cols(), (Columns{{2, 3, 1}, {4}}));
  sys.consume_or_expel_selection(l, Direction::left);
  EXPECT_EQ(cols(), (Columns{{1}, {2, 3}, {4}}));
  EXPECT_FALSE(st().align_pending);
  sys.select_window(l, W(3));
  sys.unjoin_selection(l);
  EXPECT_EQ(cols(), (Columns{{1}, {2}, {3}, {4}}));
  sys.unjoin_selection(l);  // alone: nothing
  EXPECT_EQ(cols().size(), 4u);

  sys.move_window_to_column(l, W(1), 9);  // past the end: a new last column
  EXPECT_EQ(cols(), (Columns{{2}, {3}, {4}, {1}}));
  EXPECT_EQ(st().columns.back().height_weights, (std::vector<double>{1.0}));
  sys.join_selection_with_direction(l, Direction::left);
  EXPECT_EQ(cols(), (Columns{{2}, {3}, {4, 1}}));
  sys.join_selection_with_direction(l, Direction::up);
  EXPECT_EQ(cols(), (Columns{{2}, {3}, {4, 1}}));
}

TEST_F(Scrolling, StackingAndUnstackingAColumn) {
  set({{1}, {2, 3}, {4}}, 2);
  st().columns[1].height_weights = {2, 3};
  EXPECT_EQ(sys.unstack_parent_of_selection(l, StackDefaultOrientation::same), (std::vector{W(3)}));
  EXPECT_EQ(cols(), (Columns{{1}, {2}, {3}, {4}}));
  EXPECT_EQ(st().columns[2].height_weights, (std::vector<double>{3}));
  EXPECT_EQ(selected(), 2u);
  EXPECT_TRUE(sys.unstack_parent_of_selection(l, StackDefaultOrientation::same).empty());

  EXPECT_EQ(sys.apply_stacking_to_parent_of_selection(l, StackDefaultOrientation::same), (std::vector{W(3)}));
  EXPECT_EQ(cols(), (Columns{{1}, {2, 3}, {4}}));
  sys.select_window(l, W(4));  // last column: takes the one before
  EXPECT_EQ(sys.apply_stacking_to_parent_of_selection(l, StackDefaultOrientation::same), (std::vector{W(2), W(3)}));
  EXPECT_EQ(cols(), (Columns{{1}, {4, 2, 3}}));
  EXPECT_EQ(selected(), 3u);
  set({{1}}, 1);
  EXPECT_TRUE(sys.apply_stacking_to_parent_of_selection(l, StackDefaultOrientation::same).empty());
}

TEST_F(Scrolling, DropsSwapStackAndInsert) {
  struct Case {
    WindowDropAction action;
    Columns after;
  } cases[] = {
      {WindowDropAction::swap(), {{3, 2}, {1}}},
      {WindowDropAction::stack(), {{2}, {3, 1}}},
      {WindowDropAction::insert(Direction::left), {{2}, {1}, {3}}},
      {WindowDropAction::insert(Direction::right), {{2}, {3}, {1}}},
      {WindowDropAction::insert(Direction::up), {{2}, {1, 3}}},
      {WindowDropAction::insert(Direction::down), {{2}, {3, 1}}},
  };
  for (const Case& c : cases) {
    set({{1, 2}, {3}}, 2);
    st().columns[0].height_weights = {4, 5};
    EXPECT_TRUE(sys.apply_target_drop(l, W(1), W(3), c.action));
    EXPECT_EQ(cols(), c.after);
    double moved_weight = 0;
    for (const ScrollingColumn& col : st().columns)
      for (std::size_t j = 0; j < col.windows.size(); ++j)
        if (col.windows[j] == W(1)) moved_weight = col.height_weights[j];
    EXPECT_EQ(moved_weight, 4.0);
  }
  EXPECT_EQ(selected(), 1u);
  EXPECT_FALSE(sys.apply_target_drop(l, W(1), W(1), WindowDropAction::stack()));
  EXPECT_FALSE(sys.apply_target_drop(l, W(1), W(9), WindowDropAction::stack()));
  EXPECT_TRUE(sys.swap_windows(l, W(1), W(1)));
  EXPECT_FALSE(sys.swap_windows(l, W(1), W(9)));
}

TEST_F(Scrolling, FocusMovesAndNeighbours) {
  set({{1, 2, 3}, {4}, {5, 6}}, 3);
  EXPECT_EQ(sys.window_in_direction(l, Direction::right), W(4));
  EXPECT_EQ(sys.window_in_direction(l, Direction::left), std::nullopt);
  EXPECT_EQ(sys.window_in_direction(l, Direction::down), std::nullopt);
  EXPECT_EQ(sys.window_in_direction(l, Direction::up), W(2));
  FocusResult moved = sys.move_focus(l, Direction::right);  // row 2 into a one-window column
  EXPECT_EQ(moved, (FocusResult{W(4), {W(4)}}));
  EXPECT_EQ(st().reveal_hint, RevealHint::right);
  moved = sys.move_focus(l, Direction::right);
  EXPECT_EQ(moved, (FocusResult{W(5), {W(5), W(6)}}));
  EXPECT_EQ(sys.window_in_direction(l, Direction::right), std::nullopt);
  // At the end nothing moves, and the anchored refocus asks for alignment.
  moved = sys.move_focus(l, Direction::right);
  EXPECT_EQ(moved, (FocusResult{std::nullopt, {W(5), W(6)}}));
  EXPECT_TRUE(st().align_pending);
  EXPECT_TRUE(sys.descend_selection(l));
  EXPECT_FALSE(sys.descend_selection(l));
  EXPECT_EQ(selected(), 6u);

  st().selected.reset();
  st().scroll_offset = 40;
  EXPECT_EQ(sys.move_focus(l, Direction::left), FocusResult{});
  EXPECT_EQ(st().scroll_offset, 0.0);
  EXPECT_EQ(sys.selected_window(l), W(1));  // falls back to the first window
}

TEST_F(Scrolling, FullscreenSettingsAndDescriptions) {
  set({{1}}, 1);
  EXPECT_EQ(sys.toggle_fullscreen_within_gaps_of_selection(l), (std::vector{W(1)}));
  EXPECT_EQ(sys.toggle_fullscreen_of_selection(l), (std::vector{W(1)}));
  EXPECT_TRUE(st().fullscreen.contains(W(1)));
  EXPECT_TRUE(st().fullscreen_within_gaps.empty());
  EXPECT_TRUE(sys.has_any_fullscreen_node(l));
  EXPECT_EQ(sys.toggle_fullscreen_of_selection(l), (std::vector{W(1)}));
  EXPECT_FALSE(sys.has_any_fullscreen_node(l));

  LayoutId resized = sys.create_layout();
  sys.layouts.get(resized)->column_width_ratio = 0.5;
  ScrollingLayoutSettings next;
  next.column_width_ratio = 0.6;
  next.per_display["D"] = {};
  sys.update_settings(next);
  EXPECT_EQ(st().column_width_ratio, 0.6);
  EXPECT_EQ(sys.layouts.get(resized)->column_width_ratio, 0.5);
  EXPECT_TRUE(sys.settings.per_display.empty());

  EXPECT_EQ(sys.draw_tree(resized), "");
  set({{1, 2}, {3}}, 2);
  st().columns[0].node_id = 0;  // derived from the first window
  st().columns[1].node_id = 77;
  st().columns[1].width_offset = -0.1;
  st().fullscreen.insert(W(3));
  EXPECT_EQ(sys.draw_tree(l), "Column 0: [WindowId { pid: 100, idx: 1 }] [*WindowId { pid: 100, idx: 2 }]\n"
                              "Column 1: [WindowId { pid: 100, idx: 3 }]\n");
  const quarn_protocol::ContainerTreeNode tree = sys.container_tree(l);
  EXPECT_EQ(tree.layout_kind, LayoutKind::horizontal);
  ASSERT_EQ(tree.children.size(), 2u);
  EXPECT_EQ(tree.children[0].node_id, column_key_for(W(1)));
  EXPECT_EQ(tree.children[1].node_id, 77u);
  EXPECT_DOUBLE_EQ(*tree.children[1].weight, 0.5);
  EXPECT_EQ(tree.children[1].role, "column");
  EXPECT_EQ(tree.children[0].children[1].is_selected, true);
  EXPECT_EQ(tree.children[1].children[0].is_fullscreen, true);
  EXPECT_EQ(tree.children[0].children[1].window_id, W(2));

  EXPECT_EQ(window_node_id(WindowId{501, 3}), 4303557230599u);
  EXPECT_EQ(column_key_for(WindowId{501, 3}), 4303557230598u);
  EXPECT_EQ((ScrollingColumn{}).key(), 1u);
  EXPECT_DEATH(sys.container_tree(LayoutId{99, 1}), "unknown scrolling layout");
}

TEST_F(Scrolling, ReplaceAndCopyKeepEverythingElse) {
  set({{1, 2}}, 1);
  st().center_override_window = W(1);
  st().fullscreen_within_gaps.insert(W(1));
  st().columns[0].height_weights = {3, 4};
  LayoutId copy = sys.clone_layout(l);
  sys.replace_window(W(1), W(9));
  for (LayoutId id : {l, copy}) {
    const ScrollingLayoutState& s = *sys.layouts.get(id);
    EXPECT_EQ(s.columns[0].windows, (std::vector{W(9), W(2)}));
    EXPECT_EQ(s.columns[0].height_weights, (std::vector<double>{3, 4}));
    EXPECT_EQ(s.selected, W(9));
    EXPECT_EQ(s.center_override_window, W(9));
    EXPECT_TRUE(s.fullscreen_within_gaps.contains(W(9)));
  }
  EXPECT_TRUE(sys.layouts.get(sys.clone_layout(LayoutId{99, 1}))->columns.empty());
}

// ---- frames ---------------------------------------------------------------------

TEST_F(Scrolling, ColumnWidthsFromRatiosSettingsAndConstraints) {
  add({1});
  EXPECT_EQ(frames(kWide, 10), (WindowFrames{{W(1), {0, 0, 1000, 500}}}));  // one column: full width
  add({2});
  sys.select_window(l, W(1));  // the strip stays at its start
  EXPECT_EQ(frames(kWide, 10), (WindowFrames{{W(1), {0, 0, 697, 500}}, {W(2), {707, 0, 697, 500}}}));

  set({{1}}, 1);
  ConstraintMap current{{W(1), {{500, 400}, {}, {}, true}}};
  EXPECT_EQ(frames(kWide, 10, 0, &current)[0].second.width, 500);  // kept before the one-column rule
  EXPECT_DOUBLE_EQ(*st().resolved_ratios.get(column_key_for(W(1))), 510.0 / 1010.0);
  sys.settings.preserve_window_sizes = false;
  EXPECT_EQ(frames(kWide, 10, 0, &current)[0].second.width, 1000);

  struct Case {
    const char* what;
    WindowLayoutConstraints c;
    double width;
  } cases[] = {
      {"fixed width widens", {{}, {800, 0}, {800, 0}, true}, 800},
      {"maximum narrows", {{}, {}, {400, 0}, true}, 400},
      {"never wider than the screen", {{}, {1200, 0}, {}, true}, 1000},
      {"a window that cannot resize keeps its width", {{600, 0}, {}, {}, false}, 600},
  };
  set({{1}, {2}}, 1);
  for (const Case& c : cases) {
    ConstraintMap m{{W(1), c.c}};
    EXPECT_EQ(frames(kWide, 10, 0, &m)[0].second.width, c.width) << c.what;
  }
  // Outer gaps: rounded usable rectangle; none at all: the screen exactly.
  FrameInputs in;
  in.screen = {0.3, 0, 1000, 500};
  EXPECT_EQ(sys.calculate_layout(l, in)[0].second.x, 0);  // rnd of the cell
  in.gaps.outer.left = 10.4;
  set({{1}}, 1);
  EXPECT_EQ(sys.calculate_layout(l, in), (WindowFrames{{W(1), {11, 0, 989, 500}}}));
}

TEST_F(Scrolling, HeightsShareTheColumnAndFullscreenCoversTheScreen) {
  set({{1, 2, 3}}, 1);
  st().columns[0].height_weights = {1, 1, 2};
  FrameInputs in;
  in.screen = {0, 0, 1000, 420};
  in.gaps.inner.vertical = 10;
  in.gaps.outer = {10, 0, 10, 0};
  EXPECT_EQ(sys.calculate_layout(l, in), (WindowFrames{{W(1), {0, 10, 1000, 95}},
                                                      {W(2), {0, 115, 1000, 95}},
                                                      {W(3), {0, 220, 1000, 190}}}));
  // A fixed height takes its share first; the window sits at its cell's corner.
  ConstraintMap m{{W(1), {{}, {0, 100}, {300, 100}, true}}};
  in.constraints = &m;
  EXPECT_EQ(sys.calculate_layout(l, in)[0].second, (CGRect{0, 10, 300, 100}));
  st().fullscreen.insert(W(2));
  st().fullscreen_within_gaps.insert(W(3));
  const WindowFrames f = sys.calculate_layout(l, in);
  EXPECT_EQ(f[1].second, in.screen);
  EXPECT_EQ(f[2].second, (CGRect{0, 10, 1000, 400}));
}

TEST_F(Scrolling, RevealScrollsJustEnoughAndParksColumnsOffScreen) {
  add({1, 2, 3});  // each 700 wide: starts 0, 700, 1400
  EXPECT_EQ(xs(frames(kWide)), (std::vector<double>{-700, -400, 300}));
  EXPECT_EQ(st().scroll_offset, 1100);
  st().reveal_hint = RevealHint::right;  // already in view: nothing moves
  EXPECT_EQ(xs(frames(kWide)), (std::vector<double>{-700, -400, 300}));
  sys.move_focus(l, Direction::left);
  EXPECT_EQ(xs(frames(kWide)), (std::vector<double>{-700, 0, 700}));
  sys.move_focus(l, Direction::left);
  EXPECT_EQ(xs(frames(kWide)), (std::vector<double>{0, 700, 1000}));  // parked right of the screen
  EXPECT_EQ(st().last_viewport_width, 1000);
  EXPECT_EQ(st().last_selected_span, 700);
}

TEST_F(Scrolling, AnchoredAlignmentPinsTheEndColumns) {
  style(ScrollingFocusNavigationStyle::anchored);
  add({1, 2, 3});
  struct Case {
    std::uint32_t selected;
    double x;  // of the selected column
  } cases[] = {{1, 0}, {3, 300}, {2, 150}};
  for (const Case& c : cases) {
    sys.select_window(l, W(c.selected));
    EXPECT_TRUE(st().align_pending);
    EXPECT_EQ(frames(kWide)[c.selected - 1].second.x, c.x) << c.selected;
  }
  sys.settings.alignment = ScrollingAlignment::right;
  sys.select_window(l, W(1));
  EXPECT_EQ(frames(kWide)[0].second.x, 0);
  sys.select_window(l, W(2));
  EXPECT_EQ(frames(kWide)[1].second.x, 300);
  sys.settings.alignment = ScrollingAlignment::left;
  sys.select_window(l, W(3));
  EXPECT_EQ(frames(kWide)[2].second.x, 300);
  sys.select_window(l, W(2));
  EXPECT_EQ(frames(kWide)[1].second.x, 0);
}

TEST_F(Scrolling, CentringTogglesAndSnappingPicksTheNearestColumn) {
  add({1, 2, 3});
  sys.select_window(l, W(2));
  sys.center_selected_column(l);
  EXPECT_EQ(frames(kWide)[1].second.x, 150);
  EXPECT_EQ(st().center_override_window, W(2));
  sys.center_selected_column(l);  // again: aligned instead
  EXPECT_EQ(st().center_override_window, std::nullopt);
  EXPECT_EQ(frames(kWide)[1].second.x, 0);

  st().scroll_offset = 350;  // exactly between the first two starts
  EXPECT_EQ(sys.snap_to_nearest_column(l), W(1));
  EXPECT_EQ(st().scroll_offset, 0);
  st().scroll_offset = 1100;
  EXPECT_EQ(sys.snap_to_nearest_column(l), W(3));
  EXPECT_EQ(st().scroll_offset, 1400);

  ScrollingLayoutSystem fresh{ScrollingLayoutSettings{}};
  LayoutId f = fresh.create_layout();
  fresh.add_window_after_selection(f, W(1));
  EXPECT_EQ(fresh.snap_to_nearest_column(f), std::nullopt);  // no frames computed yet
  EXPECT_EQ(fresh.scroll_by_delta(f, 1.0), std::nullopt);
}

TEST_F(Scrolling, ScrollingPastAnEndAccumulatesUntilTheThreshold) {
  sys.settings.gestures.workspace_switch_threshold = 1.0;
  add({1, 2, 3});
  frames(kWide);
  st().scroll_offset = 1400;
  EXPECT_EQ(sys.scroll_by_delta(l, 0.6), std::nullopt);
  EXPECT_DOUBLE_EQ(st().gesture_overscroll, 0.6);
  EXPECT_EQ(sys.scroll_by_delta(l, 0.6), StripEnd::end);
  EXPECT_EQ(st().gesture_overscroll, 0);
  EXPECT_EQ(sys.scroll_by_delta(l, 0.6), std::nullopt);
  EXPECT_EQ(sys.scroll_by_delta(l, -0.1), std::nullopt);  // inside the strip: resets
  EXPECT_DOUBLE_EQ(st().scroll_offset, 1330);
  EXPECT_EQ(st().gesture_overscroll, 0);
  EXPECT_EQ(sys.scroll_by_delta(l, 0.6), std::nullopt);

  st().scroll_offset = 0;
  st().gesture_overscroll = 0;
  EXPECT_EQ(sys.scroll_by_delta(l, -0.5), std::nullopt);
  EXPECT_EQ(sys.scroll_by_delta(l, -0.5), StripEnd::start);
  EXPECT_EQ(st().scroll_offset, 0);
  EXPECT_EQ(sys.scroll_by_delta(l, NAN), std::nullopt);
  EXPECT_EQ(st().scroll_offset, 0);
}

TEST_F(Scrolling, ResizingBaseRatioWidthsAndHeights) {
  add({1});
  st().selected.reset();
  sys.resize_selection_by(l, ResizeOrientation::horizontal, 0.05);
  EXPECT_DOUBLE_EQ(st().column_width_ratio, 0.75);
  sys.resize_selection_by(l, ResizeOrientation::vertical, 0.05);
  EXPECT_DOUBLE_EQ(st().column_width_ratio, 0.75);
  sys.resize_selection_by(l, ResizeOrientation::horizontal, 0.5);
  EXPECT_DOUBLE_EQ(st().column_width_ratio, 0.9);  // the settings' maximum

  set({{1}, {2, 3}}, 1);
  st().column_width_ratio = 0.7;
  sys.resize_selection_by(l, ResizeOrientation::vertical, 0.05);  // one window: nothing
  EXPECT_FALSE(st().columns[0].width_overridden);
  sys.resize_selection_by(l, ResizeOrientation::smart, 0.05);  // one window: the width
  EXPECT_NEAR(st().columns[0].width_offset, 0.05, 1e-12);
  EXPECT_TRUE(st().columns[0].width_overridden);
  frames(kWide);  // from now on the shown width is the starting point
  sys.resize_selection_by(l, ResizeOrientation::horizontal, -0.05);
  EXPECT_NEAR(st().columns[0].width_offset, 0.0, 1e-12);

  sys.select_window(l, W(2));
  sys.resize_selection_by(l, ResizeOrientation::smart, 0.05);
  EXPECT_EQ(st().columns[1].height_weights, (std::vector<double>{5500, 4500}));
}

TEST_F(Scrolling, HandResizingSetsTheWidthAndTheHeightInPoints) {
  set({{1, 2, 3}, {4}}, 4);
  st().columns[0].height_weights = {1, 2, 3};
  GapSettings gaps;
  gaps.inner.vertical = 10;
  sys.on_window_resized(l, W(1), {}, {0, 0, 500, 300}, {0, 0, 1000, 1000}, gaps);
  const ScrollingColumn& c = st().columns[0];
  EXPECT_DOUBLE_EQ(c.width_offset, -0.2);
  EXPECT_TRUE(c.width_overridden);
  ASSERT_EQ(c.height_weights.size(), 3u);
  EXPECT_DOUBLE_EQ(c.height_weights[0], 300);
  EXPECT_DOUBLE_EQ(c.height_weights[1], 272);
  EXPECT_DOUBLE_EQ(c.height_weights[2], 408);
  sys.on_window_resized(l, W(9), {}, {0, 0, 500, 300}, {0, 0, 1000, 1000}, gaps);  // not held: nothing
  sys.on_window_resized(l, W(4), {}, {0, 0, 5000, 300}, {0, 0, 0, 1000}, gaps);     // no width: nothing
  EXPECT_FALSE(st().columns[1].width_overridden);
}

TEST(ScrollingDispatch, TheKindForwardsAndRefusesWhatScrollingLacks) {
  LayoutSystemKind kind{ScrollingLayoutSystem{ScrollingLayoutSettings{}}};
  LayoutId l = *kind.create_layout();
  ASSERT_TRUE(kind.add_window_after_selection(l, W(1)));
  ASSERT_TRUE(kind.add_window_after_selection(l, W(2)));
  EXPECT_EQ(*kind.window_slot(l, W(2)), (std::vector<std::size_t>{1, 0}));
  EXPECT_TRUE(*kind.apply_target_drop(l, W(1), W(2), WindowDropAction::move_step(Direction::right)));
  EXPECT_EQ(*kind.all_windows_in_layout(l), (std::vector{W(2), W(1)}));
  EXPECT_FALSE(*kind.apply_target_drop(l, W(9), W(2), WindowDropAction::move_step(Direction::right)));
  auto members = kind.stack_members(l, W(1));
  ASSERT_FALSE(members);
  EXPECT_EQ(members.error(), "stack_members is not available in the scrolling layout system");
  ASSERT_TRUE(kind.remove_window_and_rebalance_parent(W(1)));
  EXPECT_EQ(*kind.all_windows_in_layout(l), (std::vector{W(2)}));
  // A copy of the whole system is independent (drag previews run on one).
  LayoutSystemKind preview = kind;
  ASSERT_TRUE(preview.add_window_after_selection(l, W(3)));
  EXPECT_EQ(*kind.all_windows_in_layout(l), (std::vector{W(2)}));
}

TEST(ScrollingSettings, TheWorkspaceModelPassesTheDisplaysWidths) {
  quarn_wm::LayoutSettings settings;
  settings.scrolling.per_display["D"].column_width_ratio = 0.5;
  LayoutSystemKind kind = quarn_wm::model::create_layout_system(quarn_protocol::LayoutMode::scrolling, settings);
  const ScrollingLayoutSystem& s = *kind.get<ScrollingLayoutSystem>();
  EXPECT_EQ(s.settings.column_width_ratio, 0.7);
  EXPECT_TRUE(s.settings.per_display.empty());
  quarn_wm::model::apply_layout_settings(kind, quarn_protocol::LayoutMode::scrolling, settings, "D");
  EXPECT_EQ(kind.get<ScrollingLayoutSystem>()->settings.column_width_ratio, 0.5);
}

}  // namespace
}  // namespace layout_scrolling_test
