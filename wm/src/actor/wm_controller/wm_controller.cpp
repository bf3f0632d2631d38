#include "actor/wm_controller/wm_controller.hpp"

#include <fmt/format.h>

#include <random>

#include "platform/desktop.hpp"
#include "sys/app.hpp"
#include "sys/dispatch.hpp"
#include "velmora/log.hpp"
#include "velmora/span.hpp"

namespace quarn_wm::actor::wm_controller {

namespace {

using quarn_protocol::LayoutCommand;
using quarn_protocol::ReactorCommand;
using quarn_protocol::WmCmd;

constexpr auto kDiscoverDelay = std::chrono::milliseconds(250);
constexpr auto kMouseHandlingDelay = std::chrono::milliseconds(600);

velmora::platform::SimDesktop& desk() { return velmora::platform::SimDesktop::shared(); }

std::string selector_debug(const quarn_protocol::WorkspaceSelector& s) {
  if (auto* i = std::get_if<std::uint64_t>(&s.value)) return fmt::format("Index({})", *i);
  return fmt::format("Name(\"{}\")", std::get<std::string>(s.value));
}

}  // namespace

const char* event_name(const WmEvent& event) {
  static constexpr const char* kNames[] = {"DiscoverRunningApps",    "AppEventsRegistered", "AppLaunch",
                                           "AppGloballyActivated",   "AppGloballyDeactivated",
                                           "AppTerminated",          "AppExited",           "SpaceStateUpdated",
                                           "PowerStateChanged",      "KeyboardLayoutChanged", "ConfigUpdated",
                                           "Command"};
  return kNames[event.index()];
}

sys::app::LaunchCallback launch_callback(velmora::Sender<WmEvent> inbox) {
  return [inbox = std::move(inbox)](int32_t pid, sys::app::AppInfo info) {
    inbox.send_and_forget(AppLaunch{pid, std::move(info), LaunchSource::Process});
  };
}

size_t SeededPidHash::operator()(int32_t pid) const {
  static const uint64_t seed = std::random_device{}() | (uint64_t{std::random_device{}()} << 32);
  uint64_t x = static_cast<uint64_t>(static_cast<uint32_t>(pid)) ^ seed;
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  return static_cast<size_t>(x);
}

ControllerPlatform ControllerPlatform::actual() {
  ControllerPlatform p;
  p.spawn_app = [](int32_t pid, sys::app::AppInfo info, velmora::Sender<reactor::Event> reactor_tx,
                   std::optional<model::WindowTxStore> store, velmora::Sender<WmEvent> wm_tx,
                   app::AppThreadHandle handle, velmora::Receiver<app::Request> requests) {
    std::shared_ptr<model::WindowTxStore> shared;
    if (store) shared = std::make_shared<model::WindowTxStore>(*store);
    app::spawn_app_thread(pid, std::move(info), std::move(reactor_tx), std::move(shared), std::move(wm_tx),
                          std::move(handle), std::move(requests));
  };
  p.dispatch_after = [](velmora::Nanos delay, std::function<void()> job) {
    sys::dispatch::after_main(delay, std::move(job));
  };
  return p;
}

std::pair<std::unique_ptr<WmController>, velmora::Sender<WmEvent>> WmController::make(
    config::Config config, std::filesystem::path layout_path, Peers peers, ControllerPlatform platform) {
  auto [tx, rx] = velmora::channel<WmEvent>();
  sys::app::set_default_launch_callback(launch_callback(tx));
  auto controller = std::make_unique<WmController>(std::move(config), std::move(layout_path), std::move(peers), tx,
                                                   std::move(rx), std::move(platform));
  return {std::move(controller), tx};
}

WmController::WmController(config::Config config, std::filesystem::path layout_path, Peers peers,
                           velmora::Sender<WmEvent> events_tx, velmora::Receiver<WmEvent> events_rx,
                           ControllerPlatform platform)
    : config_(std::move(config)),
      layout_path_(std::move(layout_path)),
      peers_(std::move(peers)),
      events_rx_(std::move(events_rx)),
      events_tx_(std::move(events_tx)),
      platform_(std::move(platform)) {}

velmora::Task<void> WmController::run(std::unique_ptr<WmController> controller) {
  while (auto env = co_await velmora::recv(controller->events_rx_)) {
    auto entered = env->span.enter();
    controller->handle_event(std::move(env->message));
  }
}

void WmController::send_mission_control(ui::mission_control::Event event) {
  if (peers_.mission_control_tx) peers_.mission_control_tx->send_and_forget(std::move(event));
}

void WmController::send_reactor_command(quarn_protocol::Command command) {
  peers_.reactor_tx.send_and_forget(reactor::Event::Command{std::move(command)});
}

void WmController::handle_event(WmEvent event) {
  auto span = velmora::log::Span::make(velmora::log::Level::Info, kLogTarget, "wm_controller::handle_event",
                                       {{"event", event_name(event)}});
  auto entered = span.enter();
  velmora::log::debug(kLogTarget, "handle_event");

  bool refresh = std::holds_alternative<SpaceStateUpdated>(event);
  if (auto* c = std::get_if<Command>(&event))
    if (auto* wm = std::get_if<WmCmd>(&c->command.value))
      refresh = std::holds_alternative<WmCmd::NextWorkspace>(wm->value) ||
                std::holds_alternative<WmCmd::PrevWorkspace>(wm->value) ||
                std::holds_alternative<WmCmd::SwitchToWorkspace>(wm->value) ||
                std::holds_alternative<WmCmd::SwitchToLastWorkspace>(wm->value) ||
                // The view shows what the reactor holds now, not what it held at start.
                std::holds_alternative<WmCmd::ShowMissionControlAll>(wm->value) ||
                std::holds_alternative<WmCmd::ShowMissionControlCurrent>(wm->value);
  if (refresh) send_mission_control(ui::mission_control::RefreshCurrentWorkspace{});

  std::visit(
      [this](auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, DiscoverRunningApps>) {
          for (auto& [pid, info] : sys::app::running_apps()) maybe_spawn_app(pid, std::move(info), LaunchSource::Process);
        } else if constexpr (std::is_same_v<T, AppEventsRegistered>) {
          peers_.input_tx.send_and_forget(input::Request::EnableHotkeys{});
          peers_.input_tx.send_and_forget(input::Request::SetMouseHandling{false});
          platform_.dispatch_after(kDiscoverDelay,
                                   [tx = events_tx_] { tx.send_and_forget(DiscoverRunningApps{}); });
          platform_.dispatch_after(kMouseHandlingDelay, [tx = peers_.input_tx] {
            tx.send_and_forget(input::Request::SetMouseHandling{true});
          });
        } else if constexpr (std::is_same_v<T, AppLaunch>) {
          maybe_spawn_app(e.pid, std::move(e.info), e.source);
        } else if constexpr (std::is_same_v<T, AppGloballyActivated>) {
          peers_.input_tx.send_and_forget(input::Request::RehideMouse{});
          peers_.reactor_tx.send_and_forget(reactor::Event::ApplicationGloballyActivated{e.pid});
        } else if constexpr (std::is_same_v<T, AppGloballyDeactivated>) {
          peers_.reactor_tx.send_and_forget(reactor::Event::ApplicationGloballyDeactivated{e.pid});
        } else if constexpr (std::is_same_v<T, AppTerminated>) {
          sys::app::remove_application_observer(e.pid);
          if (auto it = apps_.find(e.pid); it != apps_.end()) {
            it->second.phase = Terminating{};
            it->second.handle.send(app::Request::Terminate{});
          }
        } else if constexpr (std::is_same_v<T, AppExited>) {
          auto it = apps_.find(e.pid);
          if (it == apps_.end() || !it->second.handle.same_thread(e.handle)) return;
          AppPhase phase = std::move(it->second.phase);
          apps_.erase(it);
          peers_.reactor_tx.send_and_forget(reactor::Event::AppActorExited{e.pid, std::move(e.handle)});
          if (auto* relaunch = std::get_if<PendingRelaunch>(&phase))
            maybe_spawn_app(e.pid, std::move(relaunch->info), relaunch->source);
        } else if constexpr (std::is_same_v<T, SpaceStateUpdated>) {
          peers_.reactor_tx.send_and_forget(reactor::Event::SpaceStateChanged{e.state});
          peers_.input_tx.send_and_forget(input::Request::ScreenParametersChanged{e.state.screens, e.converter});
          if (peers_.stack_line_tx)
            peers_.stack_line_tx->send_and_forget(ui::stack_line::SpaceStateUpdated{std::move(e.state), e.converter});
        } else if constexpr (std::is_same_v<T, PowerStateChanged>) {
          velmora::log::info(kLogTarget, fmt::format("Power state changed: low power mode = {}", e.low_power));
          peers_.input_tx.send_and_forget(input::Request::SetLowPowerMode{e.low_power});
        } else if constexpr (std::is_same_v<T, KeyboardLayoutChanged>) {
          peers_.input_tx.send_and_forget(input::Request::KeyboardLayoutChanged{});
        } else if constexpr (std::is_same_v<T, ConfigUpdated>) {
          config_ = std::move(e.config);
          peers_.input_tx.send_and_forget(input::Request::ConfigUpdated{config_});
        } else if constexpr (std::is_same_v<T, Command>) {
          handle_command(e.command);
        }
      },
      event);
}

