#pragma once
// The attention pulse of the bar. Screen lock and unlock (the distributed
// notifications "com.apple.screenIsLocked" and "…Unlocked") and a change of
// the power source's charging state each post the in-process badge pulse
// notification, which the panel controller turns into a coloured ring
// around the notch. The module draws nothing: its pod has no items.
//
//   auto badge = std::make_shared<BadgeModule>();
//   badge->start();   // observes both, reads the charging state once
//   ...
//   badge->stop();
//
// Main thread only; tests hand it fake power sources and a fake clock.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modules/placeholder_module.hpp"
#include "platform/power_source.hpp"
#include "platform/ui/notification.hpp"
#include "views/module_pod.hpp"

namespace velmora {
class Clock;
class RunLoop;
}  // namespace velmora

namespace velmora::bar {

inline constexpr const char* kBadgePulseNotification = "dev.brackmoor.velmora-bar.badge.pulse";
inline constexpr const char* kScreenLockedNotification = "com.apple.screenIsLocked";
inline constexpr const char* kScreenUnlockedNotification = "com.apple.screenIsUnlocked";
inline constexpr const char* kBadgeStatusPass = "PASS BADGE=pulse 상태머신 진입→2×300ms펄스→3s유지→복귀 alert=sketchybarRed ";
inline constexpr const char* kBadgeStatusFail = "FAIL BADGE 개별 단언 참조(배지 펄스 상태머신)";

struct BadgePulseSpec {
  std::string colorHex;
  int pulses = 0;
  int pulseMs = 0;
  int holdMs = 0;
  bool operator==(const BadgePulseSpec&) const = default;
};

struct BadgePulseMachine {
  static constexpr int pulseCount = 2;
  static constexpr int pulseMs = 300;
  static constexpr int holdMs = 3000;
  static constexpr const char* attentionColorHex = "#FF7B72";  // screen lock and unlock
  static constexpr const char* powerColorHex = "#E5C07B";      // charging change

  struct Active {
    BadgePulseSpec spec;
    int64_t startedMs = 0;
    bool operator==(const Active&) const = default;
  };
  std::optional<Active> active;

  // Replaces any held pulse.
  BadgePulseSpec begin(const std::string& colorHex, int64_t nowMs);
  // True when a held pulse ended now (its hold has passed).
  bool expireIfDue(int64_t nowMs);
};

class BadgeModule : public PlaceholderModule, public std::enable_shared_from_this<BadgeModule> {
 public:
  // `sources`: none, the system's; `loop`: where power notices arrive and
  // whose clock times the pulses (none: the application's main loop).
  explicit BadgeModule(std::shared_ptr<platform::power::PowerSources> sources = nullptr, RunLoop* loop = nullptr);
  ~BadgeModule() override;

  std::shared_ptr<ModulePod> pod() const { return std::static_pointer_cast<ModulePod>(view()); }

  static const std::vector<std::string>& distributedSources();
  static const std::vector<std::string>& unobservableSources();
  static std::string observabilityNote();
  static void logUnobservableRequest(std::string_view source);

  void start() override;
  void stop() override;
  std::string statusLine() const override;

  // A screen lock or unlock.
  void distributedEvent(const ui::Notification& notification);
  void receivePulse(const std::string& colorHex);
  // "Is Charging" of the first source that has it as a Boolean; else false.
  bool currentCharging() const;

  BadgePulseMachine pulseMachine;
  std::optional<bool> lastCharging;
  int pulseEventsReceived = 0;
  bool isObserving() const { return !observers_.empty(); }
  bool isListeningToPower() const { return powerSubscription_ != nullptr; }

 private:
  void powerChanged();
  int64_t nowMs() const;

  std::shared_ptr<platform::power::PowerSources> sources_;
  RunLoop& loop_;
  int64_t clockStartNs_ = 0;
  std::vector<uint64_t> observers_;
  std::unique_ptr<platform::power::Subscription> powerSubscription_;
};

}  // namespace velmora::bar
