#pragma once
// VelmoraInput's entry: the report modes win over the backend, and without
// either the settings application starts.
#include <string>
#include <vector>

namespace velmora::keyboard {

enum class RunMode { report, backend, settings };

// Words are recognised anywhere in the list; others are ignored.
RunMode runModeFor(const std::vector<std::string>& arguments);

// The log's records, errors and information, as lines on standard error.
void logToStandardError();

// Runs the chosen mode; returns the process's exit code.
int runMain(const std::vector<std::string>& arguments);

}  // namespace velmora::keyboard
