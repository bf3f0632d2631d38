#pragma once
// The two checks a keymap passes before it may replace the user's file: the
// edit check (size, and a file that changed since the edit began) and the
// engine's own verdict on a candidate file. Neither writes the keymap.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string_view>

#include "velmora/result.hpp"

namespace velmora_ui::keyboard {

inline constexpr size_t kMaxKeymapBytes = 262144;
inline constexpr size_t kMaxCheckOutputBytes = 262144;
inline constexpr auto kCheckTimeLimit = std::chrono::seconds(5);
// Milliseconds that raise the limit, for test machines where the check's own
// start-up (a sanitized build under load) takes seconds; a value at or below
// the limit, or not a number, leaves it.
inline constexpr const char* kCheckTimeLimitEnv = "VELMORA_KEYMAP_CHECK_LIMIT_MS";

inline constexpr const char* kKeymapTooLargeText = "TOML은 256KB 이하로 작성하세요";
inline constexpr const char* kKeymapChangedText =
    "다른 곳에서 설정이 바뀌었습니다. 파일 다시 읽기 후 변경 내용을 병합하세요.";
inline constexpr const char* kCheckNoOutputText = "설정 검사 출력 연결 실패";
inline constexpr const char* kCheckOutputTooLargeText = "설정 검사 응답이 너무 큽니다";
inline constexpr const char* kCheckTimedOutText = "설정 검사 시간이 초과됐습니다. 파일은 변경하지 않았습니다.";
inline constexpr const char* kCheckOutputLateText = "설정 검사 출력 대기 시간이 초과됐습니다";
inline constexpr const char* kCheckBadReportText = "설정 검사 응답 오류";
inline constexpr const char* kCheckInvalidFormat = "설정 오류: {}";

// Refuses a new text over the size limit, then a current text that is not
// byte for byte the one the edit started from.
velmora::Status check_edit(std::string_view current, std::string_view expected, size_t new_length);
// kCheckTimeLimit, or the longer limit kCheckTimeLimitEnv names.
std::chrono::milliseconds check_time_limit();
// Runs `program --check-config <candidate>` (at most `limit`, 256 KiB of
// output): valid only when its report says config_valid true and it exits 0.
velmora::Status validate_candidate(const std::filesystem::path& program, const std::filesystem::path& candidate,
                                   std::chrono::milliseconds limit = check_time_limit());

}  // namespace velmora_ui::keyboard
