#pragma once
// Small file-system steps the importers share: one-level folder creation,
// plain writes, copies, quiet removal, path-part containment and lossy path text.
// What they make is this user's alone, as everything in the support folder
// is. Every failure is the operating system's text.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/result.hpp"

namespace velmora_ui::files {

// An open descriptor (or -1), closed when it goes out of scope.
struct Fd {
  int fd = -1;
  ~Fd();
};

// Creates one folder (mode 0700); an existing entry is an error.
velmora::Status make_dir(const std::filesystem::path& dir);
// Creates the folder and its missing parents (each new one 0700); an
// existing folder is fine.
velmora::Status make_dirs(const std::filesystem::path& dir);
// Creates (mode 0600) or truncates `path` and writes `bytes`.
velmora::Status write_plain(const std::filesystem::path& path, std::string_view bytes);
// Writes all of `bytes` to an open descriptor.
velmora::Status write_fd(int fd, std::string_view bytes);
// Reads an open descriptor to its end; more than `limit` bytes fail with EFBIG's text.
velmora::Result<std::string> read_fd(int fd, size_t limit = std::numeric_limits<size_t>::max());
// The same as bytes.
velmora::Result<std::vector<uint8_t>> read_fd_bytes(int fd, size_t limit = std::numeric_limits<size_t>::max());
// Far above any real settings file; only guards against reading a huge one.
inline constexpr size_t kMaxConfigFileBytes = size_t(64) << 20;
// A whole settings file (a JSON document of the support folder), a link
// followed, up to kMaxConfigFileBytes; a folder or another non-regular file
// fails with the system's text (EISDIR, EINVAL), a larger one with EFBIG's.
velmora::Result<std::string> read_config_file(const std::filesystem::path& path);
// The same for a file that may be absent: a missing one (or a link to
// nothing) reads as none, silently; any other failure is one.
velmora::Result<std::optional<std::string>> read_config_file_if_present(const std::filesystem::path& path);
// Reads a whole file; more than `limit` bytes fail with EFBIG's text.
velmora::Result<std::string> read_all(const std::filesystem::path& path,
                                      size_t limit = std::numeric_limits<size_t>::max());
// Copies the regular file `from` in place of `to`: what stood at `to` goes
// first (its space freed, as a full copy over it would), and a failed copy
// (a full disk's included) leaves nothing there.
velmora::Status copy_over(const std::filesystem::path& from, const std::filesystem::path& to);
// Removes the entry and everything under it; failures are ignored.
void remove_quietly(const std::filesystem::path& path);
// Whether `path` is `root` or lies under it, compared part by part.
bool is_within(const std::filesystem::path& path, const std::filesystem::path& root);
// The path as text, bytes that are not UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);
// A staging name: `prefix` followed by a new hyphenated version-4 UUID.
std::string staging_name(std::string_view prefix);

}  // namespace velmora_ui::files
