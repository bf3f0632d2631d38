#include "sys/service.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "velmora/os_error.hpp"
#include "velmora/outside.hpp"
#include "velmora/utf8.hpp"

namespace quarn_wm::sys::service {
namespace {

namespace fs = std::filesystem;
using velmora::fail;
using velmora::Result;
using velmora::Status;

constexpr const char* kHomeNotSetText = "HOME not set";
constexpr const char* kUserNotSetText = "env USER not set";
constexpr const char* kPathNotSetText = "env PATH not set";
constexpr const char* kAgentNotFoundText =
    "quarn agent executable not found: not present in $PATH and no sibling 'quarn' next to current "
    "executable ('{}')";
constexpr const char* kNoCurrentExeText = "unable to retrieve path of current executable";
constexpr const char* kNonUtf8ExeText = "non-UTF8 executable path";
constexpr const char* kAlreadyInstalledText = "service file '{}' is already installed";
constexpr const char* kNotInstalledText = "service file '{}' is not installed";
constexpr const char* kStillRunningText =
    "service is still running; stop it first with `quarn service stop` before uninstalling";
constexpr const char* kCouldNotInstallText = "service file '{}' could not be installed: {}";
constexpr const char* kKickstartAfterBootstrapText = "kickstart after bootstrap failed (exit {})";
constexpr const char* kKickstartFailedText = "kickstart failed (exit {})";
constexpr const char* kReloadFailedText = "kickstart failed (exit {}), reload+kickstart failed (exit {})";
constexpr const char* kStopFailedText = "bootout exit {}, disable exit {}";
constexpr const char* kKillFailedText = "kill SIGTERM failed (exit {})";
constexpr const char* kRestartFailedText = "kickstart -k failed (exit {})";
constexpr const char* kSignalText = "launchctl terminated by signal {}";
constexpr const char* kAgentName = "quarn";
constexpr auto kBootstrapWait = std::chrono::milliseconds(150);

std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !velmora::utf8::valid(v)) return std::nullopt;
  return std::string(v);
}

std::string xml_escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

bool regular_file_at(const fs::path& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string domain_target() { return fmt::format("gui/{}", getuid()); }
std::string service_target() { return fmt::format("gui/{}/{}", getuid(), kLabel); }

void pause_for(std::chrono::milliseconds d) {
  auto& h = service_hooks();
  if (h.sleep) h.sleep(d);
  else std::this_thread::sleep_for(d);
}

// launchctl's exit code; a run that cannot start or ends by a signal fails.
velmora::outside::Program launchctl_program() {
  return {service_hooks().launchctl, {}, std::nullopt};
}

Result<int> launchctl(std::vector<std::string> args, bool quiet) {
  velmora::outside::Options o;
  o.program = launchctl_program();
  o.args = std::move(args);
  o.stdin_mode = velmora::Stdio::Inherit;
  o.stdout_mode = o.stderr_mode = quiet ? velmora::Stdio::Null : velmora::Stdio::Inherit;
  auto ran = velmora::outside::run(std::move(o));
  if (!ran) return fail(ran.error());
  if (ran->status.signal != 0) return fail(fmt::format(fmt::runtime(kSignalText), ran->status.signal));
  return ran->status.code;
}

// Started and left to run; the reaper collects it. A failure to start is ignored.
void launchctl_detached(std::vector<std::string> args) {
  velmora::outside::Options o;
  o.program = launchctl_program();
  o.args = std::move(args);
  o.stdin_mode = o.stdout_mode = o.stderr_mode = velmora::Stdio::Null;
  (void)velmora::outside::Running::start(std::move(o));
}

// Whether launchd has the service loaded ("print" exits 0).
bool loaded() {
  auto rc = launchctl({"print", service_target()}, true);
  return rc && *rc == 0;
}

Status write_plist(const fs::path& path, const std::string& text) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return fail(velmora::os_error_text(ec));
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(velmora::last_os_error());
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      auto err = velmora::last_os_error();
      ::close(fd);
      return fail(err);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return fail(velmora::last_os_error());
  return {};
}

