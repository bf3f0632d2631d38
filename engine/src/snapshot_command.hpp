#pragma once
// The control socket's `snapshot` command for the engine's windows:
// {"cmd":"snapshot","window":N,"path":"/abs/file.png"} writes the picture of
// a web wallpaper window as PNG and answers its size in pixels.
#include <chrono>

#include "velmora/json.hpp"
#include "velmora/result.hpp"
#include "velmora/run_loop.hpp"

namespace velmora::engine {

class WallpaperController;

inline constexpr const char* kSnapshotCommand = "snapshot";

// Runs on the control thread: the picture is taken on `loop` (the
// controller's) and written here, through a temporary file beside `path`.
Result<json::Object> snapshotCommand(RunLoop& loop, WallpaperController& controller, const json::Object& command,
                                     std::chrono::milliseconds wait = std::chrono::seconds(20));

}  // namespace velmora::engine
