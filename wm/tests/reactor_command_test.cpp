// Commands: which space a layout command acts on, the one layout pass every
// layout command asks for, the workspace-switch marker, the routing of the
// reactor's own commands, focusing a window by id, saving (and saving before
// exit, its output flushed first), and the result a command gives its caller.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include "reactor_layout_world.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace reactor_test {
namespace reactor_command_test {
namespace {

bool focused_on(const LayoutEvent& e, const LayoutEvent::WindowFocused& want) {
  auto* focused = std::get_if<LayoutEvent::WindowFocused>(&e.value);
  return focused && *focused == want;
}

using quarn_protocol::LayoutCommand;
using quarn_protocol::ReactorCommand;
using Dir = quarn_protocol::Direction;

Event command(LayoutCommand c) { return Event::Command{quarn_protocol::Command{std::move(c)}}; }
Event command(ReactorCommand c) { return Event::Command{quarn_protocol::Command{std::move(c)}}; }
quarn_protocol::Command cmd(ReactorCommand c) { return quarn_protocol::Command{std::move(c)}; }

class Commands : public LayoutWorld {
 protected:
  // Two windows side by side on space 7, shown on one screen.
  void two_tiled() {
    launch(501);
    show({screen(0, 0, 1000, 800, 7, "UUID-A")});
    tile(win(501, 1), wsid(11), space(7));
    tile(win(501, 2), wsid(12), space(7));
    reactor().workspace_switch.workspace_switch_pending = 1;  // the instant path records the frames
    reactor().update_layout(false, false, std::nullopt);
    reactor().workspace_switch.workspace_switch_pending.reset();
    quiet();
  }

