// The commands that name a display: selectors (physical order, directions,
// wrapping, identifiers), fitting a window into a display, moving windows
// and workspaces across, the mouse and focus commands, and the restore.
#include <fstream>

#include "actor/reactor/command_support.hpp"
#include "reactor_layout_world.hpp"

namespace reactor_test {
namespace reactor_display_command_test {
namespace {

bool focused_on(const LayoutEvent& e, const LayoutEvent::WindowFocused& want) {
  auto* focused = std::get_if<LayoutEvent::WindowFocused>(&e.value);
  return focused && *focused == want;
}

using quarn_protocol::DisplaySelector;
using quarn_protocol::ReactorCommand;
using Dir = quarn_protocol::Direction;

quarn_protocol::Command cmd(ReactorCommand c) { return quarn_protocol::Command{std::move(c)}; }

class DisplayCommands : public LayoutWorld {
 protected:
  // Two displays side by side, A (space 7) on the left, B (space 8) on the right.
  void two_displays() {
    launch(501);
    show({screen(0, 0, 1000, 800, 7, "UUID-A"), screen(1000, 0, 1000, 800, 8, "UUID-B")});
    tile(win(501, 1), wsid(11), space(7), {100, 100, 400, 300});
    expose(space(8));
    reactor().space_state.command_space = space(7);
  }
  std::string field_of(std::string_view message, std::string_view name) {
    auto lines = logged(message);
    return lines.empty() ? "<none>" : field(lines.back(), name);
  }
};

TEST(DisplayGeometry, FitSizeInFrame) {
  struct Case {
    CGRect frame;
    double w, h;
    CGRect want;
  };
  const std::vector<Case> cases = {
      {{0, 0, 1000, 800}, 400, 200, {300, 300, 400, 200}},
      {{1000, 0, 1000, 800}, 1200, 900, {1000, 0, 1200, 900}},  // larger: at the origin
      {{1000, 0, 1000, 800}, 1200, 100, {1000, 350, 1200, 100}},
  };
  for (const Case& c : cases) EXPECT_EQ(fit_size_in_frame(c.frame, c.w, c.h), c.want);
}

TEST(DisplayGeometry, ScreenInDirection) {
  const std::vector<ScreenInfo> screens = {screen(0, 0, 1000, 800, 7, "A"), screen(1000, 0, 1000, 800, 8, "B"),
                                           screen(1000, 800, 1000, 800, 9, "C")};
  struct Case {
    Dir d;
    Point p;
    std::optional<std::string> want;
  };
  const std::vector<Case> cases = {
      {Dir::right, {500, 400}, "B"},  // B and C tie on distance; B covers the point's height
      {Dir::left, {500, 400}, std::nullopt},
      {Dir::left, {1500, 400}, "A"},
      {Dir::down, {1500, 400}, "C"},
      {Dir::up, {1500, 1200}, "B"},
      {Dir::right, {1500, 1200}, std::nullopt},
  };
  for (const Case& c : cases) {
    auto found = screen_in_direction(screens, c.d, c.p);
    EXPECT_EQ(found ? std::optional<std::string>(found->display_uuid) : std::nullopt, c.want)
        << int(c.d) << " from " << c.p.x << "," << c.p.y;
  }
}

TEST_F(DisplayCommands, SelectorsByIndexIdentifierAndWrappingDirection) {
  launch(501);
  // The list order is not the physical order.
  show({screen(1000, 0, 1000, 800, 8, "UUID-B"), screen(0, 0, 1000, 800, 7, "UUID-A")});
  Reactor& r = reactor();
  r.space_state.command_space = space(7);
  auto uuid = [](const std::optional<ScreenInfo>& s) { return s ? s->display_uuid : std::string("none"); };
  EXPECT_EQ(uuid(r.resolve_display_selector(DisplaySelector::index(0), std::nullopt)), "UUID-A");
  EXPECT_EQ(uuid(r.resolve_display_selector(DisplaySelector::index(1), std::nullopt)), "UUID-B");
  EXPECT_EQ(uuid(r.resolve_display_selector(DisplaySelector::index(2), std::nullopt)), "none");
  EXPECT_EQ(uuid(r.resolve_display_selector(DisplaySelector::identifier("UUID-B"), std::nullopt)), "UUID-B");
  EXPECT_EQ(uuid(r.resolve_display_selector(DisplaySelector::identifier("uuid-b"), std::nullopt)), "none");
  // From the command space's screen.
  EXPECT_EQ(uuid(r.resolve_display_selector(DisplaySelector::direction(Dir::right), std::nullopt)), "UUID-B");
  EXPECT_EQ(uuid(r.resolve_display_selector(DisplaySelector::direction(Dir::left), std::nullopt)), "none");
  EXPECT_EQ(uuid(r.resolve_display_selector_wrapping(DisplaySelector::direction(Dir::left), {500, 400})), "UUID-B");
  EXPECT_EQ(uuid(r.resolve_display_selector_wrapping(DisplaySelector::direction(Dir::right), {1500, 400})), "UUID-A");
}

TEST_F(DisplayCommands, MoveWindowToDisplay) {
  two_displays();
  Reactor& r = reactor();
  // Left of the left display there is nothing.
  HandlerResult refused = r.handle_command(cmd(ReactorCommand{ReactorCommand::MoveWindowToDisplay{DisplaySelector::direction(Dir::left), 1}}));
  ASSERT_TRUE(refused);
  EXPECT_TRUE(refused->frame_writes.empty());
  EXPECT_EQ(field_of("Move window to display ignored: target display not found", "selector"), "Direction(Left)");
  ASSERT_TRUE(r.handle_command(cmd(ReactorCommand{ReactorCommand::MoveWindowToDisplay{DisplaySelector::identifier("UUID-Z"), 1}})));
  EXPECT_EQ(field_of("Move window to display ignored: target display not found", "selector"), "Uuid(\"UUID-Z\")");
  ASSERT_TRUE(r.handle_command(cmd(ReactorCommand{ReactorCommand::MoveWindowToDisplay{DisplaySelector::direction(Dir::right), 42}})));
  EXPECT_EQ(logged("Move window to display ignored because no target window was resolved").size(), 1u);

  r.process_event(Event::Command{cmd(ReactorCommand{ReactorCommand::MoveWindowToDisplay{DisplaySelector::direction(Dir::right), 1}})});
  const auto& record = r.window_store.windows.at(win(501, 1));
  ASSERT_TRUE(record.workspace);
  EXPECT_EQ(record.workspace->space, space(8));
  EXPECT_EQ(r.window_store.window_server_records.at(wsid(11)).space, space(8));
}

TEST_F(DisplayCommands, MoveWindowToDisplayWhileDraggingIsRefused) {
  two_displays();
  Reactor& r = reactor();
  r.drag_state = quarn_wm::actor::drag::DragState{};
  ASSERT_TRUE(r.handle_command(cmd(ReactorCommand{ReactorCommand::MoveWindowToDisplay{DisplaySelector::direction(Dir::right), 1}})));
  ASSERT_TRUE(r.handle_command(cmd(ReactorCommand{ReactorCommand::MoveWorkspaceToDisplay{DisplaySelector::direction(Dir::right), false}})));
  EXPECT_EQ(logged("Ignoring move-window-to-display while a drag is active").size(), 1u);
  EXPECT_EQ(logged("Ignoring move-workspace-to-display while a drag is active").size(), 1u);
  EXPECT_EQ(r.window_store.windows.at(win(501, 1)).workspace->space, space(7));
}

TEST_F(DisplayCommands, MoveWorkspaceToDisplayWrapsAround) {
  two_displays();
  Reactor& r = reactor();
  HandlerResult plain = r.handle_command(cmd(ReactorCommand{ReactorCommand::MoveWorkspaceToDisplay{DisplaySelector::direction(Dir::left), false}}));
  ASSERT_TRUE(plain);
  EXPECT_EQ(logged("Move workspace to display ignored: target display not found").size(), 1u);

  const std::uint64_t counter = r.workspace_switch.workspace_switch_counter;
  HandlerResult out = r.handle_command(cmd(ReactorCommand{ReactorCommand::MoveWorkspaceToDisplay{DisplaySelector::direction(Dir::left), true}}));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->layout_passes, 1);
  ASSERT_EQ(out->frame_writes.size(), 1u);
  EXPECT_EQ(out->frame_writes[0].frame, (CGRect{1300, 250, 400, 300})) << "the window's size fitted into B";
  EXPECT_EQ(r.window_store.windows.at(win(501, 1)).workspace->space, space(8));
  EXPECT_EQ(r.workspace_switch.workspace_switch_counter, counter + 1);
  EXPECT_EQ(r.workspace_switch.workspace_switch_automatic, false);
}

TEST_F(DisplayCommands, MouseAndFocusCommands) {
  launch(501);
  // B shows no space.
  show({screen(0, 0, 1000, 800, 7, "UUID-A"), screen(1000, 0, 1000, 800, std::nullopt, "UUID-B")});
  tile(win(501, 1), wsid(11), space(7), {100, 100, 400, 300});
  Reactor& r = reactor();
  r.space_state.command_space = space(7);
  HandlerResult mouse = r.handle_command(cmd(ReactorCommand{ReactorCommand::MoveMouseToDisplay{DisplaySelector::index(1)}}));
  ASSERT_TRUE(mouse);
  EXPECT_EQ(mouse->mouse_warps, (std::vector<Point>{{1500, 400}})) << "a display without a space still gets the pointer";

  // Focus display: the window known there gets the pointer at its centre.
  r.space_state.command_space = std::nullopt;
  HandlerResult focus = r.handle_command(cmd(ReactorCommand{ReactorCommand::FocusDisplay{DisplaySelector::index(0)}}));
  ASSERT_TRUE(focus);
  EXPECT_EQ(focus->mouse_warps, (std::vector<Point>{{300, 250}}));
  ASSERT_EQ(focus->layout_events.size(), 1u);
  EXPECT_TRUE(focused_on(focus->layout_events[0], {space(7), win(501, 1)}));
  EXPECT_EQ(r.space_state.command_space, space(7));
}

TEST_F(DisplayCommands, FocusDisplayMovesTheCommandSpaceWhenTheMenuBarStays) {
  launch(501);
  // Without an identifier the menu bar cannot be moved there.
  show({screen(0, 0, 1000, 800, 7, "UUID-A"), screen(1000, 0, 1000, 800, 8, "")});
  Reactor& r = reactor();
  r.space_state.command_space = space(7);
  r.space_state.menu_bar_space = space(7);
  ASSERT_TRUE(r.handle_command(cmd(ReactorCommand{ReactorCommand::FocusDisplay{DisplaySelector::index(1)}})));
  EXPECT_EQ(r.space_state.command_space, space(8));
  EXPECT_EQ(r.space_state.menu_bar_space, space(7));

  // A display whose space is not managed changes neither.
  r.activated_spaces.erase(space(7));
  HandlerResult inactive = r.handle_command(cmd(ReactorCommand{ReactorCommand::FocusDisplay{DisplaySelector::index(0)}}));
  ASSERT_TRUE(inactive);
  EXPECT_TRUE(inactive->mouse_warps.empty());
  EXPECT_EQ(r.space_state.command_space, space(8));
  EXPECT_EQ(logged("Focus display ignored: target display space is inactive").size(), 1u);
}

TEST_F(DisplayCommands, RestoreLayoutFailuresArePrintedAndStillLaidOut) {
  two_displays();
  Reactor& r = reactor();
  const auto missing = std::filesystem::temp_directory_path() / "r5-no-such-layout.ron";
  std::filesystem::remove(missing);
  const ReactorCommand restore{ReactorCommand::RestoreLayout{missing, quarn_protocol::RestoreScope::workspace,
                                                             quarn_protocol::RestoreSource::saved_active_space}};
  HandlerResult out = r.handle_command(cmd(restore));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->layout_passes, 1);
  EXPECT_TRUE(out->window_set_changed);
  ASSERT_EQ(out->printed_lines.size(), 1u);
  EXPECT_EQ(out->printed_lines[0].rfind("Could not restore saved layout: ", 0), 0u);
  EXPECT_EQ(logged("Could not restore saved layout").size(), 1u);

  // A broken file changes nothing stored.
  const auto broken = std::filesystem::temp_directory_path() / "r5-broken-layout.ron";
  std::ofstream(broken) << "(this is not a layout";
  const auto before = r.window_store.windows.at(win(501, 1)).workspace;
  CommandResult result = r.process_event_with_result(Event::Command{cmd(ReactorCommand{ReactorCommand::RestoreLayout{
      broken, quarn_protocol::RestoreScope::space, quarn_protocol::RestoreSource::current_space}})});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error->rfind("Could not restore saved layout: ", 0), 0u);
  EXPECT_EQ(r.window_store.windows.at(win(501, 1)).workspace, before);

  // Without any managed space nothing is tried.
  r.space_state.active_spaces.clear();
  HandlerResult none = r.handle_command(cmd(restore));
  ASSERT_TRUE(none);
  EXPECT_EQ(none->layout_passes, 0);
  EXPECT_EQ(none->printed_lines,
            (std::vector<std::string>{"Could not restore saved layout: no active macOS space is available"}));
}

}  // namespace
}  // namespace reactor_display_command_test
}  // namespace reactor_test
