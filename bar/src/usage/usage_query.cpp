#include "usage/usage_query.hpp"

#include <signal.h>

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

Result<bool> QuerySession::run(outside::Options options, std::optional<outside::Running>& running) {
  std::lock_guard<std::mutex> g(lock_);
  if (cancelled_) return false;
  auto started = outside::Running::start(std::move(options));
  if (!started) return std::unexpected(started.error());
  running = std::move(*started);
  process_ = &*running;
  return true;
}

void QuerySession::finish(const outside::Running& running) {
  std::lock_guard<std::mutex> g(lock_);
  if (process_ == &running) process_ = nullptr;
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

outside::Program perlProgram() { return outside::Program{"/usr/bin/perl", {}, std::nullopt}; }

std::optional<Captured> runCaptured(outside::Options options, QuerySession* session) {
  options.stdin_mode = Stdio::Null;
  options.stdout_mode = Stdio::Pipe;
  options.stderr_mode = Stdio::Null;
  options.cap = kOutputLimit;
  options.stop_past_cap = true;
  std::optional<outside::Running> running;
  if (session) {
    auto launched = session->run(std::move(options), running);
    if (!launched || !*launched) return std::nullopt;
  } else {
    auto started = outside::Running::start(std::move(options));
    if (!started) return std::nullopt;
    running = std::move(*started);
  }
  auto ran = running->wait();
  if (session) session->finish(*running);
  if (!ran) return std::nullopt;
  Captured c;
  c.status = ran->status;
  c.out = std::move(ran->out);
  c.tooLong = ran->out_cut;
  c.timedOut = ran->timed_out;
  return c;
}

ProbeOutcome query(std::string_view provider, QuerySession* session) {
  outside::Options o;
  o.program = perlProgram();
  const int64_t alarm = timeoutSeconds(provider);
  o.args = CodexUsageDisplay::queryArguments(codexbarPath(), provider, alarm);
  // Perl's alarm ends the tool; this bound also ends a tool that outlives
  // it (the signal ignored, or the pipe held open by its own children).
  o.timeout = std::chrono::seconds(alarm) + kRunMargin;
  auto ran = runCaptured(std::move(o), session);
  if (!ran) return ProbeOutcome::invalid();
  if (session && session->cancelled()) return ProbeOutcome::invalid();
  if (ran->tooLong) return ProbeOutcome::invalid();
  if (ran->timedOut || !ran->status.success()) return ProbeOutcome::timeout();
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
