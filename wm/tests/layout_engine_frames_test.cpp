#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "layout_engine_support.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace layout_engine_frames_test {
namespace {
using namespace engine_test;
using model_test::ScopedLogCapture;
using quarn_wm::GapSettings;
using quarn_wm::model::CGRect;
using quarn_wm::model::FloatingFullscreenKind;

constexpr PointsSize kSmall{1000, 800};
constexpr CGRect kScreen{0, 0, 1000, 800};

std::map<WindowId, CGRect, WindowIdLess> as_map(const WindowFrames& frames) {
  std::map<WindowId, CGRect, WindowIdLess> out;
  for (const auto& [w, r] : frames) EXPECT_TRUE(out.emplace(w, r).second) << "one frame per window";
  return out;
}

// A floating window filed under a workspace of the space, active there when
// the workspace is, with a remembered frame under `frame_workspace`.
void add_floating(EngineFixture& f, WindowId w, SpaceId s, VirtualWorkspaceId ws,
                  std::optional<VirtualWorkspaceId> frame_workspace, const CGRect& frame) {
  f.assign(w, s, ws);
  f.engine.floating.add_floating(w);
  if (f.engine.active_workspace(s) == ws) f.engine.floating.add_active(s, w.pid, w);
  if (frame_workspace) f.engine.floating_positions.insert(s, *frame_workspace, w, frame);
}

WindowFrames frames_of_active(EngineFixture& f, SpaceId s, const GapSettings& gaps = {}) {
  return f.engine.calculate_layout_for_workspace(f.windows, s, f.active(s), kScreen, gaps, false, false, 0);
}

TEST(EngineFrames, TiledAndFloatingTogetherInEveryMode) {
  const CGRect kFloat2{50, 60, 300, 200}, kFloat3{400, 100, 250, 150}, kStray{1, 2, 3, 4};
  for (LayoutMode mode : {LayoutMode::traditional, LayoutMode::bsp, LayoutMode::stack, LayoutMode::master_stack,
                          LayoutMode::scrolling, LayoutMode::floating}) {
    SCOPED_TRACE(std::string(name_of(system_type_for(mode))));
    EngineFixture f(with_mode(mode));
    const SpaceId s = space(1);
    const VirtualWorkspaceId ws0 = f.expose(s, kSmall), ws1 = f.workspace_at(s, 1);
    f.add_tiled(s, {win(2, 1), win(1, 2), win(1, 1)});
    // A remembered floating frame replaces the tiled one.
    f.engine.floating.add_floating(win(1, 2));
    f.engine.floating_positions.insert(s, ws0, win(1, 2), kFloat2);
    add_floating(f, win(1, 3), s, ws0, ws0, kFloat3);
    // Frames that do not match the window's floating state or assignment stay out.
    add_floating(f, win(1, 4), s, ws0, ws1, kStray);  // frame kept for another workspace
    add_floating(f, win(1, 5), s, ws1, ws0, kStray);  // assigned elsewhere
    f.assign(win(1, 6), s, ws0);                       // not floating
    f.engine.floating_positions.insert(s, ws0, win(1, 6), kStray);

    const auto listed = frames_of_active(f, s);
    std::vector<WindowId> order;
    for (const auto& [w, r] : listed) order.push_back(w);
    // By application, then window, whatever the layout's order; each window once.
    EXPECT_EQ(order, (std::vector<WindowId>{win(1, 1), win(1, 2), win(1, 3), win(2, 1)}));
    const auto frames = as_map(listed);
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames.at(win(1, 2)), kFloat2);
    EXPECT_EQ(frames.at(win(1, 3)), kFloat3);
    for (WindowId w : {win(1, 1), win(2, 1)}) {
      const CGRect tiled = frames.at(w);
      EXPECT_GT(tiled.width, 0);
      EXPECT_GT(tiled.height, 0);
    }
  }
}

