#pragma once
// The wallpaper engine's pause switch. The bar has no channel to the engine:
// EngineToggleStore rewrites the `paused` key of active.json (the engine's
// desired-state file in the support folder) and the engine follows the file
// as it follows every other change. EngineToggleModule is the bar item
// around it: a click flips the state at once and rolls back when the write
// fails, and a watch on the support folder re-reads the file whenever any
// program replaces it.
//
//   EngineToggleModule toggle;            // over the support folder
//   toggle.onStateChange = [&] { ring.enginePaused = toggle.paused; };
//   toggle.start();                       // reads the file, watches the folder
//   toggle.userToggle();                  // the notch card's switch
//
// Main thread only.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "modules/placeholder_module.hpp"
#include "velmora/leftovers.hpp"
#include "views/module_item_view.hpp"
#include "views/module_pod.hpp"

namespace velmora {
class FileWatcher;
class RunLoop;
}  // namespace velmora

namespace velmora::bar {

inline constexpr const char* kEngineToggleWriteFailedLine =
    "ATTENTION: engine-toggle active.json 기록 실패 — 낙관 토글 롤백";
inline constexpr const char* kEngineToggleInvalidLine =
    "ATTENTION: engine-toggle active.json 파싱 실패 — 위젯 숨김, 엔진 상태 불명";
inline constexpr const char* kEngineToggleResumeTip = "배경화면 재개";
inline constexpr const char* kEngineTogglePauseTip = "배경화면 일시정지";
inline constexpr const char* kEngineToggleNoWallpaperTip = "활성 배경화면 없음";
inline constexpr const char* kEngineToggleSelfCheckPass =
    "PASS ENGINE_TOGGLE=paused 토글 원자기록 검증 (임시HOME) ATOMIC=(tmp,fsync,rename) SKIP_IF_SAME=1 "
    "PRESERVE=(spec,active,gravity) HIDDEN_WHEN_MISSING=1 WATCH=dir-DispatchSource";
inline constexpr const char* kEngineToggleSelfCheckFail =
    "FAIL ENGINE_TOGGLE 개별 단언 참조(원자기록/같은값 스킵/필드 보존)";
inline constexpr const char* kEngineToggleSelfCheckFolderPrefix = "velmora-engine-toggle-selftest-";

class EngineToggleStore {
 public:
  struct Presence {
    enum class Kind { valid, missing, invalid };
    Kind kind = Kind::missing;
    bool paused = false;        // as stored; false when absent or not a Boolean
    bool hasWallpaper = false;  // false exactly when `active` is "none"

    static Presence valid(bool paused, bool hasWallpaper) { return {Kind::valid, paused, hasWallpaper}; }
    static Presence missing() { return {Kind::missing}; }
    static Presence invalid() { return {Kind::invalid}; }
    bool operator==(const Presence&) const = default;
  };

  explicit EngineToggleStore(std::filesystem::path rootURL);
  // Over the support folder (VELMORA_SUPPORT_DIR, else the user's Application
  // Support folder + "Velmora"); nothing is created.
  static EngineToggleStore contractDefault();

  const std::filesystem::path& rootURL() const { return rootURL_; }
  std::filesystem::path fileURL() const { return rootURL_ / "active.json"; }
  int writeCount() const { return writeCount_; }

  // Missing: the file cannot be read; invalid: it is no JSON object or has
  // no `active` text.
  Presence readPresence() const;
  // Replaces the file with `paused` set to `value`, every other key kept,
  // when a wallpaper is active and the stored value differs. True only when
  // the file was replaced. The whole read-change-rename holds the lock that
  // the other writers of active.json take, so no writer undoes another's
  // change.
  bool writePaused(bool value);
  // "active.json.<pid>.<uuid>.tmp"; defaults: this process and a new
  // upper-case UUID.
  static std::string tmpFileName(std::optional<pid_t> pid = std::nullopt,
                                 std::optional<std::string> uuid = std::nullopt);
  // The process id in a name tmpFileName() makes (with a UUID); none for
  // any other name.
  static std::optional<pid_t> tmpFilePid(std::string_view name);
  // Removes the temporaries that bars killed outright left in the folder:
  // only those of ended processes, and never one that is still written
  // (velmora/leftovers.hpp), `started` standing for this process's start.
  // The number removed.
  size_t removeLeftTemporaries(
      std::chrono::system_clock::time_point started = leftovers::process_started()) const;

 private:
  std::filesystem::path rootURL_;
  int writeCount_ = 0;
};

class EngineToggleModule : public PlaceholderModule, public std::enable_shared_from_this<EngineToggleModule> {
 public:
  // `loop`: where the folder watch runs; none: the application's main loop.
  explicit EngineToggleModule(EngineToggleStore store = EngineToggleStore::contractDefault(),
                              RunLoop* loop = nullptr);
  ~EngineToggleModule() override;

  std::shared_ptr<ModulePod> pod() const { return std::static_pointer_cast<ModulePod>(view()); }
  const std::shared_ptr<ModuleItemView>& item() const { return item_; }
  const EngineToggleStore& store() const { return store_; }

  void start() override;
  void stop() override;
  // A self-check of the store in a new temporary folder, on every read.
  std::string statusLine() const override;

  bool cardVisible() const { return visible_; }
  bool cardEnabled() const { return enabled_; }
  bool cardPaused() const { return paused; }
  bool isWatching() const { return watch_ != nullptr; }
  const std::filesystem::path& watchedFolder() const { return watchedFolder_; }

  // The notch card's switch and the bar item's click.
  void userToggle() { toggle(); }
  void chipClicked() { toggle(); }
  void refreshFromDisk();

  bool paused = false;
  // Called after every refresh from disk, every optimistic flip and every
  // rollback of a failed one.
  std::function<void()> onStateChange;

 private:
  void toggle();
  void armWatch();
  void notifyStateChange() {
    if (onStateChange) onStateChange();
  }

  std::shared_ptr<ModuleItemView> item_;
  std::shared_ptr<ui::GestureRecognizer> click_;
  EngineToggleStore store_;
  RunLoop& loop_;
  bool visible_ = false, enabled_ = false, loggedInvalid_ = false;
  std::unique_ptr<FileWatcher> watch_;
  std::filesystem::path watchedFolder_;
  // Watch events wait on the loop for one refresh; a stop or a new start
  // makes the waiting ones do nothing.
  uint64_t generation_ = 0;
  bool refreshPosted_ = false;
};

}  // namespace velmora::bar
