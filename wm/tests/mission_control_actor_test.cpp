// The mission-control actor: the enabled gate, showing and toggling, input
// in both views moving the selection, clicks and moves, and the actions it
// turns into reactor commands.
#include <gtest/gtest.h>

#include "actor/mission_control/mission_control.hpp"
#include "mission_control_support.hpp"

namespace quarn_wm::mission_control_actor_test {

using actor::mission_control::MissionControlActor;
using actor::mission_control::ShownMode;
using quarn_protocol::LayoutCommand;
using quarn_protocol::ReactorCommand;
namespace mc = ui::mission_control;
using In = mc::MissionControlInput;
using Kind = mc::MissionControlSelection::Kind;
using testing::mc_window;
using testing::mc_workspace;

class MissionControlActorTest : public testing::MissionControlTest {
 protected:
  void make(bool enabled, std::vector<actor::reactor::RuntimeWorkspaceData> list) {
    reactor.answer(std::move(list));
    auto [tx, rx] = velmora::channel<mc::Event>();
    self_rx.emplace(std::move(rx));
    auto [itx, irx] = velmora::channel<actor::input::Request>();
    input_rx.emplace(std::move(irx));
    actor.emplace(testing::mc_config(enabled), reactor.sender(), actor::reactor::ReactorQueryHandle(reactor.sender()),
                  tx, itx);
    actor->start();
  }
  void TearDown() override {
    actor.reset();
    testing::MissionControlTest::TearDown();
  }
  // Hands the actor its message, then everything it posts itself, until quiet.
  void send(mc::Event e) {
    actor->handle_event(std::move(e));
    pump();
  }
  void pump() {
    for (int round = 0; round < 100; ++round) {
      testing::turn_main_queue();
      auto posted = testing::drain(*self_rx);
      if (posted.empty()) return;
      for (auto& p : posted) actor->handle_event(std::move(p));
    }
  }
  void key(decltype(In::value) v) { send(mc::Input{In{std::move(v)}}); }
  std::optional<mc::MissionControlSelection> selection() const { return actor->overlay()->state().selection; }
  // A point at the middle of the tile (All) or window (Current) with this index, in global coordinates.
  ui::Point centre_of_tile(std::size_t k) const {
    const auto& o = *actor->overlay();
    const auto grid = mc::tile_grid(mc::content_rect(o.frame().width, o.frame().height),
                                    mc::non_empty_workspaces(actor->workspaces()).size());
    return {o.frame().x + grid[k].centre().x, o.frame().y + grid[k].centre().y};
  }

