#pragma once
// What the bar's items use of the chip hover cards: the slop by which an
// item's bounds grow when a leaving pointer still counts as hovering, and the
// optional hover trace.
#include <string_view>

namespace velmora::bar {

namespace ChipHoverCardSpec {
// Points outside an item's frame that still count as on the item.
inline constexpr double edgeSlop = 3;
}  // namespace ChipHoverCardSpec

namespace HoverDebugLog {
inline constexpr const char* kPath = "/tmp/velmora-hover-debug.log";
inline constexpr const char* kEnabledKey = "hoverDebugLog";
// The user default "hoverDebugLog", read once per process.
bool enabled();
// When enabled, appends "<seconds since 2001 mod 1000> [main|bg] <message>"
// to the trace file; otherwise does nothing. Any thread; errors are ignored.
void write(std::string_view message);
// Appends one line to the trace file at `path`: created 0600, never through a
// symbolic link, never into a file owned by another user. False when refused.
bool appendLine(const char* path, std::string_view line);
}  // namespace HoverDebugLog

}  // namespace velmora::bar
