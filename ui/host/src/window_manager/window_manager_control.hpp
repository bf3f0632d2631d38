#pragma once
// window_manager_control: the window-management screen's one command. Its
// operations run on the module's runtime under its lock and each answers
// with the current status record; without a module every operation answers
// the fallback output instead of an error.
#include <optional>
#include <string>

#include "platform/shell.hpp"
#include "shell/command_table.hpp"
#include "window_manager/window_manager.hpp"

namespace velmora_ui::window_manager {

inline constexpr const char* kLockBrokenText = "창 관리 상태 잠금 오류";
inline constexpr const char* kExitingText = "앱이 종료 중입니다";
inline constexpr const char* kUnsupportedText = "지원하지 않는 창 관리 동작입니다";
inline constexpr const char* kTextRequiredText = "text required";
inline constexpr const char* kExpectedRequiredText = "expected required";
inline constexpr const char* kChangedElsewhereText = "다른 곳에서 설정이 바뀌었습니다. 다시 읽고 변경 내용을 병합하세요";
inline constexpr const char* kChangedDuringCheckText = "검사 중 설정이 바뀌었습니다. 다시 읽어주세요";
inline constexpr const char* kChangedDuringStopText = "중지 중 설정이 바뀌었습니다. 다시 읽어주세요";
inline constexpr const char* kNoModuleText = "창 관리 엔진을 찾을 수 없습니다";
inline constexpr const char* kSettingsLink = "x-apple.systempreferences:com.apple.preference.security?";
inline constexpr const char* kAccessibilityAnchor = "Privacy_Accessibility";
inline constexpr const char* kInputMonitoringAnchor = "Privacy_ListenEvent";

// The answer when no module is managed: the reason is the setup's failure
// when there was one (a link refused in the status folder names the link),
// else the fixed text.
ControlOutput fallback_output(const std::optional<std::string>& setup_failure = std::nullopt);

// The command's body: the module's answer, or the fallback.
velmora::Result<ControlOutput> window_manager_control(velmora::shell::App& app, const ControlInput& input);

// The command-table row: reads `input` (a malformed one is the shell's
// argument error) and answers the output as JSON, or the error text.
void control_command(commands::Call& c);

}  // namespace velmora_ui::window_manager
