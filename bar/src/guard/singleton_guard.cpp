#include "guard/singleton_guard.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <mutex>
#include <set>
#include <thread>

#include "platform/mach.hpp"
#include "platform/ui/window_list.hpp"
#include "velmora/own_socket.hpp"
#include "velmora/run_loop.hpp"
#include "velmora/thread_name.hpp"
#include "velmora/utf8.hpp"

namespace velmora::bar::SingletonGuard {

namespace {

constexpr const char* kListenerName = "dev.brackmoor.velmora-bar.guard";
constexpr int kBacklog = 4;
constexpr size_t kReadBytes = 32;
// A client that connects and stays silent holds later hand-offs no longer than this.
constexpr int kReadTimeoutSeconds = 1;

void writeStderr(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

int tryBind(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const sockaddr_un addr = makeAddress(path);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, kBacklog) != 0) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

// Whether the bytes before the first zero are UTF-8 text holding the word.
bool asksToActivate(const char* buf, size_t size) {
  const std::string_view bytes(buf, strnlen(buf, size));
  return utf8::valid(bytes) && bytes.find(kActivateWord) != std::string_view::npos;
}

void startListener(int fd, std::function<void()> onActivate, RunLoop& mainLoop) {
  auto callback = std::make_shared<std::function<void()>>(std::move(onActivate));
  std::thread([fd, callback, &mainLoop] {
    set_thread_name(kListenerName);
    for (;;) {
      const int conn = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn < 0) {
        if (errno == EINTR) continue;
        return;  // the guard stays held but no longer answers
      }
      timeval limit{kReadTimeoutSeconds, 0};
      ::setsockopt(conn, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      char buf[kReadBytes] = {};
      (void)::read(conn, buf, sizeof buf);
      if (asksToActivate(buf, sizeof buf)) mainLoop.post([callback] { (*callback)(); });
      ::close(conn);
    }
  }).detach();
}

// Writes the whole word; EINTR repeats a write, any other failure ends it.
void writeActivate(int fd) {
  size_t done = 0;
  while (done < kActivateWord.size()) {
    const ssize_t n = ::write(fd, kActivateWord.data() + done, kActivateWord.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Set once this process holds the guard, so that release() never removes a
// file it did not make.
std::atomic<bool> gOwned{false};

std::string keptPath(const std::string& path) { return path.substr(0, std::min(path.size(), kMaxPathBytes)); }

// The path this process bound, for release().
std::mutex gBoundMutex;
std::string gBoundPath;

void own(const std::string& path) {
  std::lock_guard lock(gBoundMutex);
  gBoundPath = keptPath(path);
  gOwned = true;
}

// Something at the path (not followed) that is not a socket of this user: a
// link, a file, or another user's socket. A free path is nobody's.
bool foreignAt(const std::string& path) {
  struct stat st {};
  const std::string kept = keptPath(path);
  return ::lstat(kept.c_str(), &st) == 0 && !is_own_socket(kept);
}

// The guard in this user's private folder (0700, checked), for when the
// shared path is held by someone else; nothing when there is no such folder.
std::optional<std::string> privateGuardPath() {
  auto dir = platform::mach::task_get_bootstrap_port();
  if (!dir) return std::nullopt;
  return (dir->dir / kGuardFileName).string();
}

void warnUnguarded(int err) { writeStderr(kUnguardedPrefix + std::to_string(err) + kUnguardedSuffix); }

}  // namespace

const std::vector<std::string>& legacyBarNames() {
  static const std::vector<std::string> names = {"Tessaline"};
  return names;
}

std::string socketPath() {
  const char* own = std::getenv("VELMORA_BAR_GUARD_SOCK");
  if (own && *own) return own;
  const char* tmp = std::getenv("TMPDIR");
  return (std::filesystem::path(tmp ? tmp : "/tmp") / kGuardFileName).string();
}

sockaddr_un makeAddress(std::string_view path) {
  sockaddr_un addr;
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), std::min(path.size(), kMaxPathBytes));
  return addr;
}

bool acquire(std::function<void()> onActivate) { return acquire(std::move(onActivate), RunLoop::current()); }

bool acquire(std::function<void()> onActivate, RunLoop& mainLoop) {
  std::string path = socketPath();
  // Another user can plant a link or a socket of their own at a path in a
  // shared folder: not ours to connect to, remove or bind through.
  if (foreignAt(path)) {
    auto mine = privateGuardPath();
    if (!mine) {
      // Nowhere else to keep it: a guard held by someone else, so the bar
      // runs unguarded, as when the path cannot be bound.
      warnUnguarded(EADDRINUSE);
      return true;
    }
    writeStderr(kForeignPrefix + path + kForeignMiddle + *mine + "\n");
    path = *mine;
  }
  if (const int fd = tryBind(path); fd >= 0) {
    own(path);
    startListener(fd, std::move(onActivate), mainLoop);
    return true;
  }

  int connectErr = errno;
  if (const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0); client >= 0) {
    const sockaddr_un addr = makeAddress(path);
    if (::connect(client, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
      writeActivate(client);
      ::close(client);
      writeStderr(kHandOffText);
      return false;
    }
    connectErr = errno;
    ::close(client);
  } else {
    connectErr = errno;
  }

  // Nobody answers. Only a socket whose listener is gone is ours to remove:
  // anything else at the path (a file, a folder, a socket we could not
  // reach) stays, and the bar runs unguarded.
  const std::string kept = keptPath(path);
  if (connectErr != ECONNREFUSED || !is_own_socket(kept)) {
    warnUnguarded(connectErr);
    return true;
  }
  ::unlink(kept.c_str());
  if (const int fd = tryBind(path); fd >= 0) {
    own(path);
    writeStderr(kStaleTakenPrefix + path + "\n");
    startListener(fd, std::move(onActivate), mainLoop);
    return true;
  }
  warnUnguarded(errno);
  return true;
}

void release() {
  if (!gOwned.exchange(false)) return;
  std::lock_guard lock(gBoundMutex);
  ::unlink(gBoundPath.c_str());
}

void warnLegacyBars(int64_t panelLevel) {
  auto rows = ui::copyWindowListInfo(ui::windowlist::optionAll, 0);
  if (!rows) return;
  std::set<int64_t> seen;
  std::string entries;
  for (const ui::WindowInfo& row : *rows) {
    auto layer = ui::windowInfoInteger(row, ui::windowlist::kLayer);
    auto owner = ui::windowInfoText(row, ui::windowlist::kOwnerName);
    auto pid = ui::windowInfoInteger(row, ui::windowlist::kOwnerPID);
    if (!layer || *layer != panelLevel || !owner || !pid) continue;
    bool legacy = false;
    for (const auto& prefix : legacyBarNames()) legacy = legacy || owner->starts_with(prefix);
    if (!legacy || !seen.insert(*pid).second) continue;
    if (!entries.empty()) entries += ", ";
    entries += "owner=" + *owner + " pid=" + std::to_string(*pid);
  }
  if (entries.empty()) return;
  writeStderr(kLegacyPrefix + entries + " level=" + std::to_string(panelLevel) + " — " + kLegacySuffix);
}

}  // namespace velmora::bar::SingletonGuard