Result<std::string> build_text() {
  auto program = agent_program();
  if (!program) return program;
  return plist_text(*program);
}

// The agent's standard streams go to these files; launchd opens them by name.
std::string agent_log_path(const std::string& user, std::string_view stream) {
  return fmt::format("/tmp/quarn_{}.{}.log", user, stream);
}

// The logs lie in a shared folder under predictable names: each is opened
// (created when missing) without following a link or waiting on a pipe, and
// refused unless it is a regular file of ours with one link, so nobody else
// can plant or own it; in a sticky /tmp our own file cannot then be swapped.
Status check_agent_log(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) {
    const int e = errno;
    if (e == ELOOP) return fail(fmt::format("log file '{}' is a symbolic link", path));
    return fail(fmt::format("log file '{}' cannot be opened: {}", path, velmora::os_error_text(e)));
  }
  struct stat st;
  const bool stated = ::fstat(fd, &st) == 0;
  const int e = errno;
  ::close(fd);
  if (!stated) return fail(fmt::format("log file '{}' cannot be opened: {}", path, velmora::os_error_text(e)));
  if (!S_ISREG(st.st_mode)) return fail(fmt::format("log file '{}' is not a regular file", path));
  if (st.st_nlink != 1) return fail(fmt::format("log file '{}' has several links", path));
  if (st.st_uid != ::geteuid()) return fail(fmt::format("log file '{}' is owned by another user", path));
  return {};
}

// Without USER the logs have no name of ours to check; the actions go on as before.
Status check_agent_logs() {
  auto user = env_text("USER");
  if (!user) return {};
  for (std::string_view stream : {"out", "err"})
    if (auto st = check_agent_log(agent_log_path(*user, stream)); !st) return st;
  return {};
}

Status install_at(const fs::path& path) {
  auto text = build_text();
  if (!text) return fail(text.error());
  return write_plist(path, *text);
}

}  // namespace

const std::vector<SubcommandInfo>& subcommands() {
  static const std::vector<SubcommandInfo> list = {
      {ServiceCommand::Install, "install", "Install the per-user launchd service"},
      {ServiceCommand::Uninstall, "uninstall", "Uninstall the per-user launchd service"},
      {ServiceCommand::Start, "start", "Start (or bootstrap) the service"},
      {ServiceCommand::Stop, "stop", "Stop (or bootout/kill) the service"},
      {ServiceCommand::Restart, "restart", "Restart the service (kickstart -k)"},
  };
  return list;
}

ServiceHooks& service_hooks() {
  static ServiceHooks hooks;
  return hooks;
}

Result<fs::path> plist_path() {
  const char* home = std::getenv("HOME");
  if (!home) return fail(kHomeNotSetText);
  return fs::path(home) / "Library" / "LaunchAgents" / (std::string(kLabel) + ".plist");
}

Result<std::string> agent_program() {
  fs::path found;
  if (const char* path = std::getenv("PATH")) {
    if (auto hit = velmora::find_on_path(kAgentName, path)) {
      found = *hit;
      if (found.is_relative()) {
        std::error_code ec;
        fs::path cwd = fs::current_path(ec);
        if (ec) return fail(velmora::os_error_text(ec));
        found = (cwd / found).lexically_normal();
      }
    }
  }
  if (found.empty()) {
    std::optional<fs::path> exe;
    if (auto& hook = service_hooks().current_exe) {
      exe = hook();
    } else {
      std::error_code ec;
      fs::path p = fs::read_symlink("/proc/self/exe", ec);
      if (!ec) exe = p;
    }
    if (!exe) return fail(kNoCurrentExeText);
    fs::path sibling = exe->parent_path() / kAgentName;
    if (!regular_file_at(sibling))
      return fail(fmt::format(fmt::runtime(kAgentNotFoundText), exe->string()));
    found = sibling;
  }
  std::string text = found.string();
  if (!velmora::utf8::valid(text)) return fail(kNonUtf8ExeText);
  return text;
}

