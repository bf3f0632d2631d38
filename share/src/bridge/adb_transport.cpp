#include "bridge/adb_transport.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <vector>

#include "core/resource_safety.hpp"
#include "velmora/os_error.hpp"
#include "velmora/utf8.hpp"

namespace velmora::share {
namespace {

// A helper that has gone must fail the write, not end the service.
void ignoreBrokenPipes() {
  static std::once_flag once;
  std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

std::string trimmed(const std::string& text) {
  size_t begin = text.size(), end = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t at = i;
    if (!utf8::is_space(utf8::next(text, &i))) {
      if (begin == text.size()) begin = at;
      end = i;
    }
  }
  return begin < end ? text.substr(begin, end - begin) : std::string();
}

// Reads until the end of the stream; `chunk` gets each read, then an empty one.
void readUntilEnd(int fd, size_t chunkSize, const std::function<void(std::span<const uint8_t>)>& chunk) {
  std::vector<uint8_t> buffer(chunkSize);
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    chunk(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(n)));
  }
  chunk({});
}

}  // namespace

bool isExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> AdbTransport::locate() {
  for (const char* candidate : {"/usr/local/bin/adb", "/opt/homebrew/bin/adb", "/usr/bin/adb"})
    if (isExecutableFile(candidate)) return std::string(candidate);
  return std::nullopt;
}

std::expected<std::shared_ptr<AdbTransport::Channel>, AdbTransportError> AdbTransport::launch(
    const LaunchConfiguration& configuration) const {
  const auto refused = [] {
    return std::unexpected(AdbTransportError{AdbTransportError::ProcessSpawnFailed{kInvalidSelectedResource}});
  };
  auto arguments = ResourceSafety::launchArguments(configuration.serial, configuration.apkPath);
  if (!arguments) return refused();
  if (!configuredPath || !configuredPath->starts_with("/")) return refused();
  if (!isExecutableFile(*configuredPath)) return std::unexpected(AdbTransportError{AdbTransportError::AdbMissing{}});

  ignoreBrokenPipes();
  SpawnOptions options;
  options.program = *configuredPath;
  options.args = std::move(*arguments);
  options.stdin_mode = Stdio::Pipe;
  options.stdout_mode = Stdio::Pipe;
  options.stderr_mode = Stdio::Pipe;
  auto child = spawn(options);
  if (!child) return std::unexpected(AdbTransportError{AdbTransportError::ProcessSpawnFailed{child.error()}});

  std::shared_ptr<Channel> channel(new Channel());
  channel->pid_ = child->pid();
  channel->input_ = child->stdin_fd();
  channel->output_ = child->stdout_fd();
  channel->error_ = child->stderr_fd();
  channel->process_ = std::move(*child);
  Channel::start(channel, configuration.stderrHandler, configuration.terminationHandler);
  return channel;
}

void AdbTransport::Channel::start(const std::shared_ptr<Channel>& self,
                                  std::function<void(const std::string&)> stderrHandler,
                                  std::function<void()> terminationHandler) {
  // Each thread keeps the channel, and so its descriptors, until it is done.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, self->pid_, 0));
  std::thread([self, pidfd, terminationHandler = std::move(terminationHandler)] {
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
      }
      ::close(pidfd);
    }
    for (;;) {
      {
        std::lock_guard guard(self->lock_);
        if (self->process_.reaped() || self->process_.try_wait()) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // What the child wrote before it ended is handed on before its end is told.
    {
      std::unique_lock guard(self->outputMutex_);
      self->outputDone_.wait_for(guard, std::chrono::seconds(1),
                                 [&] { return !self->outputStarted_.load() || self->outputEnded_; });
    }
    if (terminationHandler) terminationHandler();
  }).detach();
  std::thread([self, handler = std::move(stderrHandler)] {
    readUntilEnd(self->error_, 4096, [&](std::span<const uint8_t> chunk) {
      if (chunk.empty() || !handler || !self->errorAttached_.load()) return;
      handler(trimmed(utf8::lossy(std::string_view(reinterpret_cast<const char*>(chunk.data()), chunk.size()))));
    });
  }).detach();
}

AdbTransport::Channel::~Channel() = default;

bool AdbTransport::Channel::isRunning() {
  std::lock_guard guard(lock_);
  return !process_.reaped() && !process_.try_wait();
}

void AdbTransport::Channel::close() {
  std::lock_guard guard(lock_);
  if (!process_.reaped() && !process_.try_wait()) process_.send_signal(SIGTERM);
}

Status AdbTransport::Channel::write(std::span<const uint8_t> bytes) {
  std::lock_guard guard(writeMutex_);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(input_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(last_os_error());
    done += static_cast<size_t>(n);
  }
  return {};
}

void AdbTransport::Channel::setOutputHandler(std::function<void(std::span<const uint8_t>)> handler) {
  if (outputStarted_.exchange(true)) return;
  outputAttached_.store(true);
  std::shared_ptr<Channel> self = shared_from_this();
  std::thread([self, handler = std::move(handler)] {
    readUntilEnd(self->output_, kHelperReadChunk, [&](std::span<const uint8_t> chunk) {
      if (self->outputAttached_.load()) handler(chunk);
    });
    std::lock_guard guard(self->outputMutex_);
    self->outputEnded_ = true;
    self->outputDone_.notify_all();
  }).detach();
}

void AdbTransport::Channel::removeReadingHandlers() {
  outputAttached_.store(false);
  errorAttached_.store(false);
}

}  // namespace velmora::share
