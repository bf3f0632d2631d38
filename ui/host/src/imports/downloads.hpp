#pragma once
// Wallpapers from the network: a direct video download (streamed to disk,
// wrapped in a video package, progress reported per chunk) and the install
// of a registry entry (archive checked against its SHA-256, imported, its id
// compared with the entry's).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "library_package.hpp"
#include "velmora/result.hpp"
#include "imports/wallpaper_registry.hpp"

namespace velmora_ui {

inline constexpr const char* kDownloadSchemeText = "다운로드 URL은 HTTP 또는 HTTPS여야 합니다";
inline constexpr const char* kDownloadNoNameText = "URL에서 유효한 파일명을 찾을 수 없습니다";
inline constexpr const char* kDownloadInvalidText = "다운로드한 wallpkg 검증에 실패했습니다";
inline constexpr const char* kDownloadExistsFormat = "이미 존재하는 배경화면입니다: {}";
inline constexpr const char* kRegistryDigestText = "레지스트리 파일 SHA-256이 일치하지 않습니다";
inline constexpr const char* kRegistryIdText = "레지스트리 ID와 패키지 ID가 다릅니다";
inline constexpr const char* kDownloadDefaultStem = "wallpaper";
inline constexpr const char* kDownloadEntryName = "entry.mp4";
// The support folder's staging folder of a download ("download-<pid>-<uuid>")
// and the archive of a registry entry ("registry-<uuid>.wallpkg").
inline constexpr const char* kDownloadStagingPrefix = "download-";
inline constexpr const char* kRegistryTempPrefix = "registry-";
// A registry archive is held whole in memory; larger ones are refused.
inline constexpr uint64_t kMaxRegistryArchiveBytes = 1ULL << 30;

// Called after every chunk written with the body bytes written so far and the
// declared length, if any; a failure ends the download with its text.
using ProgressSink = std::function<velmora::Status(const bridge::DownloadProgress&)>;

// The title and id a download address gives ("wallpaper" for a path ending in "/").
struct DownloadName {
  std::string title;
  std::string id;
};
DownloadName download_name(std::string_view url_path);

velmora::Result<std::string> download_wallpaper_at(const std::filesystem::path& support_dir, std::string_view url,
                                                   const ProgressSink& progress);
velmora::Result<std::string> install_registry_entry_at(const std::filesystem::path& support_dir,
                                                       const RegistryEntry& entry);

// SHA-256 as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace velmora_ui
