#pragma once
// bar.json, the settings of the status bar: the one record that velmora_ui
// writes and VelmoraBar reads, its keys in the order they are written, their
// defaults, the placement values, the known usage providers and the two
// distance limits. Each program keeps its own reading rules on top of it.
//
//   velmora::bar_file::BarSettings s;                       // the defaults
//   auto text = velmora::serde::to_json_text(s);             // the keys in order
#include <string>
#include <vector>

#include "velmora/serde.hpp"

namespace velmora::bar_file {

inline constexpr const char* kFileName = "bar.json";
inline constexpr double kDefaultTopOffset = 0.0;
inline constexpr double kMaxTopOffset = 120.0;
inline constexpr double kDefaultVerticalPadding = 5.0;
inline constexpr double kMaxVerticalPadding = 10.0;

enum class BarPosition { automatic, edges };

constexpr auto describe(serde::of<BarPosition>) {
  using namespace serde;
  return enumeration<BarPosition>("BarPosition", name(BarPosition::automatic, "automatic"),
                                  name(BarPosition::edges, "edges"));
}

// The provider ids the bar knows, in their order.
inline const std::vector<std::string>& known_providers() {
  static const std::vector<std::string> known = {"codex", "cursor", "zai", "gemini", "antigravity"};
  return known;
}

// The providers asked when the file names none ("gemini" is known but not
// among them).
inline const std::vector<std::string>& default_providers() {
  static const std::vector<std::string> list = {"codex", "cursor", "zai", "antigravity"};
  return list;
}

struct BarSettings {
  using Position = BarPosition;

  bool enabled = true;
  bool showWorkspaces = true;
  bool showAppIcons = true;
  bool showCpu = true;
  bool showMemory = true;
  bool showNetwork = true;
  bool showBattery = true;
  bool showUsage = true;
  bool showFocusedApp = true;
  bool showClock = true;
  bool showMedia = true;
  bool showVolume = true;
  std::vector<std::string> usageProviders = default_providers();
  bool clockShowDate = true;
  bool clockShowSeconds = false;
  bool clockUse24Hour = true;
  BarPosition position = BarPosition::automatic;
  double topOffset = kDefaultTopOffset;
  double verticalPadding = kDefaultVerticalPadding;
  bool operator==(const BarSettings&) const = default;
};

// Missing keys take their defaults; other keys are ignored.
constexpr auto describe(serde::of<BarSettings>) {
  using namespace serde;
  using S = BarSettings;
  return record<S>("BarSettings", field("enabled", &S::enabled), field("showWorkspaces", &S::showWorkspaces),
                   field("showAppIcons", &S::showAppIcons), field("showCpu", &S::showCpu),
                   field("showMemory", &S::showMemory), field("showNetwork", &S::showNetwork),
                   field("showBattery", &S::showBattery), field("showUsage", &S::showUsage),
                   field("showFocusedApp", &S::showFocusedApp), field("showClock", &S::showClock),
                   field("showMedia", &S::showMedia), field("showVolume", &S::showVolume),
                   field("usageProviders", &S::usageProviders), field("clockShowDate", &S::clockShowDate),
                   field("clockShowSeconds", &S::clockShowSeconds), field("clockUse24Hour", &S::clockUse24Hour),
                   field("position", &S::position), field("topOffset", &S::topOffset),
                   field("verticalPadding", &S::verticalPadding))
      .unknown_fields(Unknown::kIgnore)
      .expecting("struct BarSettings");
}

}  // namespace velmora::bar_file