TEST(EngineFrames, PassesGapsAndStackOffsetToTheLayout) {
  EngineFixture f;
  const SpaceId s = space(1);
  f.expose(s, kSmall);
  f.add_tiled(s, {win(1, 1), win(1, 2)});
  GapSettings gaps;
  gaps.outer = {10, 10, 10, 10};
  gaps.inner.horizontal = 20;
  const auto frames = as_map(frames_of_active(f, s, gaps));
  EXPECT_EQ(frames.at(win(1, 1)), (CGRect{10, 10, 480, 780}));
  EXPECT_EQ(frames.at(win(1, 2)), (CGRect{510, 10, 480, 780}));

  // Stacked windows stick out by the configured offset.
  auto stacked = [](double offset) {
    LayoutSettings settings = with_mode(LayoutMode::stack);
    settings.stack.stack_offset = offset;
    EngineFixture g(settings);
    g.expose(space(1), kSmall);
    g.add_tiled(space(1), {win(1, 1), win(1, 2)});
    return as_map(frames_of_active(g, space(1)));
  };
  EXPECT_NE(stacked(0), stacked(60));
}

// Gaps and a stack-line band far wider than the display, as the
// configuration accepts them: every mode still lays each tiled window out on
// the display with room of its own.
TEST(EngineFrames, GapsWiderThanTheDisplayLeaveEveryWindowRoomOnIt) {
  GapSettings huge_outer, huge_inner, huge_both, per_display;
  huge_outer.outer = {5000, 5000, 5000, 5000};
  huge_inner.inner = {5000, 5000};
  huge_both.outer = {0, 8000, 4000, 0};
  huge_both.inner = {3000, 7000};
  per_display.outer = {8, 8, 8, 8};
  per_display.inner = {6, 6};
  per_display.per_display["DISPLAY-B"] = {quarn_wm::OuterGaps{9000, 0, 9000, 0}, quarn_wm::InnerGaps{9000, 9000}};
  struct Case {
    const char* what;
    GapSettings gaps;
    double band;
    double offset = 40;
  } cases[] = {
      {"outer gaps of 5000", huge_outer, 0},
      {"inner gaps of 5000", huge_inner, 0},
      {"uneven outer and inner gaps of thousands", huge_both, 0},
      {"a display's own gaps of 9000", per_display.effective_for_display("DISPLAY-B"), 0},
      {"a stack-line band of 100000", {}, 100000},
      {"a band and gaps of thousands", huge_both, 100000},
      {"a band, gaps and a stack offset of thousands", huge_both, 100000, 100000},
  };
  for (const Case& c : cases)
    for (LayoutMode mode : {LayoutMode::traditional, LayoutMode::bsp, LayoutMode::stack, LayoutMode::master_stack,
                            LayoutMode::scrolling})
      for (std::uint32_t count : {1u, 2u, 5u}) {
        SCOPED_TRACE(fmt::format("{}, {}, {} windows", c.what, name_of(system_type_for(mode)), count));
        LayoutSettings settings = with_mode(mode);
        settings.stack.stack_offset = c.offset;
        EngineFixture f(settings);
        const SpaceId s = space(1);
        f.expose(s, kSmall);
        std::vector<WindowId> list;
        for (std::uint32_t i = 1; i <= count; ++i) list.push_back(win(1, i));
        f.add_tiled(s, list);
        const WindowFrames frames =
            f.engine.calculate_layout_for_workspace(f.windows, s, f.active(s), kScreen, c.gaps, false, false, c.band);
        ASSERT_EQ(frames.size(), count);
        // What of each window is seen on the display: a scrolling column
        // may reach past its left and right edges, or lie beside it, parked.
        std::vector<CGRect> seen;
        for (const auto& [w, r] : frames) {
          EXPECT_GE(r.width, 1);
          EXPECT_GE(r.height, 1);
          EXPECT_GE(r.y, kScreen.y);
          EXPECT_LE(r.y + r.height, kScreen.y + kScreen.height);
          if (mode != LayoutMode::scrolling) {
            EXPECT_GE(r.x, kScreen.x);
            EXPECT_LE(r.x + r.width, kScreen.x + kScreen.width);
          }
          const double x0 = std::fmax(r.x, kScreen.x), x1 = std::fmin(r.x + r.width, kScreen.x + kScreen.width);
          if (x1 > x0) seen.push_back({x0, r.y, x1 - x0, r.height});
        }
        EXPECT_FALSE(seen.empty());
        if (mode == LayoutMode::stack) continue;  // one stack: its windows overlap by design
        for (std::size_t i = 0; i < seen.size(); ++i)
          for (std::size_t j = 0; j < i; ++j) {
            const double ox = std::fmin(seen[i].x + seen[i].width, seen[j].x + seen[j].width) -
                              std::fmax(seen[i].x, seen[j].x);
            const double oy = std::fmin(seen[i].y + seen[i].height, seen[j].y + seen[j].height) -
                              std::fmax(seen[i].y, seen[j].y);
            EXPECT_FALSE(ox > 0 && oy > 0) << "windows " << j << " and " << i << " overlap";
          }
      }
}

