#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "layout_engine_support.hpp"
#include "quarn_protocol/layout_command.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace layout_engine_workspaces_test {
namespace {
using namespace engine_test;
using model_test::ScopedLogCapture;
using quarn_protocol::LayoutCommand;
using quarn_protocol::WorkspaceSelector;

constexpr std::ptrdiff_t kNone = -1;

std::ptrdiff_t active_index(const EngineFixture& f, SpaceId s) {
  const auto listed = f.engine.virtual_workspace_manager.space_workspaces(s);
  const auto it = std::find(listed.begin(), listed.end(), f.engine.active_workspace(s));
  return it == listed.end() ? kNone : it - listed.begin();
}

EventResponse run(EngineFixture& f, SpaceId s, LayoutCommand command) {
  return f.engine.handle_virtual_workspace_command(s, f.windows, command);
}

// Puts the window into workspace `index` of the space, tiled in its layout.
void tile_in(EngineFixture& f, SpaceId s, std::size_t index, WindowId w) {
  const VirtualWorkspaceId ws = f.workspace_at(s, index);
  f.assign(w, s, ws);
  ASSERT_TRUE(f.engine.workspace_tree(ws).add_window_after_selection(*f.layout_of(s, ws), w));
}

std::vector<std::string> event_names(const std::vector<QuarnEvent>& events) {
  std::vector<std::string> out;
  for (const QuarnEvent& e : events) out.emplace_back(e.name());
  return out;
}

TEST(WorkspaceSwitching, NextAndPrevious) {
  struct Case {
    std::size_t start;
    bool next;
    std::optional<bool> skip_empty;
    bool prevent_wrapping;
    std::ptrdiff_t expected;  // kNone: the empty response, nothing changes
  } cases[] = {
      {0, true, std::nullopt, false, 1},  {3, true, false, false, 0},   {3, true, std::nullopt, true, kNone},
      {0, false, std::nullopt, false, 3}, {0, false, std::nullopt, true, kNone}, {2, false, false, false, 1},
      // Only workspace 2 holds a window.
      {0, true, true, false, 2},          {3, true, true, false, 2},    {0, false, true, false, 2},
      {2, true, true, false, 2},          {3, true, true, true, kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "from " << c.start << (c.next ? " next" : " prev") << " skip "
                                    << c.skip_empty.value_or(false) << " no-wrap " << c.prevent_wrapping);
    VirtualWorkspaceSettings vw = workspaces(4);
    vw.prevent_wrapping = c.prevent_wrapping;
    EngineFixture f({}, vw);
    const SpaceId s = space(1);
    f.expose(s);
    tile_in(f, s, 2, win(1, 1));
    f.engine.virtual_workspace_manager.set_active_workspace(s, f.workspace_at(s, c.start));
    f.take_published();

    const EventResponse r = c.next ? run(f, s, LayoutCommand::NextWorkspace{c.skip_empty})
                                   : run(f, s, LayoutCommand::PrevWorkspace{c.skip_empty});
    if (c.expected == kNone) {
      EXPECT_EQ(r, EventResponse{});
      EXPECT_EQ(active_index(f, s), std::ptrdiff_t(c.start));
      EXPECT_TRUE(f.take_published().empty());
      continue;
    }
    EXPECT_EQ(active_index(f, s), c.expected);
    const std::optional<WindowId> focus = c.expected == 2 ? std::optional(win(1, 1)) : std::nullopt;
    EXPECT_EQ(r, (EventResponse{{}, focus, true, std::nullopt}));
    EXPECT_EQ(event_names(f.take_published()), (std::vector<std::string>{"workspace_changed", "windows_changed"}));
  }
}

TEST(WorkspaceSwitching, NextOnASingleWorkspaceShowsItAgain) {
  EngineFixture f({}, workspaces(1));
  const SpaceId s = space(1);
  const VirtualWorkspaceId only = f.expose(s);
  f.add_tiled(s, {win(1, 1)});
  f.take_published();
  EXPECT_EQ(run(f, s, LayoutCommand::NextWorkspace{}), (EventResponse{{}, win(1, 1), true, std::nullopt}));
  EXPECT_EQ(f.take_published().size(), 2u);
  EXPECT_EQ(f.engine.virtual_workspace_manager.active_workspace_per_space.at(s).previous, only);
}

TEST(WorkspaceSwitching, SwitchByIndexPublishesAndGoesBackAndForth) {
  VirtualWorkspaceSettings vw = workspaces(4);
  vw.workspace_auto_back_and_forth = true;
  EngineFixture f({}, vw);
  const SpaceId s = space(5);

  // Past the end: nothing, but the space has its workspaces now.
  EXPECT_EQ(run(f, s, LayoutCommand::SwitchToWorkspace{7}), EventResponse{});
  EXPECT_EQ(f.engine.virtual_workspace_manager.space_workspaces(s).size(), 4u);
  EXPECT_TRUE(f.take_published().empty());

  f.expose(s);
  tile_in(f, s, 2, win(3, 1));
  tile_in(f, s, 2, win(3, 2));
  f.engine.space_display_map[s] = "DISPLAY-1";
  EXPECT_EQ(run(f, s, LayoutCommand::SwitchToWorkspace{2}), (EventResponse{{}, win(3, 2), true, std::nullopt}))
      << "the layout's selection takes focus";
  EXPECT_EQ(active_index(f, s), 2);

  const std::vector<QuarnEvent> events = f.take_published();
  ASSERT_EQ(events.size(), 2u);
  const VirtualWorkspaceId ws2 = f.workspace_at(s, 2);
  const auto& changed = std::get<QuarnEvent::WorkspaceChanged>(events[0].value);
  EXPECT_EQ(changed, (QuarnEvent::WorkspaceChanged{{5}, {ws2.idx, ws2.version}, "Communication", "DISPLAY-1"}));
  const auto& windows = std::get<QuarnEvent::WindowsChanged>(events[1].value);
  EXPECT_EQ(windows.windows,
            (std::vector<std::string>{"WindowId { pid: 3, idx: 1 }", "WindowId { pid: 3, idx: 2 }"}));

  // The active index again returns to the one before, and again.
  run(f, s, LayoutCommand::SwitchToWorkspace{2});
  EXPECT_EQ(active_index(f, s), 0);
  run(f, s, LayoutCommand::SwitchToWorkspace{0});
  EXPECT_EQ(active_index(f, s), 2);

  f.engine.virtual_workspace_manager.workspace_auto_back_and_forth = false;
  EXPECT_EQ(run(f, s, LayoutCommand::SwitchToWorkspace{2}), EventResponse{});
  EXPECT_EQ(active_index(f, s), 2);
}

TEST(WorkspaceSwitching, LastWorkspaceAlternates) {
  EngineFixture f({}, workspaces(4));
  const SpaceId s = space(1);
  f.expose(s);
  EXPECT_EQ(run(f, s, LayoutCommand::SwitchToLastWorkspace{}), EventResponse{}) << "never switched";
  run(f, s, LayoutCommand::SwitchToWorkspace{3});
  for (std::ptrdiff_t expected : {0, 3, 0}) {
    EXPECT_TRUE(run(f, s, LayoutCommand::SwitchToLastWorkspace{}).needs_layout);
    EXPECT_EQ(active_index(f, s), expected);
  }
}

TEST(WorkspaceSwitching, FocusTargetPrefersLastFocusedThenSelectionThenFloating) {
  EngineFixture f({}, workspaces(3));
  const SpaceId s = space(1);
  f.expose(s);
  tile_in(f, s, 1, win(1, 1));
  tile_in(f, s, 1, win(1, 2));  // selected
  const VirtualWorkspaceId ws1 = f.workspace_at(s, 1), ws2 = f.workspace_at(s, 2);
  EXPECT_EQ(f.engine.workspace_focus_target(f.windows, s, ws1, std::nullopt), win(1, 2));
  f.engine.workspace(ws1).last_focused = win(1, 1);
  EXPECT_EQ(f.engine.workspace_focus_target(f.windows, s, ws1, std::nullopt), win(1, 1));
  EXPECT_EQ(f.engine.workspace_focus_target(f.windows, s, ws1, win(1, 2)), win(1, 2)) << "the preferred window";
  EXPECT_EQ(f.engine.workspace_focus_target(f.windows, s, ws1, win(9, 9)), win(1, 1)) << "not in the workspace";

  // A workspace without tiled windows: its floating windows, the last focused first.
  f.assign(win(2, 1), s, ws2);
  f.assign(win(2, 2), s, ws2);
  f.engine.floating.add_floating(win(2, 1));
  f.engine.floating.add_floating(win(2, 2));
  f.engine.floating.last_floating_focus = win(2, 2);
  EXPECT_EQ(run(f, s, LayoutCommand::SwitchToWorkspace{2}).focus_window, win(2, 2));
  EXPECT_EQ(f.engine.floating.active_floating_windows_in(s), (std::vector<WindowId>{win(2, 1), win(2, 2)}))
      << "the shown workspace's floating windows are the active ones";
}

struct MoveCase {
  const char* label;
  WorkspaceSelector selector;
  bool follow;
  std::optional<std::uint32_t> window_id;
  WindowId moved;
  std::ptrdiff_t target;  // kNone: nothing moves, empty response
  std::optional<WindowId> focus;
  std::ptrdiff_t active_after;
};

TEST(WorkspaceSwitching, MoveWindowToWorkspace) {
  const WindowId a = win(1, 1), b = win(1, 2), c = win(1, 3);
  const MoveCase cases[] = {
      {"by index, stays", WorkspaceSelector::index(2), false, std::nullopt, a, 2, b, 0},
      {"next of its own", WorkspaceSelector::name("next"), false, std::nullopt, a, 1, b, 0},
      {"prev wraps", WorkspaceSelector::name("prev"), false, std::nullopt, a, 3, b, 0},
      {"by name", WorkspaceSelector::name("Communication"), false, std::nullopt, a, 2, b, 0},
      {"unknown name", WorkspaceSelector::name("Nope"), false, std::nullopt, a, kNone, {}, 0},
      {"own workspace", WorkspaceSelector::index(0), false, std::nullopt, a, kNone, {}, 0},
      {"past the end", WorkspaceSelector::index(9), false, std::nullopt, a, kNone, {}, 0},
      {"follow", WorkspaceSelector::index(1), true, std::nullopt, a, 1, a, 1},
      // c lives on workspace 1: next is after its own workspace, not the shown one.
      {"hidden to hidden", WorkspaceSelector::name("next"), false, 3, c, 2, std::nullopt, 0},
      {"hidden to shown", WorkspaceSelector::index(0), false, 3, c, 0, c, 0},
      // b is shown but not focused: the focus stays on a.
      {"another shown window", WorkspaceSelector::index(2), false, 2, b, 2, std::nullopt, 0},
  };
  for (const MoveCase& m : cases) {
    SCOPED_TRACE(m.label);
    EngineFixture f({}, workspaces(4));
    const SpaceId s = space(1);
    f.expose(s);
    f.add_tiled(s, {a, b});
    tile_in(f, s, 1, c);
    f.engine.focused_window = a;
    const VirtualWorkspaceId from = f.windows.windows.at(m.moved).workspace->workspace;

    const EventResponse r =
        run(f, s, LayoutCommand::MoveWindowToWorkspace{m.selector, m.follow, m.window_id});
    if (m.target == kNone) {
      EXPECT_EQ(r, EventResponse{});
      EXPECT_EQ(f.windows.windows.at(m.moved).workspace->workspace, from);
      continue;
    }
    const VirtualWorkspaceId to = f.workspace_at(s, std::size_t(m.target));
    EXPECT_EQ(f.windows.windows.at(m.moved).workspace->workspace, to);
    const std::vector<WindowId> there = f.windows_in(s, to);
    EXPECT_NE(std::find(there.begin(), there.end(), m.moved), there.end()) << "in the target's layout";
    const std::vector<WindowId> left = f.windows_in(s, from);
    EXPECT_EQ(std::find(left.begin(), left.end(), m.moved), left.end()) << "out of the source's layout";
    EXPECT_EQ(r.focus_window, m.focus);
    EXPECT_TRUE(r.needs_layout);
    EXPECT_EQ(active_index(f, s), m.active_after);
    if (!m.follow && m.target != m.active_after && from != f.active(s)) {
      EXPECT_EQ(f.engine.workspace(to).last_focused, m.moved) << "shown there next time";
    }
  }
}

TEST(WorkspaceSwitching, MovingTheLastWindowAwayLeavesNoFocus) {
  EngineFixture f({}, workspaces(2));
  const SpaceId s = space(1);
  f.expose(s);
  f.add_tiled(s, {win(1, 1)});
  f.engine.focused_window = win(1, 1);
  const EventResponse r = run(f, s, LayoutCommand::MoveWindowToWorkspace{WorkspaceSelector::index(1), false, {}});
  EXPECT_EQ(r, (EventResponse{{}, std::nullopt, true, std::nullopt}));
  EXPECT_EQ(f.engine.focused_window, std::nullopt);
  EXPECT_EQ(f.engine.workspace(f.workspace_at(s, 1)).last_focused, win(1, 1));
}

TEST(WorkspaceSwitching, WindowIndexSharedByTwoProcessesPrefersTheFocusedApplication) {
  struct Case {
    std::optional<WindowId> focused;
    WindowId expected;
  } cases[] = {{win(3, 7), win(3, 5)}, {std::nullopt, win(2, 5)}, {win(9, 1), win(2, 5)}};
  for (const Case& c : cases) {
    EngineFixture f({}, workspaces(2));
    const SpaceId s = space(1);
    f.expose(s);
    f.add_tiled(s, {win(2, 5), win(3, 5), win(3, 7)});
    f.engine.focused_window = c.focused;
    run(f, s, LayoutCommand::MoveWindowToWorkspace{WorkspaceSelector::index(1), false, 5});
    EXPECT_EQ(f.windows_in(s, f.workspace_at(s, 1)), std::vector<WindowId>{c.expected});
  }
}

TEST(WorkspaceSwitching, MoveFloatingWindowKeepsItFloating) {
  EngineFixture f({}, workspaces(2));
  const SpaceId s = space(1);
  const VirtualWorkspaceId ws0 = f.expose(s);
  f.assign(win(1, 1), s, ws0);
  f.engine.floating.add_floating(win(1, 1));
  f.engine.floating.add_active(s, 1, win(1, 1));
  f.engine.focused_window = win(1, 1);

  run(f, s, LayoutCommand::MoveWindowToWorkspace{WorkspaceSelector::index(1), false, {}});
  EXPECT_TRUE(f.engine.floating.is_floating(win(1, 1)));
  EXPECT_TRUE(f.engine.floating.active_floating_windows_in(s).empty()) << "its workspace is hidden";
  EXPECT_TRUE(f.windows_in(s, f.workspace_at(s, 1)).empty());

  run(f, s, LayoutCommand::MoveWindowToWorkspace{WorkspaceSelector::index(0), false, 1});
  EXPECT_EQ(f.engine.floating.active_floating_windows_in(s), std::vector<WindowId>{win(1, 1)});
}

TEST(WorkspaceSwitching, SetLayoutModeKeepsTheWindowsInOrder) {
  const WindowId w1 = win(1, 1), w2 = win(1, 2), w3 = win(1, 3), hidden = win(1, 4), floater = win(1, 5);
  for (LayoutMode mode : {LayoutMode::bsp, LayoutMode::stack, LayoutMode::master_stack, LayoutMode::scrolling,
                          LayoutMode::floating}) {
    SCOPED_TRACE(std::string(name_of(system_type_for(mode))));
    // New master-stack windows join the stack, so the layout's order is the order of adding.
    LayoutSettings settings;
    settings.master_stack.new_window_placement = quarn_wm::MasterStackNewWindowPlacement::stack;
    EngineFixture f(settings, workspaces(2));
    const SpaceId s = space(1);
    const VirtualWorkspaceId ws = f.expose(s);
    f.add_tiled(s, {w1, w2, w3});
    f.assign(hidden, s, ws);  // assigned, but not in the layout (minimised)
    f.assign(floater, s, ws);
    f.engine.floating.add_floating(floater);
    ASSERT_TRUE(f.engine.workspace_tree(ws).select_window(*f.layout_of(s, ws), w2));
    f.engine.focused_window = w2;
    f.take_published();

    const EventResponse r = run(f, s, LayoutCommand::SetWorkspaceLayout{std::nullopt, mode});
    EXPECT_EQ(r, (EventResponse{{w1, w2, w3, hidden, floater}, w2, true, std::nullopt}));
    EXPECT_EQ(f.engine.workspace(ws).layout_mode, mode);
    EXPECT_EQ(layout_mode_for(f.engine.workspace_tree(ws).type()), mode);
    std::vector<WindowId> expected{w1, w2, w3, hidden};
    if (mode == LayoutMode::floating) expected.push_back(floater);  // it floats by its workspace now
    EXPECT_EQ(f.tiled(s), expected);
    EXPECT_EQ(f.engine.floating.is_floating(floater), mode != LayoutMode::floating);
    EXPECT_EQ(f.selected(s), w2);
    const SpaceLayoutInfo& info = f.engine.workspace_layouts.layouts.at({s, ws});
    EXPECT_EQ(info.configurations.size(), 1u);
    EXPECT_EQ(info.active_size, Size::from_points(kDisplay.width, kDisplay.height)) << "the size it was shown at";
    EXPECT_EQ(info.last_saved, f.layout_of(s, ws));
    if (const auto* fl = f.engine.workspace_tree(ws).get<FloatingLayoutSystem>()) {
      EXPECT_TRUE(fl->spread_on_initialization);
    }
    EXPECT_EQ(event_names(f.take_published()), (std::vector<std::string>{"workspace_changed", "windows_changed"}));

    EXPECT_EQ(run(f, s, LayoutCommand::SetWorkspaceLayout{std::nullopt, mode}), EventResponse{}) << "same mode";
  }
}

TEST(WorkspaceSwitching, SetLayoutModeOfAHiddenOrUnshownWorkspace) {
  EngineFixture f({}, workspaces(2));
  const SpaceId s = space(1);
  f.engine.virtual_workspace_manager.ensure_space_workspaces(s);  // never shown: no layouts
  const VirtualWorkspaceId ws1 = f.workspace_at(s, 1);
  f.assign(win(1, 1), s, ws1);

  EXPECT_EQ(run(f, s, LayoutCommand::SetWorkspaceLayout{1, LayoutMode::bsp}),
            (EventResponse{{}, std::nullopt, true, std::nullopt}));
  EXPECT_EQ(f.engine.workspace_layouts.layouts.at({s, ws1}).active_size, (Size{1000, 1000}));
  EXPECT_EQ(f.windows_in(s, ws1), std::vector<WindowId>{win(1, 1)});
  EXPECT_EQ(run(f, s, LayoutCommand::SetWorkspaceLayout{2, LayoutMode::bsp}), EventResponse{}) << "past the end";
}

TEST(WorkspaceSwitching, CreateWorkspaceUpToTheLimit) {
  ScopedLogCapture logs;
  EngineFixture f({}, workspaces(2));
  const SpaceId s = space(1);
  const VirtualWorkspaceId shown = f.expose(s);
  f.take_published();
  EXPECT_EQ(run(f, s, LayoutCommand::CreateWorkspace{}), (EventResponse{{}, std::nullopt, true, std::nullopt}));
  EXPECT_EQ(f.engine.virtual_workspace_manager.space_workspaces(s).size(), 3u);
  EXPECT_EQ(f.active(s), shown) << "a new workspace is not shown";
  EXPECT_EQ(event_names(f.take_published()), std::vector<std::string>{"workspace_changed"});

  f.engine.virtual_workspace_manager.max_workspaces = 3;
  EXPECT_EQ(run(f, s, LayoutCommand::CreateWorkspace{}), EventResponse{});
  const auto warnings = logs->messages(velmora::log::Level::Warn);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "Failed to create new workspace: Maximum workspace limit (3) reached for space SpaceId(1)");
  EXPECT_TRUE(f.take_published().empty());
}

