#pragma once
// The remapper's one long-lived object: the configuration in force, the
// decision core, the modifier remaps, the session event tap, the HID manager
// watching the physical keyboards, the Caps Lock latch connection and the
// counters of its status. It lives on the main run loop: the tap and the HID
// manager are scheduled there and every deferred step is posted there.
//
//   KeyboardEngine engine(EnginePlatform::shared(RunLoop::current()), "/path/chordmap.toml");
//   engine.start();                   // status() says why when it cannot
//   json::Object s = engine.diagnosticStatus();
//   engine.pauseForUser();
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "caps_lock_delay.hpp"
#include "command_runner.hpp"
#include "configuration.hpp"
#include "modifier_remaps.hpp"
#include "platform/desktop.hpp"
#include "platform/input/event_system.hpp"
#include "platform/input/hid.hpp"
#include "platform/input/input_sources.hpp"
#include "platform/workspace_open.hpp"
#include "remapper.hpp"
#include "user_defaults.hpp"
#include "velmora/json.hpp"
#include "velmora/run_loop.hpp"

namespace velmora::keyboard {

// The desktop the engine works on, and its main run loop (the main queue;
// its clock is the engine's clock).
struct EnginePlatform {
  platform::SimDesktop& desktop;
  platform::input::EventSystem& events;
  platform::input::HidSystem& hid;
  platform::input::InputSources& sources;
  platform::WorkspaceOpener& workspace;
  RunLoop& main;

  static EnginePlatform shared(RunLoop& main);
};

// The Korean text shown when the HID manager cannot be opened.
namespace KeyboardAccessFailure {
std::string message(int32_t code);
}

// The policy after a keyboard was removed.
namespace KeyboardRemovalRecovery {
size_t remainingKeyboardCount(const std::vector<uint64_t>& connected, uint64_t removed);
void handle(uint64_t rememberedSession, uint64_t currentSession, bool enabled, size_t remaining, uint32_t vendor,
            const std::function<void()>& stop, const std::function<void()>& restart,
            const std::function<void()>& waitForReconnect, const std::function<void()>& remainPaused);
}  // namespace KeyboardRemovalRecovery

// Which input source a toggle asks for.
namespace InputSourceToggle {
inline constexpr double pendingRequestWindowMs = 300;
std::string target(const std::string& currentID, const std::string& koreanID, const std::string& englishID);
std::string basis(const std::string& liveCurrentID, const std::optional<std::string>& pendingTargetID,
                  double pendingAgeMs, const std::string& observedID);
}  // namespace InputSourceToggle

inline constexpr const char* kLogEngine = "kr.ossk.chordmap::engine";

class KeyboardEngine {
 public:
  // The fixed value of the user-data field of every event the engine posts.
  static constexpr int64_t kMarker = 0x43484F52444D4150;  // "CHORDMAP"
  static constexpr const char* kPausedText = "Paused — no keyboard interception is running.";

  // Loads the configuration at `configPath` (none loaded when it is invalid).
  KeyboardEngine(EnginePlatform platform, std::string configPath, UserDefaultsStore* defaults = nullptr);
  ~KeyboardEngine();
  KeyboardEngine(const KeyboardEngine&) = delete;
  KeyboardEngine& operator=(const KeyboardEngine&) = delete;

  void start();
  void stop(const std::string& reason);
  void pauseForUser();
  void reloadConfiguration(std::optional<std::string> path = std::nullopt);
  // Interactive, for the settings window: the chooser answers the picked
  // file (none: cancelled); the editor's saver answers where to save a copy.
  void chooseConfiguration(const std::function<std::optional<std::string>()>& openPanel);
  void editConfiguration(const std::function<std::optional<std::string>()>& savePanel,
                         const std::string& bundlePath);
  void refreshPermissions();
  void openPermission(const std::string& anchor);
  json::Object diagnosticStatus() const;
  bool clearCapsLatch();

  static std::string describe(const Decision& decision);

  // Published values.
  bool enabled() const { return enabled_; }
  const std::string& status() const { return status_; }
  const std::string& permissionStatus() const { return permissionStatus_; }
  const std::string& foregroundApplication() const { return foregroundApplication_; }
  const std::string& configPath() const { return configPath_; }
  const std::string& loadedConfigPath() const { return loadedConfigPath_; }
  const std::string& configStatus() const { return configStatus_; }
  int64_t capsDownCount() const { return capsDownCount_; }
  int64_t capsUpCount() const { return capsUpCount_; }
  int64_t tapCount() const { return tapCount_; }
  int64_t chordCount() const { return chordCount_; }
  // Called on the main thread after every change of a published value.
  uint64_t observe(std::function<void()> onChange);
  void unobserve(uint64_t token);

  const std::optional<Configuration>& config() const { return config_; }
  uint64_t session() const { return session_; }
  bool tapInstalled() const { return bool(tap_); }
  const platform::input::Tap& tap() const { return tap_; }
  const CommandRunner& commandRunner() const { return commandRunner_; }

  // The actions (main thread).
  void switchLanguage();
  void switchToEnglish();
  void runCommand(const std::string& name);
  void openApplication(const std::string& bundleId);
  void openTerminal();
  void runAeroSpace(std::vector<std::string> arguments);
  void performRescue(const Rescue& rescue);
  static std::string currentInputSourceID(platform::input::InputSources& sources);

  // The tap callback's decision for one event (main thread).
  std::optional<platform::input::Event> handle(uint32_t type, platform::input::Event event);

 private:
  using Event = platform::input::Event;
  friend struct EngineTestAccess;