void WmController::handle_command(const quarn_protocol::WmCommand& command) {
  if (auto* rc = std::get_if<quarn_protocol::Command>(&command.value)) {
    send_reactor_command(*rc);
  } else if (auto* cl = std::get_if<quarn_protocol::ConfiguredLayoutCommand>(&command.value)) {
    const auto& toggle = std::get<quarn_protocol::ConfiguredLayoutCommand::ToggleWindowFloating>(cl->value);
    send_reactor_command({LayoutCommand{LayoutCommand::ToggleWindowFloatingWithOptions{toggle.options}}});
  } else {
    handle_wm_cmd(std::get<WmCmd>(command.value));
  }
}

void WmController::handle_wm_cmd(const WmCmd& cmd) {
  std::visit(
      [this](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, WmCmd::ToggleSpaceActivated>) {
          send_reactor_command({ReactorCommand{ReactorCommand::ToggleSpaceActivated{}}});
        } else if constexpr (std::is_same_v<T, WmCmd::Exec>) {
          exec_cmd(c.command);
        } else if constexpr (std::is_same_v<T, WmCmd::ReloadConfig>) {
          request_config_reload();
        } else if constexpr (std::is_same_v<T, WmCmd::BindingMode>) {
          peers_.input_tx.send_and_forget(input::Request::SetBindingMode{c.mode});
        } else if constexpr (std::is_same_v<T, WmCmd::NextWorkspace>) {
          send_reactor_command({LayoutCommand{LayoutCommand::NextWorkspace{std::nullopt}}});
        } else if constexpr (std::is_same_v<T, WmCmd::PrevWorkspace>) {
          send_reactor_command({LayoutCommand{LayoutCommand::PrevWorkspace{std::nullopt}}});
        } else if constexpr (std::is_same_v<T, WmCmd::SwitchToWorkspace>) {
          std::optional<uint64_t> index;
          if (auto* i = std::get_if<std::uint64_t>(&c.workspace.value)) {
            index = *i;
          } else {
            const auto& name = std::get<std::string>(c.workspace.value);
            const auto& names = config_.virtual_workspaces.workspace_names;
            for (size_t k = 0; k < names.size(); ++k)
              if (names[k] == name) {
                index = k;
                break;
              }
          }
          if (!index) {
            velmora::log::warn(kLogTarget,
                               fmt::format("Hotkey requested switch to workspace {} but it could not be resolved; "
                                           "ignoring",
                                           selector_debug(c.workspace)));
            return;
          }
          send_reactor_command({LayoutCommand{LayoutCommand::SwitchToWorkspace{*index}}});
        } else if constexpr (std::is_same_v<T, WmCmd::MoveWindowToWorkspace>) {
          send_reactor_command(
              {LayoutCommand{LayoutCommand::MoveWindowToWorkspace{c.workspace, false, std::nullopt}}});
        } else if constexpr (std::is_same_v<T, WmCmd::CreateWorkspace>) {
          send_reactor_command({LayoutCommand{LayoutCommand::CreateWorkspace{}}});
        } else if constexpr (std::is_same_v<T, WmCmd::SwitchToLastWorkspace>) {
          send_reactor_command({LayoutCommand{LayoutCommand::SwitchToLastWorkspace{}}});
        } else if constexpr (std::is_same_v<T, WmCmd::ShowMissionControlAll>) {
          send_mission_control(ui::mission_control::ShowAll{});
        } else if constexpr (std::is_same_v<T, WmCmd::ShowMissionControlCurrent>) {
          send_mission_control(ui::mission_control::ShowCurrent{});
        } else if constexpr (std::is_same_v<T, WmCmd::DismissMissionControl>) {
          send_mission_control(ui::mission_control::Dismiss{});
        } else if constexpr (std::is_same_v<T, WmCmd::CloseWindow>) {
          send_reactor_command({ReactorCommand{ReactorCommand::CloseWindow{std::nullopt}}});
        }
      },
      cmd.value);
}

