#include "window_manager/window_manager.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <thread>

#include <fmt/format.h>

#include "helpers/helpers.hpp"
#include "velmora/atomic_file.hpp"
#include "velmora/own_folder.hpp"
#include "velmora/log.hpp"
#include "velmora/os_error.hpp"
#include "velmora/support_dir.hpp"
#include "velmora/utf8.hpp"

namespace velmora_ui::window_manager {

namespace window_manager_impl {

// A descriptor of ours that is closed when the start is over.
struct OwnedFd {
  int fd = -1;
  ~OwnedFd() {
    if (fd >= 0) ::close(fd);
  }
};

// The folder of quarn-cli first, then velmora_ui's own PATH; none when the
// entries cannot be joined (a folder with ':' in it).
std::optional<std::string> child_path(const fs::path& cli_path) {
  std::string first = cli_path.has_parent_path() ? cli_path.parent_path().string() : std::string(".");
  if (first.empty()) first = ".";
  if (first.find(':') != std::string::npos) return std::nullopt;
  const char* inherited = std::getenv("PATH");
  if (!inherited) return first;
  return first + ":" + inherited;
}

std::string log_filter() {
  const char* own = std::getenv(kOwnLogVariable);
  if (!own || !velmora::utf8::valid(own)) return "info";
  return own;
}

}  // namespace window_manager_impl

LoadedSettings read_settings(const fs::path& status_dir) {
  const fs::path file = status_dir / kSettingsFileName;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(file, ec))) return {};
  auto text = velmora::atomic_file::read_text(file);
  if (!text) return {{}, true};
  auto v = json::parse(*text, {.duplicates = json::DuplicateKeys::kRefuse});
  if (!v || !v->is_object()) return {{}, true};
  const json::Value* enabled = v->find("enabled");
  if (!enabled) return {};
  if (!enabled->is_bool()) return {{}, true};
  return {{enabled->as_bool()}, false};
}

json::Value ControlOutput::to_json() const {
  return json::Object{{"response", response}, {"path", path}, {"text", text ? json::Value(*text) : json::Value(nullptr)}};
}

WindowManagerModule::WindowManagerModule(ModulePaths paths, std::optional<std::string> error, bool enabled,
                                         Timing timing_, ExternalProbe probe_)
    : status_dir(paths.status_dir),
      config_path(paths.status_dir / kConfigFileName),
      program_path(std::move(paths.program_path)),
      cli_path(std::move(paths.cli_path)),
      timing(std::move(timing_)),
      probe(std::move(probe_)) {
  auto rt = runtime.lock();
  rt->error = std::move(error);
  rt->enabled = enabled;
}

int64_t WindowManagerModule::whole_seconds_since(velmora::Nanos t) const {
  return std::chrono::duration_cast<std::chrono::seconds>(timing.now() - t).count();
}

bool WindowManagerModule::wait_exit(velmora::Child& child, velmora::Nanos budget) const {
  const velmora::Nanos deadline = timing.now() + budget;
  for (;;) {
    if (child.try_wait()) return true;
    if (timing.now() >= deadline) return false;
    timing.pause(kStopPoll);
  }
}

velmora::Result<json::Value> WindowManagerModule::diagnose() const {
  return native_json(program_path, {"--velmora-diagnose", "--config", config_path.string()}, status_dir, timing);
}

std::optional<fs::file_time_type> WindowManagerModule::config_mtime() const {
  std::error_code ec;
  auto t = fs::last_write_time(config_path, ec);
  if (ec) return std::nullopt;
  return t;
}

bool WindowManagerModule::note_status(Runtime& rt, const std::string& state, const std::string& message) {
  if (rt.last_status && rt.last_status->first == state && rt.last_status->second == message) return false;
  rt.last_status = std::make_pair(state, message);
  return true;
}

