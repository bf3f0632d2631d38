#include "window_manager/wm_status.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "helpers/bounded_read.hpp"
#include "platform/mach.hpp"
#include "velmora/atomic_file.hpp"
#include "velmora/os_error.hpp"
#include "velmora/process.hpp"
#include "velmora/utf8.hpp"

namespace velmora_ui::window_manager {

namespace mach = velmora::platform::mach;

namespace wm_status {

// The one message of a diagnosis's output reader.
struct OutputSlot {
  std::mutex mu;
  std::optional<velmora::Result<std::string>> result;
};

// An overflow is seen by diagnosis_from.
void read_output(int fd, const std::shared_ptr<OutputSlot>& slot) {
  velmora::Result<std::string> result = read_bounded(fd, kMaxOutputBytes);
  ::close(fd);
  std::lock_guard<std::mutex> hold(slot->mu);
  slot->result = std::move(result);
}

std::optional<velmora::Result<std::string>> take(OutputSlot& slot) {
  std::lock_guard<std::mutex> hold(slot.mu);
  return std::move(slot.result);
}

// The diagnosis in the reader's bytes.
velmora::Result<json::Value> diagnosis_from(const velmora::Result<std::string>& read) {
  if (!read) return velmora::fail(read.error());
  if (read->size() > kMaxOutputBytes) return velmora::fail(kOutputTooLargeText);
  auto v = json::parse(*read);
  if (!v) return velmora::fail(kBadDiagnosisText);
  const json::Value* valid = v->find("config_valid");
  if (!valid || !valid->is_bool()) return velmora::fail(kBadDiagnosisText);
  return std::move(*v);
}

// Whether anything is at `p`, links not followed.
bool entry_exists(const fs::path& p) {
  struct stat st{};
  return ::lstat(p.c_str(), &st) == 0;
}

// The user's own configuration as seed text: links followed, a regular
// file of at most 256 KiB, UTF-8.
velmora::Result<std::string> read_user_seed(const fs::path& user) {
  std::error_code ec;
  fs::path real = fs::canonical(user, ec);
  if (ec) return velmora::fail(velmora::os_error_text(ec));
  int fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return velmora::fail(velmora::last_os_error());
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st{};
  if (::fstat(fd, &st) != 0) return velmora::fail(velmora::last_os_error());
  if (!S_ISREG(st.st_mode)) return velmora::fail(kNotRegularText);
  if (uint64_t(st.st_size) > kMaxConfigBytes) return velmora::fail(kTooLargeText);
  std::string bytes;
  char buf[16384];
  while (bytes.size() <= kMaxConfigBytes) {
    ssize_t n = ::read(fd, buf, std::min(sizeof buf, kMaxConfigBytes + 1 - bytes.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return velmora::fail(velmora::last_os_error());
    if (n == 0) break;
    bytes.append(buf, size_t(n));
  }
  if (bytes.size() > kMaxConfigBytes) return velmora::fail(kTooLargeText);
  if (!velmora::utf8::valid(bytes)) return velmora::fail(kNotUtf8Text);
  return bytes;
}

bool is_true(const json::Value* v) { return v && v->is_bool() && v->as_bool(); }

}  // namespace wm_status

void Timing::pause(velmora::Nanos d) const {
  if (sleep) sleep(d);
  else std::this_thread::sleep_for(d);
}

uint64_t now_ms(const velmora::Clock& clock) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock.wall()).count();
  return ms < 0 ? 0 : uint64_t(ms);
}

namespace wm_status {

// The kernel's mark on a task that has begun its exit (PF_EXITING in the
// `flags` field of /proc/<pid>/stat).
constexpr unsigned long kTaskExiting = 0x4;

// Whether the hexadecimal signal set after `label` in /proc/<pid>/status
// holds `sig`.
bool pending_in(std::string_view status, std::string_view label, int sig) {
  const auto at = status.find(label);
  if (at == std::string_view::npos) return false;
  const std::string digits(status.substr(at + label.size(), 16));
  char* end = nullptr;
  const unsigned long long set = std::strtoull(digits.c_str(), &end, 16);
  return end != digits.c_str() && ((set >> (sig - 1)) & 1u) != 0;
}

}  // namespace wm_status

bool process_ending(pid_t pid) {
  if (pid <= 0) return false;
  // "<pid> (<name>) <state> <ppid> <pgrp> <session> <tty> <tpgid> <flags> ...":
  // the name may hold anything, so the fields count from its last parenthesis.
  const std::string stat = velmora::read_proc_file(pid, "stat");
  const auto paren = stat.rfind(')');
  if (paren == std::string::npos || paren + 2 >= stat.size()) return false;
  const char state = stat[paren + 2];
  if (state == 'Z' || state == 'X' || state == 'x') return true;
  const char* field = stat.c_str() + paren + 2;
  for (int i = 0; i < 6 && field; ++i) {
    field = std::strchr(field, ' ');
    if (field) ++field;
  }
  if (field && (std::strtoul(field, nullptr, 10) & wm_status::kTaskExiting) != 0) return true;
  // A kill is marked pending on the process and on each of its threads at once.
  const std::string status = velmora::read_proc_file(pid, "status");
  return wm_status::pending_in(status, "\nSigPnd:\t", SIGKILL) || wm_status::pending_in(status, "\nShdPnd:\t", SIGKILL);
}

std::optional<json::Value> fresh_status(const fs::path& status_dir, uint32_t expected_pid, uint64_t now) {
  auto text = velmora::atomic_file::read_text(status_dir / kStatusFileName);
  if (!text) return std::nullopt;
  auto v = json::parse(*text);
  if (!v || !v->is_object()) return std::nullopt;
  const json::Value* updated = v->find("updated_at_ms");
  const json::Value* pid = v->find("pid");
  uint64_t at = 0, who = 0;
  if (!updated || !pid || !updated->get_u64(&at) || !pid->get_u64(&who)) return std::nullopt;
  if (now < at || who != expected_pid || now - at >= kFreshForMs) return std::nullopt;
  return std::move(*v);
}

velmora::Result<json::Value> native_json(const fs::path& program, const std::vector<std::string>& args,
                                         const fs::path& status_dir, const Timing& timing) {
  velmora::SpawnOptions o;
  o.program = program.string();
  o.args = args;
  o.env_set = {{"VELMORA_QUARN_DATA_DIR", (status_dir / kStateFolderName).string()},
               {"QUARN_BS_NAME", kManagedServiceName}};
  o.stdin_mode = velmora::Stdio::Null;
  o.stdout_mode = velmora::Stdio::Pipe;
  o.stderr_mode = velmora::Stdio::Null;
  auto child = velmora::spawn(o);
  if (!child) return velmora::fail(fmt::format(kStartFailedFormat, child.error()));
  auto kill_and_reap = [&] {
    (void)child->send_signal(SIGKILL);
    (void)child->wait();
  };
  // The reader owns its own copy of the pipe: the child's handle closes its end.
  int out = child->stdout_fd() < 0 ? -1 : ::fcntl(child->stdout_fd(), F_DUPFD_CLOEXEC, 0);
  if (out < 0) {
    kill_and_reap();
    return velmora::fail(kNoOutputPipeText);
  }
  child->close_stdin();
  auto slot = std::make_shared<wm_status::OutputSlot>();
  std::thread(wm_status::read_output, out, slot).detach();
  const velmora::Nanos deadline = timing.now() + kDiagnosisLimit;
  velmora::Result<json::Value> result = velmora::fail(kDiagnosisTimedOutText);
  for (;;) {
    if (child->try_wait()) {
      std::optional<velmora::Result<std::string>> read;
      while (!(read = wm_status::take(*slot)) && timing.now() < deadline) timing.pause(kDiagnosisPoll);
      result = read ? wm_status::diagnosis_from(*read) : velmora::Result<json::Value>(velmora::fail(kOutputLateText));
      break;
    }
    if (timing.now() >= deadline) break;
    timing.pause(kDiagnosisPoll);
  }
  if (!result) kill_and_reap();
  else (void)child->wait();
  return result;
}

velmora::Status validate(const fs::path& program, const fs::path& candidate, const fs::path& status_dir,
                         const Timing& timing) {
  auto d = native_json(program, {"--check-config", candidate.string()}, status_dir, timing);
  if (!d) return velmora::fail(d.error());
  if (wm_status::is_true(d->find("config_valid"))) return {};
  const json::Value* error = d->find("config_error");
  return velmora::fail(error && error->is_string() ? error->as_string() : std::string(kInvalidConfigText));
}

json::Value diagnose_failure() {
  return json::Object{{"config_valid", false},
                      {"permissions", json::Object{{"accessibility", false}, {"input_monitoring", false}}}};
}

std::optional<std::string> blocked_from_diagnostic(const json::Value& diagnosis) {
  if (wm_status::is_true(diagnosis.find("config_valid"))) {
    const json::Value* permissions = diagnosis.find("permissions");
    if (permissions && wm_status::is_true(permissions->find("accessibility"))) return std::nullopt;
    return std::string(kAccessibilityText);
  }
  const json::Value* error = diagnosis.find("config_error");
  if (error && error->is_string() && !error->as_string().empty()) return error->as_string();
  return std::string(kSaveValidConfigText);
}

std::optional<std::string> external_quarn(bool has_child, uint32_t child_pid, const ExternalProbe& probe) {
  // A window manager that velmora_ui starts registers under its own name, so
  // a service under the default name is someone else's.
  if (auto bs = mach::task_get_bootstrap_port()) {
    mach::port_t port = mach::MACH_PORT_NULL;
    if (mach::bootstrap_look_up(*bs, probe.service, &port) == mach::KERN_SUCCESS) {
      (void)mach::port_deallocate(port);
      return std::string(kOtherWindowManagerText);
    }
  }
  std::error_code ec;
  fs::directory_iterator it(probe.proc_dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos || name.size() > 10) continue;
    const unsigned long long pid = std::stoull(name);
    if (pid < 1 || (has_child && pid == child_pid)) continue;
    char buf[4096];
    ssize_t n = ::readlink((it->path() / "exe").c_str(), buf, sizeof buf);
    if (n <= 0) continue;  // gone, or not ours to read
    std::string path(buf, size_t(n));
    if (auto nul = path.find('\0'); nul != std::string::npos) path.resize(nul);
    if (fs::path(velmora::utf8::lossy(path)).filename() == kExternalExecutableName)
      return std::string(kOtherWindowManagerText);
  }
  return std::nullopt;
}

