#pragma once
// The files input sharing takes from the application's resources folder (the
// service program, the Android helper package and the digest list that
// vouches for the package), checked afresh before every use; where the
// outside adb program is; and whether this system is recent enough to share
// input at all. Every check answers with an error word and changes nothing.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "velmora/result.hpp"

namespace velmora_ui::input_sharing {

inline constexpr const char* kServiceName = "VelmoraShare";
inline constexpr const char* kHelperApkName = "velmora-share-helper.apk";
inline constexpr const char* kChecksumsName = "input-sharing.SHA256SUMS";
inline constexpr uint64_t kMaxServiceBytes = 67108864;
inline constexpr uint64_t kMaxApkBytes = 33554432;
inline constexpr uint64_t kMaxChecksumsBytes = 4096;
inline constexpr unsigned kFirstSupportedMajor = 14;

struct Resources {
  std::filesystem::path service;
  std::filesystem::path apk;
  std::filesystem::path checksums;

  // The three files in a resources folder.
  static Resources in(const std::filesystem::path& folder);
  // The service program: a regular file of at most 64 MiB that can run.
  velmora::Status validate_executable() const;
  // The helper package: a ZIP of at most 32 MiB whose SHA-256 is the one
  // line of the digest list that names it.
  velmora::Status validate_apk() const;
};

// The path itself (a symbolic link is refused): a regular file of at most
// `limit` bytes, else "invalid_resource".
velmora::Result<struct stat> regular(const std::filesystem::path& path, uint64_t limit);
// The canonical path of an executable regular file, else "adb_missing".
velmora::Result<std::filesystem::path> executable(const std::filesystem::path& path);
// The adb to run: the configured path alone when there is one, else the
// first executable of the fixed candidates.
velmora::Result<std::filesystem::path> resolve_adb(const std::optional<std::string>& configured);
// The same search with `system_adbs` in place of the fixed system paths, which
// come first (/opt/homebrew/bin, /usr/local/bin, /usr/bin).
velmora::Result<std::filesystem::path> resolve_adb(const std::optional<std::string>& configured,
                                                   std::span<const std::filesystem::path> system_adbs);
// Whether input sharing may run on this system's version.
bool supported();
// The rule on a product version text such as "15.1": major 14 or later.
bool supported_version(std::string_view product_version);

}  // namespace velmora_ui::input_sharing
