#include "bridge/adb_runner.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#include "bridge/adb_transport.hpp"
#include "velmora/process.hpp"
#include "velmora/utf8.hpp"

namespace velmora::share {
namespace {

constexpr auto kGrace = std::chrono::seconds(2);

void signalProcess(int pidfd, int sig) { (void)::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0); }

AdbRunnerError word(ShareError e) { return AdbRunnerError{e}; }

}  // namespace

bool BoundedOutput::append(const uint8_t* bytes, size_t count) {
  std::lock_guard guard(lock_);
  if (data_.size() + count > kLimit) {
    exceeded_ = true;
    return false;
  }
  data_.append(reinterpret_cast<const char*>(bytes), count);
  return true;
}

bool BoundedOutput::exceeded() const {
  std::lock_guard guard(lock_);
  return exceeded_;
}

std::string BoundedOutput::text() const {
  std::lock_guard guard(lock_);
  return utf8::lossy(data_);
}

AdbRunner::~AdbRunner() = default;

std::expected<void, ShareError> AdbRunner::check() const {
  std::lock_guard guard(lock_);
  if (cancelled_) return std::unexpected(ShareError::cancelled);
  return {};
}

void AdbRunner::cancel() {
  std::vector<int> running;
  {
    std::lock_guard guard(lock_);
    cancelled_ = true;
    for (const auto& [pid, pidfd] : processes_) running.push_back(pidfd);
    // Terminated while the lock is held, so no clean-up can close a pidfd under us.
    for (int pidfd : running) signalProcess(pidfd, SIGTERM);
  }
}

std::future<AdbRunner::Outcome> AdbRunner::run(std::string path, std::vector<std::string> args, double timeout) {
  return std::async(std::launch::async, [this, path = std::move(path), args = std::move(args), timeout] {
    return runBlocking(path, args, timeout);
  });
}

AdbRunner::Outcome AdbRunner::runBlocking(const std::string& path, const std::vector<std::string>& args,
                                          double timeout) {
  if (!check()) return std::unexpected(word(ShareError::cancelled));
  if (!path.starts_with("/") || !isExecutableFile(path)) return std::unexpected(word(ShareError::adbMissing));

  SpawnOptions options;
  options.program = path;
  options.args = args;
  options.stdin_mode = Stdio::Null;
  options.stdout_mode = Stdio::Pipe;
  options.stderr_mode = Stdio::Null;

  Child child;
  int pidfd = -1;
  {
    std::lock_guard guard(lock_);
    if (cancelled_) return std::unexpected(word(ShareError::cancelled));
    auto spawned = spawn(options);
    if (!spawned) return std::unexpected(AdbRunnerError{spawned.error()});
    child = std::move(*spawned);
    pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child.pid(), 0));
    processes_[child.pid()] = pidfd;
  }

  // The reader collects the output until its end or until told to stop.
  BoundedOutput output;
  const int stop = ::eventfd(0, EFD_CLOEXEC);
  const int out = child.stdout_fd();
  std::thread reader([&] {
    uint8_t buffer[16384];
    pollfd fds[2] = {{out, POLLIN, 0}, {stop, POLLIN, 0}};
    for (;;) {
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[1].revents) break;
      const ssize_t n = ::read(out, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      if (!output.append(buffer, static_cast<size_t>(n)) && pidfd >= 0) signalProcess(pidfd, SIGTERM);
    }
  });
  const auto stopReader = [&] {
    const uint64_t one = 1;
    (void)::write(stop, &one, sizeof one);
  };
  const auto cleanUp = [&] {
    if (reader.joinable()) reader.join();
    ::close(stop);
    std::lock_guard guard(lock_);
    processes_.erase(child.pid());
    if (pidfd >= 0) ::close(pidfd);
  };

  const auto budget = std::chrono::duration_cast<Nanos>(std::chrono::duration<double>(std::max(timeout, 0.0)));
  std::optional<ExitStatus> status = child.wait_for(budget);
  if (!status) {
    child.send_signal(SIGTERM);
    status = child.wait_for(kGrace);
    if (!status) {
      child.send_signal(SIGKILL);
      status = child.wait_for(kGrace);
    }
    // What still holds the pipe open is not waited for.
    stopReader();
    cleanUp();
    return std::unexpected(word(ShareError::connectionFailed));
  }
  // Ended in time: the rest of the output is read to its end.
  cleanUp();
  if (!check()) return std::unexpected(word(ShareError::cancelled));
  if (status->success() && !output.exceeded()) return output.text();
  return std::unexpected(word(ShareError::connectionFailed));
}

}  // namespace velmora::share
