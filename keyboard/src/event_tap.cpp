// The session event tap: every key-down, key-up and flags-changed event of
// the user passes through `handle`, which asks the decision core and the
// modifier remaps and carries out what they decide; synthetic events carry
// the engine's mark so the tap lets them through when they come back.
#include <algorithm>
#include <cmath>

#include "keyboard_engine.hpp"
#include "velmora/log.hpp"

namespace velmora::keyboard {
namespace in = platform::input;

namespace {

constexpr uint64_t kTapMask =
    in::maskBit(in::type::keyDown) | in::maskBit(in::type::keyUp) | in::maskBit(in::type::flagsChanged);
constexpr uint64_t kAlphaShift = 0x10000;
constexpr uint64_t kRemapClearedBits = 0x1F0000;
constexpr uint64_t kSecondaryFn = 0x800000;
constexpr uint16_t kCapsLockCode = 57;
constexpr uint16_t kF17Code = 64;

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) {
    if (!out.empty()) out += '+';
    out += w;
  }
  return out;
}

}  // namespace

std::string KeyboardEngine::describe(const Decision& d) {
  switch (d.kind) {
    case Decision::Kind::key: return "key(" + std::to_string(d.code) + ")";
    case Decision::Kind::modifiedKey:
      return "modifiedKey(" + std::to_string(d.code) + ",flags:" + std::to_string(d.flags) + ")";
    case Decision::Kind::action: return "action(" + joined(d.words) + ")";
    case Decision::Kind::passAction: return "passAction(" + joined(d.words) + ")";
    case Decision::Kind::pass: return "pass";
    case Decision::Kind::suppress: return "suppress";
  }
  return "pass";
}

bool KeyboardEngine::installEventTap() {
  std::weak_ptr<KeyboardEngine*> weak = life_;
  auto tap = p_.events.createTap(in::TapLocation::session, in::TapPlacement::headInsert, in::TapOptions::defaultTap,
                                 kTapMask, [weak](uint32_t type, Event event) -> std::optional<Event> {
                                   auto life = weak.lock();
                                   if (!life) return event;
                                   return (*life)->handle(type, std::move(event));
                                 });
  if (!tap) return false;
  if (!tap->addToRunLoop(p_.main)) {
    tap->invalidate();
    return false;
  }
  tap_ = std::move(tap);
  tap_->enable(true);
  if (tap_->isEnabled()) return true;
  disposeEventTap();
  return false;
}

void KeyboardEngine::disposeEventTap() {
  if (!tap_) return;
  tap_->removeFromRunLoop();
  tap_->invalidate();
  tap_.reset();
}

bool KeyboardEngine::tapEnabled() const { return tap_ && tap_->isEnabled(); }