velmora::Status WindowManagerModule::persist_settings(bool enabled) const {
  const fs::path file = status_dir / kSettingsFileName;
  // A damaged switch file read as on is kept before it is replaced.
  if (read_settings(status_dir).damaged)
    if (auto kept = velmora::atomic_file::keep_damaged(file); !kept) return kept;
  return velmora::atomic_file::write_bytes(file, enabled ? R"({"enabled":true})" : R"({"enabled":false})");
}

void WindowManagerModule::reap_crashed_child(Runtime& rt) {
  if (!rt.child || !rt.child->try_wait()) return;
  rt.child.reset();
  rt.ready = false;
  rt.had_ready = false;
  rt.spawned_at.reset();
  rt.stale_since.reset();
  // A child that ended over a link put into the status folder since its
  // start is reported by that link, as the next start would refuse it.
  auto own = velmora::atomic_file::prepare_own_folder(status_dir / kStateFolderName);
  rt.error = own ? std::string(kChildExitedText) : own.error();
}

void WindowManagerModule::await_ending_child(Runtime& rt) {
  if (rt.child && process_ending(rt.child->pid())) (void)wait_exit(*rt.child, kEndingAwait);
}

std::optional<json::Value> WindowManagerModule::child_status(const Runtime& rt) const {
  // A killed child's last status stays fresh for seconds after its end.
  if (!rt.child || process_ending(rt.child->pid())) return std::nullopt;
  return fresh_status(status_dir, *rt.child_pid(), now_ms(*timing.clock));
}

void WindowManagerModule::start_child(Runtime& rt) {
  // A link put into the status folder since the setup is refused here, by
  // its name, rather than met by the child, which would only end.
  if (auto own = velmora::atomic_file::prepare_own_folder(status_dir / kStateFolderName); !own) {
    velmora::log::error(kLogTarget, fmt::format(kSpawnFailedFormat, own.error()));
    rt.error = own.error();
    return;
  }
  velmora::SpawnOptions o;
  o.program = program_path.string();
  o.args = {"--velmora-parent-pid", std::to_string(::getpid()), "--config", config_path.string()};
  o.env_set = {{"QUARN_BS_NAME", kManagedServiceName},
               {"VELMORA_QUARN_DATA_DIR", (status_dir / kStateFolderName).string()},
               {"VELMORA_QUARN_STATUS_DIR", status_dir.string()},
               {"VELMORA_QUARN_MANAGED", "1"},
               {kLogFilterVariable, window_manager_impl::log_filter()}};
  if (auto path = window_manager_impl::child_path(cli_path)) o.env_set.emplace_back("PATH", *path);
  o.stdin_mode = velmora::Stdio::Null;
  // It ends with velmora_ui at once, not at its next look at its owner.
  o.parent_death_signal = SIGTERM;
  const fs::path log = status_dir / kLogFileName;
  std::error_code ec;
  fs::rename(log, status_dir / (std::string(kLogFileName) + ".previous"), ec);
  window_manager_impl::OwnedFd out{::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600)};
  window_manager_impl::OwnedFd err{::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW)};
  o.stdout_mode = out.fd >= 0 ? velmora::Stdio::Inherit : velmora::Stdio::Null;
  o.stderr_mode = err.fd >= 0 ? velmora::Stdio::Inherit : velmora::Stdio::Null;
  if (out.fd >= 0) o.extra_fds.emplace_back(1, out.fd);
  if (err.fd >= 0) o.extra_fds.emplace_back(2, err.fd);
  auto child = velmora::spawn(o);
  if (!child) {
    velmora::log::error(kLogTarget, fmt::format(kSpawnFailedFormat, child.error()));
    rt.error = child.error();
    return;
  }
  rt.child = std::move(*child);
  rt.spawned_at = timing.now();
  rt.had_ready = false;
  rt.error.reset();
}