Result<std::string> plist_text(const std::string& program) {
  auto user = env_text("USER");
  if (!user) return fail(kUserNotSetText);
  auto path = env_text("PATH");
  if (!path) return fail(kPathNotSetText);
  std::string t;
  t += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  t += "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";
  t += "<plist version=\"1.0\">\n";
  t += "<dict>\n";
  auto key = [&](int level, std::string_view k) { t += std::string(4 * level, ' ') + "<key>" + std::string(k) + "</key>\n"; };
  auto str = [&](int level, std::string_view v) { t += std::string(4 * level, ' ') + "<string>" + xml_escape(v) + "</string>\n"; };
  auto raw = [&](int level, std::string_view v) { t += std::string(4 * level, ' ') + std::string(v) + "\n"; };
  key(1, "Label");
  str(1, kLabel);
  key(1, "ProgramArguments");
  raw(1, "<array>");
  str(2, program);
  raw(1, "</array>");
  key(1, "EnvironmentVariables");
  raw(1, "<dict>");
  key(2, "PATH");
  str(2, *path);
  key(2, kLogFilterVariable);
  str(2, kAgentLogFilter);
  raw(1, "</dict>");
  key(1, "RunAtLoad");
  raw(1, "<true/>");
  key(1, "KeepAlive");
  raw(1, "<dict>");
  key(2, "SuccessfulExit");
  raw(2, "<false/>");
  key(2, "Crashed");
  raw(2, "<true/>");
  raw(1, "</dict>");
  key(1, "StandardOutPath");
  str(1, agent_log_path(*user, "out"));
  key(1, "StandardErrorPath");
  str(1, agent_log_path(*user, "err"));
  key(1, "ProcessType");
  str(1, "Interactive");
  key(1, "LimitLoadToSessionType");
  str(1, "Aqua");
  key(1, "Nice");
  raw(1, "<integer>-20</integer>");
  t += "</dict>\n";
  t += "</plist>\n";
  return t;
}

Status service_install() {
  auto path = plist_path();
  if (!path) return fail(path.error());
  if (regular_file_at(*path)) return fail(fmt::format(fmt::runtime(kAlreadyInstalledText), path->string()));
  if (auto logs = check_agent_logs(); !logs) return logs;
  return install_at(*path);
}

Status service_uninstall() {
  auto path = plist_path();
  if (!path) return fail(path.error());
  if (!regular_file_at(*path)) return fail(fmt::format(fmt::runtime(kNotInstalledText), path->string()));
  auto rc = launchctl({"print", service_target()}, true);
  if (!rc) return fail(rc.error());
  if (*rc == 0) return fail(kStillRunningText);
  std::error_code ec;
  fs::remove(*path, ec);
  if (ec) return fail(velmora::os_error_text(ec));
  return {};
}

