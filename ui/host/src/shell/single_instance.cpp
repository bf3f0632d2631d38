#include "shell/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "desktop/desktop_menu.hpp"
#include "velmora/log.hpp"
#include "velmora/os_error.hpp"
#include "velmora/support_dir.hpp"
#include "velmora/own_folder.hpp"

namespace velmora_ui::single_instance {

using velmora::shell::App;

struct InstanceGuard::Target {
  std::mutex m;
  App* app = nullptr;
};

namespace {

sockaddr_un address_of(const fs::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.native().size());
  return addr;
}

void close_fd(int fd) {
  if (fd >= 0) ::close(fd);
}

void handle_connection(int fd, InstanceGuard::Target& target) {
  timeval timeout{0, 200'000};
  (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  char buf[16];
  ssize_t n = ::read(fd, buf, sizeof buf);
  if (n == ssize_t(kShowRequest.size()) && std::string_view(buf, size_t(n)) == kShowRequest) {
    std::lock_guard lk(target.m);
    if (target.app) {
      App* app = target.app;
      (void)app->post_main([app] { desktop::reopen(*app); });
      // The address goes back to the second launch, which prints it: without a
      // display that line is the only way to the page.
      const std::string url = app->page_url();
      if (!url.empty()) {
        const std::string line = std::string(velmora::shell::kUrlLinePrefix) + url + "\n";
        (void)!::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
      }
    }
  }
}

// The running instance's address line, when it answers one within a moment,
// printed on this launch's standard output.
void print_answer(int fd) {
  timeval timeout{2, 0};
  (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string line;
  char buf[512];
  while (line.size() < kMaxAnswerBytes && line.find('\n') == std::string::npos) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    line.append(buf, size_t(n));
  }
  const size_t end = line.find('\n');
  if (end == std::string::npos || line.rfind(velmora::shell::kUrlLinePrefix, 0) != 0) return;
  std::fwrite(line.data(), 1, end + 1, stdout);
  std::fflush(stdout);
}

// A descriptor held in reserve: when the process has none left, it is
// given up for a moment so that a later launch is still answered.
int open_spare() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

// Accepts one connection. With no descriptor left in the process, a waiting
// connection takes the spare one (reopened once the connection is closed).
int accept_one(int listener, int& spare) {
  int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd >= 0 || (errno != EMFILE && errno != ENFILE) || spare < 0) return fd;
  pollfd p{listener, POLLIN, 0};
  if (::poll(&p, 1, 200) <= 0) {
    errno = EAGAIN;  // nothing waits
    return -1;
  }
  ::close(spare);
  spare = -1;
  return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

// Errors that pass once descriptors or memory are free again: however long
// they last, the watching goes on.
bool passes(int error) { return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM; }

// Sleeps `wait`, or less once the stop flag is set.
void sleep_unless_stopped(std::chrono::milliseconds wait, const std::atomic<bool>& stop) {
  const auto until = std::chrono::steady_clock::now() + wait;
  while (!stop.load() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::min(wait, std::chrono::milliseconds(100)));
}

void listen_loop(int listener, std::shared_ptr<std::atomic<bool>> stop, std::shared_ptr<InstanceGuard::Target> target) {
  int failures = 0;
  int spare = open_spare();
  while (!stop->load()) {
    int fd = accept_one(listener, spare);
    if (fd < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      // Waits for the next connection at most 200 ms, so the stop flag is seen.
      pollfd p{listener, POLLIN, 0};
      (void)::poll(&p, 1, 200);
      continue;
    }
    if (fd < 0) {
      const int code = errno;
      std::string error = velmora::os_error_text(code);
      if (failures >= kMaxAcceptFailures && !passes(code)) {
        velmora::log::warn(kLogTarget, fmt::format(kGaveUpFormat, error));
        break;
      }
      auto wait = accept_backoff(failures);
      velmora::log::warn(kLogTarget, fmt::format(kRetryFormat, duration_text(wait), error));
      ++failures;
      sleep_unless_stopped(wait, *stop);
      if (spare < 0) spare = open_spare();
      continue;
    }
    handle_connection(fd, *target);
    ::close(fd);
    if (spare < 0) spare = open_spare();
    failures = 0;
  }
  if (spare >= 0) ::close(spare);
  ::close(listener);
}

}  // namespace

std::chrono::milliseconds accept_backoff(int failures) {
  return std::chrono::milliseconds(100 << std::min(failures, 5));
}

std::string duration_text(std::chrono::milliseconds d) {
  const long long ms = d.count();
  if (ms < 1000) return fmt::format("{}ms", ms);
  std::string fraction = fmt::format("{:03}", ms % 1000);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  return fraction.empty() ? fmt::format("{}s", ms / 1000) : fmt::format("{}.{}s", ms / 1000, fraction);
}

InstanceGuard::InstanceGuard(fs::path socket_path, int lock_fd, int listen_fd, App& app)
    : socket_path_(std::move(socket_path)),
      lock_fd_(lock_fd),
      stop_(std::make_shared<std::atomic<bool>>(false)),
      target_(std::make_shared<Target>()) {
  target_->app = &app;
  listener_ = std::thread(listen_loop, listen_fd, stop_, target_);
}

InstanceGuard::~InstanceGuard() { release(); }

void InstanceGuard::release() {
  if (released_) return;
  released_ = true;
  stop_->store(true);
  {
    std::lock_guard lk(target_->m);
    target_->app = nullptr;
  }
  if (listener_.joinable()) {
    if (listener_.get_id() == std::this_thread::get_id()) listener_.detach();
    else listener_.join();
  }
  std::error_code ec;
  fs::remove(socket_path_, ec);
  ::flock(lock_fd_, LOCK_UN);
  ::close(lock_fd_);
}

velmora::Result<Outcome> setup(App& app) {
  auto root = velmora::app_root();
  if (!root) return velmora::fail(root.error());
  // Private to the user, also when an earlier run made it open to others.
  if (auto made = velmora::atomic_file::prepare_own_folder(*root); !made) return velmora::fail(made.error());
  const fs::path lock_path = *root / kLockFileName;
  const fs::path socket_path = *root / kSocketFileName;
  // A path that does not fit a Unix socket address could neither be listened
  // on nor reached by a second launch: say so instead of failing obscurely.
  if (socket_path.native().size() > kMaxSocketPathBytes)
    return velmora::fail(fmt::format(kPathTooLongFormat, socket_path.string(), socket_path.native().size(),
                                     kMaxSocketPathBytes));

  int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd < 0) return velmora::fail(velmora::last_os_error());
  if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    int e = errno;
    if (e == EWOULDBLOCK) {
      int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd >= 0) {
        sockaddr_un addr = address_of(socket_path);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            ::write(fd, kShowRequest.data(), kShowRequest.size()) == ssize_t(kShowRequest.size()))
          print_answer(fd);
        ::close(fd);
      }
      ::close(lock_fd);
      app.exit(0);
      return Outcome::other_instance_running;
    }
    ::close(lock_fd);
    return velmora::fail(velmora::os_error_text(e));
  }
  auto unlock_and_fail = [&](std::string error) -> velmora::Result<Outcome> {
    ::flock(lock_fd, LOCK_UN);
    ::close(lock_fd);
    return velmora::fail(std::move(error));
  };

  struct stat st;
  if (::lstat(socket_path.c_str(), &st) == 0 && ::unlink(socket_path.c_str()) != 0)
    return unlock_and_fail(velmora::last_os_error());
  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return unlock_and_fail(velmora::last_os_error());
  sockaddr_un addr = address_of(socket_path);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 128) != 0) {
    std::string error = velmora::last_os_error();
    close_fd(listener);
    return unlock_and_fail(error);
  }
  int flags = ::fcntl(listener, F_GETFL);
  if (flags < 0 || ::fcntl(listener, F_SETFL, flags | O_NONBLOCK) != 0) {
    std::string error = velmora::last_os_error();
    close_fd(listener);
    return unlock_and_fail(error);
  }
  app.manage(std::make_shared<InstanceGuard>(socket_path, lock_fd, listener, app));
  return Outcome::first_instance;
}

void release(App& app) {
  if (auto guard = app.try_state<InstanceGuard>()) guard->release();
}

}  // namespace velmora_ui::single_instance