void WindowManagerModule::stop_owned(Runtime& rt) {
  rt.ready = false;
  rt.bar_restart_pending = false;
  rt.had_ready = false;
  rt.spawned_at.reset();
  rt.stale_since.reset();
  std::optional<velmora::Child> child = std::move(rt.child);
  rt.child.reset();
  if (!child) return;
  if (!child->try_wait()) {
    // The window manager saves its state and quits when asked through its
    // own client; signals follow only when it does not.
    velmora::SpawnOptions o;
    o.program = cli_path.string();
    o.args = {"execute", "save-and-exit"};
    o.env_set = {{"QUARN_BS_NAME", kManagedServiceName},
                 {"VELMORA_QUARN_DATA_DIR", (status_dir / kStateFolderName).string()}};
    o.stdin_mode = o.stdout_mode = o.stderr_mode = velmora::Stdio::Null;
    if (auto cli = velmora::spawn(o)) {
      if (!wait_exit(*cli, kCliGrace)) (void)cli->send_signal(SIGKILL);
      velmora::Result<velmora::ExitStatus> ended = cli->wait();
      if (ended && !ended->success())
        velmora::log::warn(kLogTarget, fmt::format(kSaveAndExitFailedFormat, ended->describe()));
    }
    if (!wait_exit(*child, kExitGrace)) {
      (void)child->send_signal(SIGTERM);
      if (!wait_exit(*child, kTermGrace)) (void)child->send_signal(SIGKILL);
    }
  }
  (void)child->wait();
  std::error_code ec;
  fs::remove(status_dir / kStatusFileName, ec);
}

std::optional<std::pair<json::Value, uint32_t>> WindowManagerModule::steady_judge(Runtime& rt) {
  if (rt.error || !rt.enabled || !rt.ready || !rt.child) return std::nullopt;
  const uint32_t pid = *rt.child_pid();
  auto fresh = child_status(rt);
  if (!fresh) return std::nullopt;
  const json::Value* ready = fresh->find("ready");
  if (!ready || !ready->is_bool() || !ready->as_bool()) return std::nullopt;
  if (!rt.config_modified) return std::nullopt;
  auto now = config_mtime();
  if (!now || *now != *rt.config_modified) return std::nullopt;
  return std::make_pair(std::move(*fresh), pid);
}

Snapshot WindowManagerModule::steady_apply(Runtime& rt, const json::Value& fresh) {
  json::Value diagnosis = rt.last_diagnosis;
  const json::Value* permissions = fresh.find("permissions");
  if (permissions && permissions->is_object() && diagnosis.is_object())
    diagnosis.as_object().set("permissions", *permissions);
  const bool was_ready = rt.ready;
  if (!was_ready) rt.bar_restart_pending = true;
  rt.stale_since.reset();
  rt.next_restart_at.reset();
  rt.had_ready = true;
  rt.ready = true;
  if (note_status(rt, "running", "")) rt.status_dirty = true;
  return {response_for("running", diagnosis, std::nullopt, std::nullopt, true), !was_ready};
}

Snapshot WindowManagerModule::apply_tick(Runtime& rt, const json::Value& diagnosis,
                                         const std::optional<std::string>& blocked, bool allow_start) {
  if (blocked && rt.child) {
    stop_owned(rt);
  } else if (!blocked && !rt.error && allow_start && rt.enabled && !rt.child &&
             !shutting_down.load(std::memory_order_acquire)) {
    start_child(rt);
  }
  const bool was_ready = rt.ready;
  json::Value copy = diagnosis;
  bool ready = false;
  if (rt.child) {
    if (auto fresh = child_status(rt)) {
      const json::Value* r = fresh->find("ready");
      ready = r && r->is_bool() && r->as_bool();
      const json::Value* permissions = fresh->find("permissions");
      if (permissions && permissions->is_object() && copy.is_object()) copy.as_object().set("permissions", *permissions);
      if (ready) {
        if (!was_ready) rt.bar_restart_pending = true;
        rt.stale_since.reset();
        rt.next_restart_at.reset();
        rt.had_ready = true;
      }
    }
  }
  rt.ready = ready;
  const char* state = rt.error ? "failed" : blocked ? "blocked" : rt.ready ? "running" : "paused";
  const std::string message = rt.error ? *rt.error : std::string();
  if (note_status(rt, state, message)) rt.status_dirty = true;
  return {response_for(state, copy, blocked, rt.error, rt.ready), rt.ready && !was_ready};
}

