#pragma once
// One run of the usage tool for one provider, under perl's alarm, and the
// session that lets the bar stop a run: the launch and the termination both
// happen under the session's lock, so stop() either prevents the launch or
// ends the process. The tool's output is read up to 1 MiB; a longer output
// ends the tool and reads as invalid. A run that outlasts its alarm by
// kRunMargin is ended and reads as a time-out.
//
//   auto session = std::make_shared<QuerySession>(generation);
//   ProbeOutcome o = UsageQuery::query("codex", session.get());   // query thread
//   session->cancel();                                            // main thread
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "usage/codex_usage_display.hpp"
#include "velmora/outside.hpp"
#include "velmora/process.hpp"
#include "velmora/result.hpp"

namespace velmora::bar {

class QuerySession {
 public:
  explicit QuerySession(uint64_t generation) : generation_(generation) {}
  uint64_t generation() const { return generation_; }
  bool cancelled() const;
  // Sets the flag for good and ends the running tool, if any.
  void cancel();
  // Under the lock: false without launching once cancelled; else spawns and
  // records the child (a spawn error is returned).
  Result<bool> run(outside::Options options, std::optional<outside::Running>& running);
  // Forgets the program when it is the one recorded.
  void finish(const outside::Running& running);

 private:
  const uint64_t generation_;
  mutable std::mutex lock_;
  bool cancelled_ = false;
  outside::Running* process_ = nullptr;
};

namespace UsageQuery {

using CodexUsageDisplay::ProbeOutcome;

// Output bytes read from the tool or a probe answer, at most.
inline constexpr std::size_t kOutputLimit = std::size_t(1) << 20;
inline constexpr int64_t cadenceSeconds = 300;
// How long a tool run may outlast its alarm before the bar ends it.
inline constexpr std::chrono::seconds kRunMargin{2};
// Seconds the tool gets per provider.
int64_t timeoutSeconds(std::string_view provider);
// "/opt/homebrew/bin/codexbar" when a file is there, else "codexbar" for perl to find on PATH.
std::string codexbarPath();
// The perl that runs the tool (a fake in VELMORA_OUTSIDE_BIN for tests).
outside::Program perlProgram();
ProbeOutcome query(std::string_view provider, QuerySession* session);

struct Captured {
  ExitStatus status;
  std::string out;
  bool tooLong = false;   // more than kOutputLimit bytes: the program was ended
  bool timedOut = false;  // ended at the options' time-out
};
// Runs the program through the session (when given) with standard output
// piped up to the limit and standard error discarded, and waits, at most the
// options' time-out. None when the session was cancelled before the launch
// or the launch failed.
std::optional<Captured> runCaptured(outside::Options options, QuerySession* session);

// "USAGE_CHIP codex=42.0% zai=54.7%" without the line feed.
std::string usageChipLine(const std::vector<std::pair<std::string, double>>& percents);
// The shortest text that reads back to the same double, ".0" added to whole numbers.
std::string roundTripPercent(double percent);

}  // namespace UsageQuery

}  // namespace velmora::bar
