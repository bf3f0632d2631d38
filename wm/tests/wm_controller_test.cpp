// The controller on a simulated desktop, with its application-thread start
// and delayed jobs recorded instead of run, and its peers as plain inboxes.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "actor/wm_controller/wm_controller.hpp"
#include "sim_fixture.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace quarn_wm::actor::wm_controller {
namespace wm_controller_test {
namespace {

using quarn_protocol::LayoutCommand;
using quarn_protocol::ReactorCommand;
using quarn_protocol::WmCmd;
using velmora::platform::AppSpec;
namespace policy = velmora::platform::policy;

using quarn_wm::testing::drain;

class ControllerTest : public testing::SimDesktopTest {
 protected:
  void SetUp() override {
    SimDesktopTest::SetUp();
    make(true);
  }
  void TearDown() override {
    controller.reset();
    // The observer registry is process-wide: leave no observer to the next test.
    for (const auto& a : desk().apps()) sys::app::remove_application_observer(a.pid);
    sys::app::clear_default_launch_callback();
    SimDesktopTest::TearDown();
  }
  void make(bool with_overlays) {
    auto [ctx, crx] = velmora::channel<config::Event>();
    auto [rtx, rrx] = velmora::channel<reactor::Event>();
    auto [itx, irx] = velmora::channel<input::Request>();
    auto [stx, srx] = velmora::channel<ui::stack_line::Event>();
    auto [mtx, mrx] = velmora::channel<ui::mission_control::Event>();
    config_rx.emplace(std::move(crx));
    reactor_rx.emplace(std::move(rrx));
    input_rx.emplace(std::move(irx));
    stack_rx.emplace(std::move(srx));
    mc_rx.emplace(std::move(mrx));
    Peers peers{ctx, rtx, itx, std::nullopt, std::nullopt, std::nullopt};
    if (with_overlays) {
      peers.stack_line_tx = stx;
      peers.mission_control_tx = mtx;
    }
    ControllerPlatform p;
    p.spawn_app = [this](int32_t pid, sys::app::AppInfo info, velmora::Sender<reactor::Event>,
                         std::optional<model::WindowTxStore>, velmora::Sender<WmEvent>, app::AppThreadHandle handle,
                         velmora::Receiver<app::Request> requests) {
      spawned.push_back({pid, std::move(info), std::move(handle), std::move(requests)});
    };
    p.dispatch_after = [this](velmora::Nanos delay, std::function<void()> job) {
      delayed.emplace_back(std::chrono::duration_cast<std::chrono::milliseconds>(delay).count(), std::move(job));
    };
    config::Config config;
    config.virtual_workspaces.workspace_names = {"mail", "code", "mail"};
    auto [c, tx] = WmController::make(config, "/data/layout.ron", peers, std::move(p));
    controller = std::move(c);
    wm_tx.emplace(std::move(tx));
  }
  int launch(std::string bundle, int pol, bool finished = true) {
    AppSpec a;
    a.bundleId = std::move(bundle);
    a.activationPolicy = pol;
    a.finishedLaunching = finished;
    return desk().launchApp(a);
  }
  std::vector<int> spawned_pids() {
    std::vector<int> out;
    for (auto& s : spawned) out.push_back(s.pid);
    return out;
  }