// A BSP leaf shows one window of its stack; the others are laid under it,
// not left where they were tiled before the join, where a window opened
// later would come to lie under them.
TEST(EngineFrames, HiddenBspStackMembersLieUnderTheirLeaf) {
  EngineFixture f(with_mode(LayoutMode::bsp));
  const SpaceId s = space(1);
  const VirtualWorkspaceId ws = f.expose(s, kSmall);
  f.add_tiled(s, {win(1, 1), win(1, 2), win(1, 3)});  // 1 | (2 / 3), 3 selected
  const LayoutId layout = *f.layout_of(s, ws);
  BspLayoutSystem& bsp = *f.engine.workspace_tree(ws).get<BspLayoutSystem>();
  bsp.consume_or_expel_selection(layout, Direction::left);  // joins all three, 3 shown
  ASSERT_EQ(bsp.visible_windows_in_layout(layout), (std::vector<WindowId>{win(1, 3)}));
  for (const auto& [w, r] : frames_of_active(f, s)) EXPECT_EQ(r, kScreen) << quarn_protocol::debug_text(w);

  f.add_tiled(s, {win(1, 4)});  // the stacked leaf on the left, 4 on the right
  const auto frames = as_map(frames_of_active(f, s));
  ASSERT_EQ(frames.size(), 4u);
  for (WindowId w : {win(1, 1), win(1, 2), win(1, 3)})
    EXPECT_EQ(frames.at(w), (CGRect{0, 0, 500, 800})) << quarn_protocol::debug_text(w);
  EXPECT_EQ(frames.at(win(1, 4)), (CGRect{500, 0, 500, 800}));
}

TEST(EngineSpaces, RemapSpaceMovesLayoutsFloatingAndDisplays) {
  EngineFixture f;
  const SpaceId old_space = space(1), new_space = space(2), other = space(3);
  f.expose(old_space);
  f.add_tiled(old_space, {win(1, 1)});
  f.engine.floating.add_floating(win(1, 2));
  f.engine.floating.add_active(old_space, 1, win(1, 2));
  f.expose(new_space);
  f.add_tiled(new_space, {win(2, 1)});
  f.engine.floating.add_floating(win(1, 4));
  f.engine.floating.add_active(new_space, 1, win(1, 4));
  f.engine.space_display_map = {{old_space, "A"}, {new_space, "B"}};
  f.engine.display_last_space = {{"A", old_space}, {"B", other}};

  f.engine.remap_space(f.windows, old_space, new_space);

  for (const auto& [key, info] : f.engine.workspace_layouts.layouts) EXPECT_NE(key.first, old_space);
  EXPECT_EQ(f.tiled(new_space), std::vector<WindowId>{win(1, 1)}) << "the old space's layouts took the new number";
  EXPECT_EQ(f.engine.floating.active_floating_windows_in(new_space),
            (std::vector<WindowId>{win(1, 2), win(1, 4)}));
  EXPECT_FALSE(f.engine.floating.active_floating_windows.contains(old_space));
  EXPECT_EQ(f.engine.space_display_map, (std::map<SpaceId, std::optional<std::string>>{{new_space, "A"}}));
  EXPECT_EQ(f.engine.display_last_space, (std::map<std::string, SpaceId>{{"A", new_space}, {"B", other}}));
  ASSERT_TRUE(f.windows.windows.at(win(1, 1)).workspace);
  EXPECT_EQ(f.windows.windows.at(win(1, 1)).workspace->space, new_space);
}

TEST(EngineSpaces, RemapFromASpaceWithoutLayoutsLeavesTheNewOneAlone) {
  EngineFixture f;
  f.expose(space(2));
  f.add_tiled(space(2), {win(2, 1)});
  const auto before = f.engine.workspace_layouts.layouts;
  f.engine.remap_space(f.windows, space(9), space(2));
  EXPECT_EQ(f.engine.workspace_layouts.layouts, before);
  EXPECT_EQ(f.tiled(space(2)), std::vector<WindowId>{win(2, 1)});
}

