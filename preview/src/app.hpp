#pragma once
// The command line, the exit codes and the watchdog of VelmoraPreview.
#include <chrono>
#include <string>
#include <vector>

namespace velmora::preview {

inline constexpr const char* kFailurePrefix = "Velmora could not extract a video preview: ";
inline constexpr const char* kTimedOutText = "Velmora preview timed out";
inline constexpr const char* kSelftestFlag = "--selftest";
inline constexpr std::chrono::milliseconds kWatchdogTimeout{12000};

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitTimedOut = 2;

// What a run prints and how it ends.
struct Outcome {
  int exitCode = kExitFailure;
  std::string out;
  std::string err;
};

// The work for the arguments (without the program path), run to its end.
Outcome runWork(const std::vector<std::string>& args);

// Runs the work on a thread of its own with a watchdog that ends the process
// with kExitTimedOut after `timeout`; whichever ends first ends the process.
[[noreturn]] void runProcess(const std::vector<std::string>& args,
                             std::chrono::milliseconds timeout);

}  // namespace velmora::preview
