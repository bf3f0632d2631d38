#pragma once
// The window-manager controller: a main-thread actor that starts one
// application actor per managed application and learns of its end, fans out
// activation, space-state, power, keyboard-layout and configuration changes,
// and carries out the window manager's own commands (running programs,
// reloading the configuration, binding modes, mission control), translating
// the rest into reactor commands.
//
//   auto [controller, wm_tx] = WmController::make(config, layout_path, peers);
//   co_await WmController::run(std::move(controller));   // main thread
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "actor/app/app_thread.hpp"
#include "actor/config_actor.hpp"
#include "actor/input/input_request.hpp"
#include "actor/reactor/event.hpp"
#include "actor/wm_event.hpp"
#include "model/window_tx_store.hpp"
#include "ui/overlay_events.hpp"
#include "velmora/channel.hpp"
#include "velmora/clock.hpp"
#include "velmora/process.hpp"
#include "velmora/result.hpp"
#include "velmora/task.hpp"

namespace quarn_wm::actor::wm_controller {

inline constexpr std::string_view kLogTarget = "quarn_wm::actor::wm_controller";

struct Running {};
struct Terminating {};
struct PendingRelaunch {
  sys::app::AppInfo info;
  LaunchSource source = LaunchSource::Process;
};
using AppPhase = std::variant<Running, Terminating, PendingRelaunch>;

// The senders the controller talks to.
struct Peers {
  velmora::Sender<config::Event> config_tx;
  velmora::Sender<reactor::Event> reactor_tx;
  velmora::Sender<input::Request> input_tx;
  std::optional<velmora::Sender<ui::stack_line::Event>> stack_line_tx;
  std::optional<velmora::Sender<ui::mission_control::Event>> mission_control_tx;
  std::optional<model::WindowTxStore> window_tx_store;
};

// What the controller asks of the platform; tests replace the application
// thread start and the delayed main-queue jobs.
struct ControllerPlatform {
  std::function<void(int32_t pid, sys::app::AppInfo info, velmora::Sender<reactor::Event> reactor_tx,
                     std::optional<model::WindowTxStore> store, velmora::Sender<WmEvent> wm_tx,
                     app::AppThreadHandle handle, velmora::Receiver<app::Request> requests)>
      spawn_app;
  std::function<void(velmora::Nanos delay, std::function<void()> job)> dispatch_after;

  static ControllerPlatform actual();
};

// Per-process seeded hash of the apps map.
struct SeededPidHash {
  size_t operator()(int32_t pid) const;
};

class WmController {
 public:
  struct App {
    app::AppThreadHandle handle;
    AppPhase phase;
  };

  // Creates the inbox and installs the process-wide default launch callback;
  // gives the controller and a further sender of its inbox.
  static std::pair<std::unique_ptr<WmController>, velmora::Sender<WmEvent>> make(
      config::Config config, std::filesystem::path layout_path, Peers peers,
      ControllerPlatform platform = ControllerPlatform::actual());

  void handle_event(WmEvent event);
  // The receive loop; ends when the inbox ends.
  static velmora::Task<void> run(std::unique_ptr<WmController> controller);

  const std::unordered_map<int32_t, App, SeededPidHash>& apps() const { return apps_; }
  const config::Config& config() const { return config_; }
  const std::filesystem::path& layout_path() const { return layout_path_; }

  WmController(config::Config config, std::filesystem::path layout_path, Peers peers,
               velmora::Sender<WmEvent> events_tx, velmora::Receiver<WmEvent> events_rx, ControllerPlatform platform);

 private:
  void maybe_spawn_app(int32_t pid, sys::app::AppInfo info, LaunchSource source);
  void handle_command(const quarn_protocol::WmCommand& command);
  void handle_wm_cmd(const quarn_protocol::WmCmd& cmd);
  void send_reactor_command(quarn_protocol::Command command);
  void send_mission_control(ui::mission_control::Event event);
  void request_config_reload();

  config::Config config_;
  std::filesystem::path layout_path_;
  Peers peers_;
  velmora::Receiver<WmEvent> events_rx_;
  velmora::Sender<WmEvent> events_tx_;
  std::unordered_map<int32_t, App, SeededPidHash> apps_;
  ControllerPlatform platform_;
};

// Splits a command line at every single space (no quoting).
std::vector<std::string> exec_arguments(const quarn_protocol::ExecCmd& cmd);

// What one run of a command kept: its status and at most kExecOutputLimit
// bytes of each stream (the rest was read and dropped).
inline constexpr size_t kExecOutputLimit = 64 * 1024;
struct ExecOutcome {
  velmora::ExitStatus status;
  std::string stdout_text;
  std::string stderr_text;
  size_t stdout_total = 0;
  size_t stderr_total = 0;
};
// Runs the program with standard input closed and both outputs captured
// (bounded), and waits; the error is the start failure.
velmora::Result<ExecOutcome> run_bounded(const std::vector<std::string>& args);
// Runs the command on this thread and logs its failure (the body of the
// detached thread `Exec` starts).
void run_exec(const quarn_protocol::ExecCmd& cmd);
// Starts run_exec on a new detached thread.
void exec_cmd(quarn_protocol::ExecCmd cmd);

}  // namespace quarn_wm::actor::wm_controller
