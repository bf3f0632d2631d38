#pragma once
// velmora_ui's application log: every record of level Info and above as one
// compact JSON line in velmora.jsonl in the shell's log folder, kept under
// 64 KiB by moving it aside to velmora.previous.jsonl. Also records a
// terminate (C++'s panic) as one ERROR line before the default report.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "velmora/result.hpp"

namespace velmora_ui::logging {

inline constexpr const char* kLogFileName = "velmora.jsonl";
inline constexpr const char* kPreviousExtension = "previous.jsonl";
inline constexpr const char* kVersion = "0.1.0";
inline constexpr const char* kStartedMessage = "app_started";
inline constexpr const char* kNonStringPanic = "non-string panic payload";
inline constexpr const char* kUnknownLocation = "<unknown>:0:0";
inline constexpr size_t kMaxMessageBytes = 2048;
inline constexpr uint64_t kMaxLogBytes = 65536;

// Sets up the sink once (a later call changes nothing); never fails towards
// the caller: a folder that cannot be created means no log for this run.
void initialize(const std::filesystem::path& log_dir);

// Appends one line (with its line feed), first moving a file that would grow
// past kMaxLogBytes aside to its previous-file name.
velmora::Status append_bounded_line(const std::filesystem::path& path, std::string_view line);

// "velmora.jsonl" → "velmora.previous.jsonl".
std::filesystem::path previous_path(const std::filesystem::path& path);

// The longest prefix of at most kMaxMessageBytes that ends on a character boundary.
std::string_view cut_message(std::string_view message);

// One record line as written, line feed included.
std::string record_line(uint64_t timestamp_ms, int pid, std::string_view level, std::string_view message);

// Writes the panic record "panic at {location}: {message}" without waiting
// for the sink's lock: when the lock is held (by the failing thread, say) the
// record is dropped and the sink is marked broken.
void write_panic_record(std::string_view location, std::string_view message);

}  // namespace velmora_ui::logging
