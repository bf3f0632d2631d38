#pragma once
// VelmoraWM as velmora_ui's managed child: one WindowManagerModule per
// process, managed by the application shell. It prepares the configuration
// the child runs with, starts the child when window management is on and
// nothing blocks it, judges its health from status.json, restarts a child
// that runs without reporting ready (within a budget), stops it when it is
// paused, blocked or velmora_ui exits, and reports each change of state as
// the event `window-manager-status`. A child that exits by itself is never
// restarted: supervision halts with a message until the user acts.
//
// The supervision thread ticks every 2 seconds; the control command
// (window_manager_control) works on the same runtime under the same lock.
// Every wait reads the module's Timing, so tests run it on a fake clock.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/shell.hpp"
#include "velmora/json.hpp"
#include "velmora/poisoned_mutex.hpp"
#include "velmora/process.hpp"
#include "velmora/result.hpp"
#include "velmora/serde.hpp"
#include "window_manager/wm_status.hpp"

namespace velmora_ui::window_manager {

inline constexpr const char* kLogTarget = "velmora_ui::window_manager";
inline constexpr const char* kStatusEvent = "window-manager-status";
inline constexpr const char* kStatusFolderName = "windows";
inline constexpr const char* kConfigFileName = "config.toml";
inline constexpr const char* kSettingsFileName = "settings.json";
inline constexpr const char* kLogFileName = "wm.log";
// A save's candidate text in the status folder: the prefix and six letters or digits.
inline constexpr const char* kCandidatePrefix = ".tmp";
inline constexpr size_t kCandidateRandomLength = 6;
inline constexpr const char* kProgramResource = "resources/VelmoraWM";
inline constexpr const char* kCliResource = "resources/quarn-cli";
inline constexpr const char* kDefaultConfigResource = "resources/quarn.default.toml";
inline constexpr const char* kUserConfigRelative = ".config/quarn/config.toml";
inline constexpr const char* kLogFilterVariable = "QUARN_LOG";
inline constexpr const char* kOwnLogVariable = "VELMORA_WM_LOG";

inline constexpr auto kTickInterval = std::chrono::seconds(2);
inline constexpr int64_t kGraceSeconds = 30;
inline constexpr int64_t kSustainSeconds = 10;
inline constexpr int64_t kRestartWindowSeconds = 600;
inline constexpr size_t kRestartBudget = 5;
inline constexpr int64_t kBackoffBaseSeconds = 10;
inline constexpr int64_t kExternalCheckSeconds = 30;
inline constexpr auto kStopPoll = std::chrono::milliseconds(20);
inline constexpr auto kCliGrace = std::chrono::milliseconds(800);
inline constexpr auto kExitGrace = std::chrono::milliseconds(500);
inline constexpr auto kTermGrace = std::chrono::milliseconds(500);
inline constexpr auto kRestartAwait = std::chrono::seconds(10);
inline constexpr auto kRestartPoll = std::chrono::milliseconds(50);
// How long the switch waits for a child killed a moment ago to be gone.
inline constexpr auto kEndingAwait = std::chrono::seconds(2);

inline constexpr const char* kHomeUnavailableText = "HOME unavailable";
inline constexpr const char* kNoResourceDirText = "앱 리소스 폴더를 찾을 수 없습니다";
inline constexpr const char* kChildExitedText = "창 관리 엔진이 종료됐습니다. 설정과 권한을 확인한 뒤 다시 시작하세요";
inline constexpr const char* kBudgetSpentText =
    "창 관리 엔진이 반복해서 멈춰 자동 복구를 멈췄습니다. 설정과 권한을 확인한 뒤 다시 시작하세요";
inline constexpr const char* kSpawnFailedFormat = "wm_restart: 자식 기동 실패 pid 없음 err={}";
inline constexpr const char* kDeadmanRestartFormat =
    "wm_deadman: 무응답 자식 재시작 pid={} attempt={} backoff_ms={} had_ready={} sustain_ms={}";
// The stop's save-and-exit that did not end well: the windows' layout may not
// be saved (the window manager's own log says why).
inline constexpr const char* kSaveAndExitFailedFormat = "wm_stop: 종료 전 레이아웃 저장 실패 quarn-cli save-and-exit {}";
inline constexpr const char* kDeadmanSpentFormat = "wm_deadman: 재시작 예산 소진 pid={} recent_restarts={} had_ready={}";

// settings.json's record: the user's switch.
struct Settings {
  bool enabled = true;
};

// settings.json as read, and whether it was there but unusable (read as on):
// such a file is kept before the next save replaces it.
struct LoadedSettings {
  Settings settings;
  bool damaged = false;
};
LoadedSettings read_settings(const fs::path& status_dir);

// The argument `input` of window_manager_control.
struct ControlInput {
  std::string operation;
  std::optional<std::string> text;
  std::optional<std::string> expected;
};

constexpr auto describe(velmora::serde::of<ControlInput>) {
  using namespace velmora::serde;
  return record<ControlInput>("ControlInput", field("operation", &ControlInput::operation).required(),
                              field("text", &ControlInput::text), field("expected", &ControlInput::expected))
      .unknown_fields(Unknown::kIgnore)
      .expecting("struct ControlInput");
}

// What every operation answers: {response, path, text}.
struct ControlOutput {
  json::Value response;
  std::string path;
  std::optional<std::string> text;
  json::Value to_json() const;
};

// All changing state, read and written only under the module's lock.
struct Runtime {
  std::vector<velmora::Nanos> restart_times;
  std::optional<std::string> error;
  std::optional<std::pair<std::string, std::string>> last_status;
  json::Value last_diagnosis = diagnose_failure();
  std::optional<velmora::Child> child;
  std::optional<velmora::Nanos> spawned_at;
  std::optional<velmora::Nanos> stale_since;
  std::optional<velmora::Nanos> next_restart_at;
  std::optional<fs::file_time_type> config_modified;
  std::optional<velmora::Nanos> last_external_check;
  bool had_ready = false;
  bool enabled = false;
  bool ready = false;
  bool bar_restart_pending = false;
  bool status_dirty = false;

