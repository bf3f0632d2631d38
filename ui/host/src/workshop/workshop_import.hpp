#pragma once
// One workshop item folder made into a new library package, which then
// becomes the active wallpaper: web items copied, videos copied or converted
// to MP4, scene items converted into web packages, application items
// refused. The package is assembled in `.workshop-import-<uuid>` in the
// support directory and moved into the library by one rename; any failure
// leaves the library as it was.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "imports/video_import.hpp"
#include "velmora/json.hpp"
#include "velmora/result.hpp"

namespace velmora_ui::workshop {

inline constexpr const char* kImportTempPrefix = ".workshop-import-";
// scene.pkg: 1 GiB at most.
inline constexpr uint64_t kScenePkgLimit = 1073741824;
// Identifiers keep at most this much before the random part.
inline constexpr size_t kIdStemMax = 42;

namespace import_text {
inline constexpr const char* kCanonicalizeFailed = "Workshop 경로 확인 실패: ";
inline constexpr const char* kProjectUnreadable = "project.json을 읽을 수 없습니다";
inline constexpr const char* kProjectInvalid = "project.json 해석 오류: ";
inline constexpr const char* kApplication = "Windows 실행 파일(.exe) 앱 배경은 macOS에서 실행할 수 없습니다";
inline constexpr const char* kInvalidPackage = "변환된 Workshop 패키지 검증에 실패했습니다";
inline constexpr const char* kWebNoFile = "project.json에 웹 file 항목이 없습니다";
inline constexpr const char* kWebBadEntry = "웹 엔트리 HTML 파일이 유효하지 않습니다";
inline constexpr const char* kVideoNoFile = "project.json에 영상 file 항목이 없습니다";
inline constexpr const char* kVideoBadFile = "영상 파일 경로가 유효하지 않습니다";
inline constexpr const char* kVideoKindPrefix = "지원하지 않는 Workshop 영상 형식: .";
inline constexpr const char* kPkgLink = "scene.pkg 심볼릭 링크는 허용되지 않습니다";
inline constexpr const char* kPkgTooLarge = "scene.pkg 크기가 상한(1GB)을 초과합니다";
inline constexpr const char* kTypePrefix = "지원하지 않는 Wallpaper Engine 형식입니다: ";
}  // namespace import_text

struct ImportOptions {
  FfmpegSearch search = FfmpegSearch::standard();
  // Tests lower it rather than write a gigabyte.
  uint64_t scene_pkg_limit = kScenePkgLimit;
};

// The new package's identifier.
velmora::Result<std::string> import_workshop_item_at(const std::filesystem::path& item_dir,
                                                     const std::filesystem::path& support_dir,
                                                     const ImportOptions& options = {});

// The item's preview copied into `destination` as preview.<ext>, replacing
// a file of that name: its name, or nothing when there is none or it cannot
// be read. A failed copy (a full disk) is the system's error and leaves no
// file of that name.
velmora::Result<std::optional<std::string>> copy_preview_if_present(const std::filesystem::path& source,
                                                                    const velmora::json::Value& project,
                                                                    const std::filesystem::path& destination);

// "ws-<title>-<folder>" made an identifier, cut to kIdStemMax, then "-" and
// `random8`.
std::string workshop_package_id(std::string_view title, std::string_view folder_name, std::string_view random8);

}  // namespace velmora_ui::workshop
