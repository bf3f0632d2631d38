#include "window_manager/window_manager_control.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "velmora/atomic_file.hpp"
#include "velmora/os_error.hpp"
#include "velmora/outside.hpp"

namespace velmora_ui::window_manager {

namespace window_manager_control_impl {

// The System Settings pane, through the outside-program runner; waits for
// `open` to finish and ignores how it ended.
velmora::Status open_privacy_pane(const char* anchor) {
  velmora::outside::Options o;
  o.program = {"open", {"/usr/bin/open"}, std::nullopt};
  o.args = {std::string(kSettingsLink) + anchor};
  o.stdout_mode = velmora::Stdio::Null;
  o.stderr_mode = velmora::Stdio::Null;
  auto ran = velmora::outside::run(std::move(o));
  if (!ran) return velmora::fail(ran.error());
  return {};
}

// A new ".tmpXXXXXX" file in `folder`, owner-only, holding `text` on disk.
velmora::Result<fs::path> write_candidate(const fs::path& folder, const std::string& text) {
  std::string name = (folder / (kCandidatePrefix + std::string(kCandidateRandomLength, 'X'))).string();
  int fd = ::mkstemp(name.data());
  if (fd < 0) return velmora::fail(velmora::last_os_error());
  const fs::path path = name;
  auto fail_removing = [&](int e) -> velmora::Result<fs::path> {
    ::close(fd);
    std::error_code ec;
    fs::remove(path, ec);
    return velmora::fail(velmora::os_error_text(e));
  };
  ::fchmod(fd, 0600);
  for (size_t done = 0; done < text.size();) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail_removing(errno);
    done += size_t(n);
  }
  if (::fsync(fd) != 0) return fail_removing(errno);
  if (::close(fd) != 0) {
    int e = errno;
    std::error_code ec;
    fs::remove(path, ec);
    return velmora::fail(velmora::os_error_text(e));
  }
  return path;
}

// Removes the candidate when a save ends without using it.
struct CandidateFile {
  fs::path path;
  ~CandidateFile() {
    if (path.empty()) return;
    std::error_code ec;
    fs::remove(path, ec);
  }
};

}  // namespace window_manager_control_impl

ControlOutput fallback_output(const std::optional<std::string>& setup_failure) {
  json::Object status{{"state", "failed"},
                      {"enabled", false},
                      {"ready", false},
                      {"config_valid", false},
                      {"permissions", json::Object{{"accessibility", false}, {"input_monitoring", false}}},
                      {"blocked_reason", setup_failure ? *setup_failure : std::string(kNoModuleText)}};
  ControlOutput out;
  out.response = json::Object{{"ok", false}, {"status", std::move(status)}};
  return out;
}

Snapshot WindowManagerModule::snapshot(Runtime& rt, bool allow_start) {
  reap_crashed_child(rt);
  if (auto steady = steady_judge(rt)) return steady_apply(rt, steady->first);
  auto d = diagnose();
  json::Value diagnosis = diagnose_failure();
  if (!d) rt.error = d.error();
  else diagnosis = std::move(*d);
  const std::optional<uint32_t> pid = rt.child_pid();
  std::optional<std::string> blocked = external_quarn(pid.has_value(), pid.value_or(0), probe);
  // A diagnosis that could not be had fails the state but blocks nothing:
  // the running child keeps running.
  if (!blocked && d) blocked = blocked_from_diagnostic(diagnosis);
  Snapshot out = apply_tick(rt, diagnosis, blocked, allow_start);
  rt.last_diagnosis = std::move(diagnosis);
  rt.config_modified = config_mtime();
  return out;
}

velmora::Result<json::Value> WindowManagerModule::save(Runtime& rt, const std::string& text,
                                                       const std::string& expected) {
  namespace impl = window_manager_control_impl;
  if (text.size() > kMaxConfigBytes) return velmora::fail(kTooLargeText);
  auto current = velmora::atomic_file::read_text_or_empty(config_path);
  if (!current) return velmora::fail(current.error());
  if (*current != expected) return velmora::fail(kChangedElsewhereText);
  auto written = impl::write_candidate(status_dir, text);
  if (!written) return velmora::fail(written.error());
  impl::CandidateFile candidate{*written};
  if (auto st = validate(program_path, candidate.path, status_dir, timing); !st) return velmora::fail(st.error());
  auto again = velmora::atomic_file::read_text_or_empty(config_path);
  if (!again) return velmora::fail(again.error());
  if (*again != expected) return velmora::fail(kChangedDuringCheckText);
  stop_owned(rt);
  auto after_stop = velmora::atomic_file::read_text_or_empty(config_path);
  if (!after_stop || *after_stop != expected) {
    (void)snapshot(rt, true);
    return velmora::fail(after_stop ? std::string(kChangedDuringStopText) : after_stop.error());
  }
  std::error_code ec;
  fs::rename(candidate.path, config_path, ec);
  if (ec) {
    (void)snapshot(rt, true);
    return velmora::fail(velmora::os_error_text(ec));
  }
  candidate.path.clear();
  rt.error.reset();
  rt.restart_times.clear();
  rt.stale_since.reset();
  rt.next_restart_at.reset();
  (void)snapshot(rt, true);
  await_restart(rt);
  json::Value record = snapshot(rt, true).record;
  record.as_object().set("saved", true);
  return record;
}

