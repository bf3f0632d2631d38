#pragma once
// desktop.json: the Dock and tray icon switches, the keyboard's start switch
// and the lock-screen mirror switch, read and written under one process-wide
// lock; their application to the Dock and tray on the main thread; the
// lock-screen switch and its transition; and the bar process's side of a bar
// settings change.
#include <filesystem>
#include <functional>
#include <optional>

#include "platform/shell.hpp"
#include "velmora/poisoned_mutex.hpp"
#include "velmora/result.hpp"
#include "velmora/serde.hpp"

namespace velmora_ui::desktop {

namespace fs = std::filesystem;
namespace shell = velmora::shell;

inline constexpr const char* kSettingsFileName = "desktop.json";
inline constexpr const char* kSettingsReadFailedPrefix = "desktop.json을 읽지 못해 기본값으로 봅니다: ";
inline constexpr const char* kSettingsParseFailedPrefix = "desktop.json을 해석하지 못해 기본값으로 봅니다: ";
inline constexpr const char* kSettingsLockBrokenText = "앱 설정 잠금 오류";
inline constexpr const char* kTrayMissingText = "메뉴 막대 아이콘을 찾을 수 없습니다";
inline constexpr const char* kNoMainAnswerText = "메인 스레드 응답을 받지 못했습니다";
inline constexpr const char* kLockTransitionFailedPrefix = "잠금 화면 동기화 전환 실패(무시됨): ";

struct DesktopSettings {
  bool showDockIcon = true;
  bool showMenuBarIcon = true;
  bool keyboardEnabledOnLaunch = true;
  bool syncLockScreen = false;
  bool operator==(const DesktopSettings&) const = default;
};

constexpr auto describe(velmora::serde::of<DesktopSettings>) {
  using namespace velmora::serde;
  return record<DesktopSettings>("DesktopSettings", field("showDockIcon", &DesktopSettings::showDockIcon),
                                 field("showMenuBarIcon", &DesktopSettings::showMenuBarIcon),
                                 field("keyboardEnabledOnLaunch", &DesktopSettings::keyboardEnabledOnLaunch),
                                 field("syncLockScreen", &DesktopSettings::syncLockScreen))
      .unknown_fields(Unknown::kIgnore)
      .by_position(false)
      .expecting("struct DesktopSettings");
}

struct LockScreenSettings {
  bool supported = false;
  bool enabled = false;
};

constexpr auto describe(velmora::serde::of<LockScreenSettings>) {
  using namespace velmora::serde;
  return record<LockScreenSettings>("LockScreenSettings", field("supported", &LockScreenSettings::supported),
                                    field("enabled", &LockScreenSettings::enabled));
}

// Held by every read-modify-write of desktop.json.
velmora::PoisonedMutex<int>& settings_write_lock();

// Never fails: a missing file is the defaults, an unreadable or unparsable
// one the defaults after a warning.
DesktopSettings read_settings_at(const fs::path& support_dir);
velmora::Status save_settings_at(const DesktopSettings& settings, const fs::path& support_dir);
// Changes only the two icon switches (one left out keeps its stored value);
// answers what was stored.
velmora::Result<DesktopSettings> update_display_settings_at(const fs::path& support_dir, std::optional<bool> dock,
                                                            std::optional<bool> tray);
// Whether the stored value changed.
velmora::Result<bool> set_lock_screen_enabled_at(const fs::path& support_dir, bool enabled);
// Mirrors the selection (on) or restores the system's picture (off); never fails.
void apply_lock_screen_transition(const fs::path& support_dir, bool enabled);
LockScreenSettings read_lock_screen_settings();

// Main thread only: the Dock icon and the tray icon's visibility.
velmora::Status apply_settings(shell::App& app, const DesktopSettings& settings);
// From another thread: hands apply_settings to the main thread and waits.
velmora::Status apply_settings_on_main_thread(shell::App& app, const DesktopSettings& settings);

// The bar process follows a new `enabled` of the bar settings: started when
// it is on and no bar runs, stopped when it is off. Under the helper list's
// lock, `decide` works out the new settings from what is stored (their
// `enabled`, or the error that ends the change with nothing stored) and
// `save` stores bar.json; a bar started for the change is stopped again when
// saving fails.
velmora::Status update_bar_settings(shell::App& app,
                                    const std::function<velmora::Result<bool>(const fs::path& support_dir)>& decide,
                                    const std::function<velmora::Status(const fs::path& support_dir)>& save);

}  // namespace velmora_ui::desktop