std::optional<in::Event> KeyboardEngine::handle(uint32_t type, Event event) {
  if (type == in::type::tapDisabledByTimeout || type == in::type::tapDisabledByUserInput) {
    const uint64_t remembered = session_;
    soon([remembered, type](KeyboardEngine& self) {
      if (self.session_ == remembered) self.handleTapDisabled(type);
    });
    return event;
  }
  if (!enabled_) return event;
  if (event.integerField(in::field::sourceUserData) == kMarker) return event;
  const uint16_t code = uint16_t(event.integerField(in::field::keyboardKeycode));
  if (type == in::type::keyDown) ++keyDownEvents_;
  if (type == in::type::flagsChanged) ++flagsChangedEvents_;
  const bool isKey = type == in::type::keyDown || type == in::type::keyUp;
  const bool down = type == in::type::keyDown;

  // The F17 layer key.
  if (config_ && config_->capsSource == "f17" && code == kF17Code && isKey) {
    remaps_.otherActivity();
    if (core_.physicalCapsDown()) {
      if (!down) ++capsUpCount_;
    } else if (down && !core_.remoteCapsDown()) {
      ++capsDownCount_;
    } else if (!down && core_.remoteCapsDown()) {
      ++capsUpCount_;
    }
    const bool wasDown = core_.capsDown();
    if (core_.layerKey(down, event.flags())) {
      const uint64_t now = uptime();
      languageEventAgeMs_ = event.timestamp() > now ? 0 : double(now - event.timestamp()) / 1e6;
      ++tapCount_;
      Decision d = Remapper::decision(config_->capsTap);
      log::info(kLogEngine, "caps tap via f17: " + describe(d));
      perform(d);
    }
    engageRescues(wasDown);
    publish();
    return std::nullopt;
  }

  // The Caps Lock layer key.
  if (config_ && config_->capsSource == "caps_lock" && code == kCapsLockCode) {
    remaps_.otherActivity();
    const bool alphaShift = (event.flags() & kAlphaShift) != 0;
    if (core_.remoteCaps(alphaShift)) {
      ++tapCount_;
      Decision d = Remapper::decision(config_->capsTap);
      log::info(kLogEngine, "caps tap via remote: " + describe(d));
      perform(d);
      publish();
    }
    if (alphaShift) {
      soon([](KeyboardEngine& self) {
        if (self.enabled_ && !self.clearCapsLatch()) {
          self.stop("caps_latch_cleanup_failed");
          self.setStatus("Paused: macOS denied Caps Lock latch cleanup. Turn Caps Lock off manually.");
        }
      });
    }
    return std::nullopt;
  }

  if (type == in::type::flagsChanged) {
    auto name = ModifierRemaps::nameForCode(code);
    if (name && config_ && !config_->mods.empty()) {
      auto target = config_->mods.find(std::string(*name));
      if (target != config_->mods.end()) {
        core_.otherPhysicalDown();
        const std::string n(*name);
        ModifierDecision md = ModifierRemaps::isDown(n, event.flags()) ? remaps_.down(n, event.flags())
                                                                        : remaps_.up(n, event.flags());
        if (md.consume) {
          if (target->second.starts_with("mod:"))
            postFlagsChanged(md.flags, ModifierRemaps::codeForModifier(std::string_view(target->second).substr(4)));
          return std::nullopt;
        }
        if (!md.tapAction) return event;
        ++tapCount_;
        Decision d = Remapper::decision(*md.tapAction);
        log::info(kLogEngine, "modifier tap: " + describe(d));
        perform(d);
        publish();
        return event;
      }
    }
    event.setFlags(event.flags() & ~kAlphaShift);
    remaps_.otherActivity();
    core_.otherPhysicalDown();
    return event;
  }

  // Every other key.
  event.setFlags(event.flags() & ~kAlphaShift);
  remaps_.otherActivity();
  if (down) reconcileCaps(code);
  const uint64_t logical = remaps_.logicalFlags(event.flags());
  Decision d = core_.key(code, down, false, logical, foregroundApplication_);
  switch (d.kind) {
    case Decision::Kind::key:
    case Decision::Kind::modifiedKey:
      if (down) {
        ++chordCount_;
        publish();
      }
      remap(event, d.code, d.kind == Decision::Kind::key ? 0 : d.flags);
      return std::nullopt;
    case Decision::Kind::action:
      if (down) {
        ++chordCount_;
        log::info(kLogEngine, "decision code=" + std::to_string(code) + " " + describe(d));
        publish();
      }
      perform(d);
      return std::nullopt;
    case Decision::Kind::passAction:
      if (down) {
        ++chordCount_;
        log::info(kLogEngine, "decision code=" + std::to_string(code) + " " + describe(d));
        perform(d);
        publish();
      }
      return event;
    case Decision::Kind::pass: return event;
    case Decision::Kind::suppress: return std::nullopt;
  }
  return event;
}

void KeyboardEngine::reconcileCaps(uint16_t code) {
  if (!core_.capsDown()) {
    bool any = false;
    for (const auto& element : capsElements_) {
      int64_t value = 0;
      auto device = element.device();
      if (device.getValue(element, &value) != in::ioreturn::success || value == 0) continue;
      physicalCaps_.insert(device.identity());
      ++capsDownCount_;
      core_.caps(true);
      any = true;
    }
    if (any) publish();
    engageRescues(false);
    return;
  }
  if (capsElements_.empty()) return;
  for (const auto& element : capsElements_) {
    int64_t value = 0;
    if (element.device().getValue(element, &value) != in::ioreturn::success || value != 0) return;
  }
  if (!core_.forceCapsRelease()) return;
  ++stuckCapsRecoveries_;
  log::info(kLogEngine, "stuck caps forced recovery #" + std::to_string(stuckCapsRecoveries_) +
                            " at code=" + std::to_string(code));
  if (!physicalCaps_.empty()) ++capsUpCount_;
  physicalCaps_.clear();
  publish();
}

void KeyboardEngine::remap(const Event& event, uint16_t target, uint64_t flags) {
  postPress(target, (event.flags() & ~kRemapClearedBits) | flags, event.type() == in::type::keyDown);
}

void KeyboardEngine::postPress(uint16_t code, uint64_t flags, bool down) {
  auto e = p_.events.createKeyboardEvent(nullptr, code, down);
  if (!e) return;
  e->setFlags(flags);
  e->setIntegerField(in::field::sourceUserData, kMarker);
  p_.events.post(in::TapLocation::hid, std::move(*e));
}

void KeyboardEngine::postTap(uint16_t code, uint64_t flags) {
  if (code == kF17Code) flags |= kSecondaryFn;
  postPress(code, flags, true);
  postPress(code, flags, false);
}

void KeyboardEngine::postFlagsChanged(uint64_t flags, uint16_t code) {
  auto e = p_.events.createKeyboardEvent(nullptr, code, true);
  if (!e) return;
  e->setType(in::type::flagsChanged);
  e->setFlags(flags);
  e->setIntegerField(in::field::sourceUserData, kMarker);
  p_.events.post(in::TapLocation::hid, std::move(*e));
}

void KeyboardEngine::perform(const Decision& decision) {
  const uint64_t remembered = session_;
  const uint64_t queuedAt = uptime();
  soon([remembered, queuedAt, decision](KeyboardEngine& self) {
    if (!self.enabled_ || self.session_ != remembered) return;
    self.performNow(decision, queuedAt);
  });
}

