#include "helpers/leftover_helpers.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <optional>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "helpers/helpers.hpp"
#include "velmora/log.hpp"
#include "velmora/process.hpp"

namespace velmora_ui::desktop {

namespace fs = std::filesystem;

namespace {

inline constexpr const char* kEndedFormat = "helper {} 이전 실행에서 남은 프로세스 {} 종료";

std::optional<std::pair<dev_t, ino_t>> file_id(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  return std::make_pair(st.st_dev, st.st_ino);
}

// The parent in /proc/<pid>/stat: the field after the command's closing
// parenthesis and the state.
std::optional<pid_t> parent_of(pid_t pid) {
  const std::string stat = velmora::read_proc_file(pid, "stat");
  const size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 4 >= stat.size()) return std::nullopt;
  const char* begin = stat.data() + close + 4;
  pid_t parent = 0;
  auto [end, ec] = std::from_chars(begin, stat.data() + stat.size(), parent);
  if (ec != std::errc()) return std::nullopt;
  return parent;
}

bool started_for(pid_t pid, const std::string& entry) {
  const std::string env = velmora::read_proc_file(pid, "environ");
  for (size_t at = 0; at < env.size();) {
    size_t end = env.find('\0', at);
    if (end == std::string::npos) end = env.size();
    if (env.compare(at, end - at, entry) == 0) return true;
    at = end + 1;
  }
  return false;
}

bool is_leftover(pid_t pid, const std::pair<dev_t, ino_t>& program, const std::string& entry,
                 const std::optional<std::pair<dev_t, ino_t>>& own) {
  if (pid == ::getpid()) return false;
  const fs::path dir = fmt::format("/proc/{}", pid);
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || st.st_uid != ::geteuid()) return false;
  if (file_id(dir / "exe") != program || !started_for(pid, entry)) return false;
  auto parent = parent_of(pid);
  if (!parent || *parent == ::getpid()) return false;
  // Still in the care of a running velmora_ui: not left over.
  return !own || *parent <= 1 || file_id(fmt::format("/proc/{}/exe", *parent)) != own;
}

bool wait_gone(int pidfd, std::chrono::milliseconds limit) {
  pollfd p{pidfd, POLLIN, 0};
  int n;
  do n = ::poll(&p, 1, int(limit.count()));
  while (n < 0 && errno == EINTR);
  return n > 0;
}

}  // namespace

std::vector<pid_t> leftover_helpers(const fs::path& program, const fs::path& support_dir) {
  std::vector<pid_t> found;
  const auto id = file_id(program);
  if (!id) return found;
  const std::string entry = "VELMORA_SUPPORT_DIR=" + support_dir.string();
  const auto own = file_id("/proc/self/exe");
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    pid_t pid = 0;
    auto [last, err] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (err != std::errc() || last != name.data() + name.size()) continue;
    if (is_leftover(pid, *id, entry, own)) found.push_back(pid);
  }
  return found;
}

size_t end_leftover_helpers(const fs::path& program, const fs::path& support_dir, std::chrono::milliseconds grace) {
  size_t ended = 0;
  const auto id = file_id(program);
  if (!id) return 0;
  const std::string entry = "VELMORA_SUPPORT_DIR=" + support_dir.string();
  const auto own = file_id("/proc/self/exe");
  for (pid_t pid : leftover_helpers(program, support_dir)) {
    const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) continue;
    // Checked again now that the handle holds this very process.
    if (is_leftover(pid, *id, entry, own) && ::syscall(SYS_pidfd_send_signal, pidfd, SIGTERM, nullptr, 0) == 0) {
      if (!wait_gone(pidfd, grace)) {
        (void)::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
        (void)wait_gone(pidfd, std::chrono::seconds(1));
      }
      velmora::log::warn(kLogTarget, fmt::format(kEndedFormat, program.string(), pid));
      ++ended;
    }
    ::close(pidfd);
  }
  return ended;
}

}  // namespace velmora_ui::desktop
