#include "bin/startup/startup.hpp"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include "actor/input/input.hpp"
#include "actor/mission_control/mission_control.hpp"
#include "actor/mission_control_observer/mission_control_observer.hpp"
#include "actor/notification_center/notification_center.hpp"
#include "actor/process/process_actor.hpp"
#include "actor/reactor/reactor.hpp"
#include "actor/reactor/replay.hpp"
#include "actor/reactor/thread.hpp"
#include "actor/spaces/spaces.hpp"
#include "actor/stack_line/stack_line.hpp"
#include "actor/window_notify/window_notify.hpp"
#include "actor/wm_controller/wm_controller.hpp"
#include "bin/startup/command_line.hpp"
#include "bin/startup/joined_task.hpp"
#include "common/config.hpp"
#include "common/config_paths.hpp"
#include "common/default_config.hpp"
#include "common/diagnosis.hpp"
#include "common/log.hpp"
#include "common/util.hpp"
#include "layout_engine/engine_state.hpp"
#include "layout_engine/persistence/layout_file.hpp"
#include "platform/desktop.hpp"
#include "platform/desktop_control.hpp"
#include "platform/ui/application.hpp"
#include "platform/window_management.hpp"
#include "sys/accessibility.hpp"
#include "sys/app.hpp"
#include "sys/executor.hpp"
#include "sys/main_queue.hpp"
#include "sys/mach.hpp"
#include "sys/service.hpp"
#include "ui/overlay_events.hpp"
#include "velmora/end_signals.hpp"
#include "velmora/json.hpp"
#include "velmora/leftovers.hpp"
#include "velmora/run_loop.hpp"
#include "velmora/managed_mode.hpp"
// Last: their actor::config namespace would hide quarn_wm::config in the
// actor headers above.
#include "actor/config_actor.hpp"
#include "actor/config_watcher.hpp"
#include "actor/menu_bar/menu.hpp"
#include "ipc/server.hpp"

