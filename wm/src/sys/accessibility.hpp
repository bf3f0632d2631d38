#pragma once
// The user's consent for Accessibility: test it, or prompt and wait for it.
#include <functional>
#include <string_view>

#include "velmora/clock.hpp"

namespace quarn_wm::sys::accessibility {

inline constexpr std::string_view kPromptingMessage =
    "Accessibility permission is not granted; prompting user for permission now.";
inline constexpr std::string_view kGrantedMessage = "Accessibility permission granted";
inline constexpr std::string_view kStillMissingMessage =
    "Quarn still does not have accessibility permission. Enable it in System Settings > Privacy & Security > "
    "Accessibility, then restart Quarn.";

// Never prompts.
bool ax_is_trusted();

// What the wait uses, so tests can run it on a fake clock.
struct PermissionWait {
  velmora::Clock& clock = velmora::system_clock();
  std::function<void(velmora::Nanos)> sleep;        // default: sleep the thread
  std::function<void(std::string_view)> print_line;  // default: standard output, flushed
  std::function<void(int)> exit;                    // default: end the process
};

// Returns once the process is trusted; ends the process with status 1 when it
// is still untrusted 30 seconds after the prompt.
void ensure_accessibility_permission();
void ensure_accessibility_permission(const PermissionWait& wait);

}  // namespace quarn_wm::sys::accessibility
