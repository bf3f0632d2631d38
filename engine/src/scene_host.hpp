#pragma once
// Scene packages run as programs of their own: a Unity build in the scene
// host (VelmoraSceneHost), kept running and fed its pause and pointer state
// as JSON lines on its standard input, or the package's own executable.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/process.hpp"
#include "velmora/result.hpp"
#include "velmora/run_loop.hpp"

namespace velmora::engine {

inline constexpr const char* kSceneHostProgram = "VelmoraSceneHost";
inline constexpr const char* kSceneRuntimeUnity = "unity";

// Readiness reasons of the scene paths.
inline constexpr const char* kReasonSceneLaunchFailed = "scene-launch-failed: ";
inline constexpr const char* kReasonSceneExited = "scene-exited-";
inline constexpr const char* kReasonBuildKeyMissing = "unity-macos-build-key-missing";
inline constexpr const char* kReasonBuildFileMissing = "unity-macos-build-file-missing";
inline constexpr const char* kReasonSceneHostSpawnFailed = "scenehost-spawn-failed";
inline constexpr const char* kSceneRestartFailedPrefix = "Velmora: scene interaction restart failed: ";

// The scene host's state as the engine wants it.
struct SceneHostPlayback {
  bool paused = false;
  bool interactive = false;
  bool operator==(const SceneHostPlayback&) const = default;
};

// {"interactive":…,"paused":…}, keys sorted, no spaces.
std::string sceneHostStateLine(const SceneHostPlayback& state);

// The scene host's arguments: the package root, "--runtime", the runtime,
// and "--interactive" when the scene takes pointer input.
std::vector<std::string> sceneHostSpawnArguments(const std::string& packageRoot, const std::string& runtime,
                                                 bool interactive);

// Where the engine finds the scene host: beside its own program, the path it
// was started by (standardised, links left as they are). A program path
// without a folder gives an error: the current folder is never searched.
Result<std::filesystem::path> sceneHostProgramPath(const std::string& executablePath);

// A running scene host.
class SceneHostProcess : public std::enable_shared_from_this<SceneHostProcess> {
 public:
  virtual ~SceneHostProcess() = default;
  virtual bool isRunning() = 0;
  // One line without its line end; true when the line and its line end
  // were written whole.
  virtual bool feed(const std::string& line) = 0;
  virtual void terminate() = 0;
};

// Writes all of `bytes` to `fd`, going on after one interrupted call; the
// first short, failed or second interrupted call ends it. The count written,
// and the error number of the call that ended it (0 when all was written).
// A reader that has gone gives EPIPE, never the broken-pipe signal.
struct WriteOutcome {
  size_t written = 0;
  int error = 0;
};
WriteOutcome writeSceneHostBytes(int fd, std::string_view bytes);

// The scene host over a child process with a pipe to its standard input.
class LiveSceneHostProcess final : public SceneHostProcess {
 public:
  using ExitHandler = std::function<void(LiveSceneHostProcess&, int exitStatus)>;
  // Starts it (working folder the program's, VELMORA_SUPPORT_DIR set); the
  // exit handler runs on `loop` while this object lives. `log` takes the
  // feed's failure lines.
  static Result<std::shared_ptr<LiveSceneHostProcess>> start(RunLoop& loop, const std::filesystem::path& helper,
                                                            const std::vector<std::string>& arguments,
                                                            const std::filesystem::path& supportDirectory,
                                                            ExitHandler onExit,
                                                            std::function<void(std::string_view)> log);
  ~LiveSceneHostProcess() override;

  bool isRunning() override;
  bool feed(const std::string& line) override;
  void terminate() override;
  pid_t pid() const { return child_.pid(); }

 private:
  LiveSceneHostProcess() = default;
  void exited();
  Child child_;
  std::optional<ExitStatus> status_;
  ProcessWatch watch_;
  ExitHandler onExit_;
  std::function<void(std::string_view)> log_;
};

// The exit status as a number: the code, or the signal that ended it.
int exitStatusNumber(const ExitStatus& status);

// Keeps one scene host running: started on demand, restarted at once when it
// exits (3 times until the next stop), then given up; fed the desired state
// whenever it differs from what the child is known to have. Main thread only.
class SceneHostSupervisor {
 public:
  using Spawn = std::function<std::shared_ptr<SceneHostProcess>(const std::filesystem::path& packageRoot,
                                                                const std::string& runtime)>;
  static constexpr int maxRestarts = 3;

  SceneHostSupervisor(Spawn spawn, std::function<void(std::string_view)> log);

  void ensureRunning(const std::filesystem::path& packageRoot, const std::string& runtime);
  void feed(bool paused, bool interactive);
  void setDesired(SceneHostPlayback desired) { desired_ = desired; }
  void syncPlayback();
  void childDidExit(const SceneHostProcess* process, int exitCode);
  void stop();

  bool isRunning() const { return child_ != nullptr; }
  bool fallback() const { return fallback_; }
  int restarts() const { return restarts_; }
  const std::shared_ptr<SceneHostProcess>& child() const { return child_; }
  const SceneHostPlayback& desired() const { return desired_; }
  const std::optional<SceneHostPlayback>& lastFed() const { return lastFed_; }
  const std::optional<std::filesystem::path>& packageRoot() const { return packageRoot_; }
  const std::string& runtime() const { return runtime_; }

 private:
  void spawnChild();
  std::string rootText() const;

  Spawn spawn_;
  std::function<void(std::string_view)> log_;
  int restarts_ = 0;
  bool fallback_ = false;
  std::shared_ptr<SceneHostProcess> child_;
  std::optional<std::filesystem::path> packageRoot_;
  std::string runtime_ = kSceneRuntimeUnity;
  SceneHostPlayback desired_;
  std::optional<SceneHostPlayback> lastFed_;
  bool fallbackLogged_ = false;
};

}  // namespace velmora::engine