void WindowManagerModule::deadman_tick(Runtime& rt, bool unhealthy) {
  if (!unhealthy || rt.error || !rt.enabled || shutting_down.load(std::memory_order_acquire)) {
    rt.stale_since.reset();
    return;
  }
  if (!rt.child) return;
  if (!rt.spawned_at || whole_seconds_since(*rt.spawned_at) < kGraceSeconds) {
    rt.stale_since.reset();
    return;
  }
  if (!rt.stale_since) rt.stale_since = timing.now();
  if (whole_seconds_since(*rt.stale_since) < kSustainSeconds) return;
  std::erase_if(rt.restart_times, [&](velmora::Nanos t) { return whole_seconds_since(t) >= kRestartWindowSeconds; });
  const uint32_t pid = *rt.child_pid();
  if (rt.restart_times.size() >= kRestartBudget) {
    rt.stale_since.reset();
    if (rt.child && !rt.error) {
      velmora::log::error(kLogTarget, fmt::format(kDeadmanSpentFormat, pid, rt.restart_times.size(), rt.had_ready));
      rt.error = kBudgetSpentText;
      stop_owned(rt);
    }
    return;
  }
  if (rt.next_restart_at && timing.now() < *rt.next_restart_at) return;
  const int64_t backoff_s = kBackoffBaseSeconds << rt.restart_times.size();
  const int64_t sustain_ms = std::chrono::duration_cast<std::chrono::milliseconds>(timing.now() - *rt.stale_since).count();
  rt.restart_times.push_back(timing.now());
  rt.next_restart_at = timing.now() + std::chrono::seconds(backoff_s);
  rt.stale_since.reset();
  velmora::log::warn(kLogTarget, fmt::format(kDeadmanRestartFormat, pid, rt.restart_times.size(), backoff_s * 1000,
                                             rt.had_ready, sustain_ms));
  stop_owned(rt);
}

TickOutcome WindowManagerModule::supervise_tick() {
  TickOutcome out;
  auto g = runtime.lock();
  if (g.poisoned() || shutting_down.load(std::memory_order_acquire)) return out;
  Runtime& rt = *g;
  reap_crashed_child(rt);
  Snapshot step;
  if (auto steady = steady_judge(rt)) {
    const bool due = !rt.last_external_check || whole_seconds_since(*rt.last_external_check) >= kExternalCheckSeconds;
    const uint32_t pid = steady->second;
    std::optional<std::string> found;
    g.unique_lock().unlock();
    if (due) found = external_quarn(true, pid, probe);
    g.unique_lock().lock();
    if (g.poisoned() || rt.child_pid() != std::optional<uint32_t>(pid)) return out;
    if (found) {
      rt.last_external_check = timing.now();
      stop_owned(rt);
      step = apply_tick(rt, json::Value(rt.last_diagnosis), found, true);
    } else {
      if (due) rt.last_external_check = timing.now();
      step = steady_apply(rt, steady->first);
    }
  } else {
    const std::optional<uint32_t> pid = rt.child_pid();
    g.unique_lock().unlock();
    auto d = diagnose();
    std::optional<std::string> found = external_quarn(pid.has_value(), pid.value_or(0), probe);
    g.unique_lock().lock();
    if (g.poisoned() || rt.child_pid() != pid) return out;
    json::Value diagnosis = diagnose_failure();
    if (!d) rt.error = d.error();
    else diagnosis = std::move(*d);
    // A diagnosis that could not be had fails the state but blocks nothing:
    // the running child keeps running until the user acts.
    std::optional<std::string> blocked = found ? found : d ? blocked_from_diagnostic(diagnosis) : std::nullopt;
    if (!blocked) {
      bool unhealthy = false;
      if (rt.child) {
        auto fresh = child_status(rt);
        const json::Value* r = fresh ? fresh->find("ready") : nullptr;
        unhealthy = !(r && r->is_bool() && r->as_bool());
      }
      deadman_tick(rt, unhealthy);
    }
    step = apply_tick(rt, diagnosis, blocked, true);
    rt.last_diagnosis = diagnosis;
    rt.config_modified = config_mtime();
  }
  if (rt.status_dirty) {
    rt.status_dirty = false;
    // The record's inner status is what the page receives.
    if (const json::Value* status = step.record.find("status")) out.status = *status;
  }
  // A transition to ready restarts the bar once: whichever tick asks takes
  // the pending request with it.
  out.restart_bar = step.became_ready || rt.bar_restart_pending;
  rt.bar_restart_pending = false;
  return out;
}

