#pragma once
// The one-shot report of "--diagnose" and "--check-config": the configuration
// in use checked, the permissions asked without a prompt, printed as JSON.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "configuration.hpp"
#include "configuration_location.hpp"

namespace velmora::keyboard {

inline constexpr const char* kReportVersion = "0.3.5";
inline constexpr int kReportValidExit = 0;
inline constexpr int kReportInvalidExit = 2;

// The configuration file as UTF-8 text, or the reason it cannot be read.
std::expected<std::string, std::string> readConfigurationText(const std::filesystem::path& path);

// What the report asks of the desktop.
struct DiagnosticsProbe {
  std::function<bool()> accessibility;    // trusted, asked without a prompt
  std::function<bool()> inputMonitoring;  // may listen to keyboard events
  std::function<std::string()> foregroundApp;  // bundle id of the frontmost app, or ""

  // Answers from the simulated desktop of this process.
  static DiagnosticsProbe desktop();
};

struct Diagnostics {
  ConfigurationLocation location;
  DiagnosticsProbe probe;

  // The report's JSON text (pretty, keys sorted, with a final newline) and
  // its exit code; none when no report was asked for.
  struct Report {
    std::string text;
    int exitCode = kReportValidExit;
  };
  std::optional<Report> report() const;

  // Prints the report to `out` and returns its exit code.
  std::optional<int> runIfRequested(std::FILE* out = stdout) const;
};

}  // namespace velmora::keyboard
