#pragma once
// The writers of active.json that the library's selection commands call.
// This is the smallest form of the wallpaper configuration: the document is
// kept as the JSON object read from the file (known keys in their fixed
// order, unknown ones dropped); stored property values and rules from
// wallpaper-config.json are not read here yet.
#include <filesystem>
#include <string>
#include <string_view>

#include "velmora/poisoned_mutex.hpp"
#include "velmora/result.hpp"

namespace velmora_ui::wallpaper_config {

inline constexpr const char* kActiveFileName = "active.json";
inline constexpr const char* kNoneActive = "none";
inline constexpr const char* kLockBrokenText = "설정 잠금 오류";
inline constexpr const char* kNoSelectionText = "선택된 배경화면이 없습니다";
inline constexpr const char* kBadGravityText = "gravity는 cover, contain, stretch 중 하나여야 합니다";
inline constexpr const char* kSelectFirstText = "먼저 이 Web 배경화면을 선택하세요";

// Held by every read-modify-write of active.json in this process.
velmora::PoisonedMutex<int>& active_config_lock();

// `package_path` is the package's canonical folder path as the scan reports it.
velmora::Status write_active_selection(const std::filesystem::path& root, const std::string& package_path);
velmora::Status write_active_paused_preserving(const std::filesystem::path& root, bool paused);
velmora::Status write_active_gravity_preserving(const std::filesystem::path& root, const std::string& package_path,
                                               std::string_view gravity);
velmora::Status write_active_interaction_preserving(const std::filesystem::path& root, const std::string& package_path,
                                                    bool enabled);

}  // namespace velmora_ui::wallpaper_config