void WmController::request_config_reload() {
  auto [reply_tx, reply_rx] = velmora::channel<config::ConfigReply>();
  (void)reply_rx;  // never waited for: dropped at once
  auto sent = peers_.config_tx.send(
      config::Event{config::ApplyCommand{quarn_protocol::ConfigCommand{quarn_protocol::ConfigCommand::ReloadConfig{}},
                                         std::move(reply_tx)}});
  if (!sent) velmora::log::error(kLogTarget, fmt::format("Failed to request config reload: {}", "channel closed"));
}

void WmController::maybe_spawn_app(int32_t pid, sys::app::AppInfo info, LaunchSource source) {
  auto running = desk().runningApplication(pid);
  if (!running) {
    velmora::log::debug(kLogTarget, "Failed to resolve NSRunningApplication for new app");
    return;
  }
  namespace policy = velmora::platform::policy;
  const bool login_window = running->bundleId && *running->bundleId == sys::app::kLoginWindowBundleId;
  const int pol = running->activationPolicy;
  if (pol == policy::regular || login_window) {
    // go on
  } else if (pol == policy::accessory && source == LaunchSource::WindowServer) {
    // go on
  } else if (pol == policy::accessory) {
    sys::app::ensure_activation_policy_observer(pid, *running, info);
    velmora::log::debug(kLogTarget, "App not yet regular; deferring spawn until activation policy changes");
    running = desk().runningApplication(pid);
    if (!running || running->activationPolicy != policy::regular) return;
    sys::app::remove_activation_policy_observer(pid);
  } else {
    return;
  }

  if (!running->finishedLaunching) {
    std::optional<sys::app::LaunchCallback> callback;
    if (source == LaunchSource::WindowServer)
      callback = [tx = events_tx_](int32_t p, sys::app::AppInfo i) {
        tx.send_and_forget(AppLaunch{p, std::move(i), LaunchSource::WindowServer});
      };
    sys::app::ensure_finished_launching_observer(pid, *running, info, std::move(callback));
    velmora::log::debug(kLogTarget, "App has not finished launching; deferring spawn until finished");
    running = desk().runningApplication(pid);
    if (!running || !running->finishedLaunching) return;
    sys::app::remove_finished_launching_observer(pid);
  }

  if (auto it = apps_.find(pid); it != apps_.end()) {
    if (std::holds_alternative<Running>(it->second.phase)) return;
    LaunchSource stored = source;
    if (auto* pending = std::get_if<PendingRelaunch>(&it->second.phase);
        pending && pending->source == LaunchSource::WindowServer)
      stored = LaunchSource::WindowServer;
    it->second.phase = PendingRelaunch{std::move(info), stored};
    return;
  }

  auto [handle, requests] = app::AppThreadHandle::channel();
  apps_.emplace(pid, App{handle, Running{}});
  platform_.spawn_app(pid, std::move(info), peers_.reactor_tx, peers_.window_tx_store, events_tx_, std::move(handle),
                      std::move(requests));
}

}  // namespace quarn_wm::actor::wm_controller
