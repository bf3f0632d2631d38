#pragma once
// The lock-screen copy of the selected wallpaper: one still picture in the
// support folder, every lock-screen entry of the system wallpaper store
// pointed at it, the wallpaper service restarted and the cold-boot poster
// written; the user's own store is backed up once, byte for byte, and put
// back by `restore`. Every system path goes through one root (`System`), so
// on this platform the feature stays off unless that root holds a system
// version file, and tests use a folder of stand-ins.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/clock.hpp"
#include "velmora/result.hpp"
#include "library/wall_package.hpp"

namespace velmora_ui::lock_screen {

inline constexpr uint32_t kMinimumMacosMajor = 14;
inline constexpr const char* kLockScreenFolder = "lockscreen";
inline constexpr const char* kStateFileName = "state.json";
inline constexpr const char* kPictureFileName = "lockscreen-image.png";
inline constexpr const char* kBackupPrefix = "Index.plist.backup-";
// A video's still frame as the frame helper writes it: beside the video, the
// prefix, a UUID and the suffix.
inline constexpr const char* kFrameTempPrefix = ".velmora-lockscreen-";
inline constexpr const char* kFrameTempSuffix = ".tmp";

inline constexpr const char* kUnsupportedFormat = "macOS {} 이상에서만 잠금 화면 동기화를 지원합니다";
inline constexpr const char* kNoPreviewText = "이 패키지에는 잠금 화면용 미리보기 이미지가 없습니다";
inline constexpr const char* kVideoNoEntryText = "영상 패키지에 entry가 없습니다";
inline constexpr const char* kNoStillFrameText = "영상에서 정지 프레임을 추출하지 못했습니다";
inline constexpr const char* kUnsupportedTypeFormat = "지원하지 않는 배경 패키지 형식입니다: {}";
inline constexpr const char* kStoreUnreadableFormat = "Index.plist을(를) 읽지 못했습니다: {}";
inline constexpr const char* kBackupNamesTakenText = "백업 파일 이름을 확보하지 못했습니다";
inline constexpr const char* kBackupCreateFormat = "백업을 생성하지 못했습니다: {}";
inline constexpr const char* kNoIdleText = "Index.plist에서 Idle 섹션을 찾지 못했습니다";
inline constexpr const char* kBackupMissingFormat = "백업을 찾을 수 없습니다: {}";
inline constexpr const char* kBackupInvalidFormat = "백업이 유효하지 않아 복원을 중단합니다: {}";
inline constexpr const char* kVideoNoParentText = "영상 경로에 부모 디렉터리가 없습니다";
inline constexpr const char* kHelperFailedText = "영상에서 장면을 추출하지 못했습니다";
inline constexpr const char* kHelperNotImageText = "프레임 추출 결과가 유효한 이미지가 아닙니다";
inline constexpr const char* kAgentStartFailedFormat = "WallpaperAgent 재시작 실패(무시됨): {}";
inline constexpr const char* kAgentSignalFailedFormat = "WallpaperAgent 재시작 신호 실패(무시됨): {}";
inline constexpr const char* kPosterFailedFormat = "잠금 화면 콜드 부트 포스터 기록 실패(무시됨): {}";
inline constexpr const char* kNoGeneratedUidText = "사용자 GeneratedUID를 확인하지 못했습니다";
inline constexpr const char* kLogTarget = "velmora_ui::lock_screen";

// Where the system's files and programs are, and how long its programs may take.
struct System {
  std::filesystem::path root = "/";
  velmora::Clock* clock = &velmora::system_clock();
  std::chrono::nanoseconds program_timeout = std::chrono::seconds(10);
  std::chrono::nanoseconds helper_timeout = std::chrono::seconds(30);

  // VELMORA_SYSTEM_ROOT when set, else "/".
  static System from_environment();
  std::filesystem::path version_file() const;
  std::filesystem::path killall() const;
  std::filesystem::path dscl() const;
  std::filesystem::path poster_folder() const;
  // The user's store, under HOME; fails when HOME is not set.
  velmora::Result<std::filesystem::path> system_index_path() const;
};

struct LockScreenState {
  uint32_t spec = 1;
  std::string backup;
};

// Held by every sync and restore, so two of them never interleave their
// backup and store writes. Taken inside the configuration lock where both are
// held, never the other way round.
std::mutex& sync_lock();

bool lock_screen_supported(const System& system = System::from_environment());
velmora::Status sync_wallpaper(const std::filesystem::path& support_dir, const WallPackage& package,
                               const System& system = System::from_environment());
// Gives the path of the picture written.
velmora::Result<std::filesystem::path> sync_wallpaper_at(const std::filesystem::path& store,
                                                         const std::optional<std::filesystem::path>& frame_helper,
                                                         const std::filesystem::path& lock_folder,
                                                         const WallPackage& package, const System& system);
velmora::Status restore(const std::filesystem::path& support_dir, const System& system = System::from_environment());

std::optional<LockScreenState> read_state(const std::filesystem::path& lock_folder);
std::optional<std::string> oldest_backup(const std::filesystem::path& lock_folder);
std::optional<std::string> preview_frame(const WallPackage& package);
velmora::Result<std::string> run_frame_helper(const std::filesystem::path& helper, const std::filesystem::path& video,
                                              std::chrono::nanoseconds timeout);
// VelmoraPreview beside the running program (and in the source tree for development builds).
std::optional<std::filesystem::path> find_frame_helper();
bool is_picture(std::string_view bytes);

}  // namespace velmora_ui::lock_screen
