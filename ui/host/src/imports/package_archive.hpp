#pragma once
// .wallpkg archives: a ZIP archive whose root is the package folder itself.
// Import extracts into a staging folder of the library (every entry name
// walked so it cannot leave the package, links and special files refused,
// extracted sizes bounded) and places the validated package by one rename.
// Export writes folders and regular files only. Also the safe recursive copy
// of a package folder.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/result.hpp"

namespace velmora_ui {

inline constexpr uint64_t kArchiveEntryLimit = 2147483648ULL;   // 2 GiB
inline constexpr uint64_t kArchiveTotalLimit = 4294967296ULL;   // 4 GiB
inline constexpr const char* kImportStagingPrefix = ".import-";
inline constexpr const char* kPackageExtension = "wallpkg";

namespace archive_text {
inline constexpr const char* kPathEscape = "아카이브 경로 이탈을 거부했습니다";
inline constexpr const char* kLinkOrSpecial = "아카이브 심볼릭 링크/특수 파일을 거부했습니다";
inline constexpr const char* kEntryTooLargeFormat = "wallpkg 엔트리 해제 크기가 상한 {}바이트를 초과했습니다";
inline constexpr const char* kTotalTooLargeFormat = "wallpkg 전체 해제 크기가 상한 {}바이트를 초과했습니다";
inline constexpr const char* kNoId = "wallpkg id가 없습니다";
inline constexpr const char* kNoManifest = "아카이브 최상위에 wall.json이 없습니다 (패키지 폴더 안의 파일을 바로 압축하세요)";
inline constexpr const char* kBadId = "잘못된 wallpkg id";
inline constexpr const char* kInvalidArchive = "유효하지 않은 wallpkg 아카이브입니다";
inline constexpr const char* kExistsFormat = "이미 존재하는 배경화면입니다: {}";
inline constexpr const char* kPickCancelled = "파일 선택이 취소되었습니다";
inline constexpr const char* kInvalidPackage = "유효하지 않은 wallpkg입니다";
inline constexpr const char* kExportLinkOrSpecial = "wallpkg 심볼릭 링크/특수 파일 불가";
inline constexpr const char* kCopyOutside = "wallpkg 경로가 폴더 밖으로 나갑니다";
inline constexpr const char* kCopyLink = "wallpkg의 심볼릭 링크는 허용되지 않습니다";
inline constexpr const char* kCopySpecial = "특수 파일은 wallpkg에 포함할 수 없습니다";
inline constexpr const char* kFilterName = "Velmora package";
}  // namespace archive_text

// An entry name walked from the package root: the relative path it lands
// at ("a/../b" → "b"), or nothing when it is absolute, holds a NUL or climbs
// above the root. A backslash is an ordinary character.
std::optional<std::string> archive_entry_target(std::string_view name);

// Imports one archive into `library`; the new package's id.
velmora::Result<std::string> import_archive_at_with_limits(const std::filesystem::path& archive,
                                                           const std::filesystem::path& library,
                                                           uint64_t entry_limit, uint64_t total_limit);
velmora::Result<std::string> import_archive_at(const std::filesystem::path& archive,
                                               const std::filesystem::path& library);

// Writes the package folder as an archive at `destination`.
velmora::Status export_archive(const std::filesystem::path& package, const std::filesystem::path& destination);

// Copies a package folder recursively: folders and regular files that stay
// inside the source; a link or special file stops the copy.
velmora::Status copy_package_safely(const std::filesystem::path& source, const std::filesystem::path& destination);

}  // namespace velmora_ui