  std::optional<uint32_t> child_pid() const { return child ? std::optional<uint32_t>(uint32_t(child->pid())) : std::nullopt; }
};

// A status record and whether the window manager became ready with it.
struct Snapshot {
  json::Value record;
  bool became_ready = false;
};

// What one supervision tick hands its thread.
struct TickOutcome {
  bool restart_bar = false;
  std::optional<json::Value> status;  // the inner record, when it changed
};

struct ModulePaths {
  fs::path status_dir;
  fs::path program_path;
  fs::path cli_path;
};

class WindowManagerModule {
 public:
  WindowManagerModule(ModulePaths paths, std::optional<std::string> error, bool enabled, Timing timing = {},
                      ExternalProbe probe = {});

  const fs::path status_dir;
  const fs::path config_path;
  const fs::path program_path;
  const fs::path cli_path;
  const Timing timing;
  const ExternalProbe probe;
  velmora::PoisonedMutex<Runtime> runtime;
  std::atomic<bool> shutting_down{false};

  // One pass of the supervision thread.
  TickOutcome supervise_tick();

  // The steps that the tick and the control command share; the lock is held.
  void reap_crashed_child(Runtime& rt);
  // Waits (at most kEndingAwait) for a child that is ending, killed a
  // moment ago, to be gone, so that the reap that follows sees its exit.
  void await_ending_child(Runtime& rt);
  // The child's fresh status.json; none while the child is ending, whatever
  // it wrote last.
  std::optional<json::Value> child_status(const Runtime& rt) const;
  std::optional<std::pair<json::Value, uint32_t>> steady_judge(Runtime& rt);
  Snapshot steady_apply(Runtime& rt, const json::Value& fresh);
  Snapshot apply_tick(Runtime& rt, const json::Value& diagnosis, const std::optional<std::string>& blocked,
                      bool allow_start);
  void deadman_tick(Runtime& rt, bool unhealthy);
  void stop_owned(Runtime& rt);
  static bool note_status(Runtime& rt, const std::string& state, const std::string& message);
  velmora::Status persist_settings(bool enabled) const;

  // The control command (window_manager_control.cpp).
  velmora::Result<ControlOutput> handle(const ControlInput& input);
  Snapshot snapshot(Runtime& rt, bool allow_start);
  velmora::Result<json::Value> save(Runtime& rt, const std::string& text, const std::string& expected);
  // Waits, at most kRestartAwait, until the child started by a save reports
  // ready or exits, so the save answers what it led to.
  void await_restart(Runtime& rt);

 private:
  void start_child(Runtime& rt);
  velmora::Result<json::Value> diagnose() const;
  std::optional<fs::file_time_type> config_mtime() const;
  bool wait_exit(velmora::Child& child, velmora::Nanos budget) const;
  int64_t whole_seconds_since(velmora::Nanos t) const;
};

struct SetupOptions {
  std::optional<fs::path> resource_dir;  // none: the application's
  Timing timing;
  ExternalProbe probe;
  bool start_thread = true;  // tests drive the ticks themselves
};

// Prepares the module, manages it and starts the supervision thread.
velmora::Status setup(velmora::shell::App& app, const SetupOptions& options = {});
// Why the setup failed, kept in the application state so the control
// command can say it (a link refused in the status folder, say).
struct SetupFailure {
  std::string text;
};
// Stops the owned child at exit; no tick or control operation starts one after.
void stop(velmora::shell::App& app);
// The supervision thread's body: a tick, then a wait of 2 seconds, until the
// module is gone or shutting down.
void supervision_loop(velmora::shell::App& app, const std::function<void()>& wait);

}  // namespace velmora_ui::window_manager
