#pragma once
// Helpers that a killed run of velmora_ui left running: a VelmoraEngine or
// VelmoraBar started for the same support folder whose velmora_ui is gone.
// A start ends them before starting its own, so two engines never draw side
// by side. Only what is surely such a helper is ended: this user's process,
// running the helper's own program file, started with this support folder in
// VELMORA_SUPPORT_DIR, and whose parent is no running velmora_ui.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <vector>

namespace velmora_ui::desktop {

// The processes of `program` left for `support_dir`, as above.
std::vector<pid_t> leftover_helpers(const std::filesystem::path& program, const std::filesystem::path& support_dir);
// Ends each of them (SIGTERM, then SIGKILL after `grace`), each checked once
// more through a handle that no reused pid can mislead; the number ended.
size_t end_leftover_helpers(const std::filesystem::path& program, const std::filesystem::path& support_dir,
                            std::chrono::milliseconds grace = std::chrono::seconds(3));

}  // namespace velmora_ui::desktop