TEST(WorkspaceSwitching, OtherCommandsAnswerEmpty) {
  EngineFixture f;
  f.expose(space(1));
  f.add_tiled(space(1), {win(1, 1)});
  EXPECT_EQ(run(f, space(1), LayoutCommand::NextWindow{}), EventResponse{});
  EXPECT_EQ(run(f, space(2), LayoutCommand::NextWorkspace{}), EventResponse{}) << "no active workspace";
}

TEST(WorkspaceSwitching, MoveActiveWorkspaceToAnotherSpace) {
  struct Case {
    const char* label;
    std::size_t shown_on_target;
    std::vector<WindowId> moving;
    EventResponse expected;
  } cases[] = {
      {"empty list, other workspace shown", 0, {}, {{}, std::nullopt, true, std::nullopt}},
      {"empty list, same workspace shown", 1, {}, {{}, std::nullopt, false, std::nullopt}},
      // The focus target computed before the move wins when it moved.
      {"windows", 1, {win(1, 1), win(1, 2), win(7, 7)}, {{win(1, 1), win(1, 2)}, win(1, 2), true, std::nullopt}},
      {"nothing of it moves", 0, {win(7, 7)}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EngineFixture f({}, workspaces(3));
    const SpaceId a = space(1), b = space(2);
    f.expose(a);
    f.expose(b);
    f.engine.virtual_workspace_manager.set_active_workspace(a, f.workspace_at(a, 1));
    f.engine.virtual_workspace_manager.set_active_workspace(b, f.workspace_at(b, c.shown_on_target));
    tile_in(f, a, 1, win(1, 1));
    tile_in(f, a, 1, win(1, 2));

    const EventResponse r =
        f.engine.move_active_workspace_to_space(f.windows, a, b, c.moving, kDisplay.width, kDisplay.height);
    EXPECT_EQ(r, c.expected);
    if (c.expected == EventResponse{}) continue;
    EXPECT_EQ(active_index(f, b), 1);
    EXPECT_EQ(f.tiled(b), r.raise_windows);
  }
}

TEST(WorkspaceSwitching, NewSettingsReapplyWorkspaceRules) {
  EngineFixture f({}, workspaces(2));
  const SpaceId s = space(1);
  f.expose(s);
  tile_in(f, s, 1, win(1, 1));
  VirtualWorkspaceSettings vw = workspaces(3);
  vw.workspace_rules = {{WorkspaceSelector::index(1), LayoutMode::master_stack},
                        {WorkspaceSelector::name("Communication"), LayoutMode::scrolling}};
  f.engine.update_virtual_workspace_settings(f.windows, vw);
  const auto listed = f.engine.virtual_workspace_manager.space_workspaces(s);
  ASSERT_EQ(listed.size(), 3u) << "the row is topped up";
  EXPECT_EQ(f.engine.workspace(listed[0]).layout_mode, LayoutMode::traditional);
  EXPECT_EQ(f.engine.workspace(listed[1]).layout_mode, LayoutMode::master_stack);
  EXPECT_EQ(f.engine.workspace(listed[2]).layout_mode, LayoutMode::scrolling);
  EXPECT_EQ(f.windows_in(s, listed[1]), std::vector<WindowId>{win(1, 1)}) << "its window stays";
}

// Every way a workspace comes into being gives it its layout at once, at the
// size its space is shown at: a window can be tiled there and the engine
// saves. Lowering the count keeps the workspaces and their layouts.
TEST(WorkspaceSwitching, EveryNewWorkspaceHasItsLayoutAtOnce) {
  const PointsSize shown{1280, 720};
  struct Case {
    const char* label;
    std::size_t count_after;
    std::function<void(EngineFixture&, SpaceId)> make;
  } cases[] = {
      {"create", 3, [](EngineFixture& f, SpaceId s) { run(f, s, LayoutCommand::CreateWorkspace{}); }},
      {"a larger count", 6,
       [](EngineFixture& f, SpaceId) { f.engine.update_virtual_workspace_settings(f.windows, workspaces(6)); }},
      {"a larger count, then a smaller one", 6,
       [](EngineFixture& f, SpaceId) {
         f.engine.update_virtual_workspace_settings(f.windows, workspaces(6));
         f.engine.update_virtual_workspace_settings(f.windows, workspaces(1));
       }},
      {"a larger count after loading", 5,
       [](EngineFixture& f, SpaceId) { f.engine.finish_loading(workspaces(5), {}, std::nullopt); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    velmora::testing::TempDir dir;
    EngineFixture f({}, workspaces(2));
    const SpaceId s = space(1);
    f.expose(s, shown);
    c.make(f, s);
    const auto listed = f.engine.virtual_workspace_manager.space_workspaces(s);
    ASSERT_EQ(listed.size(), c.count_after);
    for (VirtualWorkspaceId ws : listed) {
      ASSERT_TRUE(f.layout_of(s, ws)) << quarn_wm::model::debug_text(ws);
      EXPECT_EQ(f.engine.workspace_layouts.layouts.at({s, ws}).active_size, (Size{1280, 720}));
    }

    // A window sent to the newest workspace is tiled there, and shown when the workspace is.
    tile_in(f, s, 0, win(1, 1));
    f.engine.focused_window = win(1, 1);
    const std::uint64_t last = c.count_after - 1;
    run(f, s, LayoutCommand::MoveWindowToWorkspace{WorkspaceSelector::index(last), true, std::nullopt});
    EXPECT_EQ(active_index(f, s), std::ptrdiff_t(last));
    EXPECT_EQ(f.tiled(s), std::vector<WindowId>{win(1, 1)});
    EXPECT_EQ(f.frames(s, shown), (std::vector<std::pair<WindowId, CGRect>>{{win(1, 1), {0, 0, 1280, 720}}}));
    EXPECT_TRUE(f.engine.save(dir / "layout.ron")) << f.engine.validate_workspace_layouts().value_or("");
  }
}

// A space never shown gets its workspaces from a switch, a window moved in
// from another space, or a window reported on it; each has a layout (at the
// size a space never shown has) that the window lands in.
TEST(WorkspaceSwitching, WorkspacesOfASpaceNeverShownHaveLayouts) {
  struct Case {
    const char* label;
    std::function<void(EngineFixture&, SpaceId from, SpaceId to)> act;
    std::vector<WindowId> tiled_on_new;
  } cases[] = {
      {"switch", [](EngineFixture& f, SpaceId, SpaceId to) { run(f, to, LayoutCommand::SwitchToWorkspace{1}); }, {}},
      {"window added",
       [](EngineFixture& f, SpaceId, SpaceId to) {
         f.engine.handle_event(f.windows, {LayoutEvent::WindowAdded{to, win(2, 1)}});
       },
       {win(2, 1)}},
      {"move the active workspace",
       [](EngineFixture& f, SpaceId from, SpaceId to) {
         f.engine.move_active_workspace_to_space(f.windows, to, from, {}, kDisplay.width, kDisplay.height);
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    velmora::testing::TempDir dir;
    EngineFixture f({}, workspaces(2));
    const SpaceId shown = space(1), unseen = space(2);
    f.expose(shown);
    c.act(f, shown, unseen);
    const auto listed = f.engine.virtual_workspace_manager.space_workspaces(unseen);
    ASSERT_EQ(listed.size(), 2u);
    for (VirtualWorkspaceId ws : listed) {
      const SpaceLayoutInfo* info = f.engine.workspace_layouts.info(unseen, ws);
      ASSERT_TRUE(info) << quarn_wm::model::debug_text(ws);
      EXPECT_EQ(info->active_size, (Size{1000, 1000}));
    }
    EXPECT_EQ(f.tiled(unseen), c.tiled_on_new);
    EXPECT_TRUE(f.engine.save(dir / "layout.ron")) << f.engine.validate_workspace_layouts().value_or("");
  }
}

}  // namespace
}  // namespace layout_engine_workspaces_test