  // Published setters.
  void setStatus(std::string text);
  // A keymap action's failure: the status text, and a log line.
  void actionFailed(std::string text);
  void setEnabled(bool on);
  void publish();

  void renewSession() { ++session_; }
  using Step = std::function<void(KeyboardEngine&)>;
  void later(Nanos delay, Step step);  // main queue, dropped once the engine is gone
  void soon(Step step) { later(Nanos(0), std::move(step)); }
  uint64_t uptime() const;

  // Tap and synthetic events.
  bool installEventTap();
  void disposeEventTap();
  bool tapEnabled() const;
  void perform(const Decision& decision);
  void performNow(const Decision& decision, uint64_t queuedAt);
  void remap(const Event& event, uint16_t target, uint64_t flags);
  void postPress(uint16_t code, uint64_t flags, bool down);
  void postTap(uint16_t code, uint64_t flags);
  void postFlagsChanged(uint64_t flags, uint16_t code);
  void engageRescues(bool layerWasDown);
  void handleTapDisabled(uint32_t type);
  void scheduleTapRecreation();
  void reconcileCaps(uint16_t code);

  // Physical keyboards.
  bool openManager();
  void physical(const platform::input::HidValue& value);
  void deviceMatched(const platform::input::HidDevice& device);
  void deviceRemoved(const platform::input::HidDevice& device);
  void keyboardRemoved(uint32_t vendor, uint32_t product, uint64_t identity, uint64_t rememberedSession);
  bool keyboardConnected(uint32_t vendor, uint32_t product) const;
  void scheduleReconnectWatchdog();
  void cancelReconnectWatchdog();
  void scheduleCapsDelayRefresh();
  void prepareForSleep();
  void resumeAfterWake();

  // Input sources.
  void verifyLanguageSelection(const std::string& targetID);
  void reselectLanguage(const std::string& targetID, int64_t request, uint64_t expectedSession);
  void cancelLanguageVerification();
  void languageFail(const std::string& text);
  void englishFail(const std::string& text);

  EnginePlatform p_;
  UserDefaultsStore* defaults_;
  std::shared_ptr<KeyboardEngine*> life_;
  std::vector<std::pair<uint64_t, std::function<void()>>> observers_;
  uint64_t nextObserver_ = 1;
  std::vector<uint64_t> workspaceSubscriptions_;

  bool enabled_ = false;
  std::string status_ = kPausedText;
  std::string permissionStatus_;
  std::string foregroundApplication_;
  std::string configPath_;
  std::string loadedConfigPath_;
  std::string configStatus_ = "No configuration loaded";
  int64_t capsDownCount_ = 0, capsUpCount_ = 0, tapCount_ = 0, chordCount_ = 0;
  std::optional<Configuration> config_;
  uint64_t session_ = 1;
  uint32_t lockConnection_ = 0;
  std::shared_ptr<platform::input::HidManager> manager_;
  platform::input::Tap tap_;
  Remapper core_{Configuration{}};
  ModifierRemaps::State remaps_;
  std::set<uint64_t> physicalCaps_;
  std::vector<platform::input::HidElement> capsElements_;
  CapsLockDelayOverride capsDelay_;
  bool capsDelayApplied_ = false;
  std::optional<uint64_t> capsDelayRefreshWork_;  // the pending refresh's number
  uint64_t nextWork_ = 1;

  double languageEventAgeMs_ = 0, languageQueueMs_ = 0, languageEnumerateMs_ = 0, languageSelectMs_ = 0;
  int64_t languageActionCount_ = 0, languageSelectionCount_ = 0, languageFailureCount_ = 0;
  std::string lastLanguageError_;
  std::optional<uint64_t> languageVerification_;
  int64_t languageRequestGeneration_ = 0, languageConfirmedCount_ = 0, languageUnconfirmedCount_ = 0,
          languageFirstMissCount_ = 0, languageReselectCount_ = 0;
  std::string lastLanguageTarget_, lastLanguageObserved_;
  std::optional<uint64_t> lastLanguageRequestAtNanos_;
  std::string lastLanguageRequestApp_;
  bool lastLanguageRequestSecure_ = false;

  uint64_t lastPhysicalCapsTime_ = 0;
  bool resumeOnWake_ = false;
  std::atomic<bool> resumeOnReconnect_ = false;
  std::atomic<uint32_t> removedVendor_ = 0, removedProduct_ = 0;
  std::optional<RunLoop::TimerId> reconnectWatchdog_;
  bool accessibilityPermission_ = false, inputMonitoringPermission_ = false;
  int64_t tapRecoveries_ = 0, tapDisabledByTimeoutCount_ = 0, tapDisabledByUserInputCount_ = 0,
          tapRecreationAttempts_ = 0, tapRecreationFailures_ = 0, tapRecreationBackoffAttempt_ = 0;
  bool tapRecoveryPending_ = false;
  std::string lastTapDisableType_;
  bool lastTapEnabledBeforeRecovery_ = false, lastTapEnabledAfterRecovery_ = false;
  std::string lastStopReason_;
  int64_t keyDownEvents_ = 0, flagsChangedEvents_ = 0;
  int64_t englishActionCount_ = 0, englishFailCount_ = 0;
  std::string lastEnglishError_;
  int64_t stuckCapsRecoveries_ = 0;
  CommandRunner commandRunner_;
  int64_t commandRequestCount_ = 0, commandStartedCount_ = 0, commandBusyCount_ = 0, commandFailureCount_ = 0;
};

}  // namespace velmora::keyboard
