#pragma once
// The engine's reading of active.json: what to show, with every optional value
// defaulted or clamped, and the whole file refused only for a wrong spec or a
// missing or unusable package path.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "package_checks.hpp"
#include "performance_rules.hpp"
#include "velmora/json.hpp"
#include "velmora/result.hpp"

namespace velmora::engine {

enum class DisplayMode { clone, perDisplay, span };

std::string_view rawValue(DisplayMode mode);
// "perDisplay" and "span" exactly; everything else is clone.
DisplayMode parseDisplayMode(const std::optional<std::string>& text);

struct DisplaySlotContract {
  std::string active;
  std::optional<std::string> gravity;
  std::optional<double> volume;
  std::optional<double> playbackRate;
  std::optional<int> fpsLimit;
  json::Object properties;
};

struct ActiveContract {
  std::string active;
  bool paused = false;
  std::optional<std::string> gravity;
  bool interactive = false;
  DisplayMode displayMode = DisplayMode::clone;
  std::map<std::string, DisplaySlotContract> displays;
  double volume = 0;
  bool muted = false;
  double playbackRate = 1;
  int fpsLimit = 0;
  bool audioVisualizer = false;
  json::Object properties;
  PerformanceRules rules;

  // The bytes as a contract, or the error text: the JSON reader's own for a
  // syntax error, kInvalid for every other rejection.
  static Result<ActiveContract> parse(std::string_view bytes);
  static ActiveContract empty(std::string videoPath);

  static bool validActivePath(std::string_view path);
  static double clampVolume(double v);
  static double clampRate(double v);
  static int clampFps(int64_t v);
};

// When the fallback poll may read the file: the watcher has been quiet for
// fallbackGrace. Times are seconds since the reference date.
struct ActiveJSONWatchPolicy {
  static constexpr double fallbackGrace = 2.0;
  static bool fallbackTickDue(double lastWatcherFire, double now) {
    return now - lastWatcherFire >= fallbackGrace;
  }
};

}  // namespace velmora::engine
