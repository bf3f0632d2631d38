#pragma once
// velmora_ui's side of the keyboard remapper: one KeyboardModule per process,
// managed by the application shell. It knows the user keymap, the engine and
// the default keymap; makes the controller when the backend is first needed
// and keeps it in a locked slot; turns every backend reply into the keyboard
// status record that the screen and the tray show; runs the keyboard_control
// operations, the switch-on at launch and the tray toggle; and lends the
// keyboard to input sharing through the share lease.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "keyboard/activation_guard.hpp"
#include "keyboard/controller.hpp"
#include "platform/shell.hpp"
#include "velmora/json.hpp"
#include "velmora/poisoned_mutex.hpp"
#include "velmora/result.hpp"
#include "velmora/serde.hpp"

namespace velmora_ui::keyboard {

namespace fs = std::filesystem;

inline constexpr const char* kKeymapRelative = "keyboard/keymap.toml";
inline constexpr const char* kEngineResource = "resources/VelmoraInput";
inline constexpr const char* kSeedKeymapResource = "resources/keymap.toml";
inline constexpr const char* kLegacyKeymapName = "chordmap.toml";

inline constexpr const char* kHomeUnavailableText = "HOME unavailable";
inline constexpr const char* kExitingText = "앱이 종료 중입니다";
inline constexpr const char* kEngineMissingText = "포함된 키보드 엔진을 찾을 수 없습니다";
inline constexpr const char* kPermissionsText = "손쉬운 사용과 입력 모니터링 권한을 확인하세요";
inline constexpr const char* kSaveValidKeymapText = "유효한 keymap.toml을 저장하세요";
inline constexpr const char* kSettingsLockText = "앱 설정 잠금 오류";
inline constexpr const char* kServiceLockText = "입력 서비스 잠금 오류";
inline constexpr const char* kLeaseHeldText = "입력 공유를 중지하거나 Mac으로 돌아온 뒤 키보드 설정을 변경하세요";
inline constexpr const char* kUnsupportedOperationText = "지원하지 않는 키보드 동작입니다";
inline constexpr const char* kNotReadyText = "입력 서비스 초기화 전입니다";
inline constexpr const char* kLeaseInUseText = "입력 공유 소유권 사용 중입니다";
inline constexpr const char* kLeaseStaleText = "만료된 입력 공유 요청입니다";
inline constexpr const char* kStatusUnknownText = "키보드 상태를 확인할 수 없습니다";
inline constexpr const char* kStatusBadText = "키보드 상태 오류";
inline constexpr const char* kPauseUnconfirmedText =
    "키보드 일시 중지를 확인하지 못했습니다. 입력 공유를 다시 시작하세요";
inline constexpr const char* kSettingsLink = "x-apple.systempreferences:com.apple.preference.security?";

// The argument `input` of keyboard_control.
struct ControlInput {
  ControlInput() = default;
  ControlInput(std::string op, std::optional<std::string> new_text = {}, std::optional<std::string> edit_base = {},
               std::optional<bool> on = {})
      : operation(std::move(op)), text(std::move(new_text)), expected(std::move(edit_base)), enabled(on) {}

  std::string operation;
  std::optional<std::string> text;
  std::optional<std::string> expected;
  std::optional<bool> enabled;
};

constexpr auto describe(velmora::serde::of<ControlInput>) {
  using namespace velmora::serde;
  return record<ControlInput>("ControlInput", field("operation", &ControlInput::operation).required(),
                              field("text", &ControlInput::text), field("expected", &ControlInput::expected),
                              field("enabled", &ControlInput::enabled))
      .unknown_fields(Unknown::kIgnore);
}

// What every keyboard operation returns: {response, path, text}.
struct ControlOutput {
  velmora::json::Value response;
  std::string path;
  std::optional<std::string> text;
  velmora::json::Value to_json() const;
};

struct ControllerSlot {
  std::unique_ptr<Controller> controller;
};

struct LeaseHolder {
  uint64_t generation = 0, ticket = 0;
  bool restore_remapping = false;
};

struct LeaseTable {
  std::optional<LeaseHolder> holder;
  uint64_t last_generation = 0, last_ticket = 0, epoch = 0;
  bool acquiring = false;
};

// Where the module's outside effects go; tests replace them.
struct ModuleHooks {
  // Lifecycle events (the journal by default).
  std::function<void(std::string_view)> record;
  // Opens a System Settings link without waiting for it.
  std::function<velmora::Status(const std::string& link)> open_settings;
};

class KeyboardModule {
 public:
  // A module with no paths, for a shell that only watches its exit flag.
  KeyboardModule() : KeyboardModule({}, {}, {}, {}) {}
  KeyboardModule(fs::path support_dir, fs::path engine_path, fs::path seed_keymap_path, ActivationGuard guard,
                 ModuleHooks hooks = {});

  const fs::path& support_dir() const { return support_dir_; }
  const fs::path& keymap_path() const { return keymap_path_; }
  const ActivationGuard& guard() const { return guard_; }

  velmora::Status ensure_controller(ControllerSlot& slot);
  velmora::json::Value status_response(ControllerSlot& slot);
  velmora::json::Value snapshot(velmora::json::Value reply) const;

  velmora::Result<ControlOutput> handle(const ControlInput& input);
  velmora::Result<ControlOutput> initialize_at_launch();
  velmora::Result<ControlOutput> toggle_from_tray();
  velmora::Status acquire_share_lease(uint64_t generation, uint64_t ticket);
  void release_share_lease(uint64_t generation, std::optional<uint64_t> ticket, bool resume);

  // The backend client's request time limit for the final drop, then the drop.
  void stop();

  velmora::PoisonedMutex<ControllerSlot> slot;
  velmora::PoisonedMutex<LeaseTable> lease;
  std::atomic<bool> exiting{false};

 private:
  velmora::Result<ControlOutput> run_operation(const ControlInput& input, ControllerSlot& slot);
  template <class F>
  velmora::Result<velmora::json::Value> controller_step(ControllerSlot& slot, F&& call);
  bool enable_on_launch() const;
  void record(std::string_view event) const;

  fs::path support_dir_, keymap_path_, engine_path_, seed_keymap_path_;
  ActivationGuard guard_;
  ModuleHooks hooks_;
};

// Shown in place of the module when it could not be set up.
struct KeyboardSetupFailure {
  std::string message;
  ControlOutput response() const;
};

// The failure output of a setup that failed with `message`.
ControlOutput setup_failure_output(const std::string& message);
velmora::Status save_startup_preference(const fs::path& support_dir, bool enabled);

// Manages the module and starts its start-up and status threads.
velmora::Status setup(velmora::shell::App& app);
void record_setup_failure(velmora::shell::App& app, const std::string& error);
void stop(velmora::shell::App& app);
// The keyboard_control command as the shell runs it on a blocking worker.
velmora::Result<ControlOutput> control(velmora::shell::App& app, const ControlInput& input);
// The tray's keyboard item, run on a worker.
void tray_toggle(velmora::shell::App& app);
// Input sharing's way to the lease: acquire (a ticket is required) or
// release; false when no module is managed or the lease is refused.
bool share_lease(velmora::shell::App& app, uint64_t generation, std::optional<uint64_t> ticket, bool acquire,
                 bool resume);

}  // namespace velmora_ui::keyboard
