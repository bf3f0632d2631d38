#pragma once
// Named presets of a wallpaper's stored property values, kept in
// wallpaper-config.json under the wallpaper's id in creation order.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wallpaper_config/active_document.hpp"
#include "wallpaper_config/stored_config.hpp"
#include "velmora/result.hpp"

namespace velmora_ui::wallpaper_config {

inline constexpr const char* kPresetNameEmptyText = "프리셋 이름을 입력하세요";
inline constexpr const char* kPresetNotFoundText = "프리셋을 찾을 수 없습니다";

// A new preset, or the values of the one with this (trimmed) name replaced.
velmora::Result<std::vector<WallpaperPreset>> save_wallpaper_preset_at(const std::filesystem::path& root,
                                                                       std::string_view id, std::string_view name);
// Stores the preset's values as the wallpaper's own (see set_wallpaper_properties_at).
velmora::Result<WallpaperConfigSnapshot> apply_wallpaper_preset_at(const std::filesystem::path& root,
                                                                   std::string_view id, std::string_view preset_id,
                                                                   const std::optional<std::string>& display_id);
velmora::Result<std::vector<WallpaperPreset>> delete_wallpaper_preset_at(const std::filesystem::path& root,
                                                                         std::string_view id,
                                                                         std::string_view preset_id);

// A version-4 UUID as 32 lower-case hexadecimal digits.
std::string compact_uuid();

}  // namespace velmora_ui::wallpaper_config
