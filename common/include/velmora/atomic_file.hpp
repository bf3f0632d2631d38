#pragma once
// Whole-file replacement that readers never see half-done, and a guarded read
// of small text files. No state, no locks: safe from any thread. Writers that
// must not lose each other's changes hold their own lock around read+write.
#include <filesystem>
#include <string>
#include <string_view>

#include "velmora/json.hpp"
#include "velmora/result.hpp"

namespace velmora::atomic_file {

inline constexpr const char* kNoParentText = "대상 경로에 부모 디렉터리가 없습니다";
inline constexpr const char* kNoFileNameText = "대상 경로에 파일 이름이 없습니다";
inline constexpr const char* kNotRegularText = "일반 TOML 파일을 사용하세요";
inline constexpr const char* kTooLargeText = "TOML은 256KB 이하로 작성하세요";
inline constexpr size_t kMaxReadBytes = 262144;
// A text read whose bytes are not UTF-8.
inline constexpr const char* kNotUtf8Text = "stream did not contain valid UTF-8";

// Writes bytes to a new ".<name>.<uuid>" file beside target (creating the
// folder chain as make_private_folders does), synced to disk, readable and
// writable by this user alone; returns its path. Removed again on failure. A link at
// target itself is replaced, never written through.
Result<std::filesystem::path> stage_temporary(const std::filesystem::path& target,
                                              std::string_view bytes);
// Replaces target's contents atomically (stage, then rename over it).
Status write_bytes(const std::filesystem::path& target, std::string_view bytes);
// As write_bytes, but the new file is not synced to disk first: for copies a
// crash may lose, such as a cache that is removed on failure and swept later.
Status write_bytes_unsynced(const std::filesystem::path& target, std::string_view bytes);
// Writes value as pretty JSON (two-space indent, ": ", members in their
// order, non-ASCII as UTF-8, no newline at the end) through write_bytes.
// Records: serde::write_json_file (velmora/serde.hpp) encodes them first.
Status write_json(const std::filesystem::path& target, const json::Value& value);
// Keeps a damaged settings file before the first write replaces it. Called
// by a saver whose reader took `target` as its defaults because it could not
// be read or parsed or failed its checks: the file is hard-linked (where that
// fails, copied) beside it under the first free name of "<name>.damaged",
// "<name>.damaged.1", "<name>.damaged.2", … so that no earlier copy is ever
// replaced, and one warning in the log names the file and its copy; the
// caller's atomic write then replaces `target`. A file kept already (the same
// file under one of these names) is not kept twice. A missing file is no
// damage: nothing is kept. When the file cannot be kept the error is returned
// and the caller must not write.
Status keep_damaged(const std::filesystem::path& target);
// The name of the copy numbered `number` (0: "<name>.damaged").
std::filesystem::path damaged_copy_name(const std::filesystem::path& target, unsigned number);
inline constexpr const char* kDamagedSuffix = ".damaged";
inline constexpr const char* kKeptDamagedFormat = "Kept the damaged settings file {} as {}";
inline constexpr const char* kLogTarget = "velmora::atomic_file";
// Copies the bytes of the regular file `from` to `to`, which must not exist
// yet (its mode bits follow from's). A failure names the system's own error
// ("No space left on device (os error 28)" when the disk fills up) and
// removes what was copied.
Status copy_new_file(const std::filesystem::path& from, const std::filesystem::path& to);
// A regular file (not a symbolic link) of at most 256 KiB, as UTF-8 text.
Result<std::string> read_text(const std::filesystem::path& path);
// As read_text, but a missing file reads as the empty text.
Result<std::string> read_text_or_empty(const std::filesystem::path& path);

}  // namespace velmora::atomic_file
