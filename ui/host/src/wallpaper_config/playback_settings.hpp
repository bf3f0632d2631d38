#pragma once
// The operations that change what the engine shows and how: the selection,
// the display mode, per-display slots and overrides, volume and mute, the
// audio visualiser, frame-rate limit and playback rate, and the single-key
// writers of pause, gravity and interaction. Each changes active.json under
// ACTIVE_CONFIG_LOCK; library scans happen before the lock is taken.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "wallpaper_config/active_document.hpp"
#include "velmora/result.hpp"

namespace velmora_ui::wallpaper_config {

inline constexpr const char* kUnsupportedModeFormat = "지원하지 않는 디스플레이 모드입니다: {}";
inline constexpr const char* kEmptyDisplayIdText = "디스플레이 식별자가 비어 있습니다";
inline constexpr const char* kBadGravityText = "gravity는 cover, contain, stretch 중 하나여야 합니다";
inline constexpr const char* kNoSelectionText = "선택된 배경화면이 없습니다";
inline constexpr const char* kSelectFirstText = "먼저 이 Web 배경화면을 선택하세요";

using Snapshot = velmora::Result<WallpaperConfigSnapshot>;

// `package_path` is the package folder as the library scan reports it.
velmora::Status write_active_selection(const std::filesystem::path& root, const std::string& package_path);
Snapshot set_display_mode_at(const std::filesystem::path& root, std::string_view mode);
Snapshot select_wallpaper_for_display_at(const std::filesystem::path& root, std::string_view display_id,
                                         const std::optional<std::string>& package_id);
Snapshot set_display_wallpaper_settings_at(const std::filesystem::path& root,
                                           const std::optional<std::string>& display_id,
                                           const std::optional<std::string>& gravity, std::optional<double> volume,
                                           std::optional<double> playback_rate, std::optional<uint32_t> fps_limit);
Snapshot set_wallpaper_audio_at(const std::filesystem::path& root, bool muted, double volume);
Snapshot set_audio_visualizer_at(const std::filesystem::path& root, bool enabled);
Snapshot set_wallpaper_fps_limit_at(const std::filesystem::path& root, uint32_t limit);
Snapshot set_wallpaper_playback_rate_at(const std::filesystem::path& root, double rate);

velmora::Status write_active_paused_preserving(const std::filesystem::path& root, bool paused);
velmora::Status write_active_gravity_preserving(const std::filesystem::path& root, const std::string& package_path,
                                               std::string_view gravity);
velmora::Status write_active_interaction_preserving(const std::filesystem::path& root, const std::string& package_path,
                                                    bool interactive);

}  // namespace velmora_ui::wallpaper_config
