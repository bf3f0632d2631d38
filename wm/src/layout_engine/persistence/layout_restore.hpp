#pragma once
// Start-up restore: the saved identities whose windows cannot come back
// (their window-server window is gone and their application is not running)
// are forgotten before the engine runs.
#include <cstddef>
#include <functional>

#include "layout_engine/engine_state.hpp"

namespace quarn_wm::layout::persistence {

// Sizes within this many points (width and height differences summed) count as the same.
inline constexpr double kSizeTolerance = 8.0;
double size_difference(const WindowFingerprint& a, const WindowFingerprint& b);
// Both titles present and equal, and the sizes within the tolerance.
bool titles_and_size_match(const WindowFingerprint& a, const WindowFingerprint& b);

using WindowAvailable = std::function<bool(WindowId, const WindowFingerprint&)>;

// Forgets every pending identity that is not available; answers how many.
std::size_t forget_unavailable_windows(LayoutEngine& engine, const WindowAvailable& available);
// The window server still shows the saved window for its process, or its
// application is running.
bool window_can_come_back(WindowId window, const WindowFingerprint& fingerprint);

}  // namespace quarn_wm::layout::persistence
