#pragma once
// The wallpaper library: the `library` folder of the support directory, one
// folder per package. A scan validates every folder afresh (no cache), logs
// and skips the refused ones and lists the rest by lower-cased title.
#include <filesystem>
#include <string>
#include <vector>

#include "velmora/result.hpp"
#include "library/wall_package.hpp"

namespace velmora_ui {

inline constexpr const char* kLibraryFolder = "library";
inline constexpr const char* kScanRefusedFormat = "라이브러리 폴더 {} 검증 실패, 건너뜁니다: {}";

// A missing folder is an empty library; only a listing failure is an error.
velmora::Result<std::vector<WallPackage>> scan_library_at(const std::filesystem::path& library);
// The support directory's library with missing video previews made. Blocks.
velmora::Result<std::vector<WallPackage>> scan_library_blocking();

}  // namespace velmora_ui
