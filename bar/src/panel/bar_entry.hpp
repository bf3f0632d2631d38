#pragma once
// VelmoraBar's process entry: the one-shot modes (self-test, sample points,
// occlusion check) and the application start-up with its single-instance
// guard, SIGTERM, the managed bar's parent watchdog and the SketchyBar stop.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/window_list.hpp"

namespace velmora::bar {

inline constexpr const char* kSketchybarReplaced = " — Velmora 네이티브 바가 대체";
inline constexpr const char* kBrewPath = "/opt/homebrew/bin/brew";
inline constexpr const char* kKillallPath = "/usr/bin/killall";

// `arguments` without the program's own name. Returns the exit status.
int runBar(const std::vector<std::string>& arguments);

// Decimal integers with an optional sign, digits only, in range.
std::optional<int64_t> parseInt64(std::string_view text);
std::optional<int32_t> parseInt32(std::string_view text);

// The "OCCLUSION ORDER=" lines of the bar-level windows in `rows` (front to
// back); `arguments` may name the expected pid after "--expect-pid".
std::vector<std::string> occlusionLines(const std::vector<std::string>& arguments,
                                        const std::vector<ui::WindowInfo>& rows, int64_t ownPid);

// The SketchyBar report as one text, with its two line breaks.
std::string sketchybarReport(bool brewStopped, bool killallSent);
// Stops SketchyBar in the background and prints the report.
void disableSketchybar();

}  // namespace velmora::bar