void KeyboardEngine::performNow(const Decision& d, uint64_t queuedAt) {
  switch (d.kind) {
    case Decision::Kind::key: return postTap(d.code, 0);
    case Decision::Kind::modifiedKey: return postTap(d.code, d.flags);
    case Decision::Kind::pass:
    case Decision::Kind::suppress: return;
    case Decision::Kind::action:
    case Decision::Kind::passAction: break;
  }
  const auto& w = d.words;
  if (w.size() == 1 && w[0] == "language") {
    languageQueueMs_ = double(uptime() - queuedAt) / 1e6;
    return switchLanguage();
  }
  if (w.size() == 1 && w[0] == "english") {
    ++englishActionCount_;
    log::info(kLogEngine, "english action fired #" + std::to_string(englishActionCount_));
    return switchToEnglish();
  }
  if (w.size() == 1 && w[0] == "terminal") return openTerminal();
  if (w.size() == 2 && w[0] == "launch" && config_) {
    auto it = config_->launchers.find(w[1]);
    if (it != config_->launchers.end()) return openApplication(it->second);
  }
  if (w.size() == 2 && w[0] == "command") return runCommand(w[1]);
  runAeroSpace(w);
}

void KeyboardEngine::engageRescues(bool layerWasDown) {
  if (layerWasDown || !core_.capsDown()) return;
  for (const auto& rescue : core_.rescueHeldKeys(foregroundApplication_)) performRescue(rescue);
}

void KeyboardEngine::handleTapDisabled(uint32_t type) {
  const bool timeout = type == in::type::tapDisabledByTimeout;
  lastTapDisableType_ = timeout ? "tapDisabledByTimeout" : "tapDisabledByUserInput";
  ++(timeout ? tapDisabledByTimeoutCount_ : tapDisabledByUserInputCount_);
  lastTapEnabledBeforeRecovery_ = tapEnabled();
  if (!timeout) {
    lastTapEnabledAfterRecovery_ = false;
    stop("tap_disabled_by_user_input");
    return setStatus("Paused because macOS disabled the event tap. Re-enable when ready.");
  }
  if (tapRecoveryPending_) return;
  if (enabled_ && tap_) {
    tapRecoveryPending_ = true;
    tap_->enable(true);
    lastTapEnabledAfterRecovery_ = tap_->isEnabled();
    if (lastTapEnabledAfterRecovery_) {
      ++tapRecoveries_;
      tapRecoveryPending_ = false;
      tapRecreationBackoffAttempt_ = 0;
      return setStatus("Active — event tap re-enabled after a macOS stall (" + std::to_string(tapRecoveries_) +
                       " so far).");
    }
    disposeEventTap();
    setStatus("Recovering — event tap did not re-enable; recreating it.");
    return scheduleTapRecreation();
  }
  lastTapEnabledAfterRecovery_ = false;
  stop("tap_disabled_timeout_invalid_state");
  setStatus("Paused because the event tap was disabled in an invalid state. Re-enable when ready.");
}

void KeyboardEngine::scheduleTapRecreation() {
  const uint64_t remembered = session_;
  const int64_t n = tapRecreationBackoffAttempt_++;
  const int64_t seconds = n >= 5 ? 30 : std::min<int64_t>(int64_t(1) << n, 30);
  later(std::chrono::seconds(seconds), [remembered](KeyboardEngine& self) {
    if (!self.enabled_ || !self.tapRecoveryPending_ || self.session_ != remembered) return;
    ++self.tapRecreationAttempts_;
    if (self.installEventTap() && self.tapEnabled()) {
      self.lastTapEnabledAfterRecovery_ = true;
      ++self.tapRecoveries_;
      self.tapRecoveryPending_ = false;
      self.tapRecreationBackoffAttempt_ = 0;
      return self.setStatus("Active — event tap recreated after a macOS stall (" +
                            std::to_string(self.tapRecoveries_) + " recoveries so far).");
    }
    self.lastTapEnabledAfterRecovery_ = false;
    ++self.tapRecreationFailures_;
    self.setStatus("Recovering — event tap recreation failed; retrying with backoff.");
    self.scheduleTapRecreation();
  });
}

void KeyboardEngine::performRescue(const Rescue& rescue) {
  const uint64_t remembered = session_;
  soon([remembered, rescue](KeyboardEngine& self) {
    if (!self.enabled_ || self.session_ != remembered) return;
    const Decision& d = rescue.decision;
    switch (d.kind) {
      case Decision::Kind::key:
      case Decision::Kind::modifiedKey:
        self.postPress(rescue.code, 0, false);
        self.postPress(d.code, d.kind == Decision::Kind::key ? 0 : d.flags, true);
        return;
      case Decision::Kind::action:
        // The key went down natively; its release now follows the new
        // decision and is swallowed, so release it here.
        self.postPress(rescue.code, 0, false);
        return self.perform(d);
      case Decision::Kind::passAction: return self.perform(d);
      case Decision::Kind::suppress: return self.postPress(rescue.code, 0, false);
      case Decision::Kind::pass: return;
    }
  });
}

}  // namespace velmora::keyboard