// The old space's workspaces, never shown, replace the new space's: the
// replaced workspaces' layouts go with them and the arrivals get layouts, so
// nothing stale is left to save.
TEST(EngineSpaces, RemapFromASpaceWhoseWorkspacesWereNeverShown) {
  velmora::testing::TempDir dir;
  EngineFixture f;
  f.engine.virtual_workspace_manager.ensure_space_workspaces(space(9));
  f.expose(space(2));
  f.add_tiled(space(2), {win(2, 1)});
  f.engine.remap_space(f.windows, space(9), space(2));
  for (VirtualWorkspaceId ws : f.engine.virtual_workspace_manager.space_workspaces(space(2)))
    EXPECT_TRUE(f.layout_of(space(2), ws)) << quarn_wm::model::debug_text(ws);
  EXPECT_EQ(f.engine.workspace_layouts.layouts.size(), 2u);
  EXPECT_TRUE(f.tiled(space(2)).empty());
  EXPECT_TRUE(f.engine.save(dir / "layout.ron")) << f.engine.validate_workspace_layouts().value_or("");
}

TEST(EngineSpaces, DisplayBookkeeping) {
  struct Case {
    std::vector<std::string> present;
    std::map<SpaceId, std::optional<std::string>> spaces;
    std::map<std::string, SpaceId> last;
  } cases[] = {
      {{"A", "C"}, {{space(1), "A"}}, {{"A", space(1)}, {"C", space(3)}}},
      {{}, {}, {}},
  };
  for (const Case& c : cases) {
    EngineFixture f;
    f.engine.update_space_display(space(1), "A");
    f.engine.update_space_display(space(2), "B");
    f.engine.update_space_display(space(3), "C");
    f.engine.update_space_display(space(3), std::nullopt);  // space 3 left its display
    EXPECT_FALSE(f.engine.space_display_map.contains(space(3)));
    f.engine.space_display_map[space(4)] = std::nullopt;
    f.engine.prune_display_state(c.present);
    EXPECT_EQ(f.engine.space_display_map, c.spaces) << c.present.size();
    EXPECT_EQ(f.engine.display_last_space, c.last) << c.present.size();
  }
}

TEST(EngineSpaces, ADisplayGivesItsSpacesScrollingWorkspacesItsColumnWidths) {
  LayoutSettings settings = with_mode(LayoutMode::scrolling);
  quarn_wm::ScrollingWidthOverride narrow;
  narrow.column_width_ratio = 0.5;
  settings.scrolling.per_display["NARROW"] = narrow;
  EngineFixture f(settings);
  const VirtualWorkspaceId ws = f.expose(space(1));
  auto ratio = [&] { return f.engine.workspace_tree(ws).get<ScrollingLayoutSystem>()->settings.column_width_ratio; };
  f.engine.update_space_display(space(1), "NARROW");
  EXPECT_EQ(ratio(), 0.5);
  f.engine.prune_display_state({"OTHER"});
  EXPECT_EQ(ratio(), settings.scrolling.column_width_ratio) << "the display is gone";
}

TEST(EngineSpaces, MoveWindowToTheSameSpaceOnlyFocusesIt) {
  EngineFixture f;
  f.expose(space(1));
  f.add_tiled(space(1), {win(1, 1), win(1, 2)});
  const EventResponse r = f.engine.move_window_to_space(f.windows, space(1), space(1), win(1, 1), kDisplay);
  EXPECT_EQ(r, (EventResponse{{win(1, 1)}, win(1, 1), true, std::nullopt}));
  EXPECT_EQ(f.tiled(space(1)), (std::vector<WindowId>{win(1, 1), win(1, 2)}));
  EXPECT_TRUE(f.take_published().empty());
}

