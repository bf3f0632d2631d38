#pragma once
// The scene host: one borderless window over the primary screen at desktop
// level that lets every mouse event through, the runtime that draws in it,
// the state lines read from standard input, the pointer feed of an
// interactive scene, the watch on the parent and the orderly end.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/ui/geometry.hpp"
#include "scene_host_launch.hpp"
#include "scene_runtime.hpp"
#include "unity_runtime.hpp"

namespace velmora {
class RunLoop;
}
namespace velmora::ui {
struct Event;
class Window;
}  // namespace velmora::ui

namespace velmora::scenehost {

namespace CursorMapper {
// A screen rectangle (bottom-left origin, y up) in display coordinates (top-left origin, y down).
ui::Rect cgWindowFrame(const ui::Rect& screenFrame, double primaryHeight);
struct UnitPoint {
  double x = 0, y = 0;
  bool operator==(const UnitPoint&) const = default;
};
// A display point inside a display rectangle, from (0, 0) bottom-left to (1, 1) top-right, clamped.
UnitPoint unityPoint(const ui::Rect& windowFrame, ui::Point screenPoint);
}  // namespace CursorMapper

// Window values the host sets.
inline constexpr int kWindowLevel = -2147483610;
inline constexpr uint64_t kCollectionBehavior = 273;  // all spaces 1, stationary 16, full-screen auxiliary 256
inline constexpr uint64_t kCursorEventMask = 224;     // moved 5, left dragged 6, right dragged 7
inline const ui::Rect kFallbackFrame{0, 0, 1920, 1080};
inline constexpr std::string_view kReaderQueue = "velmora.scene-host.stdin";

using RuntimeFactory =
    std::function<std::expected<std::unique_ptr<SceneRuntime>, UnityRuntimeLoader::MissingComponent>(
        const SceneHostLaunch&)>;

class SceneRuntimeHost : public std::enable_shared_from_this<SceneRuntimeHost> {
 public:
  // Where the host's end goes: the program exits with the code; tests record it.
  using ExitFunction = std::function<void(int code)>;

  SceneRuntimeHost(SceneHostLaunch launch, RuntimeFactory runtimeFactory = defaultRuntime);
  ~SceneRuntimeHost();

  static std::expected<std::unique_ptr<SceneRuntime>, UnityRuntimeLoader::MissingComponent> defaultRuntime(
      const SceneHostLaunch& launch);

  // Makes the runtime and applies the launch's initial state.
  std::expected<void, std::string> loadRuntime();
  // Runtime, window, runtime start, parent watch and input reader; the error is the failure's text.
  std::expected<void, std::string> start();
  void apply(const SceneHostCommand& command);

  // Seams for tests; the program keeps the defaults (standard input, the real exit).
  void setInputDescriptor(int fd) { inputFd_ = fd; }
  void setExitFunction(ExitFunction exit) { exit_ = std::move(exit); }
  void setParentProcess(std::function<pid_t()> parent);
  // Runs the parent watch once, as its timer does.
  void checkParent();
  // Hands a pointer event to the monitor's handler, as the application does.
  void handleCursorEvent(const ui::Event& event);

  const SceneHostLaunch& launch() const { return launch_; }
  SceneRuntime* runtime() const { return runtime_.get(); }
  bool paused() const { return paused_; }
  bool interactive() const { return interactive_; }
  bool hasCursorMonitor() const { return cursorMonitor_.has_value(); }
  bool hasWatchdog() const { return watchdog_.has_value(); }
  const std::optional<ui::Rect>& windowFrame() const { return windowFrame_; }
  double primaryScreenHeight() const { return primaryScreenHeight_; }
  const std::shared_ptr<ui::Window>& window() const { return window_; }
  // Waits for the input reader to end (tests; the program never returns from it).
  void joinReader();

  [[noreturn]] static void exitProcess(int code);

 private:
  void readStdin();
  void shutdown(const std::string& reason);
  void installCursorMonitor();
  void removeCursorMonitor();
  void startParentWatchdog();
  void onMain(const std::function<void()>& job);
  std::expected<void, std::string> makeWindow();

  const SceneHostLaunch launch_;
  const RuntimeFactory runtimeFactory_;
  std::unique_ptr<SceneRuntime> runtime_;
  std::function<pid_t()> parent_;
  pid_t parentPID_;
  std::optional<uint64_t> watchdog_;
  bool paused_ = false;
  bool interactive_ = false;
  std::optional<uint64_t> cursorMonitor_;
  std::optional<ui::Rect> windowFrame_;
  double primaryScreenHeight_ = 0;

  // The window is not the host's to close; it is kept only so the process's
  // toolkit keeps it and tests can look at it.
  std::shared_ptr<ui::Window> window_;
  RunLoop& main_;
  std::thread::id mainThread_;
  int inputFd_ = 0;
  ExitFunction exit_;
  std::thread reader_;
  bool ended_ = false;
};

// The program: returns its exit code (the running host ends the process itself).
int runSceneHost(const std::vector<std::string>& args);

}  // namespace velmora::scenehost
