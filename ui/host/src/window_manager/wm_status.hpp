#pragma once
// Looking at VelmoraWM from the outside, never through its Mach service: the
// health file status.json that a managed window manager rewrites every
// second, one run of the program in its diagnosis or check mode, whether the
// diagnosis lets it run, a window manager that velmora_ui did not start, the
// first preparation of the managed config.toml, and the status record the
// page receives. Stateless; none of these takes the module's lock.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/clock.hpp"
#include "velmora/json.hpp"
#include "velmora/result.hpp"

namespace velmora_ui::window_manager {

namespace fs = std::filesystem;
namespace json = velmora::json;

inline constexpr const char* kStatusFileName = "status.json";
inline constexpr const char* kStateFolderName = "state";
inline constexpr const char* kManagedServiceName = "dev.brackmoor.velmora.quarn";
inline constexpr const char* kDefaultServiceName = "git.wrenfold.quarn";
inline constexpr const char* kExternalExecutableName = "quarn";
inline constexpr size_t kMaxOutputBytes = 262144;
inline constexpr size_t kMaxConfigBytes = 262144;
inline constexpr uint64_t kFreshForMs = 5000;
inline constexpr auto kDiagnosisLimit = std::chrono::seconds(5);
inline constexpr auto kDiagnosisPoll = std::chrono::milliseconds(10);

inline constexpr const char* kStartFailedFormat = "창 관리 엔진을 실행할 수 없습니다: {}";
inline constexpr const char* kNoOutputPipeText = "진단 출력 연결 실패";
inline constexpr const char* kOutputLateText = "진단 출력 대기 시간 초과";
inline constexpr const char* kOutputTooLargeText = "진단 출력이 너무 큽니다";
inline constexpr const char* kBadDiagnosisText = "창 관리 엔진 진단 형식 오류";
inline constexpr const char* kDiagnosisTimedOutText = "창 관리 엔진 검사 시간이 초과됐습니다";
inline constexpr const char* kInvalidConfigText = "유효하지 않은 창 관리 TOML입니다";
inline constexpr const char* kAccessibilityText = "Velmora의 손쉬운 사용 권한을 확인하세요";
inline constexpr const char* kSaveValidConfigText = "유효한 창 관리 TOML을 저장하세요";
inline constexpr const char* kOtherWindowManagerText = "다른 창 관리 앱이 실행 중입니다. 해당 앱을 종료한 뒤 시작하세요.";
inline constexpr const char* kNotRegularText = "일반 TOML 파일을 사용하세요";
inline constexpr const char* kTooLargeText = "TOML은 256KB 이하로 작성하세요";
inline constexpr const char* kNotUtf8Text = "TOML은 UTF-8로 저장하세요";

// Where the waits of the window manager's routines read time and how they
// pass it: the system clock and real sleeps, or a fake clock that a test's
// sleep moves forward, so no test waits through a limit.
struct Timing {
  velmora::Clock* clock = &velmora::system_clock();
  std::function<void(velmora::Nanos)> sleep;  // none: a real sleep
  void pause(velmora::Nanos d) const;
  velmora::Nanos now() const { return clock->monotonic(); }
};

// Whole milliseconds of wall time since the Unix epoch; 0 before it.
uint64_t now_ms(const velmora::Clock& clock = velmora::system_clock());

// The parsed status.json of the child `expected_pid` when it is younger than
// 5,000 ms at `now`; nothing for a missing, unreadable, stale, foreign or
// malformed file.
std::optional<json::Value> fresh_status(const fs::path& status_dir, uint32_t expected_pid, uint64_t now);

// Whether process `pid`, though not reaped yet, never runs its own code
// again: a kill is on its way to it, it is in its exit, or it has ended. A
// window manager killed a moment ago still answers to its pid, and its last
// status.json stays fresh, until the kernel has torn it down; this tells it
// from a live one. False when the process is gone or /proc cannot say.
bool process_ending(pid_t pid);

// Runs VelmoraWM once with `args` (its diagnosis or check mode) and takes
// the one JSON object it prints: at most 5 s and 262,144 bytes.
velmora::Result<json::Value> native_json(const fs::path& program, const std::vector<std::string>& args,
                                         const fs::path& status_dir, const Timing& timing = {});

// VelmoraWM's own verdict on a candidate configuration file.
velmora::Status validate(const fs::path& program, const fs::path& candidate, const fs::path& status_dir,
                         const Timing& timing = {});

// Stands in when no real diagnosis could be had.
json::Value diagnose_failure();

// Why the window manager may not run, when it may not.
std::optional<std::string> blocked_from_diagnostic(const json::Value& diagnosis);

// Where the search for another window manager looks: the default Mach
// service name, then the process table.
struct ExternalProbe {
  std::string service = kDefaultServiceName;
  fs::path proc_dir = "/proc";
};

// The refusal text when a window manager that velmora_ui did not start is
// running; the own child (`child_pid` when `has_child`) never counts.
std::optional<std::string> external_quarn(bool has_child, uint32_t child_pid, const ExternalProbe& probe = {});

// Seeds the managed configuration once (from the user's own file, else the
// bundle's default) and checks it; an existing managed file is never
// replaced, read or checked.
velmora::Status ensure_config(const fs::path& managed, const fs::path& user, const fs::path& default_config,
                              const fs::path& program, const fs::path& status_dir, const Timing& timing = {});

// The status record: {ok, error, status{...}}.
json::Value response_for(std::string_view state, const json::Value& diagnosis,
                         const std::optional<std::string>& blocked_reason, const std::optional<std::string>& error,
                         bool ready);

}  // namespace velmora_ui::window_manager
