#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "layout_engine_support.hpp"

namespace layout_engine_events_test {
namespace {
using namespace engine_test;
using quarn_wm::config::AppRulePosition;
using quarn_wm::config::AppRuleSize;
using quarn_wm::model::WindowWorkspaceInfo;
using velmora::log::Level;
using Event = LayoutEvent;

AppRuleSize rule_size(double w, double h) {
  AppRuleSize s;
  s.w = w;
  s.h = h;
  return s;
}

// Rule effects spelt out: Rule().floats().sized(400, 300).
struct Rule : AppRuleEffects {
  Rule& floats() { floating = true; return *this; }
  Rule& at(AppRulePosition p) { position = p; return *this; }
  Rule& sized(double w, double h) { size = rule_size(w, h); return *this; }
  Rule& focused() { focus = true; return *this; }
  Rule& floated_by_rule_before() { was_rule_floating = true; return *this; }
};

std::size_t windows_changed_count(const std::vector<QuarnEvent>& events) {
  std::size_t n = 0;
  for (const QuarnEvent& e : events) n += std::holds_alternative<QuarnEvent::WindowsChanged>(e.value);
  return n;
}

TEST(LayoutEngineEvents, ObservedWindowsFillTheActiveLayoutInEveryMode) {
  const LayoutMode modes[] = {LayoutMode::traditional, LayoutMode::bsp,       LayoutMode::stack,
                              LayoutMode::master_stack, LayoutMode::scrolling, LayoutMode::floating};
  for (LayoutMode mode : modes) {
    SCOPED_TRACE(testing::Message() << "mode " << int(mode));
    EngineFixture f(with_mode(mode));
    const SpaceId s = space(1);
    const VirtualWorkspaceId ws = f.expose(s);
    const WindowId a = win(1, 1), b = win(1, 2), c = win(2, 1);

    LayoutEventResponse ra = f.observe(s, a, ws, Rule().focused());
    EXPECT_EQ(ra.response.raise_windows, std::vector<WindowId>{a});
    EXPECT_EQ(ra.response.focus_window, a);
    EXPECT_TRUE(ra.response.needs_layout) << "a window came into the layout";
    EXPECT_FALSE(ra.workspace_switch);

    // Without focus the newcomer does not take the selection.
    LayoutEventResponse rb = f.observe(s, b, ws);
    EXPECT_EQ(rb.response.focus_window, std::nullopt);
    EXPECT_TRUE(rb.response.raise_windows.empty());
    EXPECT_TRUE(rb.response.needs_layout);
    EXPECT_EQ(f.selected(s), a);

    f.observe(s, c, ws, Rule().focused());
    EXPECT_EQ(f.selected(s), c);
    std::vector<WindowId> held = f.tiled(s);
    std::sort(held.begin(), held.end(), WindowIdLess{});
    EXPECT_EQ(held, (std::vector<WindowId>{a, b, c}));
    EXPECT_EQ(f.engine.focused_window, c);
    EXPECT_EQ(f.engine.workspace(ws).last_focused, c);
    EXPECT_EQ(windows_changed_count(f.take_published()), 3u) << "one windows_changed per arrival";
    for (WindowId w : {a, b, c}) EXPECT_EQ(f.engine.space_for_window(w), s);

    // Seen again unchanged: nothing moves, nothing is published.
    LayoutEventResponse again = f.observe(s, b, ws);
    EXPECT_FALSE(again.response.needs_layout);
    EXPECT_TRUE(f.take_published().empty());
  }
}

TEST(LayoutEngineEvents, TwoObservedWindowsShareTheScreenByMode) {
  using Frames = std::vector<std::pair<WindowId, CGRect>>;
  const WindowId a = win(1, 1), b = win(1, 2);
  struct Case {
    LayoutMode mode;
    Frames expected;
  } cases[] = {
      {LayoutMode::traditional, {{a, {0, 0, 720, 900}}, {b, {720, 0, 720, 900}}}},
      {LayoutMode::bsp, {{a, {0, 0, 720, 900}}, {b, {720, 0, 720, 900}}}},
      // New windows take the master place, 0.6 of the width on the left.
      {LayoutMode::master_stack, {{a, {864, 0, 576, 900}}, {b, {0, 0, 864, 900}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.mode));
    EngineFixture f(with_mode(c.mode));
    const SpaceId s = space(1);
    const VirtualWorkspaceId ws = f.expose(s);
    f.observe(s, a, ws, Rule().focused());
    f.observe(s, b, ws, Rule().focused());
    EXPECT_EQ(f.frames(s), c.expected);
    EXPECT_EQ(f.engine.focused_window, b);
  }
}

TEST(LayoutEngineEvents, RuleOutcomesDecideFloatingPlacementAndResize) {
  struct Case {
    const char* name;
    bool floating_before;
    AppRuleEffects effects;
    bool floating_after;
    std::size_t placements;
    std::size_t resizes;
  };
  const AppRulePosition corner{0.1, 0.2};
  const Case cases[] = {
      {"rule floats without placement", false, Rule().floats(), true, 0, 0},
      {"rule floats with a position", false, Rule().floats().at(corner), true, 1, 0},
      {"rule floats with a size", false, Rule().floats().sized(400, 300), true, 1, 0},
      {"user-floated window stays floating, no resize", true, Rule().sized(400, 300), true, 0, 0},
      {"rule no longer floats it", true, Rule().sized(400, 300).floated_by_rule_before(), false, 0, 1},
      {"tiled window with a rule size", false, Rule().sized(400, 300), false, 0, 1},
      {"tiled window without a rule", false, Rule(), false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineFixture f;
    const SpaceId s = space(1);
    const VirtualWorkspaceId ws = f.expose(s);
    const WindowId w = win(1, 1);
    if (c.floating_before) f.engine.floating.add_floating(w);

    const LayoutEventResponse r = f.observe(s, w, ws, c.effects);
    EXPECT_EQ(f.engine.floating.is_floating(w), c.floating_after);
    EXPECT_EQ(f.tiled(s).empty(), c.floating_after) << "a floating window is in no layout";
    EXPECT_EQ(f.engine.space_for_window(w), s) << "floating windows count through the active floating set";
    ASSERT_EQ(r.app_rule_placements.size(), c.placements);
    ASSERT_EQ(r.app_rule_resizes.size(), c.resizes);
    if (c.placements) {
      EXPECT_EQ(r.app_rule_placements[0], (AppRulePlacement{c.effects.position, c.effects.size, w, s}));
    }
    if (c.resizes) {
      EXPECT_EQ(r.app_rule_resizes[0], (AppRuleResize{*c.effects.size, w, ws, s}));
      EXPECT_TRUE(r.response.needs_layout);
    }
  }
}

TEST(LayoutEngineEvents, FocusRuleOnAnInactiveWorkspaceOnlyAsksForASwitch) {
  EngineFixture f;
  const SpaceId s = space(1);
  f.expose(s);
  const VirtualWorkspaceId second = f.workspace_at(s, 1);
  const WindowId w = win(1, 1);

  const LayoutEventResponse r = f.observe(s, w, second, Rule().focused());
  EXPECT_EQ(r.workspace_switch, (WorkspaceSwitch{w, s, 1}));
  EXPECT_EQ(r.response, EventResponse{}) << "no raise, no focus, no layout pass before the switch";
  EXPECT_EQ(f.windows_in(s, second), std::vector<WindowId>{w}) << "it is placed in its workspace all the same";
  EXPECT_EQ(f.engine.focused_window, std::nullopt);

  // Once that workspace is active the same rule raises, focuses and selects.
  ASSERT_TRUE(f.engine.virtual_workspace_manager.set_active_workspace(s, second));
  const WindowId other = win(1, 2);
  f.observe(s, other, second, Rule().focused());
  EXPECT_EQ(f.selected(s), other);
  const LayoutEventResponse again = f.observe(s, w, second, Rule().focused());
  EXPECT_FALSE(again.workspace_switch);
  EXPECT_EQ(again.response.raise_windows, std::vector<WindowId>{w});
  EXPECT_EQ(again.response.focus_window, w);
  EXPECT_EQ(f.selected(s), w);
  EXPECT_EQ(f.engine.workspace(second).last_focused, w);
}

TEST(LayoutEngineEvents, ObservedInAnotherWorkspaceMovesOutOfTheOldOne) {
  EngineFixture f;
  const SpaceId s = space(1);
  const VirtualWorkspaceId first = f.expose(s);
  const VirtualWorkspaceId second = f.workspace_at(s, 1);
  const WindowId w = win(1, 1);
  f.observe(s, w, first);
  f.take_published();

  const LayoutEventResponse r = f.observe(s, w, second);
  EXPECT_TRUE(f.windows_in(s, first).empty());
  EXPECT_EQ(f.windows_in(s, second), std::vector<WindowId>{w});
  EXPECT_TRUE(r.response.needs_layout);
  EXPECT_EQ(windows_changed_count(f.take_published()), 1u);
}

TEST(LayoutEngineEvents, ObservedConstraintsAreCleaned) {
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    SizeWH current;
    std::optional<SizeWH> min, max;
    WindowLayoutConstraints expected;
  } cases[] = {
      {{800, 600}, std::nullopt, std::nullopt, {{800, 600}, {0, 0}, {0, 0}, true}},
      {{kNan, -5}, SizeWH{kInf, -1}, SizeWH{-kInf, kNan}, {{0, 0}, {0, 0}, {0, 0}, true}},
      // A maximum below the minimum is raised to it; a maximum of 0 stays "none".
      {{500, 400}, SizeWH{300, 200}, SizeWH{250, 0}, {{500, 400}, {300, 200}, {300, 0}, true}},
  };
  for (const Case& c : cases) {
    EngineFixture f;
    const SpaceId s = space(1);
    const VirtualWorkspaceId ws = f.expose(s);
    const WindowId w = win(1, 1);
    f.assign(w, s, ws);
    ResolvedWindow resolved{{w, "t", std::nullopt, std::nullopt, true, c.current, c.min, c.max}, {}};
    resolved.effects.workspace_id = ws;
    f.engine.handle_event(f.windows, {Event::WindowObserved{s, resolved}});
    EXPECT_EQ(f.engine.window_constraints.at(w), c.expected);
  }
}

TEST(LayoutEngineEvents, WindowAddedAutoAssignsToTheActiveWorkspace) {
  EngineFixture f;
  const SpaceId s = space(1);
  const VirtualWorkspaceId ws = f.expose(s);
  const WindowId w = win(1, 1);

  const LayoutEventResponse r = f.engine.handle_event(f.windows, {Event::WindowAdded{s, w}});
  EXPECT_EQ(r, LayoutEventResponse{});
  EXPECT_EQ(f.tiled(s), std::vector<WindowId>{w});
  EXPECT_EQ(f.windows.windows.at(w).workspace, (WindowWorkspaceInfo{ws, s}));
  EXPECT_EQ(windows_changed_count(f.take_published()), 1u);

  f.engine.handle_event(f.windows, {Event::WindowAdded{s, w}});
  EXPECT_TRUE(f.take_published().empty()) << "already there: nothing changed";
}

TEST(LayoutEngineEvents, RemovalTakesTheWindowOutOfItsWorkspacesOrEverywhere) {
  // Assigned: out of its workspace's layouts, siblings keep their proportions.
  // Unassigned: out of every workspace, the parent rebalanced.
  for (bool assigned : {true, false}) {
    SCOPED_TRACE(assigned ? "assigned" : "unassigned");
    EngineFixture f;
    const SpaceId s = space(1);
    const VirtualWorkspaceId ws = f.expose(s);
    const WindowId a = win(1, 1), b = win(1, 2), c = win(1, 3);
    f.add_tiled(s, {a, b, c});
    if (!assigned) f.engine.virtual_workspace_manager.remove_window(f.windows, c);
    auto& sys = *f.engine.workspace_tree(ws).get<TraditionalLayoutSystem>();
    const LayoutId layout = *f.active_layout(s);
    const NodeId root = sys.root(layout);
    sys.tree.data.info(sys.tree.map.first_child(root)).size = 2.0f;
    f.engine.window_constraints[c] = {};
    f.engine.focused_window = c;

    f.engine.handle_event(f.windows, {Event::WindowRemoved{c}});
    EXPECT_EQ(f.tiled(s), (std::vector<WindowId>{a, b}));
    const std::vector<float> sizes = layout_test::sizes(sys, root);
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_FLOAT_EQ(sizes[0] / sizes[1], assigned ? 2.0f : 1.0f) << "the sizes keep their proportion unless rebalanced";
    EXPECT_FALSE(f.engine.focused_window);
    EXPECT_FALSE(f.engine.window_constraints.contains(c));
    EXPECT_EQ(windows_changed_count(f.take_published()), 1u);
  }
}

TEST(LayoutEngineEvents, PreservingRemovalKeepsAFloatingWindowFloating) {
  for (bool preserve : {true, false}) {
    SCOPED_TRACE(preserve ? "preserve floating" : "plain removal");
    EngineFixture f;
    const SpaceId s = space(1);
    const VirtualWorkspaceId ws = f.expose(s);
    const WindowId w = win(1, 1);
    f.observe(s, w, ws, Rule().floats());
    f.engine.floating.last_floating_focus = w;
    f.engine.floating_positions.insert(s, ws, w, {10, 10, 300, 200});

    if (preserve)
      f.engine.handle_event(f.windows, {Event::WindowRemovedPreserveFloating{w}});
    else
      f.engine.handle_event(f.windows, {Event::WindowRemoved{w}});
    EXPECT_EQ(f.engine.space_for_window(w), std::nullopt) << "no longer shown anywhere";
    EXPECT_EQ(f.engine.floating.is_floating(w), preserve);
    EXPECT_EQ(f.engine.floating.last_floating_focus.has_value(), preserve);
    EXPECT_EQ(f.engine.floating_positions.workspace_positions(s, ws).size(), preserve ? 1u : 0u);
    EXPECT_EQ(f.windows.windows.contains(w) && f.windows.windows.at(w).workspace.has_value(), preserve);

    // Seen again without a floating rule: only the preserved one floats.
    f.observe(s, w, ws);
    EXPECT_EQ(f.engine.floating.is_floating(w), preserve);
    EXPECT_EQ(f.tiled(s).empty(), preserve);
  }
}

TEST(LayoutEngineEvents, FocusAsksForALayoutPassOnlyWhereTheModeNeedsIt) {
  struct Case {
    LayoutMode mode;
    bool changed_needs_layout;
    bool unchanged_needs_layout;
  } cases[] = {
      {LayoutMode::traditional, false, false}, {LayoutMode::bsp, false, false},
      {LayoutMode::scrolling, true, true},     {LayoutMode::floating, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.mode));
    EngineFixture f(with_mode(c.mode));
    const SpaceId s = space(1);
    const VirtualWorkspaceId ws = f.expose(s);
    const WindowId a = win(1, 1), b = win(1, 2);
    f.add_tiled(s, {a, b});
    ASSERT_EQ(f.selected(s), b);

    LayoutEventResponse r = f.engine.handle_event(f.windows, {Event::WindowFocused{s, a}});
    EXPECT_EQ(r.response.needs_layout, c.changed_needs_layout);
    EXPECT_EQ(f.selected(s), a);
    EXPECT_EQ(f.engine.focused_window, a);
    EXPECT_EQ(f.engine.workspace(ws).last_focused, a);
    r = f.engine.handle_event(f.windows, {Event::WindowFocused{s, a}});
    EXPECT_EQ(r.response.needs_layout, c.unchanged_needs_layout);
  }
}

TEST(LayoutEngineEvents, FocusOfAWindowOutsideTheLayoutChangesNothing) {
  model_test::ScopedLogCapture log;
  EngineFixture f;
  const SpaceId s = space(1);
  f.expose(s);
  f.add_tiled(s, {win(1, 1)});
  const WindowId stranger = win(9, 9);
  const LayoutEventResponse r = f.engine.handle_event(f.windows, {Event::WindowFocused{s, stranger}});
  EXPECT_EQ(r, LayoutEventResponse{});
  EXPECT_EQ(f.engine.focused_window, std::nullopt);
  EXPECT_EQ(log->messages(Level::Warn),
            std::vector<std::string>{
                "WindowFocused ignored: wid=WindowId { pid: 9, idx: 9 } not in active layout for space SpaceId(1)"});

  // A floating window needs no layout: it only becomes the floating focus.
  f.engine.floating.add_floating(stranger);
  f.engine.handle_event(f.windows, {Event::WindowFocused{space(7), stranger}});
  EXPECT_EQ(f.engine.focused_window, stranger);
  EXPECT_EQ(f.engine.floating.last_floating_focus, stranger);
}

TEST(LayoutEngineEvents, ResizeWithoutScreensOnlyRecordsTheWidth) {
  EngineFixture f;
  const SpaceId s = space(1);
  const VirtualWorkspaceId ws = f.expose(s);
  const WindowId a = win(1, 1), b = win(1, 2);
  f.add_tiled(s, {a, b});
  f.engine.window_constraints[a] = {{800, 600}, {}, {}, true};
  const SpaceLayoutInfo before = f.engine.workspace_layouts.layouts.at({s, ws});

  const CGRect old_frame{0, 0, 720, 900}, new_frame{0, 0, 900, 850};
  f.engine.handle_event(f.windows, {Event::WindowResized{a, old_frame, new_frame, nullptr}});
  f.engine.handle_event(f.windows,
                        {Event::WindowResized{a, old_frame, new_frame, std::make_shared<std::vector<ScreenEntry>>()}});
  EXPECT_EQ(f.engine.window_constraints.at(a).current_size, (SizeWH{900, 600})) << "height untouched";
  EXPECT_EQ(f.engine.workspace_layouts.layouts.at({s, ws}), before) << "no layout marked as adjusted";

  // With the space's screen the layout takes the new size and becomes the seed.
  auto screens = std::make_shared<std::vector<ScreenEntry>>(
      std::vector<ScreenEntry>{{CGRect{0, 0, 1440, 900}, s, std::nullopt}, {CGRect{1440, 0, 800, 600}, space(5), "X"}});
  f.engine.handle_event(f.windows, {Event::WindowResized{a, old_frame, new_frame, screens}});
  EXPECT_EQ(f.engine.workspace_layouts.layouts.at({s, ws}).last_saved, f.active_layout(s));
}

TEST(LayoutEngineEvents, ExposedAtANewSizeEveryWorkspaceGetsACopy) {
  EngineFixture f;
  const SpaceId s = space(1);
  f.engine.handle_event(f.windows, {Event::SpaceExposed{s, 1440, 900}});
  const VirtualWorkspaceId first = f.workspace_at(s, 0), second = f.workspace_at(s, 1);
  f.observe(s, win(1, 1), first);
  f.observe(s, win(1, 2), second);
  const LayoutId first_small = *f.layout_of(s, first);

  f.engine.handle_event(f.windows, {Event::SpaceExposed{s, 2560, 1440}});
  for (auto [ws, w] : {std::pair{first, win(1, 1)}, std::pair{second, win(1, 2)}}) {
    const SpaceLayoutInfo& info = f.engine.workspace_layouts.layouts.at({s, ws});
    EXPECT_EQ(info.active_size, (Size{2560, 1440}));
    EXPECT_EQ(info.configurations.size(), 2u);
    EXPECT_EQ(f.windows_in(s, ws), std::vector<WindowId>{w}) << "copied from the size used before";
  }
  EXPECT_NE(f.layout_of(s, first), first_small);
}

// Back at a display size it was shown at before, a workspace takes that
// size's layout again with the windows it gained meanwhile added to it, and
// without the ones it lost; each of them gets a frame when it is shown.
TEST(LayoutEngineEvents, ExposedAgainAtAnEarlierSizeKeepsTheWindowsGainedMeanwhile) {
  constexpr PointsSize kSmall{1440, 900}, kLarge{2560, 1440};
  const LayoutMode modes[] = {LayoutMode::traditional, LayoutMode::bsp,       LayoutMode::stack,
                              LayoutMode::master_stack, LayoutMode::scrolling, LayoutMode::floating};
  // Exposed, or made ready for a window or workspace moved onto it.
  for (const bool exposed : {true, false}) {
    for (LayoutMode mode : modes) {
      SCOPED_TRACE(testing::Message() << "mode " << int(mode) << (exposed ? ", exposed" : ", prepared"));
      EngineFixture f(with_mode(mode));
      const SpaceId s = space(1);
      auto expose = [&](PointsSize size) {
        if (exposed)
          f.engine.handle_event(f.windows, {Event::SpaceExposed{s, size.width, size.height}});
        else
          f.engine.prepare_space_layouts(f.windows, s, size);
      };
      expose(kSmall);
      const VirtualWorkspaceId first = f.workspace_at(s, 0), second = f.workspace_at(s, 1);
      const WindowId kept = win(1, 1), closed = win(1, 2), moved = win(1, 3), hidden = win(2, 1);
      f.observe(s, kept, first, Rule().focused());
      f.observe(s, closed, first);
      f.observe(s, moved, first);
      f.observe(s, hidden, second);
      const LayoutId first_small = *f.layout_of(s, first), second_small = *f.layout_of(s, second);

      expose(kLarge);
      const WindowId added = win(1, 4), added_hidden = win(2, 2), floated = win(3, 1);
      f.observe(s, added, first);
      f.observe(s, added_hidden, second);
      if (mode != LayoutMode::floating) f.observe(s, floated, first, Rule().floats());
      f.engine.handle_event(f.windows, {Event::WindowRemoved{closed}});
      f.observe(s, moved, second);

      expose(kSmall);
      EXPECT_EQ(f.layout_of(s, first), first_small) << "the size's own layout is used again";
      EXPECT_EQ(f.layout_of(s, second), second_small);
      const std::pair<VirtualWorkspaceId, std::vector<WindowId>> expected[] = {
          {first, {kept, added}}, {second, {moved, hidden, added_hidden}}};
      for (const auto& [ws, windows] : expected) {
        std::vector<WindowId> held = f.windows_in(s, ws);
        std::sort(held.begin(), held.end(), WindowIdLess{});
        EXPECT_EQ(held, windows) << "workspace " << quarn_wm::model::debug_text(ws);
        std::vector<WindowId> framed;
        for (const auto& [w, frame] : f.engine.calculate_layout_for_workspace(
                 f.windows, s, ws, CGRect{0, 0, kSmall.width, kSmall.height}, GapSettings{}, false, false, 0.0))
          framed.push_back(w);
        EXPECT_EQ(framed, windows) << "workspace " << quarn_wm::model::debug_text(ws);
      }
      EXPECT_EQ(f.selected(s), kept) << "the selection stays where it was";
    }
  }
}

TEST(LayoutEngineEvents, AppClosedForgetsEveryWindowOfTheProcess) {
  EngineFixture f;
  const SpaceId s = space(1);
  const VirtualWorkspaceId ws = f.expose(s);
  const WindowId tiled = win(1, 1), floating = win(1, 2), other = win(2, 1);
  f.observe(s, tiled, ws, Rule().focused());
  f.observe(s, floating, ws, Rule().floats());
  f.observe(s, other, ws);
  f.engine.floating_positions.insert(s, ws, floating, {0, 0, 100, 100});
  f.engine.restore_state.persisted_windows[tiled] = {};
  f.engine.restore_state.pending_restore_windows.insert(tiled);

  EXPECT_EQ(f.engine.handle_event(f.windows, {Event::AppClosed{1}}), LayoutEventResponse{});
  EXPECT_EQ(f.tiled(s), std::vector<WindowId>{other});
  EXPECT_FALSE(f.engine.focused_window);
  EXPECT_FALSE(f.engine.floating.is_floating(floating));
  EXPECT_EQ(f.engine.space_for_window(floating), std::nullopt);
  for (WindowId w : {tiled, floating}) {
    EXPECT_FALSE(f.engine.window_constraints.contains(w));
    EXPECT_FALSE(f.windows.windows.contains(w));
  }
  EXPECT_TRUE(f.engine.restore_state.persisted_windows.empty());
  EXPECT_TRUE(f.engine.restore_state.pending_restore_windows.empty());
  EXPECT_TRUE(f.engine.floating_positions.positions.empty());
  EXPECT_TRUE(f.engine.window_constraints.contains(other));
}

TEST(LayoutEngineEvents, DiscoveryForgetsPersistedWindowsThatWereNotFound) {
  // Pending windows of the process placed on the discovered spaces are
  // dropped; with none, the event is silent.
  for (bool pending : {false, true}) {
    SCOPED_TRACE(pending ? "one pending window" : "nothing pending");
    model_test::ScopedLogCapture log;
    EngineFixture f;
    const SpaceId s = space(1);
    f.expose(s);
    const WindowId stale = win(1, 5);
    if (pending) {
      f.add_tiled(s, {stale});
      f.engine.restore_state.persisted_windows[stale] = {};
      f.engine.restore_state.pending_restore_windows.insert(stale);
    }
    const LayoutEventResponse r =
        f.engine.handle_event(f.windows, {Event::WindowDiscoveryCompleted{1, std::string("com.example.app"), {s}}});
    EXPECT_EQ(r.response.needs_layout, pending);
    EXPECT_EQ(windows_changed_count(f.take_published()), pending ? 1u : 0u);
    EXPECT_TRUE(f.tiled(s).empty());
    EXPECT_TRUE(f.engine.restore_state.pending_restore_windows.empty());
    std::vector<model_test::LoggedRecord> infos;
    for (const auto& rec : log->records)
      if (rec.level == Level::Info) infos.push_back(rec);
    ASSERT_EQ(infos.size(), pending ? 1u : 0u);
    if (pending) {
      EXPECT_EQ(infos[0].message, "Ignored unmatched persisted windows after application discovery");
      EXPECT_EQ(infos[0].fields,
                (velmora::log::Fields{{"pid", "1"}, {"native_spaces", "1"}, {"windows_ignored", "1"}}));
    }
  }
}

TEST(LayoutEngineEvents, CommittedFocusMustBelongToTheActiveWorkspace) {
  EngineFixture f;
  const SpaceId s = space(1);
  const VirtualWorkspaceId first = f.expose(s);
  const VirtualWorkspaceId second = f.workspace_at(s, 1);
  const WindowId here = win(1, 1), elsewhere = win(1, 2);
  f.add_tiled(s, {here});
  f.assign(elsewhere, s, second);
  f.engine.focused_window = here;
  f.engine.workspace(first).last_focused = here;

  f.engine.commit_workspace_focus(f.windows, s, elsewhere);
  EXPECT_FALSE(f.engine.focused_window);
  EXPECT_FALSE(f.engine.workspace(first).last_focused);

  f.engine.commit_workspace_focus(f.windows, s, here);
  EXPECT_EQ(f.engine.focused_window, here);
  EXPECT_EQ(f.engine.workspace(first).last_focused, here);

  f.engine.commit_workspace_focus(f.windows, space(9), here);
  EXPECT_FALSE(f.engine.focused_window) << "a space without workspaces clears the focus";
}

}  // namespace
}  // namespace layout_engine_events_test