void supervision_loop(velmora::shell::App& app, const std::function<void()>& wait) {
  // The module is held weakly and checked before the application is
  // touched: once `stop` has run, the application may be gone.
  std::weak_ptr<WindowManagerModule> weak = app.try_state<WindowManagerModule>();
  for (;;) {
    auto module = weak.lock();
    if (!module || module->shutting_down.load(std::memory_order_acquire)) return;
    TickOutcome out = module->supervise_tick();
    if (module->shutting_down.load(std::memory_order_acquire)) return;
    if (out.restart_bar) (void)desktop::restart_bar(app);
    if (out.status) (void)app.emit(kStatusEvent, json::write(*out.status));
    module.reset();
    wait();
  }
}

namespace {

velmora::Status set_up(velmora::shell::App& app, const SetupOptions& options);

}  // namespace

velmora::Status setup(velmora::shell::App& app, const SetupOptions& options) {
  auto st = set_up(app, options);
  if (!st) app.manage(std::make_shared<SetupFailure>(SetupFailure{st.error()}));
  return st;
}

namespace {

velmora::Status set_up(velmora::shell::App& app, const SetupOptions& options) {
  auto root = velmora::app_root();
  if (!root) return velmora::fail(root.error());
  const fs::path status_dir = *root / kStatusFolderName;
  if (auto made = velmora::atomic_file::prepare_own_folder(status_dir); !made) return made;
  if (auto made = velmora::atomic_file::prepare_own_folder(status_dir / kStateFolderName); !made) return made;
  const fs::path resources = options.resource_dir ? *options.resource_dir : app.resource_dir();
  if (resources.empty()) return velmora::fail(kNoResourceDirText);
  const char* home = std::getenv("HOME");
  if (!home) return velmora::fail(kHomeUnavailableText);
  ModulePaths paths{status_dir, resources / kProgramResource, resources / kCliResource};
  const fs::path default_config = resources / kDefaultConfigResource;
  // A failed first preparation does not end the setup: it halts supervision
  // with its message until the user acts.
  std::optional<std::string> error;
  if (auto st = ensure_config(status_dir / kConfigFileName, fs::path(home) / kUserConfigRelative, default_config,
                              paths.program_path, status_dir, options.timing);
      !st)
    error = st.error();
  const bool enabled = read_settings(status_dir).settings.enabled;
  auto module = std::make_shared<WindowManagerModule>(std::move(paths), std::move(error), enabled, options.timing,
                                                      options.probe);
  app.manage(module);
  if (options.start_thread) {
    velmora::shell::App* handle = &app;
    Timing timing = options.timing;
    std::thread([handle, timing] { supervision_loop(*handle, [timing] { timing.pause(kTickInterval); }); }).detach();
  }
  return {};
}

}  // namespace

void stop(velmora::shell::App& app) {
  auto module = app.try_state<WindowManagerModule>();
  if (!module) return;
  module->shutting_down.store(true, std::memory_order_release);
  auto g = module->runtime.lock();
  if (!g.poisoned()) module->stop_owned(*g);
}

}  // namespace velmora_ui::window_manager
