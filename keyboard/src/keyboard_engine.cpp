#include "keyboard_engine.hpp"

#include <algorithm>

#include "diagnostics.hpp"
#include "velmora/atomic_file.hpp"
#include "velmora/log.hpp"

namespace velmora::keyboard {
namespace in = platform::input;

EnginePlatform EnginePlatform::shared(RunLoop& main) {
  return {platform::SimDesktop::shared(), in::EventSystem::shared(), in::HidSystem::shared(),
          in::InputSources::shared(), platform::WorkspaceOpener::shared(), main};
}

std::string KeyboardAccessFailure::message(int32_t code) {
  if (code == in::ioreturn::notPrivileged || code == in::ioreturn::notPermitted)
    return "물리 키보드 접근 권한이 없습니다. 시스템 설정의 입력 모니터링에 Chordmap를 추가하고 앱을 재실행하세요.";
  if (code == in::ioreturn::exclusiveAccess)
    return "다른 프로그램이 키보드를 독점 사용 중입니다. Karabiner 등의 입력 서비스를 완전히 종료한 뒤 다시 시작하세요.";
  return "물리 키보드를 열 수 없습니다 (오류 " + std::to_string(code) + ").";
}

namespace {

std::vector<CapsLockDelayOverride::Service> keyboardServices(in::HidSystem& hid) {
  std::vector<CapsLockDelayOverride::Service> out;
  auto client = in::HidEventSystemClient::create(hid);
  if (!client) return out;
  auto services = client->copyServices();
  if (!services) return out;
  for (auto& s : *services) {
    if (!s.conformsTo(in::hidusage::genericDesktop, in::hidusage::keyboard)) continue;
    auto id = s.registryId();
    if (!id) continue;
    auto shared = std::make_shared<in::HidService>(s);
    out.push_back({*id, [shared, client] { return shared->copyIntegerProperty(in::kCapsLockDelayOverrideKey); },
                   [shared, client](int64_t v) { return shared->setIntegerProperty(in::kCapsLockDelayOverrideKey, v); }});
  }
  return out;
}

bool startsWith(const std::string& s, std::string_view prefix) { return s.starts_with(prefix); }

}  // namespace

KeyboardEngine::KeyboardEngine(EnginePlatform platform, std::string configPath, UserDefaultsStore* defaults)
    : p_(platform),
      defaults_(defaults),
      life_(std::make_shared<KeyboardEngine*>(this)),
      configPath_(std::move(configPath)),
      capsDelay_([&hid = platform.hid] { return keyboardServices(hid); }),
      commandRunner_(platform.main) {
  if (auto app = p_.desktop.runningApplication(p_.desktop.frontPid())) foregroundApplication_ = app->bundleId.value_or("");
  reloadConfiguration();
  std::weak_ptr<KeyboardEngine*> weak = life_;
  RunLoop* main = &p_.main;
  workspaceSubscriptions_.push_back(p_.desktop.subscribeWorkspace([weak, main](const platform::WorkspaceEvent& e) {
    if (e.name != "NSWorkspaceDidActivateApplicationNotification" && e.name != in::kWillSleepNotification &&
        e.name != in::kDidWakeNotification)
      return;
    main->post([weak, e] {
      auto life = weak.lock();
      if (!life) return;
      KeyboardEngine& self = **life;
      if (e.name == in::kWillSleepNotification) {
        self.prepareForSleep();
      } else if (e.name == in::kDidWakeNotification) {
        self.resumeAfterWake();
      } else {
        auto app = self.p_.desktop.runningApplication(e.pid);
        self.foregroundApplication_ = app ? app->bundleId.value_or("") : std::string();
        self.publish();
      }
    });
  }));
}

KeyboardEngine::~KeyboardEngine() {
  for (auto token : workspaceSubscriptions_) p_.desktop.unsubscribe(token);
  cancelReconnectWatchdog();
  life_.reset();
  if (tap_) disposeEventTap();
  if (manager_) {
    manager_->unscheduleFromRunLoop();
    manager_->close();
  }
  if (lockConnection_) p_.hid.serviceClose(lockConnection_);
}

uint64_t KeyboardEngine::uptime() const { return uint64_t(p_.main.clock().monotonic().count()); }

void KeyboardEngine::later(Nanos delay, Step step) {
  std::weak_ptr<KeyboardEngine*> weak = life_;
  auto job = [weak, step = std::move(step)]() mutable {
    if (auto life = weak.lock()) step(**life);
  };
  if (delay <= Nanos(0))
    p_.main.post(std::move(job));
  else
    p_.main.add_timer(delay, Nanos(0), std::move(job));
}

uint64_t KeyboardEngine::observe(std::function<void()> onChange) {
  observers_.emplace_back(nextObserver_, std::move(onChange));
  return nextObserver_++;
}

void KeyboardEngine::unobserve(uint64_t token) {
  std::erase_if(observers_, [&](const auto& o) { return o.first == token; });
}

void KeyboardEngine::publish() {
  auto copy = observers_;
  for (auto& [token, fn] : copy) fn();
}

void KeyboardEngine::setStatus(std::string text) {
  status_ = std::move(text);
  publish();
}

void KeyboardEngine::setEnabled(bool on) {
  enabled_ = on;
  publish();
}

bool KeyboardEngine::clearCapsLatch() {
  if (lockConnection_ == 0) return false;
  return p_.hid.setModifierLockState(lockConnection_, in::kHidCapsLockState, false) == in::ioreturn::success;
}

void KeyboardEngine::start() {
  resumeOnWake_ = false;
  resumeOnReconnect_ = false;
  cancelReconnectWatchdog();
  if (enabled_) return;
  renewSession();
  lastLanguageRequestAtNanos_.reset();
  if (!config_) return setStatus("Load a valid TOML configuration before enabling.");
  refreshPermissions();
  if (!accessibilityPermission_ || !inputMonitoringPermission_)
    return setStatus("Grant both permissions in System Settings, then quit and reopen Velmora.");
  const uint64_t service = p_.hid.getMatchingService(in::kHidSystemClass);
  if (service == 0) return setStatus("IOHIDSystem is unavailable.");
  uint32_t connection = 0;
  const int32_t opened = p_.hid.serviceOpen(service, in::kHidParamConnectType, &connection);
  lockConnection_ = opened == in::ioreturn::success ? connection : 0;
  if (opened != in::ioreturn::success || !clearCapsLatch()) {
    if (lockConnection_) p_.hid.serviceClose(lockConnection_);
    lockConnection_ = 0;
    return setStatus("macOS denied Caps Lock state control. Remapping remains paused.");
  }
  if (!openManager()) return;
  if (!installEventTap()) {
    stop("tap_create_failed");
    return setStatus("Cannot create keyboard event tap. Check Accessibility and restart.");
  }
  enabled_ = true;
  if (config_->capsSource == "caps_lock") {
    capsDelayApplied_ = capsDelay_.activate();
    if (!capsDelayApplied_)
      log::error(kLogEngine, "Cannot disable native Caps delay; short taps may be filtered by macOS.");
  }
  tapRecoveryPending_ = false;
  tapRecreationBackoffAttempt_ = 0;
  setStatus("Active — using the loaded TOML configuration.");
}

void KeyboardEngine::stop(const std::string& reason) {
  lastStopReason_ = reason;
  renewSession();
  tapRecoveryPending_ = false;
  tapRecreationBackoffAttempt_ = 0;
  capsDelayRefreshWork_.reset();
  cancelLanguageVerification();
  if (!capsDelay_.restore()) log::error(kLogEngine, "Cannot restore the previous native Caps delay.");
  capsDelayApplied_ = false;
  if (tap_) tap_->enable(false);
  for (uint16_t code : core_.heldTargets()) {
    auto up = p_.events.createKeyboardEvent(nullptr, code, false);
    if (!up) continue;
    up->setIntegerField(in::field::sourceUserData, kMarker);
    p_.events.post(in::TapLocation::session, std::move(*up));
  }
  disposeEventTap();
  if (manager_) {
    manager_->unscheduleFromRunLoop();
    manager_->close();
  }
  if (lockConnection_) {
    clearCapsLatch();
    p_.hid.serviceClose(lockConnection_);
    lockConnection_ = 0;
  }
  manager_.reset();
  core_.reset();
  remaps_.reset();
  physicalCaps_.clear();
  capsElements_.clear();
  enabled_ = false;
  setStatus(kPausedText);
}

void KeyboardEngine::pauseForUser() {
  resumeOnWake_ = false;
  resumeOnReconnect_ = false;
  cancelReconnectWatchdog();
  stop("user_pause");
}

void KeyboardEngine::reloadConfiguration(std::optional<std::string> path) {
  if (path) configPath_ = *path;
  auto fail = [&](const std::string& description) {
    configStatus_ = "Configuration error: " + description;
    publish();
  };
  auto text = readConfigurationText(configPath_);
  if (!text) return fail(text.error());
  auto parsed = Configuration::parse(*text);
  if (!parsed) return fail(parsed.error().description());
  if (enabled_) {
    if (!config_ || parsed->capsSource != config_->capsSource) return fail("Pause before changing caps_source");
    if (remaps_.hasHeld()) return fail("Pause before changing [macos.mods]; a remapped modifier is held.");
  }
  if (auto r = core_.reload(*parsed); !r) return fail(r.error().description());
  renewSession();
  config_ = std::move(*parsed);
  remaps_.reload(config_->mods);
  loadedConfigPath_ = configPath_;
  configStatus_ = "Loaded " + std::to_string(config_->bindings.size()) + " bindings · Caps tap: " + config_->capsTap;
  publish();
}

void KeyboardEngine::chooseConfiguration(const std::function<std::optional<std::string>()>& openPanel) {
  auto chosen = openPanel ? openPanel() : std::nullopt;
  if (!chosen || chosen->empty()) return;
  if (enabled_ && core_.hasHeldKeys()) {
    configStatus_ = "Pause before choosing another file.";
    return publish();
  }
  const std::string remembered = configPath_;
  configPath_ = *chosen;
  reloadConfiguration();
  if (startsWith(configStatus_, "Loaded")) {
    if (defaults_) defaults_->setString(kConfigPathDefault, configPath_);
  } else {
    configPath_ = remembered;
  }
  publish();
}

void KeyboardEngine::editConfiguration(const std::function<std::optional<std::string>()>& savePanel,
                                       const std::string& bundlePath) {
  if (!bundlePath.empty() && configPath_.starts_with(bundlePath + "/")) {
    auto chosen = savePanel ? savePanel() : std::nullopt;
    if (!chosen || chosen->empty()) return;
    auto bytes = readConfigurationText(configPath_);
    if (!bytes) {
      configStatus_ = bytes.error();
      return publish();
    }
    if (auto w = atomic_file::write_bytes(*chosen, *bytes); !w) {
      configStatus_ = w.error();
      return publish();
    }
    configPath_ = *chosen;
    if (defaults_) defaults_->setString(kConfigPathDefault, configPath_);
    reloadConfiguration();
    return;
  }
  p_.workspace.openFile(configPath_);
}

void KeyboardEngine::refreshPermissions() {
  accessibilityPermission_ = p_.desktop.axIsProcessTrusted(false);
  inputMonitoringPermission_ = p_.events.preflightListenEventAccess();
  std::string text = std::string("Accessibility: ") + (accessibilityPermission_ ? "granted" : "missing") +
                     " · Input Monitoring: " + (inputMonitoringPermission_ ? "granted" : "missing");
  if (text != permissionStatus_) {
    permissionStatus_ = std::move(text);
    publish();
  }
}

void KeyboardEngine::openPermission(const std::string& anchor) {
  p_.workspace.openUrl("x-apple.systempreferences:com.apple.preference.security?" + anchor);
}

std::string KeyboardEngine::currentInputSourceID(in::InputSources& sources) {
  auto current = sources.currentKeyboardSource();
  if (!current) return {};
  return in::InputSources::sourceId(*current).value_or(std::string());
}

json::Object KeyboardEngine::diagnosticStatus() const {
  const bool valid = startsWith(configStatus_, "Loaded");
  json::Object cancellations;
  for (const auto& [k, v] : core_.capsTapCancellations()) cancellations.push_back(k, int64_t(v));
  json::Object o;
  o.reserve(58);
  o.push_back("enabled", enabled_);
  o.push_back("config_path", configPath_);
  o.push_back("active_config_path", loadedConfigPath_);
  o.push_back("config_valid", valid);
  o.push_back("config_error", valid ? std::string() : configStatus_);
  o.push_back("active_app", foregroundApplication_);
  o.push_back("message", status_);
  o.push_back("caps_source", config_ ? config_->capsSource : std::string("unknown"));
  o.push_back("caps_tap_action", config_ ? config_->capsTap : std::string("unknown"));
  o.push_back("permissions", json::Object{{"accessibility", accessibilityPermission_},
                                          {"input_monitoring", inputMonitoringPermission_}});
  o.push_back("launch_activates", config_ ? config_->launchActivates : false);
  o.push_back("mapping_count", int64_t(config_ ? config_->bindings.size() : 0));
  o.push_back("app_rule_count", int64_t(config_ ? config_->appBindings.size() : 0));
  o.push_back("caps_down", capsDownCount_);
  o.push_back("caps_up", capsUpCount_);
  o.push_back("caps_taps", tapCount_);
  o.push_back("mapped_presses", chordCount_);
  o.push_back("tap_recoveries", tapRecoveries_);
  o.push_back("caps_tap_cancel_policy",
              core_.configuration().capsTapCancel == CapsTapCancelPolicy::mapped ? "mapped" : "any_key");
  o.push_back("physical_caps_tap_cancellations", std::move(cancellations));
  o.push_back("language_actions", languageActionCount_);
  o.push_back("language_selections", languageSelectionCount_);
  o.push_back("language_confirmed", languageConfirmedCount_);
  o.push_back("language_unconfirmed", languageUnconfirmedCount_);
  o.push_back("language_first_miss", languageFirstMissCount_);
  o.push_back("language_reselects", languageReselectCount_);
  o.push_back("last_language_target", lastLanguageTarget_);
  o.push_back("last_language_observed", lastLanguageObserved_);
  o.push_back("last_language_request_app", lastLanguageRequestApp_);
  o.push_back("last_language_request_secure_input", lastLanguageRequestSecure_);
  o.push_back("current_input_source", currentInputSourceID(p_.sources));
  o.push_back("secure_input", p_.sources.secureEventInput());
  o.push_back("event_tap_enabled", tapEnabled());
  o.push_back("logical_caps_down", core_.capsDown());
  o.push_back("physical_caps_device_count", int64_t(physicalCaps_.size()));
  if (lastPhysicalCapsTime_ == 0)
    o.push_back("last_physical_caps_age_ms", int64_t(-1));
  else
    o.push_back("last_physical_caps_age_ms", (double(uptime()) - double(lastPhysicalCapsTime_)) / 1e6);
  o.push_back("language_failures", languageFailureCount_);
  o.push_back("last_language_error", lastLanguageError_);
  o.push_back("caps_delay_override_applied", capsDelayApplied_);
  o.push_back("key_down_events", keyDownEvents_);
  o.push_back("flags_changed_events", flagsChangedEvents_);
  o.push_back("command_requests", commandRequestCount_);
  o.push_back("command_started", commandStartedCount_);
  o.push_back("command_busy", commandBusyCount_);
  o.push_back("command_failures", commandFailureCount_);
  o.push_back("english_actions", englishActionCount_);
  o.push_back("english_failures", englishFailCount_);
  o.push_back("last_english_error", lastEnglishError_);
  o.push_back("stuck_caps_recoveries", stuckCapsRecoveries_);
  o.push_back("tap_disabled_by_timeout", tapDisabledByTimeoutCount_);
  o.push_back("tap_disabled_by_user_input", tapDisabledByUserInputCount_);
  o.push_back("tap_recreation_attempts", tapRecreationAttempts_);
  o.push_back("tap_recreation_failures", tapRecreationFailures_);
  o.push_back("last_tap_disable_type", lastTapDisableType_);
  o.push_back("last_tap_enabled_before_recovery", lastTapEnabledBeforeRecovery_);
  o.push_back("last_tap_enabled_after_recovery", lastTapEnabledAfterRecovery_);
  o.push_back("last_stop_reason", lastStopReason_);
  o.push_back("language_timing_ms", json::Object{{"event_age_at_release", languageEventAgeMs_},
                                                 {"dispatch_queue", languageQueueMs_},
                                                 {"enumerate_sources", languageEnumerateMs_},
                                                 {"select_api", languageSelectMs_}});
  return o;
}

}  // namespace velmora::keyboard
