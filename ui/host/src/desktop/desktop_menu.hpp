#pragma once
// The desktop layer's face: the application menu, the tray icon and their
// handlers, bringing the main window forward, the tray's keyboard item, and
// the desktop setup that ends by applying desktop.json and starting the
// helpers.
#include <string>
#include <string_view>
#include <vector>

#include "helpers/helpers.hpp"
#include "platform/shell.hpp"
#include "velmora/json.hpp"
#include "velmora/result.hpp"

namespace velmora_ui::desktop {

inline constexpr const char* kMenuEvent = "velmora-menu";
inline constexpr const char* kMenuIdPrefix = "app::";
inline constexpr const char* kTrayId = "velmora";
inline constexpr const char* kTrayTooltip = "Velmora";
inline constexpr const char* kTrayOpenId = "open";
inline constexpr const char* kTrayKeyboardId = "keyboard-toggle";
inline constexpr const char* kTrayQuitId = "quit";
inline constexpr const char* kNoIconText = "앱 아이콘이 없습니다";
inline constexpr const char* kMenuFailedFormat = "Velmora 메뉴 실행 실패 ({}): {}";
inline constexpr const char* kMenuLogTarget = "velmora_ui::desktop::app_menu";

inline constexpr const char* kKeyboardPreparingLabel = "키보드 준비 중…";
inline constexpr const char* kKeyboardPauseLabel = "키보드 일시 정지";
inline constexpr const char* kKeyboardStartLabel = "키보드 시작";
inline constexpr const char* kKeyboardCheckLabel = "키보드 설정 확인…";

// The tray's keyboard item, registered by the setup.
struct KeyboardTray {
  shell::MenuRef item;
};

namespace app_menu {
// The five submenus of the application menu.
std::vector<shell::MenuRef> build();
// Installs the menu and its handler.
void setup(shell::App& app);
// Shows, unminimises and focuses the main window, then sends it the action.
velmora::Status dispatch_action(shell::App& app, std::string_view action);
}  // namespace app_menu

// What a build for tests changes about the setup.
struct DesktopOptions {
  HelperStartOptions helpers;
};

// Menu, tray, desktop.json, then the helpers; the first failure is returned.
velmora::Status setup(shell::App& app, const DesktopOptions& options = {});
void reopen(shell::App& app);
// The keyboard item's label for a status document ({ok, status: {enabled, state}}).
std::string keyboard_label(const velmora::json::Value& status);
// Sets the label on the main thread (at once when called there) and enables the item.
void update_keyboard_tray(shell::App& app, const velmora::json::Value& status);

}  // namespace velmora_ui::desktop
