#include <gtest/gtest.h>

#include <map>
#include <variant>

#include "layout_engine/engine_state.hpp"
#include "layout_engine_command_fixture.hpp"

namespace layout_scenarios_test {
namespace {
using namespace quarn_wm::layout;
using namespace model_test;
using engine_test::CommandFixture;
using quarn_protocol::LayoutCommand;
using quarn_wm::LayoutMode;
using C = LayoutCommand;

// A window the reactor assigns to the space's active workspace and reports.
struct Add {
  std::uint32_t idx;
};
// The reactor reports the window focused.
struct Focus {
  std::uint32_t idx;
};
using Step = std::variant<Add, Focus, LayoutCommand>;

struct Scenario {
  const char* name;
  LayoutMode mode;
  std::vector<Step> steps;
  std::optional<std::uint32_t> focused;                 // the engine's focused window at the end
  std::map<std::uint32_t, CGRect> frames;               // every tiled window's frame on a 1000 × 800 screen
};

WindowId W(std::uint32_t idx) { return win(1, idx); }

// Plays the steps on space 1, shown alone at 1000 × 800, and answers the frames.
std::map<std::uint32_t, CGRect> play(CommandFixture& f, const Scenario& s) {
  const LayoutEvent exposed{LayoutEvent::SpaceExposed{space(1), 1000, 800}};
  f.visible.push_back(space(1));
  f.centers[space(1)] = {500, 400};
  f.engine.handle_event(f.windows, exposed);
  for (const Step& step : s.steps) {
    if (const auto* a = std::get_if<Add>(&step)) {
      quarn_wm::model::RecordedWindowInfo info;
      info.info.frame = info.frame = {0, 0, 300, 300};
      info.info.is_resizable = true;
      f.windows.windows[W(a->idx)].info = info;
      f.assign(W(a->idx), space(1), f.active(space(1)));
      f.engine.handle_event(f.windows, LayoutEvent{LayoutEvent::WindowAdded{space(1), W(a->idx)}});
    } else if (const auto* fo = std::get_if<Focus>(&step)) {
      f.engine.handle_event(f.windows, LayoutEvent{LayoutEvent::WindowFocused{space(1), W(fo->idx)}});
    } else {
      f.run(std::get<LayoutCommand>(step));
    }
  }
  std::map<std::uint32_t, CGRect> frames;
  for (const auto& [w, r] :
       f.engine.calculate_layout_for_workspace(f.windows, space(1), f.active(space(1)), {0, 0, 1000, 800}, {}, false,
                                               false, 0))
    frames[w.idx] = r;
  return frames;
}

TEST(LayoutScenarios, EventsAndCommandsPerLayoutMode) {
  const CGRect left{0, 0, 500, 800}, right{500, 0, 500, 800};
  const Scenario scenarios[] = {
      {"traditional: two side by side, focus left",
       LayoutMode::traditional,
       {Add{1}, Add{2}, Focus{2}, C::MoveFocus{Direction::left}},
       1,
       {{1, left}, {2, right}}},
      {"traditional: the right window moves left",
       LayoutMode::traditional,
       {Add{1}, Add{2}, Focus{2}, C::MoveNode{Direction::left}},
       2,
       {{2, left}, {1, right}}},
      {"traditional: floating one leaves the other the screen",
       LayoutMode::traditional,
       {Add{1}, Add{2}, Focus{2}, C::ToggleWindowFloating{}},
       2,
       {{1, {0, 0, 1000, 800}}}},  // no remembered frame for the floating one yet
      {"bsp: two side by side, then stacked vertically",
       LayoutMode::bsp,
       {Add{1}, Add{2}, Focus{1}, C::ToggleOrientation{}},
       1,
       {{1, {0, 0, 1000, 400}}, {2, {0, 400, 1000, 400}}}},
      {"bsp: next window wraps",
       LayoutMode::bsp,
       {Add{1}, Add{2}, Focus{2}, C::NextWindow{}},
       1,
       {{1, left}, {2, right}}},
      {"master_stack: the newest is master, focus goes over to the stack",
       LayoutMode::master_stack,
       {Add{1}, Add{2}, Add{3}, Focus{3}, C::MoveFocus{Direction::right}},
       1,  // the stack's remembered selection
       {{3, {0, 0, 600, 800}}, {2, {600, 0, 400, 400}}, {1, {600, 400, 400, 400}}}},
      {"master_stack: one more master",
       LayoutMode::master_stack,
       {Add{1}, Add{2}, Add{3}, C::AdjustMasterCount{1}},
       std::nullopt,
       {{3, {0, 0, 600, 400}}, {2, {0, 400, 600, 400}}, {1, {600, 0, 400, 800}}}},
      {"stack: focus climbs the stack",
       LayoutMode::stack,
       {Add{1}, Add{2}, Add{3}, Focus{3}, C::MoveFocus{Direction::up}},
       2,
       {{1, {0, 0, 1000, 720}}, {2, {0, 40, 1000, 720}}, {3, {0, 80, 1000, 720}}}},
      {"scrolling: focus moves a column left",
       LayoutMode::scrolling,
       {Add{1}, Add{2}, Focus{2}, C::MoveFocus{Direction::left}},
       1,
       {}},
      {"floating: toggling floating changes nothing",
       LayoutMode::floating,
       {Add{1}, Add{2}, Focus{2}, C::ToggleWindowFloating{}},
       2,
       {{1, {150, 120, 700, 560}}, {2, {150, 120, 700, 560}}}},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    CommandFixture f(s.mode);
    const std::map<std::uint32_t, CGRect> frames = play(f, s);
    EXPECT_EQ(f.engine.focused_window, s.focused ? std::optional<WindowId>(W(*s.focused)) : std::nullopt);
    if (!s.frames.empty()) {
      EXPECT_EQ(frames, s.frames);
    }
  }
}

}  // namespace
}  // namespace layout_scenarios_test