void WindowManagerModule::await_restart(Runtime& rt) {
  const velmora::Nanos deadline = timing.now() + kRestartAwait;
  while (rt.child && !rt.ready && timing.now() < deadline) {
    if (rt.child->try_wait()) return;  // the next snapshot reports the exit
    auto fresh = child_status(rt);
    const json::Value* ready = fresh ? fresh->find("ready") : nullptr;
    if (ready && ready->is_bool() && ready->as_bool()) return;
    timing.pause(kRestartPoll);
  }
}

velmora::Result<ControlOutput> WindowManagerModule::handle(const ControlInput& input) {
  auto g = runtime.lock();
  if (g.poisoned()) return velmora::fail(kLockBrokenText);
  if (shutting_down.load(std::memory_order_acquire)) return velmora::fail(kExitingText);
  Runtime& rt = *g;
  ControlOutput out;
  out.path = config_path.string();
  const std::string& op = input.operation;
  auto reset_budget = [&rt] {
    rt.error.reset();
    rt.restart_times.clear();
    rt.next_restart_at.reset();
    rt.stale_since.reset();
  };
  if (op == "status") {
    out.response = snapshot(rt, true).record;
  } else if (op == "read") {
    auto text = velmora::atomic_file::read_text_or_empty(config_path);
    if (!text) return velmora::fail(text.error());
    out.response = snapshot(rt, true).record;
    out.text = std::move(*text);
  } else if (op == "enable") {
    // The switch acts on the window manager as it is now: one that ended,
    // or was killed a moment ago, is reaped before its exit is cleared with
    // the budget, so the switch starts the next one.
    await_ending_child(rt);
    reap_crashed_child(rt);
    reset_budget();
    json::Value first = snapshot(rt, false).record;
    const json::Value* state = first.find("status") ? first.find("status")->find("state") : nullptr;
    if (state && state->is_string() && (state->as_string() == "blocked" || state->as_string() == "failed")) {
      out.response = std::move(first);
    } else {
      if (auto st = persist_settings(true); !st) return velmora::fail(st.error());
      rt.enabled = true;
      out.response = snapshot(rt, true).record;
    }
  } else if (op == "pause") {
    if (auto st = persist_settings(false); !st) return velmora::fail(st.error());
    rt.enabled = false;
    stop_owned(rt);
    rt.error.reset();
    out.response = snapshot(rt, false).record;
  } else if (op == "reload") {
    auto text = velmora::atomic_file::read_text(config_path);
    if (!text) return velmora::fail(text.error());
    if (auto st = validate(program_path, config_path, status_dir, timing); !st) return velmora::fail(st.error());
    stop_owned(rt);
    reset_budget();
    out.response = snapshot(rt, true).record;
    out.text = std::move(*text);
  } else if (op == "save") {
    if (!input.text) return velmora::fail(kTextRequiredText);
    if (!input.expected) return velmora::fail(kExpectedRequiredText);
    auto record = save(rt, *input.text, *input.expected);
    if (!record) return velmora::fail(record.error());
    out.response = std::move(*record);
  } else if (op == "accessibility" || op == "input-monitoring") {
    auto opened = window_manager_control_impl::open_privacy_pane(op == "accessibility" ? kAccessibilityAnchor
                                                                                       : kInputMonitoringAnchor);
    if (!opened) return velmora::fail(opened.error());
    out.response = snapshot(rt, false).record;
  } else {
    return velmora::fail(kUnsupportedText);
  }
  return out;
}

velmora::Result<ControlOutput> window_manager_control(velmora::shell::App& app, const ControlInput& input) {
  if (auto module = app.try_state<WindowManagerModule>()) return module->handle(input);
  auto failed = app.try_state<SetupFailure>();
  return fallback_output(failed ? std::optional<std::string>(failed->text) : std::nullopt);
}

void control_command(commands::Call& c) {
  auto input = c.value<ControlInput>("input");
  if (!c) return;
  auto out = window_manager_control(c.app(), input);
  if (!out) return c.error_text(out.error());
  c.ok_json(json::write(out->to_json()));
}

}  // namespace velmora_ui::window_manager
