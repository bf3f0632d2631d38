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

// VelmoraPreview in the bundle's resources (the lock screen's lookup).
std::optional<std::filesystem::path> find_preview_program();

// Makes the missing previews of the video packages, setting their previewPath.
void populate_missing(std::vector<WallPackage>& packages);
// The same with a given VelmoraPreview (nothing: no previews are made).
void populate_missing_with(const std::optional<std::filesystem::path>& program, std::vector<WallPackage>& packages);

// One package's preview; its path. The helper ending with any failure status
// fails with kExtractFailedText.
velmora::Result<std::filesystem::path> generate(const std::filesystem::path& package_folder,
                                                const std::filesystem::path& video,
                                                const std::filesystem::path& program);

}  // namespace velmora_ui::preview