velmora::Status ensure_config(const fs::path& managed, const fs::path& user, const fs::path& default_config,
                              const fs::path& program, const fs::path& status_dir, const Timing& timing) {
  if (wm_status::entry_exists(managed)) return {};
  auto seed = wm_status::entry_exists(user) ? wm_status::read_user_seed(user)
                                            : velmora::atomic_file::read_text(default_config);
  if (!seed) return velmora::fail(seed.error());
  auto staged = velmora::atomic_file::stage_temporary(managed, *seed);
  if (!staged) return velmora::fail(staged.error());
  // A link never replaces a file that appeared meanwhile.
  const int linked = ::link(staged->c_str(), managed.c_str());
  const int link_errno = errno;
  std::error_code ec;
  fs::remove(*staged, ec);
  if (linked != 0 && link_errno != EEXIST) return velmora::fail(velmora::os_error_text(link_errno));
  return validate(program, managed, status_dir, timing);
}

json::Value response_for(std::string_view state, const json::Value& diagnosis,
                         const std::optional<std::string>& blocked_reason, const std::optional<std::string>& error,
                         bool ready) {
  const json::Value* valid = diagnosis.find("config_valid");
  const json::Value* config_error = diagnosis.find("config_error");
  const json::Value* permissions = diagnosis.find("permissions");
  const std::string error_text = error.value_or(std::string());
  json::Object status{
      {"state", std::string(state)},
      {"enabled", ready},
      {"ready", ready},
      {"config_valid", valid ? *valid : json::Value(nullptr)},
      {"config_error", config_error && config_error->is_string() ? config_error->as_string() : std::string()},
      {"permissions", permissions ? *permissions : json::Value(nullptr)},
      {"input_monitoring_required", false},
      {"blocked_reason", blocked_reason.value_or(std::string())},
      {"error", error_text},
      {"supported", true},
      {"unsupported", false},
  };
  return json::Object{{"ok", state != "failed"}, {"error", error_text}, {"status", std::move(status)}};
}

}  // namespace velmora_ui::window_manager