  testing::StandInReactor reactor;
  std::optional<velmora::Receiver<mc::Event>> self_rx;
  std::optional<velmora::Receiver<actor::input::Request>> input_rx;
  std::optional<MissionControlActor> actor;
};

// Three workspaces: an empty one, "web" with two windows (active), "mail" with one.
std::vector<actor::reactor::RuntimeWorkspaceData> three() {
  return {mc_workspace("ws0", "empty", {}),
          mc_workspace("ws1", "web", {mc_window(1, {0, 0, 700, 500}, 601), mc_window(2, {700, 0, 700, 500}, 602, true)},
                       true),
          mc_workspace("ws2", "mail", {mc_window(3, {0, 0, 1400, 800}, 603)})};
}

std::vector<actor::reactor::RuntimeWorkspaceData> current_of(std::size_t windows, std::size_t focused) {
  std::vector<actor::reactor::RuntimeWindowSummary> list;
  for (std::size_t i = 0; i < windows; ++i)
    list.push_back(mc_window(static_cast<uint32_t>(10 + i), {0, 0, 400, 300}, static_cast<uint32_t>(601 + i % 6),
                             i == focused));
  return {mc_workspace("ws0", "one", std::move(list), true)};
}

TEST_F(MissionControlActorTest, DisabledDropsEverything) {
  make(false, three());
  for (mc::Event e : {mc::Event(mc::ShowAll{}), mc::Event(mc::ShowCurrent{}), mc::Event(mc::RefreshCurrentWorkspace{}),
                      mc::Event(mc::Action{mc::MissionControlAction{mc::MissionControlAction::SwitchToWorkspace{1}}}),
                      mc::Event(mc::Input{In{In::Activate{}}})})
    send(std::move(e));
  EXPECT_FALSE(actor->overlay());
  EXPECT_FALSE(actor->visible());
  EXPECT_EQ(reactor.queries(), 0) << "no first fetch while disabled";
  EXPECT_TRUE(reactor.commands().empty());
}

TEST_F(MissionControlActorTest, ShowsWhatWasFetchedAtStartAndToggles) {
  make(true, three());
  EXPECT_EQ(reactor.queries(), 1);
  send(mc::ShowCurrent{});
  ASSERT_TRUE(actor->overlay());
  EXPECT_EQ(actor->mode(), ShownMode::Current);
  // ShowAll while Current is up hides; the second one shows All.
  send(mc::ShowAll{});
  EXPECT_FALSE(actor->visible());
  EXPECT_FALSE(actor->overlay()->visible());
  send(mc::ShowAll{});
  EXPECT_EQ(actor->mode(), ShownMode::All);
  EXPECT_TRUE(actor->overlay()->visible());
  // The view captures input while shown.
  auto requests = testing::drain(*input_rx);
  ASSERT_FALSE(requests.empty());
  EXPECT_TRUE(std::get<actor::input::Request::SetMissionControlActive>(requests.back().value).active);
  // Escape comes back as an action and hides; nothing goes to the reactor.
  key(In::Dismiss{});
  EXPECT_FALSE(actor->visible());
  EXPECT_FALSE(actor->overlay()->visible());
  EXPECT_TRUE(reactor.commands().empty());
  EXPECT_FALSE(std::get<actor::input::Request::SetMissionControlActive>(testing::drain(*input_rx).back().value).active);
}

TEST_F(MissionControlActorTest, ReturnSwitchesToTheSelectedTilesPositionInTheFullList) {
  // The active workspace has windows: its tile is the default, at position 1.
  make(true, three());
  send(mc::ShowAll{});
  key(In::Activate{});
  ASSERT_TRUE(reactor.wait_commands(1));
  EXPECT_EQ(reactor.commands()[0], (quarn_protocol::Command{LayoutCommand{LayoutCommand::SwitchToWorkspace{1}}}));
  EXPECT_FALSE(actor->visible());
}

TEST_F(MissionControlActorTest, ReturnWithAnEmptyActiveWorkspaceTakesTheFirstTile) {
  auto list = three();
  list[0].is_active = true;
  list[1].is_active = false;
  make(true, list);
  send(mc::ShowAll{});
  key(In::Activate{});
  ASSERT_TRUE(reactor.wait_commands(1));
  EXPECT_EQ(reactor.commands()[0], (quarn_protocol::Command{LayoutCommand{LayoutCommand::SwitchToWorkspace{1}}}));
}

TEST_F(MissionControlActorTest, ReturnInAnEmptyCurrentViewDoesNothing) {
  make(true, {mc_workspace("ws0", "empty", {}, true)});
  send(mc::ShowCurrent{});
  key(In::Activate{});
  key(In::Cycle{true});
  EXPECT_TRUE(actor->visible());
  EXPECT_TRUE(reactor.commands().empty());
}

TEST_F(MissionControlActorTest, CurrentViewStepsThroughOneRingAndFocuses) {
  make(true, current_of(4, 3));
  send(mc::ShowCurrent{});
  EXPECT_EQ(selection(), (mc::MissionControlSelection{Kind::Window, 3}));
  struct Step {
    decltype(In::value) input;
    std::size_t expected;
  };
  // Tab from the last wraps to the first, Shift-Tab back; the arrows step in list order.
  for (const Step& s : {Step{In::Cycle{true}, 0}, Step{In::Cycle{false}, 3}, Step{In::Right{}, 0}, Step{In::Down{}, 1},
                        Step{In::Up{}, 0}, Step{In::Left{}, 3}, Step{In::Left{}, 2}}) {
    key(s.input);
    EXPECT_EQ(selection(), (mc::MissionControlSelection{Kind::Window, s.expected}));
  }
  key(In::Activate{});
  ASSERT_TRUE(reactor.wait_commands(1));
  EXPECT_EQ(reactor.commands()[0], (quarn_protocol::Command{ReactorCommand{
                                       ReactorCommand::FocusWindow{quarn_protocol::WindowId{812, 12}, 603}}}));
}

TEST_F(MissionControlActorTest, AllViewArrowsFollowTheGrid) {
  // Three tiles: web and mail in the first column, code on top of the second.
  auto list = three();
  list.push_back(mc_workspace("ws3", "code", {mc_window(4, {0, 0, 500, 500}, 604)}));
  make(true, list);
  send(mc::ShowAll{});
  ASSERT_EQ(selection(), (mc::MissionControlSelection{Kind::Workspace, 0}));
  struct Step {
    decltype(In::value) input;
    std::size_t expected;
  };
  for (const Step& s : {Step{In::Down{}, 1}, Step{In::Right{}, 1}, Step{In::Up{}, 0}, Step{In::Right{}, 2},
                        Step{In::Down{}, 2}, Step{In::Cycle{true}, 0}, Step{In::Cycle{false}, 2}}) {
    key(s.input);
    EXPECT_EQ(selection(), (mc::MissionControlSelection{Kind::Workspace, s.expected}));
  }
}

TEST_F(MissionControlActorTest, ClicksSelectDrawAndActOrDismiss) {
  make(true, three());
  send(mc::ShowAll{});
  // A click between the tiles dismisses without a command.
  key(In::Click{{10, 10}});
  EXPECT_FALSE(actor->visible());
  EXPECT_TRUE(reactor.commands().empty());

  send(mc::ShowAll{});
  // Moving never acts; it selects what it passes over.
  key(In::Move{centre_of_tile(1)});
  EXPECT_EQ(selection(), (mc::MissionControlSelection{Kind::Workspace, 1}));
  EXPECT_EQ(actor->overlay()->state().tile_layers.at("ws2")->borderWidth(), 3);
  key(In::Move{{5, 5}});
  EXPECT_EQ(selection(), (mc::MissionControlSelection{Kind::Workspace, 1}));
  EXPECT_TRUE(actor->visible());
  EXPECT_TRUE(reactor.commands().empty());

  // A click on tile 0 selects and draws it, then switches to its workspace (position 1).
  velmora::ui::TransactionLog::clear();
  key(In::Click{centre_of_tile(0)});
  EXPECT_FALSE(velmora::ui::TransactionLog::changesOf("mission-control.tile.ws1", "borderWidth").empty());
  ASSERT_TRUE(reactor.wait_commands(1));
  EXPECT_EQ(reactor.commands()[0], (quarn_protocol::Command{LayoutCommand{LayoutCommand::SwitchToWorkspace{1}}}));
  EXPECT_FALSE(actor->visible());
}

TEST_F(MissionControlActorTest, ARefreshWhileCurrentIsUpResetsTheSelectionToTheFocusedWindow) {
  make(true, current_of(3, 0));
  send(mc::ShowCurrent{});
  key(In::Right{});
  EXPECT_EQ(selection(), (mc::MissionControlSelection{Kind::Window, 1}));
  reactor.answer(current_of(3, 2));
  send(mc::RefreshCurrentWorkspace{});
  EXPECT_EQ(reactor.queries(), 2);
  EXPECT_EQ(selection(), (mc::MissionControlSelection{Kind::Window, 2}));
  EXPECT_EQ(actor->mode(), ShownMode::Current);
  // Hidden, a refresh only replaces the cache.
  send(mc::Dismiss{});
  reactor.answer({});
  send(mc::RefreshCurrentWorkspace{});
  EXPECT_FALSE(actor->visible());
  EXPECT_TRUE(actor->workspaces().empty());
}

TEST_F(MissionControlActorTest, InputWhileHiddenIsIgnored) {
  make(true, three());
  key(In::Activate{});
  key(In::Dismiss{});
  EXPECT_FALSE(actor->overlay());
  EXPECT_TRUE(reactor.commands().empty());
}

}  // namespace quarn_wm::mission_control_actor_test