  std::filesystem::path temp_dir() {
    auto dir = std::filesystem::temp_directory_path() /
               ("r5cmd-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
  }
};

TEST_F(Commands, LayoutCommandSpaceChain) {
  launch(501);
  launch(502);
  show({screen(0, 0, 1000, 800, 7, "UUID-A"), screen(1000, 0, 1000, 800, 8, "UUID-B")});
  tile(win(501, 1), wsid(11), space(7));
  tile(win(502, 1), wsid(21), space(8), {1100, 0, 10, 10});
  Reactor& r = reactor();
  r.layout_engine.focused_window = win(502, 1);
  r.space_state.command_space = space(7);
  EXPECT_EQ(r.layout_command_space(), space(7)) << "the current active space first, the focus elsewhere";
  r.space_state.command_space = space(8);
  EXPECT_EQ(r.layout_command_space(), space(8)) << "the display a focus change or a display command made current";

  r.space_state.active_spaces.clear();  // no current active space
  ASSERT_FALSE(r.current_active_space());
  EXPECT_EQ(r.layout_command_space(), space(8)) << "the focused window's recorded space";

  // The focused window's recorded space is not managed: the main window's.
  focus(win(501, 1));
  r.layout_engine.focused_window = win(502, 1);
  r.activated_spaces = {space(7)};
  EXPECT_EQ(r.layout_command_space(), space(7));
  r.activated_spaces = {};
  EXPECT_FALSE(r.layout_command_space());
  EXPECT_FALSE(r.activated_screen_spaces()) << "absent, not empty, without a managed screen";
  r.activated_spaces = {space(8)};
  auto spaces = r.activated_screen_spaces();
  ASSERT_TRUE(spaces);
  ASSERT_EQ(spaces->size(), 1u);
  EXPECT_EQ((*spaces)[0], (std::pair{space(8), Point{1500, 400}}));
}

// The window at the right end of the space's layout.
WindowId rightmost(const std::vector<std::pair<WindowId, CGRect>>& frames) {
  return std::max_element(frames.begin(), frames.end(),
                          [](const auto& a, const auto& b) { return a.second.x < b.second.x; })
      ->first;
}

struct EmptyResponseCase {
  const char* name;
  LayoutCommand command;
};

// Each case in a world of its own: the commands act on the rightmost of
// three windows, toward the left.
class CommandsWithEmptyResponses : public Commands, public ::testing::WithParamInterface<EmptyResponseCase> {};

TEST_P(CommandsWithEmptyResponses, StillMoveWindows) {
  two_tiled();
  tile(win(501, 3), wsid(13), space(7));
  Reactor& r = reactor();
  const auto before = engine_frames(space(7), {0, 0, 1000, 800});
  ASSERT_EQ(before.size(), 3u);
  const WindowId right = rightmost(before);
  focus(right);
  r.layout_engine.handle_event(r.window_store, {LayoutEvent::WindowFocused{space(7), right}});
  quiet();
  r.process_event(command(GetParam().command));
  EXPECT_NE(engine_frames(space(7), {0, 0, 1000, 800}), before) << "the command changed the layout";
  const auto sent = apps.at(501).requests();
  EXPECT_FALSE(only<Request::SetWindowFrame>(sent).empty() && only<Request::SetBatchWindowFrame>(sent).empty())
      << "and the layout pass sent the new frames";
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandsWithEmptyResponses,
    ::testing::Values(
        EmptyResponseCase{"MoveNode", LayoutCommand{LayoutCommand::MoveNode{Dir::left}}},
        EmptyResponseCase{"JoinWindow", LayoutCommand{LayoutCommand::JoinWindow{Dir::left}}},
        EmptyResponseCase{"ResizeWindowGrow", LayoutCommand{LayoutCommand::ResizeWindowGrow{
                                                  quarn_protocol::ResizeOrientation::horizontal}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The reactor hands MoveNode to the engine and never crosses spaces itself.
// The engine crosses to the next display when the window is at the layout's
// edge: a binary partition has no neighbour there, and the traditional
// layout's move would only wrap its root around the window.
struct EdgeCase {
  const char* name;
  quarn_protocol::LayoutMode mode;
  std::uint64_t lands_on;
};

class CommandsMoveNodeAtTheEdge : public Commands, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(CommandsMoveNodeAtTheEdge, OfTwoDisplays) {
  const EdgeCase& c = GetParam();
  config.settings.layout.mode = c.mode;
  launch(501);
  show({screen(0, 0, 1000, 800, 7, "UUID-A"), screen(1000, 0, 1000, 800, 8, "UUID-B")});
  tile(win(501, 1), wsid(11), space(7));
  tile(win(501, 2), wsid(12), space(7));
  tile(win(501, 3), wsid(13), space(8), {1100, 0, 10, 10});
  Reactor& r = reactor();
  const WindowId right = rightmost(engine_frames(space(7), {0, 0, 1000, 800}));
  const WindowId left = right == win(501, 1) ? win(501, 2) : win(501, 1);
  focus(right);
  r.layout_engine.handle_event(r.window_store, {LayoutEvent::WindowFocused{space(7), right}});
  ASSERT_NE(r.space_state.command_space, space(8));
  r.process_event(command(LayoutCommand{LayoutCommand::MoveNode{Dir::right}}));
  const auto& moved = r.window_store.windows.at(right);
  ASSERT_TRUE(moved.workspace);
  EXPECT_EQ(moved.workspace->space, space(c.lands_on));
  EXPECT_EQ(r.space_state.command_space, space(c.lands_on)) << "the current space goes along with the focused window";
  const auto on_8 = engine_frames(space(8), {1000, 0, 1000, 800});
  EXPECT_EQ(on_8.size(), c.lands_on == 8 ? 2u : 1u);
  EXPECT_EQ(r.window_store.windows.at(left).workspace->space, space(7)) << "its neighbour stays";
}

INSTANTIATE_TEST_SUITE_P(Table, CommandsMoveNodeAtTheEdge,
                         ::testing::Values(EdgeCase{"BspCrossesToTheDisplayOnTheRight",
                                                    quarn_protocol::LayoutMode::bsp, 8},
                                           EdgeCase{"TraditionalCrossesToTheDisplayOnTheRight",
                                                    quarn_protocol::LayoutMode::traditional, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Commands, WorkspaceCommandMarksTheSwitchOnlyWhenTheViewChanges) {
  struct Case {
    const char* name;
    LayoutCommand command;
    bool marked;
  };
  const std::vector<Case> cases = {
      {"follow", LayoutCommand{LayoutCommand::MoveWindowToWorkspace{quarn_protocol::WorkspaceSelector::index(1), true, std::nullopt}}, true},
      {"no follow", LayoutCommand{LayoutCommand::MoveWindowToWorkspace{quarn_protocol::WorkspaceSelector::index(1), false, std::nullopt}}, false},
      {"next", LayoutCommand{LayoutCommand::NextWorkspace{}}, true},
      {"focus", LayoutCommand{LayoutCommand::MoveFocus{Dir::left}}, false},
  };
  two_tiled();
  Reactor& r = reactor();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    focus(win(501, 1));
    const std::uint64_t counter = r.workspace_switch.workspace_switch_counter;
    HandlerResult out = r.handle_command(quarn_protocol::Command{c.command});
    ASSERT_TRUE(out);
    EXPECT_EQ(r.workspace_switch.workspace_switch_counter, counter + (c.marked ? 1 : 0));
    EXPECT_EQ(r.workspace_switch.workspace_switched, c.marked);
    if (c.marked) {
      EXPECT_EQ(r.workspace_switch.workspace_switch_automatic, false);
      EXPECT_EQ(out->layout_space, space(7)) << "a view change lays out its space";
    }
    r.run_workflows(std::move(*out));
  }
}

TEST_F(Commands, FloatingWindowsKeepTheirFramesAcrossAWorkspaceSwitch) {
  two_tiled();
  Reactor& r = reactor();
  focus(win(501, 1));
  r.process_event(command(LayoutCommand{LayoutCommand::ToggleWindowFloating{}}));
  ASSERT_TRUE(r.layout_engine.is_window_floating(win(501, 1)));
  r.window_store.windows.at(win(501, 1)).info->frame = {40, 50, 300, 200};
  auto ws = r.layout_engine.virtual_workspace_manager.active_workspace(space(7));
  ASSERT_TRUE(ws);
  ASSERT_TRUE(r.handle_command(quarn_protocol::Command{LayoutCommand{LayoutCommand::NextWorkspace{}}}));
  auto saved = r.layout_engine.floating_positions.workspace_positions(space(7), *ws);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0], (std::pair{win(501, 1), CGRect{40, 50, 300, 200}}));
}

// A configuration update that leaves the layout and workspace settings as
// they were keeps the layout a workspace was given, as the windows on screen
// show it; one that changes them gives every workspace its configured mode
// again and lays out again.
TEST_F(Commands, AConfigurationUpdateKeepsAGivenLayoutUnlessTheLayoutSettingsChange) {
  two_tiled();
  Reactor& r = reactor();
  using quarn_protocol::LayoutMode;
  r.process_event(command(LayoutCommand{LayoutCommand::SetWorkspaceLayout{std::nullopt, LayoutMode::scrolling}}));
  ASSERT_EQ(r.layout_engine.active_layout_mode_at(space(7)), LayoutMode::scrolling);

  quarn_wm::config::Config other = r.config;
  other.settings.mouse_follows_focus = !other.settings.mouse_follows_focus;
  HandlerResult kept = r.handle_config_updated(other);
  ASSERT_TRUE(kept);
  EXPECT_EQ(r.layout_engine.active_layout_mode_at(space(7)), LayoutMode::scrolling);
  EXPECT_EQ(kept->layout_passes, 0);

  quarn_wm::config::Config gaps = r.config;
  gaps.settings.layout.gaps.outer.top = 10;
  HandlerResult changed = r.handle_config_updated(gaps);
  ASSERT_TRUE(changed);
  EXPECT_EQ(r.layout_engine.active_layout_mode_at(space(7)), gaps.settings.layout.mode);
  EXPECT_EQ(changed->layout_passes, 1);
}

// A master and stack layout whose ratio a command adjusted is rebuilt to the
// configured ratio at any configuration update, one that leaves the layout
// settings as they were included: its windows are laid out again, not left
// where the tree before put them (stacked ones over each other once the
// rebuilt tree has no stack). An update after that rebuilds nothing.
TEST_F(Commands, AConfigurationUpdateLaysOutTheMasterStackLayoutsItRebuilds) {
  two_tiled();
  Reactor& r = reactor();
  using quarn_protocol::LayoutMode;
  r.process_event(command(LayoutCommand{LayoutCommand::SetWorkspaceLayout{std::nullopt, LayoutMode::master_stack}}));
  ASSERT_EQ(r.layout_engine.active_layout_mode_at(space(7)), LayoutMode::master_stack);
  r.process_event(command(LayoutCommand{LayoutCommand::AdjustMasterRatio{0.2}}));

  quarn_wm::config::Config other = r.config;
  other.settings.mouse_follows_focus = !other.settings.mouse_follows_focus;
  HandlerResult rebuilt = r.handle_config_updated(other);
  ASSERT_TRUE(rebuilt);
  EXPECT_EQ(rebuilt->layout_passes, 1);
  EXPECT_EQ(r.layout_engine.active_layout_mode_at(space(7)), LayoutMode::master_stack);

  HandlerResult again = r.handle_config_updated(other);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->layout_passes, 0);
}

TEST_F(Commands, LayoutCommandWithoutManagedScreensIsIgnored) {
  launch(501);
  spaces_snapshot snapshot;
  snapshot.screens = {screen(0, 0, 1000, 800, 7, "UUID-A")};  // shown, not managed
  reactor().process_event(Event::SpaceStateChanged{std::move(snapshot)});
  HandlerResult out = reactor().handle_command(quarn_protocol::Command{LayoutCommand{LayoutCommand::MoveFocus{Dir::left}}});
  ASSERT_TRUE(out);
  EXPECT_EQ(out->layout_passes, 0);
  EXPECT_EQ(logged("Layout command ignored: no active spaces").size(), 1u);
}

TEST_F(Commands, ReactorCommandRouting) {
  two_tiled();
  Reactor& r = reactor();
  struct Case {
    const char* name;
    ReactorCommand command;
    std::function<void(const EventOutcome&)> check;
  };
  const std::vector<Case> cases = {
      {"SwitchSpace", ReactorCommand{ReactorCommand::SwitchSpace{Dir::right}},
       [](const EventOutcome& o) { EXPECT_EQ(o.space_switch, Dir::right); }},
      {"CloseWindow", ReactorCommand{ReactorCommand::CloseWindow{11}},
       [](const EventOutcome& o) { EXPECT_EQ(o.close_request, std::optional<std::optional<WindowServerId>>(wsid(11))); }},
      {"CloseWindow focused", ReactorCommand{ReactorCommand::CloseWindow{}},
       [](const EventOutcome& o) { EXPECT_EQ(o.close_request, std::optional<std::optional<WindowServerId>>(std::in_place, std::nullopt)); }},
      {"ShowMissionControlAll", ReactorCommand{ReactorCommand::ShowMissionControlAll{}},
       [](const EventOutcome& o) {
         ASSERT_EQ(o.wm_commands.size(), 1u);
         EXPECT_TRUE(std::holds_alternative<quarn_protocol::WmCmd::ShowMissionControlAll>(o.wm_commands[0].value));
         EXPECT_EQ(o.layout_passes, 0);
       }},
      {"DismissMissionControl", ReactorCommand{ReactorCommand::DismissMissionControl{}},
       [](const EventOutcome& o) {
         ASSERT_EQ(o.wm_commands.size(), 1u);
         EXPECT_TRUE(std::holds_alternative<quarn_protocol::WmCmd::DismissMissionControl>(o.wm_commands[0].value));
       }},
      {"ToggleSpaceActivated", ReactorCommand{ReactorCommand::ToggleSpaceActivated{}},
       [](const EventOutcome& o) {
         EXPECT_EQ(o.layout_passes, 1);
         EXPECT_TRUE(o.refresh_active_spaces_requested);
         EXPECT_TRUE(o.layout_modes_resync_requested);
       }},
      {"Serialize", ReactorCommand{ReactorCommand::Serialize{}},
       [](const EventOutcome& o) {
         ASSERT_EQ(o.printed_lines.size(), 1u);
         EXPECT_EQ(o.printed_lines[0].front(), '{');
       }},
      {"Debug", ReactorCommand{ReactorCommand::Debug{}}, [](const EventOutcome& o) { EXPECT_EQ(o.layout_passes, 0); }},
      {"FocusWindow", ReactorCommand{ReactorCommand::FocusWindow{win(501, 2), std::nullopt}},
       [](const EventOutcome& o) {
         ASSERT_EQ(o.layout_events.size(), 1u);
         EXPECT_TRUE(focused_on(o.layout_events[0], {space(7), win(501, 2)}));
         ASSERT_EQ(o.raise_manager_events.size(), 1u);
       }},
      {"FocusWindow by window-server id", ReactorCommand{ReactorCommand::FocusWindow{{501, 0}, 12}},
       [](const EventOutcome& o) {
         ASSERT_EQ(o.layout_events.size(), 1u);
         EXPECT_TRUE(focused_on(o.layout_events[0], {space(7), win(501, 2)}));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandlerResult out = r.handle_command(cmd(c.command));
    ASSERT_TRUE(out) << out.error().display_text();
    c.check(*out);
  }
  // Only a window-server id, and none of the reactor's windows has it.
  HandlerResult none = r.handle_command(cmd(ReactorCommand{ReactorCommand::FocusWindow{{501, 0}, 99}}));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->layout_events.empty());
  EXPECT_EQ(logged("Focus window ignored: no tracked window for the window server id").size(), 1u);
}

TEST_F(Commands, FocusWindowOfAnUnknownWindowAsksTheWindowServerOnlyForItsOwner) {
  two_tiled();
  Reactor& r = reactor();
  // The desktop's window 40571 belongs to pid 812.
  struct Case {
    WindowId window;
    std::optional<WindowServerId> wsid;
    bool key;
  };
  const std::vector<Case> cases = {
      {win(812, 9), wsid(40571), true},
      {win(501, 9), wsid(40571), false},  // another process's window
      {win(812, 9), wsid(77), false},     // no such window
      {win(812, 9), std::nullopt, false},
  };
  for (const Case& c : cases) {
    HandlerResult out = r.handle_focus_window(c.window, c.wsid, std::nullopt, false);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->key_window_requests.size(), c.key ? 1u : 0u) << quarn_protocol::debug_text(c.window);
    if (c.key) {
      EXPECT_EQ(out->key_window_requests[0], (std::pair{Pid{812}, wsid(40571)}));
    }
  }
  // A known window on a space that is not managed, or on none.
  r.activated_spaces.clear();
  HandlerResult inactive = r.handle_focus_window(win(501, 1), std::nullopt, space(7), false);
  ASSERT_TRUE(inactive);
  EXPECT_TRUE(inactive->layout_events.empty());
  EXPECT_EQ(logged("Focus window ignored: space is inactive").size(), 1u);
  ASSERT_TRUE(r.handle_focus_window(win(501, 1), std::nullopt, std::nullopt, false));
  EXPECT_EQ(logged("Focus window ignored: space unknown").size(), 1u);
}

TEST_F(Commands, ResultOfACommandForItsCaller) {
  two_tiled();
  Reactor& r = reactor();
  const auto dir = temp_dir();
  std::ofstream(dir / "file") << "x";
  CommandResult saved = r.process_event_with_result(command(ReactorCommand{ReactorCommand::SaveLayout{dir / "layout.ron"}}));
  EXPECT_TRUE(saved.ok()) << *saved.error;
  EXPECT_TRUE(std::filesystem::exists(dir / "layout.ron"));

  CommandResult failed =
      r.process_event_with_result(command(ReactorCommand{ReactorCommand::SaveLayout{dir / "file" / "layout.ron"}}));
  ASSERT_FALSE(failed.ok());
  EXPECT_FALSE(failed.error->empty());
  EXPECT_EQ(logged("reactor workflow failed").size(), 1u);

  // Refused or ignored commands are successes.
  EXPECT_TRUE(r.process_event_with_result(command(ReactorCommand{ReactorCommand::FocusWindow{win(501, 77), std::nullopt}})).ok());
  EXPECT_TRUE(r.process_event_with_result(command(ReactorCommand{ReactorCommand::MoveMouseToDisplay{
                                                      quarn_protocol::DisplaySelector::index(5)}})).ok());
  EXPECT_FALSE(r.command_result) << "nothing left over for the next event";
  EXPECT_FALSE(r.exit_request);
}

// Two displays, a window tiled on each, the one on display A focused.
class CommandsOnTwoDisplays : public Commands {
 protected:
  void SetUp() override {
    Commands::SetUp();
    launch(501);
    launch(502);
    show({screen(0, 0, 1000, 800, 7, "UUID-A"), screen(1000, 0, 1000, 800, 8, "UUID-B")});
    tile(win(501, 1), wsid(11), space(7));
    tile(win(502, 5), wsid(25), space(8), {1100, 0, 10, 10});
    focus(win(501, 1));
  }
  std::optional<std::uint64_t> active_index(SpaceId s) {
    for (const auto& w : reactor().query_workspaces(s))
      if (w.is_active) return w.index;
    return std::nullopt;
  }
  static Event on(std::optional<std::string> display, LayoutCommand c) {
    return Event::Command{quarn_protocol::Command{std::move(c)}, std::move(display)};
  }
};

TEST_F(CommandsOnTwoDisplays, ACommandActsOnTheDisplayItNamesElseOnTheFocusedOne) {
  Reactor& r = reactor();
  // The rule itself: the named display whatever holds the focus; none named,
  // the focused display; an unknown or unmanaged display, nothing.
  EXPECT_EQ(r.command_target_space(std::string("UUID-B")), space(8));
  EXPECT_EQ(r.command_target_space(std::string("UUID-A")), space(7));
  EXPECT_EQ(r.command_target_space(std::nullopt), space(7));
  EXPECT_FALSE(r.command_target_space(std::string("uuid-b"))) << "compared exactly";
  r.activated_spaces = {space(7)};
  EXPECT_FALSE(r.command_target_space(std::string("UUID-B"))) << "an unmanaged display's space";
  r.activated_spaces = {space(7), space(8)};

  // As the bar and the menu send it: a switch naming display B switches B only.
  r.process_event(on("UUID-B", LayoutCommand{LayoutCommand::SwitchToWorkspace{1}}));
  EXPECT_EQ(active_index(space(8)), 1u);
  EXPECT_EQ(active_index(space(7)), 0u);
  // Naming none, as a key binding sends it: the focused display's.
  focus(win(501, 1));
  r.process_event(on(std::nullopt, LayoutCommand{LayoutCommand::SwitchToWorkspace{2}}));
  EXPECT_EQ(active_index(space(7)), 2u);
  EXPECT_EQ(active_index(space(8)), 1u);
  // A display that is not there: nothing switches.
  r.process_event(on("UUID-C", LayoutCommand{LayoutCommand::SwitchToWorkspace{0}}));
  EXPECT_EQ(active_index(space(7)), 2u);
  EXPECT_EQ(active_index(space(8)), 1u);
}

TEST_F(CommandsOnTwoDisplays, MoveWindowFindsTheWindowOnItsOwnDisplayOrIsRefused) {
  Reactor& r = reactor();
  using Move = LayoutCommand::MoveWindowToWorkspace;
  const auto workspace_of = [&](WindowId w) -> std::optional<std::uint64_t> {
    for (const auto& ws : r.query_workspaces(space(8)))
      for (const auto& listed : ws.windows)
        if (listed.id == w) return ws.index;
    return std::nullopt;
  };
  // The window of display B, moved while display A holds the focus.
  CommandResult moved = r.process_event_with_result(
      command(LayoutCommand{Move{quarn_protocol::WorkspaceSelector::index(2), false, win(502, 5).idx}}));
  EXPECT_TRUE(moved.ok()) << *moved.error;
  EXPECT_EQ(workspace_of(win(502, 5)), 2u);
  EXPECT_EQ(active_index(space(8)), 0u) << "no follow: display B stays where it was";

  struct Refused {
    Move move;
    const char* error;
  };
  for (const Refused& c : {Refused{Move{quarn_protocol::WorkspaceSelector::index(1), false, 99}, "Window not found: 99"},
                           Refused{Move{quarn_protocol::WorkspaceSelector::index(40), false, win(502, 5).idx},
                                   "Workspace not found: 40"},
                           Refused{Move{quarn_protocol::WorkspaceSelector::name("nowhere"), false, win(502, 5).idx},
                                   "Workspace not found: nowhere"}}) {
    CommandResult refused = r.process_event_with_result(command(LayoutCommand{c.move}));
    ASSERT_FALSE(refused.ok()) << c.error;
    EXPECT_EQ(*refused.error, c.error);
  }
  EXPECT_EQ(workspace_of(win(502, 5)), 2u) << "nothing moved";
  r.layout_engine.focused_window.reset();
  CommandResult unfocused =
      r.process_event_with_result(command(LayoutCommand{Move{quarn_protocol::WorkspaceSelector::index(1), false, std::nullopt}}));
  ASSERT_FALSE(unfocused.ok());
  EXPECT_EQ(*unfocused.error, "No focused window to move");
}

std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Standard output's descriptor leads to `out` while `body` runs; nothing is
// flushed on the way in but what was written before, so what the body leaves
// in the buffer stays there until it flushes.
void with_stdout_in(const std::filesystem::path& out, const std::function<void()>& body) {
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  const int file = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(saved, 0);
  ASSERT_GE(file, 0);
  ::dup2(file, STDOUT_FILENO);
  ::close(file);
  body();
  std::fflush(stdout);  // whatever is left goes to the file, not to the test's output
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
}

TEST_F(Commands, SaveAndExitEndsAfterTheSaveWithItsOutputFlushed) {
  two_tiled();
  Reactor& r = reactor();
  const auto dir = temp_dir();
  const auto out = dir / "stdout.txt";
  std::filesystem::create_directories(dir / "data");
  velmora::testing::ScopedEnv data("VELMORA_QUARN_DATA_DIR", (dir / "data").c_str());
  // The exit reads what has reached the file by then: only what was flushed.
  std::optional<int> status;
  std::string printed;
  r.exit_function = [&](int s) {
    status = s;
    printed = read_all(out);
  };
  with_stdout_in(out, [&] {
    CommandResult result = r.process_event_with_result(command(ReactorCommand{ReactorCommand::SaveAndExit{}}));
    EXPECT_TRUE(result.ok()) << result.error.value_or("");
    std::fputs("still running before the exit", stdout);  // no line end: it stays in the buffer
    EXPECT_TRUE(r.exit_if_requested());
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(std::filesystem::exists(dir / "data" / "layout.ron"));
  EXPECT_NE(printed.find("Saved layout to "), std::string::npos) << printed;
  EXPECT_NE(printed.find("still running before the exit"), std::string::npos) << printed;
}

TEST_F(Commands, SaveAndExitWithAnUnwritableDataFolderKeepsRunning) {
  two_tiled();
  Reactor& r = reactor();
  const auto dir = temp_dir();
  std::ofstream(dir / "file") << "x";
  const char* before = std::getenv("VELMORA_QUARN_DATA_DIR");
  const std::optional<std::string> kept = before ? std::optional<std::string>(before) : std::nullopt;
  ::setenv("VELMORA_QUARN_DATA_DIR", (dir / "file" / "data").c_str(), 1);
  int exits = 0;
  r.exit_function = [&](int) { ++exits; };
  testing::internal::CaptureStdout();
  CommandResult result = r.process_event_with_result(command(ReactorCommand{ReactorCommand::SaveAndExit{}}));
  const std::string printed = testing::internal::GetCapturedStdout();
  if (kept)
    ::setenv("VELMORA_QUARN_DATA_DIR", kept->c_str(), 1);
  else
    ::unsetenv("VELMORA_QUARN_DATA_DIR");
  EXPECT_FALSE(r.exit_if_requested());
  EXPECT_EQ(exits, 0);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error->rfind("Could not save master file; Quarn is still running: ", 0), 0u) << *result.error;
  EXPECT_NE(printed.find("Could not save master file; Quarn is still running: "), std::string::npos) << printed;
  EXPECT_EQ(sink->count(fmt::format("Could not save master file: {}",
                                    result.error->substr(std::string("Could not save master file; Quarn is still running: ").size()))),
            1);
}

}  // namespace
}  // namespace reactor_command_test
}  // namespace reactor_test
