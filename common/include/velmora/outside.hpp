#pragma once
// Outside programs (ffmpeg, zenity, launchctl and the like): found by their
// base name first in the folder that VELMORA_OUTSIDE_BIN names, when it is
// set (tests put fakes there), then where the caller says; run with
// arguments and environment; each captured stream kept up to a cap (the rest
// is read and dropped, and the cut is said); a time-out that sends SIGTERM
// and, after a grace, SIGKILL; the exit status.
//
//   velmora::outside::Options o;
//   o.program = {"ffmpeg", {"/usr/bin/ffmpeg"}, velmora::outside::environment_path()};
//   o.args = {"-i", input, output};
//   o.timeout = std::chrono::minutes(5);
//   auto ran = velmora::outside::run(o);     // Result<Ran>: not found, or could not start
//   if (ran && ran->status.success()) use(ran->out);
//
// A program started with Running::start and dropped before its end keeps
// running and is reaped in the background.
//
// A program that may hang without ending can be given a stall limit: it is
// stopped like at the time-out once that long has passed without progress on
// its standard error (any bytes, or what the caller's test accepts).
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmora/clock.hpp"
#include "velmora/process.hpp"
#include "velmora/result.hpp"

namespace velmora::outside {

inline constexpr const char* kBinFolderVariable = "VELMORA_OUTSIDE_BIN";
inline constexpr size_t kDefaultCap = size_t(1) << 20;
inline constexpr const char* kLogTarget = "velmora::outside";
inline constexpr const char* kCutFormat = "Output of {} cut: {} kept of {} bytes";

// A program and where its caller looks for it.
struct Program {
  // The base name, or a path; either way its last part is the name looked
  // for in the VELMORA_OUTSIDE_BIN folder.
  std::string name;
  // Full paths tried in order after that folder.
  std::vector<std::filesystem::path> fixed;
  // Then each folder of this PATH-like list (an empty entry is the current
  // folder).
  std::optional<std::string> search;
};

// The environment's PATH, when set.
std::optional<std::string> environment_path();

// Where `program` runs from: a regular file (links followed) named by its base
// name in the VELMORA_OUTSIDE_BIN folder, else the first of the fixed paths
// and the search list's folders that holds one; a name that is a path, given
// with neither, is taken as it is. Nothing when none is found.
std::optional<std::filesystem::path> locate(const Program& program);

struct Options {
  Program program;
  std::vector<std::string> args;
  // The inherited environment (or, with env_clear, an empty one) with env_set
  // applied and env_remove taken out.
  bool env_clear = false;
  std::vector<std::pair<std::string, std::string>> env_set;
  std::vector<std::string> env_remove;
  std::optional<std::filesystem::path> cwd;
  // Pipe captures a stream.
  Stdio stdin_mode = Stdio::Null;
  Stdio stdout_mode = Stdio::Pipe;
  Stdio stderr_mode = Stdio::Pipe;
  // Bytes kept per captured stream: the first ones, or with keep_last the last.
  size_t cap = kDefaultCap;
  bool keep_last = false;
  // Ends the program (as stop() does) as soon as a captured stream offers
  // more than `cap` bytes, in place of reading on and dropping the rest.
  bool stop_past_cap = false;
  // From the start to SIGTERM; none waits for the end however long it takes.
  std::optional<Nanos> timeout;
  // Stops the program when this long passes without progress on standard
  // error (piped): new bytes for which `progress` holds, or any new bytes
  // when it is not given. Counted from the start, then from the last progress.
  std::optional<Nanos> stall;
  std::function<bool(std::string_view)> progress;
  // From SIGTERM to SIGKILL, at the time-out, the stall and for stop().
  Nanos grace = std::chrono::seconds(2);
  bool new_process_group = false;
};

// How a run ended.
struct Ran {
  std::filesystem::path path;  // what was run
  ExitStatus status;
  std::string out, err;        // captured streams, at most `cap` bytes each
  bool out_cut = false, err_cut = false;
  bool timed_out = false;      // stopped at the time-out
  bool stalled = false;        // stopped for want of progress
};

// A started outside program.
class Running {
 public:
  Running() = default;
  Running(Running&&) noexcept = default;
  Running& operator=(Running&&) noexcept = default;

  // Fails when the program is not found (the system's "No such file or
  // directory" text) or cannot start.
  static Result<Running> start(Options options);

  pid_t pid() const { return child_.pid(); }
  const std::filesystem::path& path() const { return path_; }
  // Reads the captured streams and waits for the end, stopping the program
  // at the time-out (counted from the start).
  Result<Ran> wait();
  // SIGTERM, up to the grace, then SIGKILL; always reaped on return.
  ExitStatus stop();
  // A signal to the program while it runs (through its pidfd, so never to a
  // recycled pid); false once it has ended.
  bool send_signal(int signal) const { return child_.send_signal(signal); }

 private:
  Options options_;
  std::filesystem::path path_;
  Child child_;
  std::chrono::steady_clock::time_point started_;
};

// start, then wait.
Result<Ran> run(Options options);

}  // namespace velmora::outside