Status service_start() {
  auto path = plist_path();
  if (!path) return fail(path.error());
  if (auto logs = check_agent_logs(); !logs) return logs;
  if (!regular_file_at(*path)) {
    if (auto st = install_at(*path); !st)
      return fail(fmt::format(fmt::runtime(kCouldNotInstallText), path->string(), st.error()));
  }
  bool changed = false;
  if (env_text("USER") && env_text("PATH")) {
    auto text = build_text();
    if (!text) return fail(text.error());
    std::ifstream in(*path, std::ios::binary);
    std::string current;
    bool found = bool(in);
    if (found) {
      std::ostringstream ss;
      ss << in.rdbuf();
      if (in.bad()) return fail(velmora::os_error_text(EIO));
      current = ss.str();
      if (!velmora::utf8::valid(current)) return fail("stream did not contain valid UTF-8");
    } else if (errno != ENOENT) {
      return fail(velmora::last_os_error());
    }
    if (!found || current != *text) {
      if (auto st = write_plist(*path, *text); !st) return st;
      changed = true;
    }
  }
  std::string list = path->string();
  if (!loaded()) {
    (void)launchctl({"enable", service_target()}, true);
    launchctl_detached({"bootstrap", domain_target(), list});
    pause_for(kBootstrapWait);
    auto rc = launchctl({"kickstart", service_target()}, false);
    if (!rc) return fail(rc.error());
    if (*rc != 0) return fail(fmt::format(fmt::runtime(kKickstartAfterBootstrapText), *rc));
    return {};
  }
  auto first = launchctl({"kickstart", service_target()}, false);
  if (!first) return fail(first.error());
  if (*first == 0) return {};
  if (!changed) return fail(fmt::format(fmt::runtime(kKickstartFailedText), *first));
  // The list changed under a loaded service: load it again.
  (void)launchctl({"bootout", domain_target(), list}, true);
  launchctl_detached({"bootstrap", domain_target(), list});
  pause_for(kBootstrapWait);
  auto second = launchctl({"kickstart", service_target()}, false);
  if (!second) return fail(second.error());
  if (*second != 0) return fail(fmt::format(fmt::runtime(kReloadFailedText), *first, *second));
  return {};
}

Status service_stop() {
  auto path = plist_path();
  if (!path) return fail(path.error());
  if (!regular_file_at(*path)) return fail(fmt::format(fmt::runtime(kNotInstalledText), path->string()));
  auto print = launchctl({"print", service_target()}, true);
  if (!print) return fail(print.error());
  if (*print == 0) {
    auto bootout = launchctl({"bootout", domain_target(), path->string()}, false);
    if (!bootout) return fail(bootout.error());
    auto disable = launchctl({"disable", service_target()}, false);
    if (!disable) return fail(disable.error());
    if (*bootout != 0 || *disable != 0)
      return fail(fmt::format(fmt::runtime(kStopFailedText), *bootout, *disable));
    return {};
  }
  auto kill = launchctl({"kill", "SIGTERM", service_target()}, false);
  if (!kill) return fail(kill.error());
  if (*kill != 0) return fail(fmt::format(fmt::runtime(kKillFailedText), *kill));
  return {};
}

Status service_restart() {
  auto path = plist_path();
  if (!path) return fail(path.error());
  if (!regular_file_at(*path)) return fail(fmt::format(fmt::runtime(kNotInstalledText), path->string()));
  if (auto logs = check_agent_logs(); !logs) return logs;
  auto rc = launchctl({"kickstart", "-k", service_target()}, false);
  if (!rc) return fail(rc.error());
  if (*rc != 0) return fail(fmt::format(fmt::runtime(kRestartFailedText), *rc));
  return {};
}

Result<std::string> handle_service_command(ServiceCommand command) {
  struct Texts {
    Status (*action)();
    const char* ok;
    const char* failed;
  };
  Texts t{};
  switch (command) {
    case ServiceCommand::Install: t = {service_install, "Service installed.", "Failed to install service: {}"}; break;
    case ServiceCommand::Uninstall:
      t = {service_uninstall, "Service uninstalled.", "Failed to uninstall service: {}"};
      break;
    case ServiceCommand::Start: t = {service_start, "Service started.", "Failed to start service: {}"}; break;
    case ServiceCommand::Stop: t = {service_stop, "Service stopped.", "Failed to stop service: {}"}; break;
    case ServiceCommand::Restart: t = {service_restart, "Service restarted.", "Failed to restart service: {}"}; break;
  }
  if (auto st = t.action(); !st) return fail(fmt::format(fmt::runtime(t.failed), st.error()));
  return std::string(t.ok);
}

}  // namespace quarn_wm::sys::service
