#pragma once
// The library's side of the active selection: a five-key view of active.json
// for the user interface, and the commands that turn a package identifier
// into the package folder the wallpaper configuration writes.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/result.hpp"
#include "velmora/serde.hpp"
#include "library/wall_package.hpp"

namespace velmora_ui {

inline constexpr const char* kActiveReadFailedPrefix = "active.json을 읽지 못해 기본 상태로 봅니다: ";
inline constexpr const char* kActiveParseFailedPrefix = "active.json을 해석하지 못해 기본 상태로 봅니다: ";
inline constexpr const char* kPackageNotFoundPrefix = "유효한 wallpkg를 찾을 수 없습니다: ";
// A package the wallpaper engine would refuse: the failing file, from the
// library folder on, and the rule it breaks in words (or the system's text).
inline constexpr const char* kUnshowablePackageFormat = "배경화면 엔진이 재생할 수 없는 패키지입니다: {}: {}";
inline constexpr const char* kInteractionWebOnlyText = "현재 Web 배경화면만 상호작용 모드를 지원합니다";
inline constexpr const char* kLockSyncInvalidText = "잠금 화면 동기화 실패(무시됨): 선택된 배경 패키지를 검증하지 못했습니다";
inline constexpr const char* kLockSyncFailedPrefix = "잠금 화면 동기화 실패(무시됨): ";

// What the running wallpaper engine shows: playing, or held still by the
// user's pause, Low Power Mode or a performance rule (its word in `heldBy`,
// the application's name for an application's rule).
struct EnginePlayback {
  bool playing = true;
  std::optional<std::string> heldBy;
  std::optional<std::string> app;
  bool operator==(const EnginePlayback&) const = default;
};

constexpr auto describe(velmora::serde::of<EnginePlayback>) {
  using namespace velmora::serde;
  return record<EnginePlayback>("EnginePlayback", field("playing", &EnginePlayback::playing),
                                field("heldBy", &EnginePlayback::heldBy).skip_if_none(),
                                field("app", &EnginePlayback::app).skip_if_none());
}

struct ActiveState {
  std::optional<std::string> active;
  bool paused = false;
  std::optional<std::string> gravity;
  bool interactive = false;
  // None while no engine tells what it shows.
  std::optional<EnginePlayback> engine;
  bool operator==(const ActiveState&) const = default;
};

constexpr auto describe(velmora::serde::of<ActiveState>) {
  using namespace velmora::serde;
  return record<ActiveState>("ActiveState", field("active", &ActiveState::active),
                             field("paused", &ActiveState::paused), field("gravity", &ActiveState::gravity),
                             field("interactive", &ActiveState::interactive),
                             field("engine", &ActiveState::engine).skip_if_none());
}

// Never fails: problems give the default state (logged unless the file is
// missing or of another version).
ActiveState read_active_at(const std::filesystem::path& support_dir);
velmora::Result<ActiveState> read_active();

// The first valid package of the library with this identifier.
velmora::Result<WallPackage> find_validated_package(const std::filesystem::path& support_dir, std::string_view id);

// Whether VelmoraEngine will show the package: the engine's own checks, run
// before a package is selected, so that what the engine would refuse is
// refused here with the file that failed them (and logged).
velmora::Status check_showable(const WallPackage& package);

velmora::Status select_wallpaper_blocking(std::string_view id);
velmora::Status set_wallpaper_paused(bool paused);
velmora::Status set_wallpaper_gravity(std::string_view id, std::string_view gravity);
velmora::Status set_wallpaper_interaction(std::string_view id, bool enabled);

// Mirror onto the lock screen, when desktop.json's syncLockScreen is on.
void sync_active_wallpaper(const std::filesystem::path& support_dir);
void sync_lock_screen_for_selection(const std::filesystem::path& support_dir, const std::string& package_path);

}  // namespace velmora_ui
