#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "layout_engine/engine_state.hpp"
#include "layout_engine/floating_check.hpp"
#include "model_test_support.hpp"

namespace layout_engine_state_test {
namespace {
using namespace quarn_wm::layout;
using namespace model_test;
using quarn_wm::LayoutMode;
using quarn_wm::LayoutSettings;
using quarn_wm::WindowInsertionPoint;
using quarn_wm::config::VirtualWorkspaceSettings;
using quarn_wm::model::VirtualWorkspaceId;
using PointsSize = velmora::platform::Size;

VirtualWorkspaceSettings two_workspaces() {
  VirtualWorkspaceSettings s;
  s.default_workspace_count = 2;
  return s;
}

LayoutSettings with_mode(LayoutMode mode) {
  LayoutSettings l;
  l.mode = mode;
  return l;
}

// The space's active workspace, shown at a size, holding the windows.
struct Shown {
  VirtualWorkspaceId workspace;
  LayoutId layout;
};

Shown show(LayoutEngine& e, SpaceId s, std::vector<WindowId> windows = {}, PointsSize size = {1440, 900}) {
  const VirtualWorkspaceId ws = *e.virtual_workspace_manager.ensure_active_workspace(s);
  e.workspace_layouts.ensure_active_layout(s, ws, e.workspace_tree(ws), size);
  const LayoutId layout = *e.workspace_layouts.active(s, ws);
  for (WindowId w : windows) EXPECT_TRUE(e.workspace_tree(ws).add_window_after_selection(layout, w));
  return {ws, layout};
}

TEST(LayoutEngineSize, RoundsHalvesAwayAndSaturates) {
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double w, h;
    Size expected;
  } cases[] = {
      {1439.5, 899.5, {1440, 900}},
      {-0.5, 2.4999, {-1, 2}},
      {kNan, 10, {0, 10}},
      {1e12, -1e12, {INT32_MAX, INT32_MIN}},
      {INFINITY, -INFINITY, {INT32_MAX, INT32_MIN}},
  };
  for (const Case& c : cases) EXPECT_EQ(Size::from_points(c.w, c.h), c.expected) << c.w << " x " << c.h;
}

TEST(WorkspaceLayouts, OneLayoutPerDisplaySizeSeededFromThePreviousOne) {
  LayoutEngine e(two_workspaces(), {}, std::nullopt);
  const Shown a = show(e, space(1), {win(1, 1), win(1, 2)});
  const SpaceLayoutInfo& info = e.workspace_layouts.layouts.at({space(1), a.workspace});
  EXPECT_EQ(info.last_saved, std::nullopt) << "a fresh layout is not yet a seed";
  EXPECT_EQ(info.active_size, (Size{1440, 900}));

  LayoutSystemKind& sys = e.workspace_tree(a.workspace);
  e.workspace_layouts.ensure_active_layout(space(1), a.workspace, sys, {1920, 1080});
  const LayoutId b = *e.workspace_layouts.active(space(1), a.workspace);
  EXPECT_NE(b, a.layout);
  EXPECT_EQ(*sys.all_windows_in_layout(b), (std::vector<WindowId>{win(1, 1), win(1, 2)})) << "a copy of A";

  // The copy is independent: a window added at B is not in A.
  EXPECT_TRUE(sys.add_window_after_selection(b, win(1, 3)));
  e.workspace_layouts.ensure_active_layout(space(1), a.workspace, sys, {1439.6, 899.6});
  EXPECT_EQ(e.workspace_layouts.active(space(1), a.workspace), a.layout) << "back at A's size: A's layout";
  EXPECT_EQ(e.workspace_layouts.layouts.at({space(1), a.workspace}).last_saved, a.layout);
  EXPECT_EQ(sys.all_windows_in_layout(a.layout)->size(), 2u);

  // Another workspace of the space starts empty.
  const VirtualWorkspaceId other = e.virtual_workspace_manager.space_workspaces(space(1))[1];
  e.workspace_layouts.ensure_active_layout(space(1), other, e.workspace_tree(other), {1440, 900});
  EXPECT_TRUE(e.workspace_tree(other).all_windows_in_layout(*e.workspace_layouts.active(space(1), other))->empty());
}

TEST(LayoutEngine, QueriesOfASpaceNeverSeenAreNeutral) {
  const LayoutEngine e(two_workspaces(), with_mode(LayoutMode::bsp), std::nullopt);
  EXPECT_EQ(e.active_workspace(space(9)), std::nullopt);
  EXPECT_EQ(e.active_layout_mode_at(space(9)), LayoutMode::traditional);
  EXPECT_EQ(e.layout_specific_animate_settings(space(9)), std::nullopt);
  EXPECT_FALSE(e.active_workspace_for_space_has_fullscreen(space(9)));
  EXPECT_EQ(e.space_for_window(win(1, 1)), std::nullopt);
  EXPECT_FALSE(e.is_window_floating(win(1, 1)));
}

TEST(LayoutEngine, ModeAndAnimationOfTheActiveWorkspace) {
  LayoutSettings layout = with_mode(LayoutMode::scrolling);
  layout.scrolling.animate = false;
  VirtualWorkspaceSettings vw = two_workspaces();
  vw.workspace_rules = {{quarn_protocol::WorkspaceSelector::index(1), LayoutMode::master_stack}};
  LayoutEngine e(vw, layout, std::nullopt);
  const VirtualWorkspaceId first = *e.virtual_workspace_manager.ensure_active_workspace(space(1));
  EXPECT_EQ(e.active_layout_mode_at(space(1)), LayoutMode::scrolling);
  EXPECT_EQ(e.layout_specific_animate_settings(space(1)), false);

  const VirtualWorkspaceId second = e.virtual_workspace_manager.space_workspaces(space(1))[1];
  ASSERT_NE(first, second);
  e.virtual_workspace_manager.set_active_workspace(space(1), second);
  EXPECT_EQ(e.active_layout_mode_at(space(1)), LayoutMode::master_stack);
  EXPECT_EQ(e.layout_specific_animate_settings(space(1)), std::nullopt) << "only scrolling workspaces override";
}

TEST(LayoutEngine, WhereAWindowIs) {
  LayoutEngine e(two_workspaces(), {}, std::nullopt);
  const WindowId shared = win(5, 1), floating_only = win(5, 2);
  show(e, space(3), {shared});
  const Shown low = show(e, space(2), {shared});
  EXPECT_EQ(e.space_for_window(shared), space(2)) << "the lower space answers";

  e.floating.add_floating(floating_only);
  e.floating.add_active(space(3), 5, floating_only);
  EXPECT_EQ(e.space_for_window(floating_only), space(3));
  EXPECT_TRUE(e.is_window_floating(floating_only));
  EXPECT_FALSE(e.is_window_floating(shared));

  // A window of an inactive workspace's layout is not on screen anywhere.
  e.virtual_workspace_manager.set_active_workspace(space(2), e.virtual_workspace_manager.space_workspaces(space(2))[1]);
  EXPECT_EQ(e.space_for_window(shared), space(3));

  e.remove_window_from_all_systems(shared);
  EXPECT_EQ(e.space_for_window(shared), std::nullopt);
  EXPECT_FALSE(*e.workspace_tree(low.workspace).contains_window(low.layout, shared));
}

// A window floats when it is marked so or when a floating layout of any
// workspace, of any space, remembers its frame; the check made once for
// many windows answers as the engine's per-window question does.
TEST(LayoutEngine, TheFloatingCheckAnswersAsTheEngine) {
  LayoutEngine e(two_workspaces(), {}, std::nullopt);
  const WindowId marked = win(5, 1), remembered = win(5, 2), elsewhere = win(6, 1), tiled = win(5, 3);
  show(e, space(1), {tiled});
  e.floating.add_floating(marked);
  const auto floating_workspace = [&](quarn_wm::model::SpaceId s, std::size_t index) -> FloatingLayoutSystem& {
    auto& store = e.virtual_workspace_manager;
    store.ensure_space_workspaces(s);
    LayoutSystemKind& system = e.workspace_tree(store.space_workspaces(s)[index]);
    system = store.create_layout_system(LayoutMode::floating);
    return *system.get<FloatingLayoutSystem>();
  };
  const FloatingCheck before(e);
  EXPECT_FALSE(before(remembered)) << "no floating layout yet";
  // Remembered as a floating layout keeps the frame of a window it has shown.
  floating_workspace(space(1), 1).frames[remembered] = {10, 10, 400, 300};
  floating_workspace(space(2), 0);  // remembers nothing
  floating_workspace(space(3), 1).frames[elsewhere] = {0, 0, 200, 100};

  const FloatingCheck floats(e);
  for (const auto& [window, expected] : std::vector<std::pair<WindowId, bool>>{
           {marked, true}, {remembered, true}, {elsewhere, true}, {tiled, false}, {win(9, 9), false}}) {
    EXPECT_EQ(floats(window), expected) << window.idx;
    EXPECT_EQ(e.is_window_floating(window), expected) << window.idx;
  }
}

TEST(LayoutEngine, DropsOnTheActiveLayout) {
  LayoutEngine e(two_workspaces(), {}, std::nullopt);
  const Shown s = show(e, space(1), {win(1, 1), win(1, 2)});
  EXPECT_TRUE(e.apply_window_drop({win(1, 1), win(1, 2), space(1), WindowDropAction::swap()}));
  EXPECT_EQ(*e.workspace_tree(s.workspace).all_windows_in_layout(s.layout), (std::vector<WindowId>{win(1, 2), win(1, 1)}));
  EXPECT_EQ(e.workspace_layouts.layouts.at({space(1), s.workspace}).last_saved, s.layout)
      << "a layout changed by hand seeds the next size";
  EXPECT_FALSE(e.apply_window_drop({win(1, 1), win(1, 2), space(7), WindowDropAction::swap()}));

  LayoutEngine floating(two_workspaces(), with_mode(LayoutMode::floating), std::nullopt);
  floating.virtual_workspace_manager.ensure_active_workspace(space(1));
  EXPECT_FALSE(floating.apply_window_drop({win(1, 1), win(1, 2), space(1), WindowDropAction::swap()}));
}

TEST(LayoutEngine, NewLayoutSettingsReachEveryWorkspace) {
  VirtualWorkspaceSettings vw = two_workspaces();
  vw.workspace_rules = {{quarn_protocol::WorkspaceSelector::index(1), LayoutMode::bsp}};
  LayoutEngine e(vw, {}, std::nullopt);
  const std::vector<VirtualWorkspaceId> ws = [&] {
    e.virtual_workspace_manager.ensure_space_workspaces(space(1));
    return e.virtual_workspace_manager.space_workspaces(space(1));
  }();

  LayoutSettings next;
  next.base.window_insertion_point = WindowInsertionPoint::end_of_tree;
  next.traditional.equalize_nodes = false;
  next.bsp.base.window_insertion_point = WindowInsertionPoint::next_to_selection;
  next.bsp.single_window_aspect_ratio = -1.0;  // not a usable ratio
  e.set_layout_settings(next);
  EXPECT_EQ(e.layout_settings, next);

  const auto* trad = e.workspace_tree(ws[0]).get<TraditionalLayoutSystem>();
  ASSERT_NE(trad, nullptr);
  EXPECT_EQ(trad->insertion_point, WindowInsertionPoint::end_of_tree) << "the layout-wide point";
  EXPECT_FALSE(trad->equalize_nodes);
  const auto* bsp = e.workspace_tree(ws[1]).get<BspLayoutSystem>();
  ASSERT_NE(bsp, nullptr);
  EXPECT_EQ(bsp->window_insertion_point, WindowInsertionPoint::next_to_selection) << "its own table's point";
  EXPECT_EQ(bsp->single_window_aspect_ratio, std::nullopt);

  next.bsp.single_window_aspect_ratio = 1.5;
  e.set_layout_settings(next);
  EXPECT_EQ(e.workspace_tree(ws[1]).get<BspLayoutSystem>()->single_window_aspect_ratio, 1.5);
}

TEST(LayoutEngine, FloatingFramesAreRememberedAndRestored) {
  LayoutEngine e(two_workspaces(), {}, std::nullopt);
  WindowStore windows;
  const VirtualWorkspaceId ws = *e.virtual_workspace_manager.ensure_active_workspace(space(1));
  const CGRect screen{0, 0, 1440, 900};
  const std::vector<CGRect> screens{screen};
  std::unordered_map<WindowId, CGRect> known;
  const WindowId w = win(4, 1), sized = win(4, 2);

  // A user-placed frame is kept as it is.
  const CGRect placed{100, 120, 640, 480};
  e.remember_floating_frame(known, space(1), ws, w, placed, false, screen, screens, windows);
  EXPECT_EQ(known.at(w), placed);

  // A parked frame is never taken for a chosen place: centred 500 × 500 instead.
  const CGRect parked{1439, 899, 640, 480};
  e.remember_floating_frame(known, space(1), ws, w, parked, false, screen, screens, windows);
  EXPECT_EQ(known.at(w), (CGRect{470, 200, 500, 500}));

  // The recorded size is used when the window store knows it; only-if-absent keeps the first.
  quarn_wm::model::RecordedWindowInfo info;
  info.frame = {0, 0, 800, 600};
  windows.windows[sized].info = info;
  known[sized] = parked;
  e.remember_floating_frame(known, space(1), ws, sized, std::nullopt, false, screen, screens, windows);
  EXPECT_EQ(known.at(sized), (CGRect{320, 150, 800, 600}));
  e.remember_floating_frame(known, space(1), ws, sized, placed, true, screen, screens, windows);
  EXPECT_EQ(known.at(sized), placed);

  EXPECT_EQ(e.floating_positions.workspace_positions(space(1), ws),
            (std::vector<std::pair<WindowId, CGRect>>{{w, {470, 200, 500, 500}}, {sized, {320, 150, 800, 600}}}));

  // Positions reported for the active workspace go to the store of remembered frames.
  e.store_floating_window_positions(space(1), {{w, placed}});
  EXPECT_EQ(e.floating_positions.workspace_positions(space(1), ws)[0].second, placed);
  e.store_floating_window_positions(space(8), {{w, parked}});  // no active workspace there
  EXPECT_EQ(e.floating_positions.positions.size(), 2u);
}

TEST(LayoutEngine, FloatingModeWorkspacesKeepTheirFramesThemselves) {
  LayoutEngine e(two_workspaces(), with_mode(LayoutMode::floating), std::nullopt);
  const VirtualWorkspaceId ws = *e.virtual_workspace_manager.ensure_active_workspace(space(1));
  e.store_floating_position(space(1), ws, win(1, 1), {1, 2, 3, 4});
  EXPECT_TRUE(e.floating_positions.positions.empty());
}

TEST(LayoutEngineDeathTest, StaleWorkspaceStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  LayoutEngine e(two_workspaces(), {}, std::nullopt);
  const VirtualWorkspaceId stale{1, 2};
  EXPECT_DEATH(e.workspace_tree(stale), "invalid workspace handle VirtualWorkspaceId\\(1v2\\)");
}

}  // namespace
}  // namespace layout_engine_state_test
