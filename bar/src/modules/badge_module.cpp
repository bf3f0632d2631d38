#include "modules/badge_module.hpp"

#include <cmath>
#include <cstdio>

#include "design/design_tokens.hpp"
#include "platform/ui/application.hpp"
#include "velmora/run_loop.hpp"

namespace velmora::bar {

namespace power = platform::power;

BadgePulseSpec BadgePulseMachine::begin(const std::string& colorHex, int64_t nowMs) {
  BadgePulseSpec spec{colorHex, pulseCount, pulseMs, holdMs};
  active = Active{spec, nowMs};
  return spec;
}

// Out of line: inlined into the self-check, GCC 12 warns falsely that the
// held pulse may be read uninitialised.
[[gnu::noinline]] bool BadgePulseMachine::expireIfDue(int64_t nowMs) {
  if (!active.has_value()) return false;
  const Active& held = active.value();
  if (nowMs - held.startedMs < int64_t(held.spec.holdMs)) return false;
  active.reset();
  return true;
}

BadgeModule::BadgeModule(std::shared_ptr<power::PowerSources> sources, RunLoop* loop)
    : PlaceholderModule("badge", ui::make<ModulePod>()),
      sources_(sources ? std::move(sources) : power::systemPowerSources()),
      loop_(loop ? *loop : ui::Application::shared().mainLoop()),
      clockStartNs_(loop_.clock().monotonic().count()) {}

BadgeModule::~BadgeModule() {
  for (uint64_t token : observers_) ui::NotificationCenter::distributedCenter().removeObserver(token);
}

const std::vector<std::string>& BadgeModule::distributedSources() {
  static const std::vector<std::string> names{kScreenLockedNotification, kScreenUnlockedNotification};
  return names;
}

const std::vector<std::string>& BadgeModule::unobservableSources() {
  static const std::vector<std::string> names{"앱 배지 카운트", "서드파티 앱 알림"};
  return names;
}

namespace {
std::string joinedBySlash(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}
}  // namespace

std::string BadgeModule::observabilityNote() {
  return "A=distributed(" + joinedBySlash(distributedSources()) + ") B=IOPSNotificationCreateRunLoopSource C=ATTENTION(" +
         joinedBySlash(unobservableSources()) + "):공개API없음";
}

void BadgeModule::logUnobservableRequest(std::string_view source) {
  const std::string line = "ATTENTION: notification source " + std::string(source) +
                           " not observable — 공개 API 없음(TCC/비공개), v3 범위 제외\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void BadgeModule::start() {
  PlaceholderModule::start();
  if (observers_.empty()) {
    std::weak_ptr<BadgeModule> weak = weak_from_this();
    for (const std::string& name : distributedSources())
      observers_.push_back(ui::NotificationCenter::distributedCenter().addObserver(
          name, nullptr, ui::NotificationQueue::main, [weak](const ui::Notification& n) {
            if (auto self = weak.lock()) self->distributedEvent(n);
          }));
  }
  std::weak_ptr<BadgeModule> weak = weak_from_this();
  powerSubscription_ = sources_->notify(loop_, [weak] {
    if (auto self = weak.lock()) self->powerChanged();
  });
  // The first reading is the baseline, never a pulse.
  lastCharging = currentCharging();
}

void BadgeModule::stop() {
  PlaceholderModule::stop();
  for (uint64_t token : observers_) ui::NotificationCenter::distributedCenter().removeObserver(token);
  observers_.clear();
  powerSubscription_.reset();
}

void BadgeModule::powerChanged() {
  const bool charging = currentCharging();
  if (lastCharging && *lastCharging != charging) receivePulse(BadgePulseMachine::powerColorHex);
  lastCharging = charging;
}

void BadgeModule::distributedEvent(const ui::Notification&) { receivePulse(BadgePulseMachine::attentionColorHex); }

int64_t BadgeModule::nowMs() const { return (loop_.clock().monotonic().count() - clockStartNs_) / 1'000'000; }

void BadgeModule::receivePulse(const std::string& colorHex) {
  ++pulseEventsReceived;
  const BadgePulseSpec spec = pulseMachine.begin(colorHex, nowMs());
  ui::NotificationCenter::defaultCenter().post(kBadgePulseNotification, this,
                                               {{"colorHex", spec.colorHex},
                                                {"pulses", int64_t(spec.pulses)},
                                                {"pulseMs", int64_t(spec.pulseMs)},
                                                {"holdMs", int64_t(spec.holdMs)}});
}

bool BadgeModule::currentCharging() const {
  auto list = sources_->copyDescriptions();
  if (!list) return false;
  for (const power::Description& d : *list)
    if (auto it = d.find(power::kIsChargingKey); it != d.end())
      if (const auto* b = std::get_if<bool>(&it->second)) return *b;
  return false;
}

std::string BadgeModule::statusLine() const {
  BadgePulseMachine m;
  const BadgePulseSpec spec = m.begin(BadgePulseMachine::attentionColorHex, 1000);
  bool ok = spec == BadgePulseSpec{BadgePulseMachine::attentionColorHex, 2, 300, 3000} && m.active &&
            m.active->startedMs == 1000;
  ok = !m.expireIfDue(1000 + 2999) && m.active && ok;
  ok = m.expireIfDue(1000 + 3000) && !m.active && ok;
  ok = !m.expireIfDue(9000) && ok;
  const ui::Rgba a = DesignTokens::srgbComponents(DesignTokens::alert(), ui::Appearance::dark());
  const ui::Rgba r = DesignTokens::srgbComponents(DesignTokens::Palette::red(), ui::Appearance::dark());
  ok = std::fabs(a.r - r.r) < 0.001 && std::fabs(a.g - r.g) < 0.001 && std::fabs(a.b - r.b) < 0.001 && ok;
  return ok ? std::string(kBadgeStatusPass) + "sources=" + observabilityNote() : kBadgeStatusFail;
}

}  // namespace velmora::bar
