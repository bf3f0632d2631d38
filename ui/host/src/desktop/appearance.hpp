#pragma once
// The suite's colour appearance in appearance.json (read by the bar too) and
// whether velmora_ui starts at login, through the shell's login item.
#include <filesystem>

#include "platform/shell.hpp"
#include "velmora/result.hpp"
#include "velmora/serde.hpp"

namespace velmora_ui {

inline constexpr const char* kAppearanceFileName = "appearance.json";
// Its temporary: the prefix, a UUID, the suffix.
inline constexpr const char* kAppearanceTempPrefix = ".appearance-";
inline constexpr const char* kAppearanceTempSuffix = ".tmp";
inline constexpr const char* kAppearanceReadFailedPrefix = "appearance.json을 읽지 못해 시스템 테마로 봅니다: ";
inline constexpr const char* kAppearanceParseFailedPrefix = "appearance.json을 해석하지 못해 시스템 테마로 봅니다: ";
inline constexpr const char* kNoLoginItemText = "로그인 항목 기능이 등록되지 않았습니다";

enum class AppearanceMode { system, light, dark };

constexpr auto describe(velmora::serde::of<AppearanceMode>) {
  using namespace velmora::serde;
  return enumeration<AppearanceMode>("AppearanceMode", name(AppearanceMode::system, "system"),
                                     name(AppearanceMode::light, "light"), name(AppearanceMode::dark, "dark"));
}

struct AppearanceSettings {
  AppearanceMode mode = AppearanceMode::system;
};

constexpr auto describe(velmora::serde::of<AppearanceSettings>) {
  using namespace velmora::serde;
  return record<AppearanceSettings>("AppearanceSettings", field("mode", &AppearanceSettings::mode).required())
      .unknown_fields(Unknown::kIgnore)
      .by_position(false);
}

AppearanceMode read_appearance_at(const std::filesystem::path& support_dir);
velmora::Status set_appearance_at(const std::filesystem::path& support_dir, AppearanceMode mode);
velmora::Result<AppearanceMode> read_appearance();
velmora::Status set_appearance(AppearanceMode mode);

velmora::Result<bool> read_autostart(velmora::shell::App& app);
velmora::Status set_autostart(velmora::shell::App& app, bool enabled);

}  // namespace velmora_ui