  struct Spawned {
    int pid;
    sys::app::AppInfo info;
    app::AppThreadHandle handle;
    velmora::Receiver<app::Request> requests;
  };
  std::unique_ptr<WmController> controller;
  std::optional<velmora::Sender<WmEvent>> wm_tx;
  std::optional<velmora::Receiver<config::Event>> config_rx;
  std::optional<velmora::Receiver<reactor::Event>> reactor_rx;
  std::optional<velmora::Receiver<input::Request>> input_rx;
  std::optional<velmora::Receiver<ui::stack_line::Event>> stack_rx;
  std::optional<velmora::Receiver<ui::mission_control::Event>> mc_rx;
  std::vector<Spawned> spawned;
  std::vector<std::pair<int64_t, std::function<void()>>> delayed;
};

TEST_F(ControllerTest, RegistrationSwitchesHotkeysOnAndSchedulesDiscoveryAndMouseHandling) {
  controller->handle_event(AppEventsRegistered{});
  auto now = drain(*input_rx);
  ASSERT_EQ(now.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<input::Request::EnableHotkeys>(now[0].value));
  EXPECT_FALSE(std::get<input::Request::SetMouseHandling>(now[1].value).enabled);
  ASSERT_EQ(delayed.size(), 2u);
  EXPECT_EQ(delayed[0].first, 250);
  EXPECT_EQ(delayed[1].first, 600);
  EXPECT_TRUE(spawned.empty());

  delayed[0].second();  // the 250 ms follow-up asks the controller itself
  delayed[1].second();
  auto later = drain(*input_rx);
  ASSERT_EQ(later.size(), 1u);
  EXPECT_TRUE(std::get<input::Request::SetMouseHandling>(later[0].value).enabled);
}

TEST_F(ControllerTest, DiscoverySpawnsRegularAppsAndTheLoginWindow) {
  const int login = launch("com.apple.loginwindow", policy::accessory);
  const int helper = launch("com.example.helper", policy::accessory);
  controller->handle_event(DiscoverRunningApps{});
  EXPECT_EQ(spawned_pids(), (std::vector<int>{812, login}));
  EXPECT_TRUE(sys::app::application_observer(helper)) << "a later switch to regular is watched";
}

struct SpawnCase {
  const char* name;
  int policy;
  bool finished;
  LaunchSource source;
  bool spawned;
};

class SpawnTable : public ControllerTest, public ::testing::WithParamInterface<SpawnCase> {};

TEST_P(SpawnTable, Decides) {
  const auto& c = GetParam();
  const int pid = launch("com.example.case", c.policy, c.finished);
  controller->handle_event(AppLaunch{pid, {"com.example.case", std::nullopt}, c.source});
  EXPECT_EQ(!spawned.empty(), c.spawned);
}

INSTANTIATE_TEST_SUITE_P(
    Policies, SpawnTable,
    ::testing::Values(SpawnCase{"Regular", policy::regular, true, LaunchSource::Process, true},
                      SpawnCase{"AccessoryFromProcess", policy::accessory, true, LaunchSource::Process, false},
                      SpawnCase{"AccessoryFromWindowServer", policy::accessory, true, LaunchSource::WindowServer, true},
                      SpawnCase{"Prohibited", policy::prohibited, true, LaunchSource::WindowServer, false},
                      SpawnCase{"NotFinishedLaunching", policy::regular, false, LaunchSource::Process, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ControllerTest, DeferredAppsSpawnWhenTheModelCatchesUp) {
  auto [tx, rx] = velmora::channel<WmEvent>();
  sys::app::set_default_launch_callback(launch_callback(tx));  // observe what the observers report
  const int accessory = launch("com.example.agent", policy::accessory);
  controller->handle_event(AppLaunch{accessory, {}, LaunchSource::Process});
  EXPECT_TRUE(spawned.empty());
  desk().setActivationPolicy(accessory, policy::regular);
  for (auto& e : drain(rx)) controller->handle_event(std::move(e));
  EXPECT_EQ(spawned_pids(), std::vector<int>{accessory});

  const int slow = launch("com.example.slow", policy::regular, false);
  controller->handle_event(AppLaunch{slow, {}, LaunchSource::Process});
  EXPECT_EQ(spawned.size(), 1u);
  desk().finishLaunching(slow);
  for (auto& e : drain(rx)) controller->handle_event(std::move(e));
  EXPECT_EQ(spawned_pids(), (std::vector<int>{accessory, slow}));

  EXPECT_TRUE(drain(*reactor_rx).empty());
}

TEST_F(ControllerTest, ARelaunchBeforeTheOldActorExitsStartsOneFreshActor) {
  controller->handle_event(AppLaunch{812, {}, LaunchSource::Process});
  controller->handle_event(AppLaunch{812, {}, LaunchSource::Process});
  ASSERT_EQ(spawned.size(), 1u);

  controller->handle_event(AppTerminated{812});
  auto requests = drain(spawned[0].requests);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<app::Request::Terminate>(requests[0].value));
  controller->handle_event(AppLaunch{812, {"again", std::nullopt}, LaunchSource::WindowServer});
  controller->handle_event(AppLaunch{812, {"again", std::nullopt}, LaunchSource::Process});
  EXPECT_EQ(spawned.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<PendingRelaunch>(controller->apps().at(812).phase));
  EXPECT_EQ(std::get<PendingRelaunch>(controller->apps().at(812).phase).source, LaunchSource::WindowServer);

  // A stale handle changes nothing.
  auto [stale, stale_rx] = app::AppThreadHandle::channel();
  controller->handle_event(AppExited{812, stale});
  EXPECT_TRUE(drain(*reactor_rx).empty());
  EXPECT_EQ(controller->apps().size(), 1u);

  controller->handle_event(AppExited{812, spawned[0].handle});
  auto to_reactor = drain(*reactor_rx);
  ASSERT_EQ(to_reactor.size(), 1u);
  EXPECT_TRUE(to_reactor[0].is<reactor::Event::AppActorExited>());
  ASSERT_EQ(spawned.size(), 2u);
  EXPECT_EQ(spawned[1].info.bundle_id, "again");
  EXPECT_TRUE(std::holds_alternative<Running>(controller->apps().at(812).phase));
  EXPECT_FALSE(spawned[1].handle.same_thread(spawned[0].handle));
}

TEST_F(ControllerTest, FansOutActivationSpaceStatePowerLayoutAndConfiguration) {
  controller->handle_event(AppGloballyActivated{812});
  controller->handle_event(AppGloballyDeactivated{812});
  spaces::ForwardedSpaceState state;
  state.screens.push_back({});
  controller->handle_event(SpaceStateUpdated{state, {900}});
  controller->handle_event(PowerStateChanged{true});
  controller->handle_event(KeyboardLayoutChanged{});
  config::Config next;
  next.virtual_workspaces.workspace_names = {"only"};
  controller->handle_event(ConfigUpdated{next});

  std::vector<std::string> reactor;
  for (auto& e : drain(*reactor_rx)) reactor.emplace_back(reactor::event_name(e));
  EXPECT_EQ(reactor, (std::vector<std::string>{"ApplicationGloballyActivated", "ApplicationGloballyDeactivated",
                                               "SpaceStateChanged"}));
  std::vector<size_t> input;
  for (auto& r : drain(*input_rx)) input.push_back(r.value.index());
  using R = input::Request;
  EXPECT_EQ(input, (std::vector<size_t>{R(R::RehideMouse{}).value.index(),
                                        R(R::ScreenParametersChanged{}).value.index(),
                                        R(R::SetLowPowerMode{}).value.index(),
                                        R(R::KeyboardLayoutChanged{}).value.index(),
                                        R(R::ConfigUpdated{}).value.index()}));
  auto stack = drain(*stack_rx);
  ASSERT_EQ(stack.size(), 1u);
  EXPECT_EQ(std::get<ui::stack_line::SpaceStateUpdated>(stack[0]).converter.screen_height, 900);
  auto mc = drain(*mc_rx);
  ASSERT_EQ(mc.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<ui::mission_control::RefreshCurrentWorkspace>(mc[0]));
  EXPECT_EQ(controller->config().virtual_workspaces.workspace_names, std::vector<std::string>{"only"});
  EXPECT_EQ(sink->count("Power state changed: low power mode = true"), 1);
}

quarn_protocol::WmCommand wm(WmCmd cmd) { return {std::move(cmd)}; }
quarn_protocol::Command layout(LayoutCommand c) { return {std::move(c)}; }
quarn_protocol::Command reactor_cmd(ReactorCommand c) { return {std::move(c)}; }

struct CmdCase {
  const char* name;
  quarn_protocol::WmCommand command;
  std::optional<quarn_protocol::Command> to_reactor;
  std::optional<size_t> to_mission_control;  // event index
  bool refreshes_mission_control = false;
};

class WmCmdTable : public ControllerTest, public ::testing::WithParamInterface<CmdCase> {};

TEST_P(WmCmdTable, Routes) {
  const auto& c = GetParam();
  controller->handle_event(Command{c.command});
  auto to_reactor = drain(*reactor_rx);
  if (c.to_reactor) {
    ASSERT_EQ(to_reactor.size(), 1u);
    EXPECT_EQ(to_reactor[0].get<reactor::Event::Command>()->command, *c.to_reactor);
  } else {
    EXPECT_TRUE(to_reactor.empty());
  }
  std::vector<size_t> mc;
  for (auto& e : drain(*mc_rx)) mc.push_back(e.index());
  std::vector<size_t> want;
  if (c.refreshes_mission_control) want.push_back(ui::mission_control::Event(ui::mission_control::RefreshCurrentWorkspace{}).index());
  if (c.to_mission_control) want.push_back(*c.to_mission_control);
  EXPECT_EQ(mc, want);
}

using MC = ui::mission_control::Event;
INSTANTIATE_TEST_SUITE_P(
    Commands, WmCmdTable,
    ::testing::Values(
        CmdCase{"ToggleSpaceActivated", wm(WmCmd::ToggleSpaceActivated{}),
                reactor_cmd(ReactorCommand::ToggleSpaceActivated{}), {}},
        CmdCase{"NextWorkspace", wm(WmCmd::NextWorkspace{}), layout(LayoutCommand::NextWorkspace{}), {}, true},
        CmdCase{"PrevWorkspace", wm(WmCmd::PrevWorkspace{}), layout(LayoutCommand::PrevWorkspace{}), {}, true},
        CmdCase{"SwitchByIndex", wm(WmCmd::SwitchToWorkspace{quarn_protocol::WorkspaceSelector::index(4)}),
                layout(LayoutCommand::SwitchToWorkspace{4}), {}, true},
        CmdCase{"SwitchByNameTakesTheFirst", wm(WmCmd::SwitchToWorkspace{quarn_protocol::WorkspaceSelector::name("mail")}),
                layout(LayoutCommand::SwitchToWorkspace{0}), {}, true},
        CmdCase{"SwitchByCaseDifferentNameIsIgnored",
                wm(WmCmd::SwitchToWorkspace{quarn_protocol::WorkspaceSelector::name("Code")}), {}, {}, true},
        CmdCase{"MoveWindow", wm(WmCmd::MoveWindowToWorkspace{quarn_protocol::WorkspaceSelector::name("x")}),
                layout(LayoutCommand::MoveWindowToWorkspace{quarn_protocol::WorkspaceSelector::name("x"), false,
                                                            std::nullopt}),
                {}},
        CmdCase{"CreateWorkspace", wm(WmCmd::CreateWorkspace{}), layout(LayoutCommand::CreateWorkspace{}), {}},
        CmdCase{"SwitchToLast", wm(WmCmd::SwitchToLastWorkspace{}), layout(LayoutCommand::SwitchToLastWorkspace{}),
                {}, true},
        CmdCase{"CloseWindow", wm(WmCmd::CloseWindow{}), reactor_cmd(ReactorCommand::CloseWindow{}), {}},
        CmdCase{"ShowAll", wm(WmCmd::ShowMissionControlAll{}), {}, MC(ui::mission_control::ShowAll{}).index(), true},
        CmdCase{"ShowCurrent", wm(WmCmd::ShowMissionControlCurrent{}), {},
                MC(ui::mission_control::ShowCurrent{}).index(), true},
        CmdCase{"Dismiss", wm(WmCmd::DismissMissionControl{}), {}, MC(ui::mission_control::Dismiss{}).index()},
        CmdCase{"ConfiguredFloating",
                {quarn_protocol::ConfiguredLayoutCommand{
                    quarn_protocol::ConfiguredLayoutCommand::ToggleWindowFloating{{true, std::nullopt}}}},
                layout(LayoutCommand::ToggleWindowFloatingWithOptions{{true, std::nullopt}}), {}},
        CmdCase{"ReactorCommandPassesThrough", {reactor_cmd(ReactorCommand::CloseWindow{42})},
                reactor_cmd(ReactorCommand::CloseWindow{42}), {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ControllerTest, UnresolvedWorkspaceNameWarnsAndBindingModeGoesToInput) {
  controller->handle_event(Command{wm(WmCmd::SwitchToWorkspace{quarn_protocol::WorkspaceSelector::name("nope")})});
  EXPECT_EQ(sink->count("Hotkey requested switch to workspace Name(\"nope\") but it could not be resolved; ignoring"),
            1);
  controller->handle_event(Command{wm(WmCmd::BindingMode{"resize"})});
  auto input = drain(*input_rx);
  ASSERT_EQ(input.size(), 1u);
  EXPECT_EQ(std::get<input::Request::SetBindingMode>(input[0].value).mode, "resize");
}

TEST_F(ControllerTest, MissionControlCommandsWithoutTheOverlayDoNothing) {
  make(false);
  for (auto cmd : {WmCmd(WmCmd::ShowMissionControlAll{}), WmCmd(WmCmd::DismissMissionControl{}),
                   WmCmd(WmCmd::NextWorkspace{})})
    controller->handle_event(Command{wm(cmd)});
  EXPECT_TRUE(drain(*mc_rx).empty());
  controller->handle_event(SpaceStateUpdated{});
  EXPECT_TRUE(drain(*stack_rx).empty());
}

TEST_F(ControllerTest, ReloadConfigAsksTheConfigurationActorAndNeverWaits) {
  controller->handle_event(Command{wm(WmCmd::ReloadConfig{})});
  auto got = drain(*config_rx);
  ASSERT_EQ(got.size(), 1u);
  auto& apply = std::get<config::ApplyCommand>(got[0].value);
  EXPECT_TRUE(std::holds_alternative<quarn_protocol::ConfigCommand::ReloadConfig>(apply.command.value));
  EXPECT_TRUE(apply.reply.is_closed()) << "the reply's receiving end was dropped at once";

  config_rx.reset();  // the configuration actor has gone
  controller->handle_event(Command{wm(WmCmd::ReloadConfig{})});
  EXPECT_EQ(sink->count("Failed to request config reload: channel closed"), 1);
}

TEST(ExecArguments, SplitsAtEverySingleSpace) {
  using quarn_protocol::ExecCmd;
  struct Case {
    ExecCmd cmd;
    std::vector<std::string> args;
  } cases[] = {
      {{std::string("open -a Safari")}, {"open", "-a", "Safari"}},
      {{std::string("echo  hi")}, {"echo", "", "hi"}},
      {{std::string("")}, {""}},
      {{std::vector<std::string>{"a b", "c"}}, {"a b", "c"}},
      {{std::vector<std::string>{}}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(exec_arguments(c.cmd), c.args);
}

class ExecTest : public testing::SimDesktopTest {
 protected:
  std::filesystem::path script(const std::string& name, const std::string& body) {
    auto p = dir / name;
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(p, std::filesystem::perms::owner_all);
    return p;
  }
  velmora::testing::TempDir dir;
};

TEST_F(ExecTest, RunsTheProgramWithItsArgumentsAndInputClosed) {
  auto out = dir / "args.txt";
  auto recorder = script("recorder", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > " + out.string() +
                                         "\nif read line; then echo got-input >> " + out.string() + "; fi");
  run_exec({recorder.string() + "  second"});
  std::ifstream in(out);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "[]\n[second]\n");
}

TEST_F(ExecTest, AFailingCommandLogsItsStatusAndBothOutputs) {
  auto failing = script("failing", "echo out-text; echo err-text >&2; exit 3");
  run_exec({std::vector<std::string>{failing.string(), "x"}});
  EXPECT_EQ(sink->count(fmt::format("Exec command exited with status exit status: 3: \"{}\" [\"x\"]", failing.string())),
            1);
  EXPECT_EQ(sink->count("stdout: out-text\n"), 1);
  EXPECT_EQ(sink->count("stderr: err-text\n"), 1);

  run_exec({std::vector<std::string>{}});
  EXPECT_EQ(sink->count("Empty argument list passed to exec"), 1);
  run_exec({std::string((dir / "missing").string())});
  int failed = 0;
  for (auto& r : sink->records) failed += r.message.rfind("Failed to execute command \"", 0) == 0;
  EXPECT_EQ(failed, 1);
}

TEST_F(ExecTest, AChattyCommandKeepsOnlyTheBoundOfEachStream) {
  auto chatty = script("chatty", "head -c 3000000 /dev/zero; head -c 200000 /dev/zero >&2");
  auto outcome = run_bounded({chatty.string()});
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_TRUE(outcome->status.success());
  EXPECT_EQ(outcome->stdout_total, 3000000u);
  EXPECT_EQ(outcome->stderr_total, 200000u);
  EXPECT_EQ(outcome->stdout_text.size(), kExecOutputLimit);
  EXPECT_EQ(outcome->stderr_text.size(), kExecOutputLimit);
}

}  // namespace
}  // namespace wm_controller_test
}  // namespace quarn_wm::actor::wm_controller
