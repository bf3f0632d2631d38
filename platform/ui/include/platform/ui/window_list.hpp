#pragma once
// The window server's window list as rows of keyed values, front to back,
// from the desktop model: kCGWindowLayer, kCGWindowNumber,
// kCGWindowOwnerName (absent when the owner has no name), kCGWindowOwnerPID,
// kCGWindowBounds ({X, Y, Width, Height}, global top-left coordinates),
// kCGWindowIsOnscreen, kCGWindowAlpha. Readers must expect a key missing or
// holding another type: tests make rows so with setWindowInfoOverride.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velmora::ui {

namespace windowlist {
inline constexpr uint32_t optionAll = 0, optionOnScreenOnly = 1, optionOnScreenAboveWindow = 2,
                          optionOnScreenBelowWindow = 4, optionIncludingWindow = 8,
                          excludeDesktopElements = 16;
inline constexpr const char* kLayer = "kCGWindowLayer";
inline constexpr const char* kNumber = "kCGWindowNumber";
inline constexpr const char* kOwnerName = "kCGWindowOwnerName";
inline constexpr const char* kOwnerPID = "kCGWindowOwnerPID";
inline constexpr const char* kBounds = "kCGWindowBounds";
inline constexpr const char* kIsOnscreen = "kCGWindowIsOnscreen";
inline constexpr const char* kAlpha = "kCGWindowAlpha";
}  // namespace windowlist

using WindowBounds = std::map<std::string, double>;  // X, Y, Width, Height
using WindowInfoValue = std::variant<int64_t, double, bool, std::string, WindowBounds>;
using WindowInfo = std::map<std::string, WindowInfoValue>;

// Options: 0 all windows, 1 on screen, 16 without the desktop's own windows;
// with a `relativeToWindow`, 2 the on-screen windows above it, 4 those below
// it, 8 the window itself (with 2 or 4: as well; alone: only it). An unknown
// relative window gives no rows; with window 0, 2 and 4 mean every window on
// screen. None when the call was made to fail (the desktop's
// failNext("CGWindowListCopyWindowInfo", ...)).
std::optional<std::vector<WindowInfo>> copyWindowListInfo(uint32_t options, uint32_t relativeToWindow = 0);

// Test hook: the rows of `window` give `value` under `key` (none: the key is
// left out). Cleared by clearWindowInfoOverrides.
void setWindowInfoOverride(uint32_t window, std::string key, std::optional<WindowInfoValue> value);
void clearWindowInfoOverrides();

// Typed reads of a row, none when the key is missing or of another type.
std::optional<int64_t> windowInfoInteger(const WindowInfo& row, const std::string& key);
std::optional<std::string> windowInfoText(const WindowInfo& row, const std::string& key);

}  // namespace velmora::ui
