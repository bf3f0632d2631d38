#include "app.hpp"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string_view>
#include <thread>

#include "preview_error.hpp"
#include "selftest.hpp"
#include "thumbnail.hpp"
#include "velmora/end_signals.hpp"

namespace velmora::preview {
namespace {

void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
}

// The first of the work and the watchdog to get here prints and exits; the
// other waits for the exit it cannot race.
[[noreturn]] void endProcess(const Outcome& outcome) {
  static std::atomic<bool> ending{false};
  if (ending.exchange(true)) {
    for (;;) ::pause();
  }
  writeAll(STDOUT_FILENO, outcome.out);
  writeAll(STDERR_FILENO, outcome.err);
  ::_exit(outcome.exitCode);
}

}  // namespace

Outcome runWork(const std::vector<std::string>& args) {
  Outcome outcome;
  Result<std::string> result;
  if (args.size() == 2) {
    auto made = thumbnail(args[0], args[1]);
    if (made) result = std::string();
    else result = std::unexpected(made.error());
  } else if (args.size() == 1 && args[0] == kSelftestFlag) {
    result = selftest();
    if (result) *result += "\n";
  } else {
    result = fail(std::string(text(PreviewError::usage)));
  }
  if (result) {
    outcome.exitCode = kExitSuccess;
    outcome.out = std::move(*result);
  } else {
    outcome.exitCode = kExitFailure;
    outcome.err = kFailurePrefix + result.error() + "\n";
  }
  return outcome;
}

void runProcess(const std::vector<std::string>& args, std::chrono::milliseconds timeout) {
  // A reader that went away must not turn the exit code into a signal.
  ::signal(SIGPIPE, SIG_IGN);
  // SIGTERM, SIGINT and SIGHUP still end it by their signal, once a picture
  // half written is removed.
  end_signals::take_on_thread();
  std::thread([timeout] {
    std::this_thread::sleep_for(timeout);
    endProcess(Outcome{kExitTimedOut, "", std::string(kTimedOutText) + "\n"});
  }).detach();
  std::thread([args] { endProcess(runWork(args)); }).detach();
  for (;;) ::pause();
}

}  // namespace velmora::preview
