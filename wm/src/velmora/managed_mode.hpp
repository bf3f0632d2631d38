#pragma once
// The window manager run by velmora_ui: the ready flag it reports, the owner
// watch that keeps status.json current and ends the process with its owner.
//
//   quarn_wm::velmora_host::watch_parent(pid);   // exits 4 when pid is not the parent
//   STARTUP_READY.store(true, std::memory_order_release);   // once the reactor is ready
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quarn_wm::velmora_host {

inline constexpr const char* kStatusDirVariable = "VELMORA_QUARN_STATUS_DIR";
inline constexpr const char* kStatusFileName = "status.json";
inline constexpr const char* kOwnerThreadName = "velmora-host";
inline constexpr int kOwnerCheckFailedExit = 4;

// False at start; set once, with release ordering, when the reactor is ready.
extern std::atomic<bool> STARTUP_READY;

// ".status-{pid}.tmp"
std::string status_temp_name(std::int32_t pid);
// The pid in such a name; none for any other name.
std::optional<std::int32_t> status_temp_pid(std::string_view name);

// The compact status document: permissions, pid, ready, updated_at_ms.
std::string status_text(std::int32_t pid, bool ready, std::uint64_t updated_at_ms);

// Writes the document for this process through the temporary file and
// renames it over status.json; false when a step failed (nothing is said).
// The temporary is never followed through a link.
bool write_status(const std::filesystem::path& folder);

// Exits 4 at once unless `owner` is this process's parent and the status
// folder is named; else starts the "velmora-host" thread and returns.
void watch_parent(std::int32_t owner);

// The owner watch itself: writes status.json every second while the owner
// lives and stays the parent, then removes the files and exits 0.
[[noreturn]] void status_writer_loop(const std::filesystem::path& folder, std::int32_t owner);

}  // namespace quarn_wm::velmora_host