namespace quarn_wm::startup {

namespace fs = std::filesystem;
using actor::reactor::Event;
using actor::reactor::Reactor;

namespace {

constexpr const char* kProgramName = "VelmoraWM";
constexpr const char* kManagedVariable = "VELMORA_QUARN_MANAGED";
constexpr const char* kBacktraceVariable = "QUARN_BACKTRACE";
constexpr int kUntrustedManagedExit = 3;
constexpr int kConfigUnreadableExit = 2;

constexpr const char* kSeparateSpacesOffText =
    "Quarn detected that the macOS setting \"Displays have separate Spaces\" is disabled. Quarn currently requires "
    "this setting to be enabled. Enable it in System Settings > Desktop & Dock (Mission Control) and restart Quarn.";
constexpr const char* kConfigUnreadableText = "Could not load configuration at {}: {}";
constexpr const char* kConfigLogTarget = "quarn_wm::config";
constexpr const char* kConfigFindingFormat = "Configuration at {}: {}";
constexpr const char* kRecordUnwritableText = "Could not create record file at {}: {}";
constexpr const char* kLayoutValidText = "Master file is valid: {}";
constexpr const char* kLayoutInvalidText = "Could not load master file at {}: {}";
constexpr const char* kRestoreFailedText = "Could not restore master file at {}; starting with a fresh layout: {}";
constexpr const char* kDefaultDisableNotice =
    "NOTICE: by default quarn starts in a deactivated state.\n"
    "            you must activate it by using the toggle_spaces_activated command.\n"
    "            by default this is bound to Alt+Z but can be changed in the config file.\n";
// The notification a screen lock posts: the login window in front at start
// marks the screen inactive the same way.
constexpr std::string_view kScreenLockedNotification = "com.apple.screenIsLocked";
constexpr std::size_t kInputThreadStack = 2 * 1024 * 1024;

void print_line(std::FILE* out, const std::string& text) {
  std::string line = text + "\n";
  std::fwrite(line.data(), 1, line.size(), out);
  std::fflush(out);
}

// What a run leaves for others to find, the control socket and the service's
// socket in the bootstrap namespace, is named for the end as it is made, and
// goes however the run ends: SIGTERM, SIGINT, SIGHUP, save-and-exit or a
// return from run(). Each end withdraws the service itself (the second finds
// nothing left to do): an exit on the reactor's thread while the signals'
// thread waits for that thread to withdraw would otherwise leave it.
void withdraw_from_desktop() {
  sys::mach::mach_server_withdraw();
  velmora::end_signals::remove_named();
}

// SIGTERM, SIGINT and SIGHUP are taken by one thread of their own (blocked
// in every other thread, which inherit the mask): it withdraws, then ends the
// process. SIGTERM is the ordinary request to stop (the owner's, a service
// manager's), so the run ends with status 0; SIGINT and SIGHUP are let end
// the process as they would have, so a shell sees the interrupt.
void take_end_signals() {
  std::atexit(withdraw_from_desktop);
  velmora::end_signals::take_on_thread([](int sig) {
    withdraw_from_desktop();
    velmora::end_signals::finish(sig, velmora::end_signals::zero_on_term(sig));
  });
}

int print_report(const velmora::json::Value& report) {
  print_line(stdout, velmora::json::write(report));
  const auto* valid = report.find("config_valid");
  return valid && valid->is_bool() && valid->as_bool() ? 0 : 2;
}

int report_mode(const Cli& cli) {
  if (cli.check_config) return print_report(velmora_host::diagnose(*cli.check_config));
  if (cli.config) return print_report(velmora_host::diagnose(*cli.config));
  auto path = config::config_file();
  if (!path) return print_report(velmora_host::diagnosis_report(path.error()));
  return print_report(velmora_host::diagnose(*path));
}

bool on_main_thread() { return ::syscall(SYS_gettid) == ::getpid(); }

// The folder a file lies in ("." for a bare name).
fs::path folder_of(const fs::path& file) { return file.has_parent_path() ? file.parent_path() : fs::path("."); }

// What runs killed outright left: the configuration's staged saves, the
// layout's temporaries of a run that has ended and, when managed, its status
// temporary. Called once the service name is this process's, so no window
// manager of that name writes there now; a live writer's file is never
// taken (velmora/leftovers.hpp).
void remove_left_temporaries(const fs::path& config_path, const fs::path& layout_path, bool managed) {
  using velmora::leftovers::Kind;
  (void)velmora::leftovers::remove_staged_beside(config_path);
  // Window managers of other names may share the data folder: only an ended run's.
  (void)velmora::leftovers::remove_left(folder_of(layout_path), [&layout_path](std::string_view entry) {
    auto pid = layout::persistence::temporary_layout_pid(entry, layout_path);
    return pid && velmora::end_signals::process_ended(pid_t(*pid)) ? Kind::file : Kind::none;
  });
  const char* status_dir = std::getenv(velmora_host::kStatusDirVariable);
  if (!managed || !status_dir) return;
  (void)velmora::leftovers::remove_left(status_dir, [](std::string_view entry) {
    auto pid = velmora_host::status_temp_pid(entry);
    return pid && velmora::end_signals::process_ended(*pid) ? Kind::file : Kind::none;
  });
}

// The configuration file when it exists, else the built-in text; the error
// of a file that exists but does not read or parse. A file that reads is
// run: what --check-config finds in it (a rule naming a workspace that will
// not be created, effects beside manage = false, …) is logged as warnings,
// and the check itself keeps its own verdict. A number it refuses runs at
// its default.
// The built-in document is compiled in and read back by the tests: no
// file, command or event reaches this failure.
config::Config built_in_config() {
  auto built_in = config::validated(config::Config::parse(config::default_config_text()));
  if (!built_in) fatal_error("the built-in configuration does not parse: " + built_in.error());
  return std::move(*built_in);
}

velmora::Result<config::Config> load_config(const fs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return built_in_config();
  auto read = config::Config::read(path);
  if (!read) return read;
  // A number that a change at run time is refused never reaches the layouts
  // either: it starts at its default, with a warning.
  std::vector<std::string> findings = config::keep_safe_values(*read, config::default_config());
  for (std::string& problem : read->validate()) findings.push_back(std::move(problem));
  for (const std::string& finding : findings)
    velmora::log::warn(kConfigLogTarget, fmt::format(fmt::runtime(kConfigFindingFormat), path.string(), finding));
  return read;
}

}  // namespace

int run(int argc, const char* const* argv) {
  // 1-2. Writing to a closed pipe ends the process; the command line.
  std::signal(SIGPIPE, SIG_DFL);
  auto parsed = parse_command_line(argc, argv);
  if (const int* exit = std::get_if<int>(&parsed)) return *exit;
  const Cli cli = std::get<Cli>(std::move(parsed));

  // 3. The report starts nothing and changes nothing.
  if (cli.check_config || cli.velmora_diagnose) return report_mode(cli);
  // 4. Managed from here on.
  if (cli.velmora_parent_pid) ::setenv(kManagedVariable, "1", 1);
  // 5. The launchd service.
  if (cli.command) {
    auto result = sys::service::handle_service_command(*cli.command);
    if (!result) {
      print_line(stderr, result.error());
      return 1;
    }
    print_line(stdout, *result);
    return 0;
  }

  take_end_signals();  // before any other thread starts
  // What a killed run left at the service's name goes before anything a
  // watcher waits for, so an end that comes before the registration leaves
  // nothing of the dead run either.
  if (auto bs = velmora::platform::mach::task_get_bootstrap_port())
    velmora::platform::mach::bootstrap_remove_stale(*bs, sys::mach::service_name());
  // The simulated desktop's control socket, so a test can drive and watch us.
  auto control_started = velmora::platform::DesktopControl::startFromEnvironment(kProgramName);
  if (!control_started) std::fprintf(stderr, "WARN CONTROL %s\n", control_started.error().c_str());
  std::unique_ptr<velmora::platform::DesktopControl> control =
      control_started ? std::move(*control_started) : nullptr;

  // 6. Fatal-error reports carry a stack trace unless the environment says otherwise.
  if (!std::getenv(kBacktraceVariable)) ::setenv(kBacktraceVariable, "1", 1);
  const bool managed = config::managed();
  // 7. A managed process is never prompted: untrusted, it stops quietly.
  if (managed && !sys::accessibility::ax_is_trusted()) {
    std::fflush(nullptr);
    ::_exit(kUntrustedManagedExit);
  }
  // 8. The owner watch (exits 4 itself).
  if (cli.velmora_parent_pid) velmora_host::watch_parent(static_cast<std::int32_t>(*cli.velmora_parent_pid));
  // 9-10. Logging, then a fatal error anywhere ends the whole process.
  log::init_logging();
  install_fatal_handler();

  // 11. The application object: an accessory, without a Dock icon or menu.
  // main() calls run() on the process's first thread; nothing outside changes that.
  if (!on_main_thread()) fatal_error("VelmoraWM must start on the main thread");
  velmora::RunLoop& main_loop = velmora::RunLoop::current();
  sys::main_queue::set_main_loop(&main_loop);
  auto& application = velmora::ui::Application::shared();
  application.setMainLoop(main_loop);
  application.setActivationPolicy(velmora::ui::ActivationPolicy::accessory);
  if (control) application.attachControl(*control);

  // 12. No window-management bridge delegate; the unmanaged wait for trust.
  auto& window_management = velmora::platform::WindowManagement::shared();
  window_management.setBridgeDelegate(nullptr);
  if (!managed) sys::accessibility::ensure_accessibility_permission();

  // 13. The sub-level port is fetched now; separate Spaces are required.
  (void)sys::mach::mach_get_window_sub_level(0);
  if (window_management.spaceManagementMode() != 1) {
    print_line(stderr, kSeparateSpacesOffText);
    return 1;
  }

  // 14-16. The configuration, the flags, the managed policy.
  fs::path config_path;
  if (cli.config) {
    config_path = *cli.config;
  } else {
    auto path = config::config_file();
    if (!path) {
      print_line(stderr, path.error());
      return 1;
    }
    config_path = *path;
  }
  auto loaded = load_config(config_path);
  if (!loaded) {
    print_line(stderr, fmt::format(fmt::runtime(kConfigUnreadableText), config_path.string(), loaded.error()));
    return kConfigUnreadableExit;
  }
  config::Config config = std::move(*loaded);
  if (cli.no_animate) config.settings.animate = false;
  if (cli.default_disable) config.settings.default_disable = true;
  config::apply_managed_policy(config);

  // 17. The saved layout checked, nothing started.
  if (cli.validate) {
    auto restore = config::restore_file();
    if (!restore) {
      print_line(stderr, restore.error());
      return 1;
    }
    if (auto engine = layout::LayoutEngine::load(*restore); !engine) {
      print_line(stderr, fmt::format(fmt::runtime(kLayoutInvalidText), restore->string(), engine.error()));
      return 1;
    }
    print_line(stdout, fmt::format(fmt::runtime(kLayoutValidText), restore->string()));
    return 0;
  }

  // 18. The startup commands run once the reactor is ready.
  std::vector<std::string> startup_commands = managed ? std::vector<std::string>{} : config.settings.run_on_start;

  // 19. Broadcast events for the IPC subscribers.
  auto [broadcast_tx, broadcast_rx] = velmora::channel<quarn_protocol::QuarnEvent>();
  layout::EventSender engine_events = [tx = broadcast_tx](const quarn_protocol::QuarnEvent& e) {
    tx.send_and_forget(e);
  };

  // 20. The layout engine, restored or fresh.
  auto data = config::data_dir();
  if (!data) {
    print_line(stderr, data.error());
    return 1;
  }
  const fs::path layout_path = *data / layout::persistence::kLayoutFileName;
  std::optional<layout::LayoutEngine> engine;
  if (cli.restore) {
    auto restored = layout::LayoutEngine::load_for_startup_restore(layout_path);
    if (restored) {
      engine.emplace(std::move(*restored));
    } else {
      print_line(stderr, fmt::format(fmt::runtime(kRestoreFailedText), layout_path.string(), restored.error()));
    }
  }
  if (!engine) engine.emplace(config.virtual_workspaces, config.settings.layout, engine_events);
  engine->finish_loading(config.virtual_workspaces, config.settings.layout, engine_events);

  // 21. The inboxes main creates, the transaction store, the shared flag.
  auto [input_tx, input_rx] = velmora::channel<actor::input::Request>();
  auto [menu_bar_tx, menu_bar_rx] = velmora::channel<ui::menu_bar::Event>();
  auto [stack_line_tx, stack_line_rx] = velmora::channel<ui::stack_line::Event>();
  auto [window_notify_tx, window_notify_rx] = velmora::channel<actor::window_notify::Request>();
  model::WindowTxStore tx_store;
  auto drag_flag = std::make_shared<std::atomic<bool>>(false);

  // 22. The event recorder.
  std::optional<fs::path> record_path;
  if (cli.record) record_path = *cli.record;
  auto record = actor::reactor::replay::Record::create(record_path);
  if (!record) {
    print_line(stderr, fmt::format(fmt::runtime(kRecordUnwritableText), cli.record.value_or(""), record.error()));
    return 1;
  }

  // 23. The reactor.
  actor::reactor::ThreadOptions reactor_options;
  auto spawned = Reactor::spawn(config, std::move(*engine), std::move(*record), input_tx, broadcast_tx, menu_bar_tx,
                                stack_line_tx, actor::reactor::WindowNotifyPair{window_notify_tx, tx_store}, cli.one,
                                drag_flag, std::move(reactor_options));
  // A record whose first lines cannot be written, or no thread for the
  // reactor: nothing runs yet, so the start ends with the reason.
  if (!spawned) {
    print_line(stderr, spawned.error());
    return 1;
  }
  velmora::Sender<Event> reactor_tx = spawned->events_tx;
  velmora::Sender<Event> query_tx = spawned->events_tx_2;

  // 24. The configuration actor and its watcher.
  velmora::Sender<actor::config::Event> config_tx = actor::config::ConfigActor::spawn_with_path(
      config, [tx = reactor_tx](config::Config c) { return tx.send(Event::ConfigUpdated{std::move(c)}).has_value(); },
      config_path);
  actor::config_watcher::ConfigWatcher::spawn(config_tx, config, config_path);

  // 25. The IPC server, and the thread that publishes broadcast events to it.
  auto server = ipc::run_mach_server(reactor_tx, query_tx, config_tx);
  if (!server) {
    print_line(stderr, server.error());
    return 1;
  }
  std::shared_ptr<ipc::ServerState> server_state = *server;
  remove_left_temporaries(config_path, layout_path, managed);
  try {
    std::thread([rx = std::move(broadcast_rx), server_state]() mutable {
      while (auto next = rx.recv()) ipc::publish(*server_state, next->message);
    }).detach();
  } catch (const std::system_error& e) {
    fatal_error(std::string("failed to spawn thread") + e.what());
  }

  // 26. The main-thread actors, in order.
  auto [mission_control_tx, mission_control_rx] = velmora::channel<ui::mission_control::Event>();
  auto [native_mc_tx, native_mc_rx] = velmora::channel<actor::mission_control_observer::Request>();
  actor::wm_controller::Peers controller_peers{config_tx,     reactor_tx,         input_tx,
                                                stack_line_tx, mission_control_tx, tx_store};
  auto [controller, wm_tx] = actor::wm_controller::WmController::make(config, layout_path, controller_peers);
  reactor_tx.send_and_forget(Event::RegisterWmSender{wm_tx});
  auto [spaces, spaces_rx] = actor::spaces::SpacesActor::create(reactor_tx, wm_tx);
  velmora::Sender<actor::spaces::Event> spaces_tx = spaces->sender();
  auto window_notify = std::make_shared<actor::window_notify::WindowNotify>(
      reactor_tx, spaces_tx, std::move(window_notify_rx), actor::window_notify::initial_event_types(), tx_store);
  std::shared_ptr<actor::notification_center::NotificationCenter> centre =
      actor::notification_center::NotificationCenter::make(wm_tx, spaces_tx);
  auto process_actor = std::make_shared<actor::process::ProcessActor>(wm_tx, spaces_tx);
  ui::stack_line::SharedHitRects hit_areas = ui::stack_line::new_shared_hit_rects();
  auto native_mc = std::make_shared<actor::mission_control_observer::NativeMissionControl>(
      std::move(native_mc_rx), reactor_tx, std::make_shared<std::atomic<bool>>(false));

  // 27.
  if (config.settings.default_disable) {
    std::fputs(kDefaultDisableNotice, stdout);
    std::fflush(stdout);
  }

  // 28. Accessibility calls time out after a second; synthetic events are
  // neither suppressed nor combined.
  window_management.setAxMessagingTimeout(1.0f);
  window_management.setLocalEventsSuppressionInterval(0);
  window_management.setEventStateCombining(false);

  // 29. The input thread.
  actor::input::Peers input_peers{reactor_tx, wm_tx, stack_line_tx, mission_control_tx, hit_areas, drag_flag, {}, {}};
  auto input_inbox = std::make_shared<velmora::Receiver<actor::input::Request>>(std::move(input_rx));
  velmora::Status input_started = actor::reactor::start_detached_thread(
      "input", kInputThreadStack, [config, input_peers, input_inbox] {
        auto input = actor::input::Input::create(config, input_peers);
        sys::executor::Executor::run_with_loop_fn(
            actor::input::Input::run(std::move(input), std::move(*input_inbox)),
            [] { velmora::RunLoop::current().run(); });
      });
  if (!input_started) fatal_error(fmt::format("failed to spawn {} thread: {}", "input", input_started.error()));

  // 30. One joined task drives the main thread's actors.
  std::vector<std::unique_ptr<JoinedPart>> parts;
  parts.push_back(std::make_unique<StartupPart>(std::move(spawned->startup), velmora_host::STARTUP_READY,
                                                [startup_commands] { util::execute_startup_commands(startup_commands); }));
  auto* controller_ptr = controller.release();
  parts.push_back(std::make_unique<TaskPart>("wm_controller", [controller_ptr] {
    return actor::wm_controller::WmController::run(std::unique_ptr<actor::wm_controller::WmController>(controller_ptr));
  }));
  parts.push_back(std::make_unique<IdlePart>([centre, spaces_tx, wm_tx] {
    spaces_tx.send_and_forget(actor::spaces::Event::ScreenParametersDidChange{});
    wm_tx.send_and_forget(actor::wm_controller::AppEventsRegistered{});
    auto& desktop = velmora::platform::SimDesktop::shared();
    auto front = desktop.runningApplication(desktop.frontPid());
    if (!front) return;
    if (front->bundleId && *front->bundleId == sys::app::kLoginWindowBundleId) {
      actor::notification_center::Notification locked;
      locked.name = std::string(kScreenLockedNotification);
      centre->recv_session_event(locked);
    }
    wm_tx.send_and_forget(actor::wm_controller::AppGloballyActivated{front->pid});
  }));
  auto* spaces_ptr = spaces.get();
  parts.push_back(std::make_unique<ActorPart<actor::spaces::Event>>(
      "spaces", std::move(spaces_rx), [spaces_ptr](actor::spaces::Event e) { spaces_ptr->handle_event(std::move(e)); }));
  auto* menu = new actor::menu_bar::Menu(config, std::move(menu_bar_rx), reactor_tx, config_tx);
  parts.push_back(std::make_unique<TaskPart>(
      "menu", [menu] { return actor::menu_bar::Menu::run(std::unique_ptr<actor::menu_bar::Menu>(menu)); }));
  auto stack_line = std::make_shared<actor::stack_line::StackLine>(config, reactor_tx, hit_areas);
  parts.push_back(std::make_unique<ActorPart<ui::stack_line::Event>>(
      "stack_line", std::move(stack_line_rx),
      [stack_line](ui::stack_line::Event e) { stack_line->handle_event(std::move(e)); }));
  parts.push_back(std::make_unique<TaskPart>("window_notify", [window_notify] { return window_notify->run(); }));
  parts.push_back(std::make_unique<TaskPart>("mc_native", [native_mc] { return native_mc->run(); }));
  auto mission_control = std::make_shared<actor::mission_control::MissionControlActor>(
      config, reactor_tx, actor::reactor::ReactorQueryHandle(query_tx), mission_control_tx, input_tx);
  parts.push_back(std::make_unique<ActorPart<ui::mission_control::Event>>(
      "mission_control", std::move(mission_control_rx),
      [mission_control](ui::mission_control::Event e) { mission_control->handle_event(std::move(e)); },
      [mission_control] { mission_control->start(); }));
  parts.push_back(std::make_unique<IdlePart>());
  sys::executor::Executor::run_with_loop_fn(run_joined(std::move(parts)), [&main_loop] { main_loop.run(); });

  // 31.
  (void)process_actor;
  (void)native_mc_tx;
  return 0;
}

}  // namespace quarn_wm::startup
