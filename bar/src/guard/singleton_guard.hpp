#pragma once
// One bar draws at a time. The first instance listens on a Unix stream
// socket at a known path; a later one connects, writes "activate" and exits,
// and the first brings its panels to the front. A socket left by a crashed
// instance is taken over.
//
//   if (!SingletonGuard::acquire([&] { controller.activate(); })) return 0;
//   SingletonGuard::warnLegacyBars(BarPanelSpec::level);
//   ...
//   SingletonGuard::release();
#include <sys/un.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {
class RunLoop;
}

namespace velmora::bar::SingletonGuard {

inline constexpr const char* kGuardFileName = "velmora-bar-guard.sock";
inline constexpr std::string_view kActivateWord = "activate";
// The longest path bytes kept in an address: the platform's 104-byte field
// less its terminating zero, whatever this system's address layout.
inline constexpr size_t kMaxPathBytes = 103;

inline constexpr const char* kHandOffText = "INFO SINGLE_INSTANCE 이미 실행 중인 VelmoraBar가 있어 activate 위임 후 종료\n";
inline constexpr const char* kStaleTakenPrefix = "INFO SINGLE_INSTANCE 스테일 가드 소켓 정리 후 재선점 path=";
inline constexpr const char* kUnguardedPrefix = "WARN SINGLE_INSTANCE 가드 소켓 선점 실패 errno=";
inline constexpr const char* kUnguardedSuffix = " — 가드 없이 기동\n";
inline constexpr const char* kForeignPrefix = "WARN SINGLE_INSTANCE 가드 경로에 이 사용자의 소켓이 아닌 것이 있음 path=";
inline constexpr const char* kForeignMiddle = " — 사용자 전용 폴더의 가드 사용 path=";
inline constexpr const char* kLegacyPrefix = "WARN LEGACY_BAR ";
inline constexpr const char* kLegacySuffix =
    "잔존 실험 바가 동레벨에서 가릴 수 있음(자동 kill 없음). 제거: pkill -x Tessaline\n";

const std::vector<std::string>& legacyBarNames();

// VELMORA_BAR_GUARD_SOCK when set and not empty, else velmora-bar-guard.sock
// in TMPDIR (even when empty), or in /tmp without TMPDIR. Read at each call.
std::string socketPath();

// The zero-filled address of a path, cut to kMaxPathBytes.
sockaddr_un makeAddress(std::string_view path);

// True: this process owns the guard (or runs without one) and goes on;
// `onActivate` then runs on `mainLoop` once per later instance's request.
// False: another instance owns it and has been asked to activate.
// Something other than this user's own socket at socketPath() (a link or a
// socket another user planted there) is left alone: the guard then lives in
// the user's private folder (the Mach namespace's), where every bar of this
// user finds it.
bool acquire(std::function<void()> onActivate);
bool acquire(std::function<void()> onActivate, RunLoop& mainLoop);

// Removes the socket file this process bound when it holds the guard;
// errors are ignored.
void release();

// One line on standard error naming the earlier bars' windows found at the
// panels' window level; nothing when there are none.
void warnLegacyBars(int64_t panelLevel);

}  // namespace velmora::bar::SingletonGuard
