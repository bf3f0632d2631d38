#pragma once
// The keyboard lifecycle journal: keyboard-lifecycle.jsonl in the log folder,
// one compact JSON line per moment that matters to the keyboard remapper
// (start, exit, crash, backend losses and restarts, launch decisions). Kept
// under 64 KiB the way the application log is. Writing never fails towards
// the caller: a line that cannot be written is dropped.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "velmora/poisoned_mutex.hpp"

namespace velmora_ui::keyboard_lifecycle {

inline constexpr const char* kFileName = "keyboard-lifecycle.jsonl";
inline constexpr const char* kVersion = "0.1.0";

// Whether `event` is one of the journal's event names (compared exactly).
bool known_event(std::string_view event);
// One journal line, line feed included.
std::string line(uint64_t timestamp_ms, uint64_t pid, std::string_view event);

// A journal file behind its lock: the size check, roll-over and append of one
// line are one step, so lines never interleave.
class Journal {
 public:
  explicit Journal(std::filesystem::path path) : path_(std::move(path)) {}
  const std::filesystem::path& path() const { return path_; }
  // Appends the event's line; unknown names and a broken lock write nothing.
  void record(std::string_view event);
  // The append itself, for a caller that holds lock().
  void write_locked(std::string_view event);
  velmora::PoisonedMutex<int>& lock() { return lock_; }

 private:
  std::filesystem::path path_;
  velmora::PoisonedMutex<int> lock_;
};

// Called once with the log folder: sets the process's journal, chains the
// terminate hook (a "panic" line, then the hook that was there) and records
// "app_started". A later call changes nothing.
void initialize(const std::filesystem::path& log_dir);
// Any thread, any time; nothing before a successful initialize.
void record(std::string_view event);

}  // namespace velmora_ui::keyboard_lifecycle
