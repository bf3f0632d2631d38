// The workflows: the order in which an outcome's work leaves the reactor,
// and the cases around frame writes, layout passes, the switch bookkeeping,
// window-server notifications and closing.
#include "platform/ws_window_notifications.hpp"
#include "reactor_layout_world.hpp"

namespace reactor_test {
namespace reactor_workflows_test {
namespace {

namespace raise = quarn_wm::actor::raise_manager;
namespace wmc = quarn_wm::actor::wm_controller;
using quarn_wm::actor::input::Request;
using AppRequest = quarn_wm::actor::app::Request;

class Workflows : public LayoutWorld {
 protected:
  void SetUp() override {
    LayoutWorld::SetUp();
    velmora::platform::wsClearNotificationRequests();
  }
  void channels() {
    Reactor& r = reactor();
    auto [raise_tx, raise_rx] = velmora::channel<raise::Event>();
    r.raise_manager_tx = std::move(raise_tx);
    raises.emplace(std::move(raise_rx));
    auto [wm_tx, wm_rx] = velmora::channel<WmEvent>();
    r.wm_controller_tx = std::move(wm_tx);
    controller.emplace(std::move(wm_rx));
    auto [line_tx, line_rx] = velmora::channel<quarn_wm::ui::stack_line::Event>();
    r.stack_line_tx = std::move(line_tx);
    stack_line.emplace(std::move(line_rx));
    auto [bar_tx, bar_rx] = velmora::channel<quarn_wm::ui::menu_bar::Event>();
    r.menu_bar_tx = std::move(bar_tx);
    menu_bar.emplace(std::move(bar_rx));
  }
  std::optional<velmora::Receiver<raise::Event>> raises;
  std::optional<velmora::Receiver<WmEvent>> controller;
  std::optional<velmora::Receiver<quarn_wm::ui::stack_line::Event>> stack_line;
  std::optional<velmora::Receiver<quarn_wm::ui::menu_bar::Event>> menu_bar;
};

TEST_F(Workflows, CarriesEveryFieldOutInItsOrder) {
  auto& app = launch(501);
  show({screen(0, 0, 1000, 800, 7, "UUID-A")});
  add_window(win(501, 1), wsid(11), space(7));
  focus(win(501, 1));
  channels();
  app.requests();
  drain(*input);
  reactor().pending_inventory_tokens.clear();  // the launch's refresh is answered
  reactor().layout_modes_sent.clear();         // the snapshot's own resync sent them

  EventOutcome out;
  out.add_frame_write({5, 5, 300, 200}, win(501, 1));
  out.raise_requests.push_back({quarn_wm::layout::EventResponse{{win(501, 1)}, std::nullopt, false, std::nullopt},
                                std::nullopt});
  out.raise_manager_events.push_back(raise::RaiseTimeout{3});
  out.mouse_warps.push_back({1, 2});
  out.wm_commands.push_back(quarn_protocol::WmCmd{quarn_protocol::WmCmd::DismissMissionControl{}});
  out.wm_events.push_back(wmc::ConfigUpdated{config});
  out.close_request = std::optional<WindowServerId>{};
  out.config_update = config;
  out.app_requests.push_back({501, AppRequest::WindowMaybeDestroyed{win(501, 1)}});
  out.inventory_refresh_pids.push_back(501);
  out.focus_follows_mouse_resync_requested = true;
  out.layout_modes_resync_requested = true;
  out.window_set_changed = true;
  out.printed_lines.push_back("done");
  reactor().run_workflows(std::move(out));

  std::vector<std::size_t> app_kinds;
  for (const AppRequest& q : app.requests()) app_kinds.push_back(q.value.index());
  constexpr std::size_t kRefresh = 1, kMaybeDestroyed = 3, kClose = 4, kSetFrame = 5;
  EXPECT_EQ(app_kinds, (std::vector<std::size_t>{kSetFrame, kClose, kMaybeDestroyed, kRefresh}));

  auto raised = drain(*raises);
  ASSERT_EQ(raised.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<raise::RaiseRequest>(raised[0]));
  EXPECT_TRUE(std::holds_alternative<raise::RaiseTimeout>(raised[1]));

  std::vector<std::size_t> input_kinds;
  for (const Request& q : drain(*input)) input_kinds.push_back(q.value.index());
  constexpr std::size_t kWarp = 0, kFfm = 5, kModes = 10;
  EXPECT_EQ(input_kinds, (std::vector<std::size_t>{kWarp, kFfm, kModes}));

  auto to_controller = drain(*controller);
  ASSERT_EQ(to_controller.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<wmc::Command>(to_controller[0]));
  EXPECT_TRUE(std::holds_alternative<wmc::ConfigUpdated>(to_controller[1]));
  EXPECT_TRUE(std::holds_alternative<wmc::ConfigUpdated>(to_controller[2]));
  EXPECT_EQ(drain(*stack_line).size(), 1u);
  EXPECT_EQ(drain(*menu_bar).size(), 1u);
  EXPECT_EQ(velmora::platform::wsNotificationRequests().last, (std::vector<std::uint32_t>{11}));
}

TEST_F(Workflows, InteractiveWritesCoalesceWhileDraggingAndDropAfterwards) {
  auto& app = launch(501);
  add_window(win(501, 1), wsid(11));
  reactor().drag_state = quarn_wm::actor::drag::DragState{};
  app.requests();
  EventOutcome out;
  out.set_pending_interactive_write({1, 1, 10, 10}, win(501, 1));
  out.set_pending_interactive_write({2, 2, 10, 10}, win(501, 1));
  reactor().run_workflows(std::move(out));
  auto got = app.requests();
  // Both writes share the window's one entry and one notice.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<AppRequest::InteractiveFramesPending>(got[0].value));
  ASSERT_EQ(app.handle.interactive_frames().frames->frames.size(), 1u);
  EXPECT_EQ(app.handle.interactive_frames().frames->frames.begin()->second.frame, (CGRect{2, 2, 10, 10}));
  EventOutcome more;
  more.set_pending_interactive_write({3, 3, 10, 10}, win(501, 1));
  reactor().run_workflows(std::move(more));
  EXPECT_TRUE(app.requests().empty()) << "one notice until the thread drains";
  const auto& queue = *app.handle.interactive_frames().frames;
  ASSERT_EQ(queue.frames.size(), 1u);
  EXPECT_EQ(queue.frames.begin()->second.frame, (CGRect{3, 3, 10, 10}));
  const auto txid = reactor().tx_store.get(wsid(11))->txid;

  reactor().drag_state.reset();
  EventOutcome late;
  late.set_pending_interactive_write({9, 9, 10, 10}, win(501, 1));
  reactor().run_workflows(std::move(late));
  EXPECT_TRUE(app.requests().empty());
  EXPECT_EQ(reactor().tx_store.get(wsid(11))->txid, txid) << "a stale write touches no transaction";
}

TEST_F(Workflows, WriteForUnknownWindowGoesOutWithTransactionZero) {
  auto& app = launch(501);
  EventOutcome out;
  out.add_frame_write({1, 1, 10, 10}, win(501, 77));
  reactor().run_workflows(std::move(out));
  auto writes = only<AppRequest::SetWindowFrame>(app.requests());
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].txid, 0u);
}

TEST_F(Workflows, PassesEachRunAndNoneDuringADragUnlessAllowed) {
  launch(501);
  show({screen(0, 0, 1000, 800, 7, "UUID-A")});
  tile(win(501, 1), wsid(11), space(7));
  auto passes = [&] {
    int n = 0;
    for (const auto& r : logged(""))
      if (field(r, "main_window") != "<absent>") ++n;
    sink->records.clear();
    return n;
  };
  passes();
  EventOutcome three;
  three.request_layout(3);
  reactor().run_workflows(std::move(three));
  EXPECT_EQ(passes(), 3);

  // During a drag the passes do not run and count as no change: a switch
  // waiting to settle is taken as settled.
  reactor().drag_state = quarn_wm::actor::drag::DragState{};
  reactor().workspace_switch.workspace_switch_pending = 4;
  reactor().window_store.windows.at(win(501, 1)).info->frame = {1, 1, 1, 1};
  EventOutcome blocked;
  blocked.request_layout(1);
  reactor().run_workflows(std::move(blocked));
  EXPECT_EQ(passes(), 0);
  EXPECT_FALSE(reactor().workspace_switch.workspace_switch_pending);
  EXPECT_EQ(recorded(win(501, 1)), (CGRect{1, 1, 1, 1}));

  EventOutcome allowed;
  allowed.request_layout(1);
  allowed.layout_allowed_during_drag = true;
  reactor().run_workflows(std::move(allowed));
  EXPECT_EQ(passes(), 1);
}

TEST_F(Workflows, EmptyOutcomeOnlyEndsTheSwitchBookkeeping) {
  launch(501);
  show({screen(0, 0, 1000, 800, 7, "UUID-A")});
  add_window(win(501, 1), wsid(11), space(7), {100, 100, 200, 100});
  drain(*input);
  auto& sw = reactor().workspace_switch;
  sw.workspace_switched = true;
  sw.workspace_switch_automatic = true;
  sw.workspace_switch_pending = 2;
  sw.pending_warp_window = win(501, 1);
  reactor().run_workflows(EventOutcome{});
  EXPECT_FALSE(sw.workspace_switched);
  EXPECT_FALSE(sw.workspace_switch_automatic);
  EXPECT_FALSE(sw.workspace_switch_pending);
  EXPECT_FALSE(sw.pending_warp_window);
  EXPECT_EQ(logged("Workspace switch stabilized with no further frame changes").size(), 1u);
  auto sent = drain(*input);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(std::get<Request::WarpMouse>(sent[0].value).point, (Point{200, 150}));
}

TEST_F(Workflows, NotificationRequestFollowsOnlyChangesOfTheLinkedSet) {
  add_window(win(501, 2), wsid(30));
  add_window(win(501, 1), wsid(12));
  EventOutcome out;
  out.window_set_changed = true;
  reactor().run_workflows(EventOutcome(out));
  reactor().run_workflows(EventOutcome(out));
  auto asked = velmora::platform::wsNotificationRequests();
  EXPECT_EQ(asked.calls, 1u);
  EXPECT_EQ(asked.last, (std::vector<std::uint32_t>{12, 30}));
  add_window(win(501, 3), wsid(5));
  reactor().run_workflows(EventOutcome(out));
  asked = velmora::platform::wsNotificationRequests();
  EXPECT_EQ(asked.calls, 2u);
  EXPECT_EQ(asked.last, (std::vector<std::uint32_t>{5, 12, 30}));
}

TEST_F(Workflows, CloseTargetNotFoundIsLogged) {
  struct Case {
    std::optional<WindowServerId> target;
    std::string field_text;
  };
  for (const Case& c : {Case{wsid(99), "99"}, Case{std::nullopt, "None"}}) {
    sink->records.clear();
    EventOutcome out;
    out.close_request = c.target;
    reactor().run_workflows(std::move(out));
    auto lines = logged("Close target not found");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, velmora::log::Level::Warn);
    EXPECT_EQ(field(lines[0], "window_server_id"), c.field_text);
  }
}

TEST_F(Workflows, DismissingMissionControlWithoutControllerResumesFocusFollowsMouse) {
  reactor();
  drain(*input);
  EventOutcome out;
  out.wm_commands.push_back(quarn_protocol::WmCmd{quarn_protocol::WmCmd::DismissMissionControl{}});
  reactor().run_workflows(EventOutcome(out));
  EXPECT_TRUE(drain(*input).empty()) << "Mission Control had not suspended it";
  reactor().mission_control_active = true;
  reactor().run_workflows(EventOutcome(out));
  EXPECT_FALSE(reactor().mission_control_active);
  EXPECT_EQ(drain(*input).size(), 1u);
}

}  // namespace
}  // namespace reactor_workflows_test
}  // namespace reactor_test
