#pragma once
// Still previews of video packages, made by VelmoraPreview. The scan and the
// video import hand their packages here; each video package without a
// preview gets ".velmora-preview.png", placed by a hard link from a
// temporary file so a half-written picture is never visible. Failures are
// logged and otherwise ignored.
#include <filesystem>
#include <optional>
#include <vector>

#include "velmora/result.hpp"
#include "library/wall_package.hpp"

namespace velmora_ui::preview {

inline constexpr const char* kLogTarget = "velmora_ui::preview";
// The temporary a preview is written to first: in the package, the prefix,
// a UUID and the suffix.
inline constexpr const char* kTempPrefix = ".velmora-preview-";
inline constexpr const char* kTempSuffix = ".tmp";
inline constexpr const char* kFailedFormat = "장면 미리보기 생성 실패 ({}): {}";
inline constexpr const char* kOutsideText = "패키지 밖 영상 경로를 거부했습니다";
inline constexpr const char* kTakenText = "미리보기 캐시 경로가 이미 존재합니다";
inline constexpr const char* kExtractFailedText = "영상에서 장면을 추출할 수 없습니다";
inline constexpr const char* kNotPngText = "유효한 PNG 미리보기가 아닙니다";
inline constexpr const char* kHelperFailedFormat = "미리보기 도우미가 끝나지 못했습니다: {}";
inline constexpr const char* kNotAVideoText = "재생할 수 있는 영상 파일이 아닙니다 (영상 스트림을 열 수 없습니다)";

// VelmoraPreview in the bundle's resources (the lock screen's lookup).
std::optional<std::filesystem::path> find_preview_program();

// Makes the missing previews of the video packages, setting their previewPath.
void populate_missing(std::vector<WallPackage>& packages);
// The same with a given VelmoraPreview (nothing: no previews are made).
void populate_missing_with(const std::optional<std::filesystem::path>& program, std::vector<WallPackage>& packages);

// The preview of a video package that an import has just built. A video
// that VelmoraPreview cannot open or take a frame of fails with
// kNotAVideoText, so that the import keeps nothing of it; without the helper,
// or when the helper fails in another way (a time-out), the failure is only
// logged, as a scan logs it.
velmora::Status populate_imported(WallPackage& package);

// One package's preview; its path. A video the helper refuses fails with
// kExtractFailedText.
velmora::Result<std::filesystem::path> generate(const std::filesystem::path& package_folder,
                                                const std::filesystem::path& video,
                                                const std::filesystem::path& program);

}  // namespace velmora_ui::preview
