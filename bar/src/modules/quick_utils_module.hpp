#pragma once
// The quickutils module behind the notch card's utilities row: runs the
// pomodoro in real time and announces each new phase (an in-band pulse and,
// when allowed, a user notification), and takes screenshots with the
// system's capture tool into the Downloads folder. Its own place in the
// bar is an empty pod.
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "modules/placeholder_module.hpp"
#include "modules/pomodoro.hpp"
#include "platform/ui/geometry.hpp"
#include "velmora/run_loop.hpp"
#include "views/module_pod.hpp"

namespace velmora::bar {

inline constexpr const char* kIslandPulseNotification = "dev.brackmoor.velmora-bar.island.pulse";
inline constexpr const char* kPomodoroTitle = "Velmora 뽀모도로";
inline constexpr const char* kPomodoroFocusStart = "집중 시작";
inline constexpr const char* kPomodoroFocusResume = "휴식 완료 — 집중 재개";
inline constexpr const char* kPomodoroBreakStart = "집중 완료 — 휴식 시작";
inline constexpr const char* kPomodoroIdentifierPrefix = "velmora.pomo.";
inline constexpr const char* kCaptureTool = "/usr/sbin/screencapture";
inline constexpr const char* kQuickUtilsPassLine =
    "PASS QUICK_UTILS=캡처 인자/뽀모도로 전이 검증 CAPTURE_ARGS_I=(-i,-x) CAPTURE_ARGS_R=(-R) "
    "CAPTURE_REPEAT_WINDOW_S=60 POMO_FOCUS_MS=1500000 POMO_CYCLE_LONG_BREAK_EVERY=4 POMO_ANCHOR_WALLCLOCK";
inline constexpr const char* kQuickUtilsFailLine = "FAIL QUICK_UTILS 개별 단언 참조(캡처 인자/뽀모도로 전이)";

// The capture tool's argument lists and the screenshots' names.
namespace CapturePlan {
inline constexpr double repeatWindowS = 60;
// The user's Downloads folder: $HOME/Downloads.
std::string saveDirectory();
std::string savePath(double unixTs);
std::vector<std::string> interactive(const std::string& path);
std::vector<std::string> fullScreen(const std::string& path);
std::vector<std::string> region(const ui::Rect& rect, const std::string& path);
bool canRepeat(std::optional<double> lastInteractiveAt, double now);
}  // namespace CapturePlan

class QuickUtilsModule : public PlaceholderModule, public std::enable_shared_from_this<QuickUtilsModule> {
 public:
  explicit QuickUtilsModule(RunLoop* loop = nullptr);
  ~QuickUtilsModule() override;
  std::shared_ptr<ModulePod> pod() const { return std::static_pointer_cast<ModulePod>(view()); }

  void start() override;
  void stop() override;
  std::string statusLine() const override;

  void userTogglePomodoro();
  void runInteractiveCapture();
  void runFullScreenCapture();
  void runRepeatCapture(double now);

  PomodoroStateMachine machine;
  std::optional<double> lastInteractiveAt;
  std::optional<ui::Rect> lastInteractiveRegion;
  bool systemNotificationsAuthorized = false;
  bool systemNotificationsDenied = false;

  bool hasDisplayTimer() const { return displayTimer_ != 0; }
  size_t capturesInFlight() const { return capturesRunning_.size(); }
  // Wall-clock seconds since 1970 on the module's loop clock.
  double now() const;
  // A free name for a capture at that moment: capture-<s>.png, else
  // capture-<s>-2.png and so on while the name exists or is being written.
  std::string freshCapturePath(double unixTs) const;

 private:
  void announce(PomodoroStateMachine::Phase phase, int64_t countBefore, PomodoroStateMachine::Phase from);
  void refreshDisplayTimer();
  void tick();
  void runCapture(const std::vector<std::string>& arguments, const std::string& path, bool rememberRegion);

  RunLoop& loop_;
  RunLoop::TimerId displayTimer_ = 0;
  double clockStart_;
  std::set<std::string> capturesRunning_;
};

}  // namespace velmora::bar