TEST(EngineSpaces, MoveTiledWindowToAnotherSpace) {
  EngineFixture f;
  const SpaceId from = space(1), to = space(2);
  f.expose(from);
  f.add_tiled(from, {win(1, 1), win(1, 2)});
  f.engine.workspace(f.active(from)).last_focused = win(1, 1);
  f.engine.space_display_map[to] = "B";

  // The destination was never shown: it gets its workspaces and layouts now.
  const EventResponse r = f.engine.move_window_to_space(f.windows, from, to, win(1, 1), kDisplay);
  EXPECT_EQ(r, (EventResponse{{win(1, 1)}, win(1, 1), true, std::nullopt}));
  EXPECT_EQ(f.tiled(from), std::vector<WindowId>{win(1, 2)});
  EXPECT_EQ(f.tiled(to), std::vector<WindowId>{win(1, 1)});
  EXPECT_EQ(f.windows.windows.at(win(1, 1)).workspace, (quarn_wm::model::WindowWorkspaceInfo{f.active(to), to}));
  EXPECT_EQ(f.engine.workspace(f.active(from)).last_focused, std::nullopt);
  EXPECT_EQ(f.engine.workspace(f.active(to)).last_focused, win(1, 1));
  EXPECT_EQ(f.engine.focused_window, win(1, 1));

  const std::vector<QuarnEvent> events = f.take_published();
  ASSERT_EQ(events.size(), 2u);
  const auto& first = std::get<QuarnEvent::WindowsChanged>(events[0].value);
  const auto& second = std::get<QuarnEvent::WindowsChanged>(events[1].value);
  EXPECT_EQ(first.space_id.value, from.value);
  EXPECT_EQ(first.windows, std::vector<std::string>{"WindowId { pid: 1, idx: 2 }"});
  EXPECT_EQ(second.space_id.value, to.value);
  EXPECT_EQ(second.display_uuid, "B");
  EXPECT_EQ(second.windows, std::vector<std::string>{"WindowId { pid: 1, idx: 1 }"});
}

TEST(EngineSpaces, MoveFloatingWindowToAnotherSpace) {
  EngineFixture f;
  const SpaceId from = space(1), to = space(2);
  const VirtualWorkspaceId ws = f.expose(from);
  add_floating(f, win(1, 4), from, ws, ws, {5, 5, 100, 100});
  f.engine.focused_window = win(1, 4);

  const EventResponse r = f.engine.move_window_to_space(f.windows, from, to, win(1, 4), kDisplay);
  EXPECT_EQ(r.focus_window, win(1, 4));
  EXPECT_TRUE(f.engine.floating.is_floating(win(1, 4)));
  EXPECT_TRUE(f.engine.floating.active_floating_windows_in(from).empty());
  EXPECT_EQ(f.engine.floating.active_floating_windows_in(to), std::vector<WindowId>{win(1, 4)});
  EXPECT_TRUE(f.engine.floating_positions.positions.empty()) << "the old frame belongs to the old display";
  EXPECT_EQ(f.engine.floating.last_floating_focus, win(1, 4));
  EXPECT_TRUE(f.tiled(to).empty());
}

TEST(EngineSpaces, IdentityTransferOfATiledWindow) {
  EngineFixture f;
  const SpaceId s = space(1);
  const WindowId old_id = win(1, 1), new_id = win(1, 9);
  const VirtualWorkspaceId ws0 = f.expose(s), ws1 = f.workspace_at(s, 1);
  // The new id was seen on its own before the two were linked.
  f.add_tiled(s, {old_id, win(1, 2), new_id});
  f.engine.workspace(ws0).last_focused = old_id;
  f.engine.workspace(ws1).last_focused = new_id;
  const WindowLayoutConstraints c{{640, 480}, {100, 100}, {0, 0}, true};
  f.engine.window_constraints[old_id] = c;
  f.engine.window_constraints[new_id] = {};
  f.engine.restore_state.persisted_windows[old_id] = WindowFingerprint{"Notes", "app.notes", 7, 640, 480};
  f.engine.restore_state.pending_restore_windows = {old_id};
  f.engine.focused_window = old_id;

  f.engine.transfer_window_identity(old_id, new_id);

  EXPECT_EQ(f.tiled(s), (std::vector<WindowId>{new_id, win(1, 2)})) << "the new id sits where the old one was, once";
  EXPECT_EQ(f.engine.workspace(ws0).last_focused, new_id);
  EXPECT_EQ(f.engine.workspace(ws1).last_focused, std::nullopt);
  EXPECT_EQ(f.engine.window_constraints.size(), 1u);
  EXPECT_EQ(f.engine.window_constraints.at(new_id), c);
  EXPECT_EQ(f.engine.restore_state.persisted_windows.size(), 1u);
  EXPECT_EQ(f.engine.restore_state.persisted_windows.at(new_id).title, "Notes");
  EXPECT_EQ(f.engine.restore_state.pending_restore_windows, (std::set<WindowId, WindowIdLess>{new_id}));
  EXPECT_EQ(f.engine.focused_window, new_id);
}

