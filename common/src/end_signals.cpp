#include "velmora/end_signals.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace velmora::end_signals {

namespace {

// Never destroyed: a thread may still write a file while the process exits.
std::mutex& leftovers_mutex() {
  static auto* m = new std::mutex;
  return *m;
}

std::vector<std::string>& leftovers() {
  static auto* paths = new std::vector<std::string>;
  return *paths;
}

// Set by the sweep of an end that does not go through finish(): nothing is
// made and named after it. With leftovers_mutex() held.
bool swept = false;

// With leftovers_mutex() held. A file made again and again (a status file
// replaced every second) is named once.
void name_locked(const std::string& path) {
  auto& paths = leftovers();
  if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(path);
}

}  // namespace

sigset_t set() {
  sigset_t s;
  sigemptyset(&s);
  sigaddset(&s, SIGTERM);
  sigaddset(&s, SIGINT);
  sigaddset(&s, SIGHUP);
  return s;
}

sigset_t block() {
  const sigset_t s = set();
  ::pthread_sigmask(SIG_BLOCK, &s, nullptr);
  return s;
}

Watch::Watch(RunLoop& loop, std::function<void(int)> on_signal) : loop_(&loop) {
  const sigset_t s = set();
  fd_ = ::signalfd(-1, &s, SFD_CLOEXEC | SFD_NONBLOCK);
  if (fd_ < 0) return;
  const int fd = fd_;
  auto id = loop.add_fd(fd, EPOLLIN, [fd, on_signal = std::move(on_signal)](uint32_t) {
    signalfd_siginfo info{};
    while (::read(fd, &info, sizeof info) == ssize_t(sizeof info)) on_signal(int(info.ssi_signo));
  });
  if (id) id_ = *id;
  else close();
}

Watch::~Watch() { close(); }

Watch::Watch(Watch&& other) noexcept
    : loop_(std::exchange(other.loop_, nullptr)), id_(std::exchange(other.id_, std::nullopt)),
      fd_(std::exchange(other.fd_, -1)) {}

Watch& Watch::operator=(Watch&& other) noexcept {
  if (this != &other) {
    close();
    loop_ = std::exchange(other.loop_, nullptr);
    id_ = std::exchange(other.id_, std::nullopt);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void Watch::close() {
  if (id_ && loop_) loop_->remove_fd(*id_);
  id_.reset();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void take_on_thread(std::function<void(int)> on_signal) {
  const sigset_t s = block();
  std::thread([s, on_signal = std::move(on_signal)] {
    int sig = 0;
    while (::sigwait(&s, &sig) != 0) {
    }
    if (on_signal) on_signal(sig);
    finish(sig, std::nullopt);
  }).detach();
}

std::optional<int> zero_on_term(int sig) { return sig == SIGTERM ? std::optional<int>(0) : std::nullopt; }

std::optional<int> status_unless_hang_up(int sig, int status) {
  return sig == SIGHUP ? std::nullopt : std::optional<int>(status);
}

namespace {

// With leftovers_mutex() held.
void remove_named_locked() {
  for (const auto& path : leftovers()) ::unlink(path.c_str());
  leftovers().clear();
}

}  // namespace

void remove_named() {
  std::lock_guard lock(leftovers_mutex());
  remove_named_locked();
  swept = true;
}

void finish(int sig, std::optional<int> status) {
  // The lock is never given back: a thread that would name (and so create) a
  // file after this sweep waits here until the process is gone.
  leftovers_mutex().lock();
  remove_named_locked();
  std::fflush(nullptr);
  if (status) ::_exit(*status);
  // The default action again, then the signal itself; blocked elsewhere, so
  // it is unblocked in this thread for the one it sends itself.
  struct sigaction fallback{};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(sig, &fallback, nullptr);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  ::pthread_kill(::pthread_self(), sig);
  ::_exit(128 + sig);  // a signal whose default is not to end (none of ours)
}

void remove_at_end(const std::string& path) {
  std::lock_guard lock(leftovers_mutex());
  name_locked(path);
}

bool make_removed_at_end(const std::string& path, const std::function<bool()>& make) {
  std::lock_guard lock(leftovers_mutex());
  if (swept) {
    errno = ECANCELED;
    return false;
  }
  if (!make()) return false;
  name_locked(path);
  return true;
}

int open_removed_at_end(const std::string& path, int flags, mode_t mode) {
  int fd = -1;
  (void)make_removed_at_end(path, [&] { return (fd = ::open(path.c_str(), flags, mode)) >= 0; });
  return fd;
}

void keep_at_end(const std::string& path) {
  std::lock_guard lock(leftovers_mutex());
  auto& paths = leftovers();
  paths.erase(std::remove(paths.begin(), paths.end(), path), paths.end());
}

bool process_ended(pid_t pid) {
  if (::kill(pid, 0) != 0) return errno == ESRCH;
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[512];
  const ssize_t n = ::read(fd, text, sizeof text);
  ::close(fd);
  if (n <= 0) return false;
  // "<pid> (<name>) <state> ...": the state follows the last parenthesis.
  const std::string_view stat(text, size_t(n));
  const auto paren = stat.rfind(')');
  if (paren == std::string_view::npos || paren + 2 >= stat.size()) return false;
  return stat[paren + 2] == 'Z' || stat[paren + 2] == 'X';
}

void remove_left_sockets(const std::string& folder, const std::string& prefix) {
  std::error_code ec;
  constexpr std::string_view kSuffix = ".sock";
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() <= prefix.size() + kSuffix.size() || !name.starts_with(prefix) || !name.ends_with(kSuffix)) continue;
    const std::string_view digits(name.data() + prefix.size(), name.size() - prefix.size() - kSuffix.size());
    pid_t pid = 0;
    auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (err != std::errc() || end != digits.data() + digits.size() || pid <= 0 || pid == ::getpid()) continue;
    struct stat st;
    if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || !process_ended(pid)) continue;
    // A listener the process handed on (to a child, say) still answers.
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (entry.path().native().size() >= sizeof addr.sun_path) continue;
    std::memcpy(addr.sun_path, entry.path().c_str(), entry.path().native().size() + 1);
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) continue;
    const bool refused = ::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno == ECONNREFUSED;
    ::close(probe);
    if (refused) ::unlink(entry.path().c_str());
  }
}

}  // namespace velmora::end_signals
