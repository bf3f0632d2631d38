#pragma once
// Which package each display shows: display identifiers, and the contract's
// display mode resolved against the screen list into one target per window.
#include <optional>
#include <string>
#include <vector>

#include "active_contract.hpp"
#include "desktop.hpp"

namespace velmora::engine {

inline constexpr const char* kUnknownDisplay = "unknown";

// The display's UUID in upper case, else its number in decimal, else "unknown".
std::string displayIdentifier(Desktop& desktop, const Screen& screen);

struct ScreenEntry {
  std::string displayID;
  Frame frame;
};

struct ResolvedDisplayTarget {
  std::string displayID;
  Frame frame;
  int screenIndex = 0;
  std::string active;
  std::optional<std::string> gravityOverride;
  std::optional<double> volumeOverride;
  double playbackRate = 1;
  int fpsLimit = 0;
  json::Object properties;
  bool receivesAudio = false;
};

struct DisplayAssignmentResolver {
  static std::vector<ResolvedDisplayTarget> resolve(const ActiveContract& contract,
                                                    const std::vector<ScreenEntry>& screens);
};

}  // namespace velmora::engine
