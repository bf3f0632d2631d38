#include "usage/usage_query.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>

#include "velmora/outside.hpp"

namespace velmora::bar {

bool QuerySession::cancelled() const {
  std::lock_guard<std::mutex> g(lock_);
  return cancelled_;
}

void QuerySession::cancel() {
  std::lock_guard<std::mutex> g(lock_);
  cancelled_ = true;
  if (process_) process_->send_signal(SIGTERM);
}

Result<bool> QuerySession::run(const SpawnOptions& options, Child& child) {
  std::lock_guard<std::mutex> g(lock_);
  if (cancelled_) return false;
  auto spawned = spawn(options);
  if (!spawned) return std::unexpected(spawned.error());
  child = std::move(*spawned);
  process_ = &child;
  return true;
}

void QuerySession::finish(const Child& child) {
  std::lock_guard<std::mutex> g(lock_);
  if (process_ == &child) process_ = nullptr;
}

namespace UsageQuery {

int64_t timeoutSeconds(std::string_view provider) {
  if (provider == "codex" || provider == "cursor") return 12;
  if (provider == "antigravity") return 40;
  return 4;
}

std::string codexbarPath() {
  std::error_code ec;
  const char* fixed = "/opt/homebrew/bin/codexbar";
  return std::filesystem::is_regular_file(fixed, ec) ? fixed : "codexbar";
}

std::string perlPath() {
  auto found = outside::locate(outside::Program{"/usr/bin/perl", {}, std::nullopt});
  return found ? found->string() : "/usr/bin/perl";
}

std::optional<Captured> runCaptured(const SpawnOptions& options, QuerySession* session) {
  Child child;
  if (session) {
    auto launched = session->run(options, child);
    if (!launched || !*launched) return std::nullopt;
  } else {
    auto spawned = spawn(options);
    if (!spawned) return std::nullopt;
    child = std::move(*spawned);
  }
  Captured c;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(child.stdout_fd(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (c.out.size() + std::size_t(n) > kOutputLimit) {
      c.tooLong = true;
      break;
    }
    c.out.append(buf, std::size_t(n));
  }
  if (c.tooLong) {
    c.status = child.stop(std::chrono::milliseconds(200));
  } else {
    auto status = child.wait();
    c.status = status ? *status : ExitStatus{1, 0};
  }
  if (session) session->finish(child);
  return c;
}

ProbeOutcome query(std::string_view provider, QuerySession* session) {
  SpawnOptions o;
  o.program = perlPath();
  o.args = CodexUsageDisplay::queryArguments(codexbarPath(), provider, timeoutSeconds(provider));
  o.stdout_mode = Stdio::Pipe;
  o.stderr_mode = Stdio::Null;
  auto ran = runCaptured(o, session);
  if (!ran) return ProbeOutcome::invalid();
  if (session && session->cancelled()) return ProbeOutcome::invalid();
  if (ran->tooLong) return ProbeOutcome::invalid();
  if (!ran->status.success()) return ProbeOutcome::timeout();
  auto reading = CodexUsageDisplay::readingFrom(ran->out, provider);
  if (!reading) return ProbeOutcome::invalid();
  auto windows = CodexUsageDisplay::windowsFrom(ran->out, provider);
  if (windows.empty()) windows.push_back(*reading);
  return ProbeOutcome::valid(*reading, std::move(windows));
}

std::string roundTripPercent(double percent) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, percent);
  std::string text(buf, end);
  if (text.find_first_not_of("-0123456789") == std::string::npos) text += ".0";
  return text;
}

std::string usageChipLine(const std::vector<std::pair<std::string, double>>& percents) {
  std::string line = "USAGE_CHIP ";
  for (std::size_t i = 0; i < percents.size(); ++i) {
    if (i) line += ' ';
    line += percents[i].first + "=" + roundTripPercent(percents[i].second) + "%";
  }
  return line;
}

}  // namespace UsageQuery

}  // namespace velmora::bar
