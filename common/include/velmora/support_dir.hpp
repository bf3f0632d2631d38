#pragma once
// The support directory every program of the suite keeps its files in:
// VELMORA_SUPPORT_DIR when set, else ~/Library/Application Support/Velmora.
#include <filesystem>

#include "velmora/result.hpp"

namespace velmora {

inline constexpr const char* kNoHomeText = "사용자 홈 디렉터리를 확인할 수 없습니다";

// The folder is neither checked nor created here; writers create what they need.
Result<std::filesystem::path> app_root();

}  // namespace velmora
