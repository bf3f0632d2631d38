#pragma once
// The built VelmoraEngine run as velmora_ui runs it, in a support folder of
// the caller's, with its two streams read line by line. Used by the
// end-to-end tests and the watch benchmark.
#include <poll.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "velmora/process.hpp"

namespace velmora::engine::testing {

class EngineProcess {
 public:
  using Clock = std::chrono::steady_clock;

  static Result<EngineProcess> start(const std::filesystem::path& program, const std::filesystem::path& support,
                                     std::vector<std::string> args = {"--headless"},
                                     std::vector<std::pair<std::string, std::string>> env = {}) {
    SpawnOptions o;
    o.program = program.string();
    o.args = std::move(args);
    o.env_set = std::move(env);
    o.env_set.emplace_back("VELMORA_SUPPORT_DIR", support.string());
    o.stdout_mode = Stdio::Pipe;
    o.stderr_mode = Stdio::Pipe;
    auto child = spawn(o);
    if (!child) return std::unexpected(child.error());
    EngineProcess p;
    p.child_ = std::move(*child);
    return p;
  }

  // Waits up to `timeout` for a new line on standard output (out) or
  // standard error (!out) that `match` accepts; lines read meanwhile are kept.
  std::optional<std::string> waitFor(bool out, const std::function<bool(const std::string&)>& match,
                                     std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    auto& seen = out ? outSeen_ : errSeen_;
    const auto& lines = out ? outLines : errLines;
    while (true) {
      for (; seen < lines.size(); ++seen)
        if (match(lines[seen])) return lines[seen++];
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0 || !readSome(left)) return std::nullopt;
    }
  }
  std::optional<std::string> waitForPrefix(bool out, const std::string& prefix, std::chrono::milliseconds timeout) {
    return waitFor(out, [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }, timeout);
  }

  // Reads what arrives within `timeout`, whatever it is.
  void collect(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (true) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0 || !readSome(left)) return;
    }
  }

  // Reads what has arrived so far, without waiting for more.
  void drain() {
    while (readSome(std::chrono::milliseconds(0))) {
    }
  }

  Child& child() { return child_; }
  ExitStatus terminate() {
    child_.send_signal(SIGTERM);
    auto status = child_.wait_for(std::chrono::seconds(10));
    if (!status) return child_.stop(std::chrono::seconds(1));
    return *status;
  }

  std::vector<std::string> outLines, errLines;

 private:
  // One poll of both pipes; false once both are at their end or on a timeout.
  bool readSome(std::chrono::milliseconds timeout) {
    pollfd fds[2] = {{child_.stdout_fd(), POLLIN, 0}, {child_.stderr_fd(), POLLIN, 0}};
    const int n = ::poll(fds, 2, static_cast<int>(timeout.count()));
    if (n <= 0) return false;
    bool any = false;
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buf[4096];
      const ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got <= 0) continue;
      any = true;
      std::string& partial = i == 0 ? outPartial_ : errPartial_;
      partial.append(buf, static_cast<size_t>(got));
      size_t nl;
      while ((nl = partial.find('\n')) != std::string::npos) {
        (i == 0 ? outLines : errLines).push_back(partial.substr(0, nl));
        partial.erase(0, nl + 1);
      }
    }
    return any;
  }

  Child child_;
  std::string outPartial_, errPartial_;
  size_t outSeen_ = 0, errSeen_ = 0;
};

}  // namespace velmora::engine::testing