TEST(EngineSpaces, IdentityTransferOfAFloatingWindow) {
  EngineFixture f;
  const WindowId old_id = win(1, 1), new_id = win(2, 9);
  auto& fl = f.engine.floating;
  fl.add_floating(old_id);
  fl.add_floating(new_id);
  fl.floating_fullscreen[old_id] = FloatingFullscreenKind::within_gaps;
  fl.floating_fullscreen[new_id] = FloatingFullscreenKind::fullscreen;
  fl.add_active(space(1), old_id.pid, old_id);
  fl.add_active(space(2), old_id.pid, old_id);
  fl.add_active(space(3), new_id.pid, new_id);
  fl.last_floating_focus = old_id;
  const VirtualWorkspaceId ws = f.expose(space(1));
  f.engine.floating_positions.insert(space(1), ws, old_id, {1, 2, 300, 200});
  f.engine.floating_positions.insert(space(1), ws, new_id, {9, 9, 9, 9});

  f.engine.transfer_window_identity(old_id, new_id);

  EXPECT_EQ(fl.floating_window_list(), std::vector<WindowId>{new_id});
  EXPECT_EQ(fl.floating_fullscreen, (decltype(fl.floating_fullscreen){{new_id, FloatingFullscreenKind::within_gaps}}));
  EXPECT_EQ(fl.active_floating_windows_in(space(1)), std::vector<WindowId>{new_id});
  EXPECT_EQ(fl.active_floating_windows_in(space(2)), std::vector<WindowId>{new_id});
  EXPECT_TRUE(fl.active_floating_windows_in(space(3)).empty());
  EXPECT_EQ(fl.last_floating_focus, new_id);
  EXPECT_EQ(f.engine.floating_positions.workspace_positions(space(1), ws),
            (std::vector<std::pair<WindowId, CGRect>>{{new_id, {1, 2, 300, 200}}}));
}

TEST(EngineSpaces, TreeDescriptionIsPrintedEvenWithDebugLoggingOff) {
  EngineFixture f;
  f.expose(space(1));
  f.add_tiled(space(1), {win(1, 1)});
  testing::internal::CaptureStdout();
  f.engine.debug_tree_desc(space(1), "after move", true);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(out.starts_with("Tree after move\n")) << out;
  EXPECT_TRUE(out.ends_with("\n"));
  EXPECT_GT(out.size(), std::string("Tree after move\n\n").size()) << "the drawing is there";
  EXPECT_NE(out[out.size() - 2], '\n') << "the drawing is trimmed";
}

TEST(EngineSpaces, TreeDescriptionWithoutWorkspaceOrLayoutOnlyLogs) {
  ScopedLogCapture logs;
  EngineFixture f;
  f.engine.virtual_workspace_manager.ensure_space_workspaces(space(2));  // workspaces, no layouts
  testing::internal::CaptureStdout();
  f.engine.debug_tree_desc(space(1), "x", true);
  f.engine.debug_tree_desc(space(2), "x", true);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  const auto debug = logs->messages(velmora::log::Level::Debug);
  EXPECT_NE(std::find(debug.begin(), debug.end(), "No active workspace for space SpaceId(1)"), debug.end());
  const std::string no_layout =
      "No layout for workspace " + quarn_wm::model::debug_text(f.active(space(2))) + " on space SpaceId(2)";
  EXPECT_NE(std::find(debug.begin(), debug.end(), no_layout), debug.end());
}

TEST(EngineSpaces, ActiveWorkspaceInfoMakesTheFirstWorkspaceActive) {
  VirtualWorkspaceSettings vw = workspaces(3);
  vw.workspace_names = {"Mail", "Code"};
  vw.default_workspace = 2;
  EngineFixture f({}, vw);
  // A space never seen: its row is made and its first workspace shown.
  const auto info = f.engine.ensure_active_workspace_info(space(1));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->first, f.workspace_at(space(1), 0));
  EXPECT_EQ(info->second, "Mail");
  EXPECT_EQ(f.engine.active_workspace(space(1)), info->first);

  f.engine.virtual_workspace_manager.set_active_workspace(space(1), f.workspace_at(space(1), 2));
  EXPECT_EQ(f.engine.ensure_active_workspace_info(space(1))->second, "Workspace 3");
}

}  // namespace
}  // namespace layout_engine_frames_test
