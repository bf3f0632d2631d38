#pragma once
// The one switch of the bar's settings file that the helper supervisor
// needs: whether the bar runs at all. The file's other settings belong to the
// bar's own module.
#include <filesystem>

namespace velmora_ui::bar_settings {

inline constexpr const char* kFileName = "bar.json";
inline constexpr const char* kReadFailedPrefix = "bar.json을 읽지 못해 기본값으로 봅니다: ";
inline constexpr const char* kParseFailedPrefix = "bar.json을 해석하지 못해 기본값으로 봅니다: ";

// `enabled` of <support_dir>/bar.json; on (the default) when the file is
// missing, and after a logged warning when it cannot be read or parsed.
bool read_enabled_at(const std::filesystem::path& support_dir);

}  // namespace velmora_ui::bar_settings
