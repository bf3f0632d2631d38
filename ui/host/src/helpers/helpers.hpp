#pragma once
// Supervision of the two long-running helpers, VelmoraEngine and VelmoraBar:
// started with fixed arguments and environment and null standard streams,
// watched by a maintenance thread that starts an exited helper again after a
// doubling wait, the bar restarted on request, both stopped at exit.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/shell.hpp"
#include "velmora/clock.hpp"
#include "velmora/poisoned_mutex.hpp"
#include "velmora/process.hpp"
#include "velmora/result.hpp"

namespace velmora_ui::desktop {

namespace fs = std::filesystem;
namespace shell = velmora::shell;

inline constexpr const char* kEngineName = "VelmoraEngine";
inline constexpr const char* kBarName = "VelmoraBar";
inline constexpr const char* kEngineRelativePath = "resources/VelmoraEngine";
inline constexpr const char* kBarRelativePath = "resources/VelmoraBar.app/Contents/MacOS/VelmoraBar";
inline constexpr const char* kQuarnServiceName = "dev.brackmoor.velmora.quarn";

inline constexpr const char* kHelperMissingFormat = "{}을 찾을 수 없습니다: {}";
inline constexpr const char* kStartFailedFormat = "{} 시작 실패: {}";
inline constexpr const char* kRestartFormat = "helper {} 종료 감지, 연속 {}회째 — 재시작";
inline constexpr const char* kNoResourceDirText = "앱 리소스 폴더를 찾을 수 없습니다";
inline constexpr const char* kBarNotFoundText = "상단 바 프로세스를 찾을 수 없습니다";
inline constexpr const char* kBarStateBrokenText = "상단 바 프로세스 상태를 읽을 수 없습니다";
inline constexpr const char* kExitingText = "앱이 종료 중입니다";
inline constexpr const char* kLogTarget = "velmora_ui::desktop";

inline constexpr auto kMaintenanceInterval = std::chrono::seconds(2);
inline constexpr uint64_t kPlaylistEveryPasses = 8;
inline constexpr uint32_t kMaxBackoffExponent = 6;
inline constexpr int64_t kStableSeconds = 120;

enum class HelperKind { Engine, Bar };

struct HelperSpec {
  fs::path program;  // absolute
  std::vector<std::string> args;
  HelperKind kind = HelperKind::Engine;
};

struct ManagedHelper {
  HelperSpec spec;
  velmora::Child child;  // keeps the exit status once it has been seen
  velmora::Nanos started_at{};
  uint32_t restarts = 0;
};

// How long a stopped helper gets between SIGTERM and SIGKILL: `polls` looks
// at `interval` apart (about 3 seconds).
struct StopTiming {
  int polls = 30;
  std::chrono::milliseconds interval{100};
};

// What every start of a helper needs besides its spec.
struct HelperContext {
  fs::path support_dir;
  // velmora_ui's own executable, for the enclosing bundle; none: unknown.
  std::optional<fs::path> own_executable;
  velmora::Clock* clock = &velmora::system_clock();
  StopTiming stop_timing;
};

// The supervisor record of the application, shared by the application state
// and the maintenance thread.
struct DesktopHelpers {
  DesktopHelpers(HelperSpec bar, HelperContext ctx, std::vector<ManagedHelper> started)
      : bar_spec(std::move(bar)), support_dir(ctx.support_dir), context(std::move(ctx)),
        children(std::move(started)) {}

  const HelperSpec bar_spec;  // kept while the bar is off, to start it later
  const fs::path support_dir;
  const HelperContext context;
  velmora::PoisonedMutex<std::vector<ManagedHelper>> children;
  std::atomic<bool> exiting{false};

  // One supervision pass: every exited helper whose wait is over is started again.
  void maintain_helpers();
};

// The nearest of `exe` and its parent folders whose extension is exactly "app".
std::optional<fs::path> enclosing_bundle(const fs::path& exe);
// /proc/self/exe, when it can be read.
std::optional<fs::path> own_executable();

// The fixed table resolved against the resource folder; fails before anything
// starts when a helper is missing.
velmora::Result<std::vector<HelperSpec>> helper_table(const fs::path& resource_dir, pid_t own_pid);

velmora::Result<velmora::Child> spawn_helper(const HelperSpec& spec, const HelperContext& ctx);
// Starts the list in order (the bar only when bar.json has it on); on a
// failure the ones already started are stopped again.
velmora::Result<std::vector<ManagedHelper>> start_children(const std::vector<HelperSpec>& specs,
                                                           const HelperContext& ctx);
// SIGTERM, a grace period, SIGKILL; always reaped. Never fails.
void stop_child(velmora::Child& child, const StopTiming& timing = {});

// The maintenance thread's body: a pass after every `sleep` until `exiting`,
// the playlist tick on every eighth pass.
void maintenance_loop(const std::shared_ptr<DesktopHelpers>& helpers, const std::function<void()>& sleep);

struct HelperStartOptions {
  std::optional<fs::path> resource_dir;  // none: the application's
  std::optional<std::optional<fs::path>> own_executable;  // none: /proc/self/exe
  velmora::Clock* clock = &velmora::system_clock();
  StopTiming stop_timing;
  // The maintenance thread's wait between passes; none: no thread (tests drive passes).
  std::optional<std::function<void()>> sleep = std::function<void()>([] {
    std::this_thread::sleep_for(kMaintenanceInterval);
  });
};

// Starts the helpers, registers the record and starts the maintenance thread.
velmora::Status start_helpers(shell::App& app, const HelperStartOptions& options = {});
velmora::Status restart_bar(shell::App& app);
void stop_helpers(shell::App& app);

}  // namespace velmora_ui::desktop
