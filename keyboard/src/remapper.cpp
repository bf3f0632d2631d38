#include "remapper.hpp"

#include <array>
#include <bit>

namespace velmora::keyboard {
namespace {

// The extra modifiers of a layer chord, in the order the layer search drops them.
constexpr std::array<uint8_t, 4> kExtraBits{Chord::kCtrl, Chord::kAlt, Chord::kShift, Chord::kCmd};
constexpr std::array<uint64_t, 4> kExtraFlags{Chord::kCtrlFlag, Chord::kAltFlag, Chord::kShiftFlag, Chord::kCmdFlag};

}  // namespace

Remapper::Remapper(Configuration configuration) : configuration_(std::move(configuration)) {}

std::expected<void, ConfigurationError> Remapper::reload(Configuration configuration) {
  if (hasHeldKeys()) return std::unexpected(ConfigurationError{kReloadWhileHeldText});
  configuration_ = std::move(configuration);
  return {};
}

Decision Remapper::decision(std::string_view action) {
  if (action == "native") return Decision::pass();
  if (action == "block") return Decision::suppress();
  if (action == "english") return Decision::passAction({"english"});
  if (action.starts_with("key:")) {
    if (auto chord = Chord::parse(action.substr(4), true)) {
      const uint16_t code = *Chord::keyCode(chord->key);
      return chord->modifiers == 0 ? Decision::key(code) : Decision::modifiedKey(code, chord->flags());
    }
  }
  if (action.starts_with("launch:")) return Decision::action({"launch", std::string(action.substr(7))});
  auto words = actionParts(action);
  if (!words.empty() && words.front() == "workspace" && words.back() == "previous")
    return Decision::action({"workspace", "prev"});
  return Decision::action(std::move(words));
}

const std::string* Remapper::lookup(const std::string& chord, std::string_view application) const {
  if (auto app = configuration_.appBindings.find(std::string(application)); app != configuration_.appBindings.end())
    if (auto hit = app->second.find(chord); hit != app->second.end()) return &hit->second;
  if (auto hit = configuration_.bindings.find(chord); hit != configuration_.bindings.end()) return &hit->second;
  return nullptr;
}

Remapper::Resolved Remapper::resolve(uint16_t code, uint64_t flags, std::string_view application) const {
  const bool caps = capsDown();
  const auto name = Chord::input(code, flags, caps);
  if (!name) return {};
  if (const std::string* action = lookup(*name, application)) return {decision(*action), caps};
  if (!caps) return {};

  // Drop extra modifiers until a layer binding matches; the dropped ones are
  // passed on to a key output.
  std::vector<size_t> extras;
  for (size_t i = 0; i < kExtraFlags.size(); ++i)
    if (flags & kExtraFlags[i]) extras.push_back(i);
  if (extras.empty()) return {};
  const std::string key(*Chord::keyName(code));
  const unsigned n = static_cast<unsigned>(extras.size());
  for (unsigned keep = n; keep-- > 0;) {
    for (unsigned j = 0; j < (1u << n); ++j) {
      if (static_cast<unsigned>(std::popcount(j)) != keep) continue;
      Chord candidate{key, Chord::kCaps};
      uint64_t dropped = 0;
      for (unsigned i = 0; i < n; ++i) {
        if (j & (1u << i))
          candidate.modifiers |= kExtraBits[extras[i]];
        else
          dropped |= kExtraFlags[extras[i]];
      }
      const std::string* action = lookup(candidate.canonical(), application);
      if (!action) continue;
      if (*action == "native") return {Decision::pass(), true};
      if (action->starts_with("key:"))
        if (auto out = Chord::parse(std::string_view(*action).substr(4), true)) {
          const uint16_t target = *Chord::keyCode(out->key);
          const uint64_t f = out->flags() | dropped;
          return {f == 0 ? Decision::key(target) : Decision::modifiedKey(target, f), true};
        }
      return {decision(*action), true};
    }
  }
  return {};
}

void Remapper::markBindingUse() {
  if (physicalCapsDown_) {
    used_ = mappedDuringPress_ = true;
    if (remoteCapsDown_) remoteCapsUsed_ = true;
  } else if (remoteCapsDown_) {
    used_ = mappedDuringPress_ = remoteCapsUsed_ = true;
  }
}

Decision Remapper::key(uint16_t code, bool down, bool injected, uint64_t flags, std::string_view application) {
  if (injected) return Decision::pass();
  if (down)
    eventHeld_.insert(code);
  else
    eventHeld_.erase(code);

  if (auto it = held_.find(code); it != held_.end()) {
    Decision d = it->second;
    if (!down) {
      held_.erase(it);
      nativeLockedDuringLayer_.erase(code);
      nativeLockedFlags_.erase(code);
    }
    // An action fires once per press; repeats and the release are withheld.
    if (d.kind == Decision::Kind::passAction) return Decision::pass();
    if (d.kind == Decision::Kind::action) return Decision::suppress();
    return d;
  }
  if (!down) return Decision::pass();

  otherPhysicalDown();
  if (remoteCapsDown_ && configuration_.capsTapCancel == CapsTapCancelPolicy::anyKey) remoteCapsUsed_ = true;
  Resolved r = resolve(code, flags, application);
  if (r.capsBinding) markBindingUse();
  held_[code] = r.decision;
  if (r.decision.kind == Decision::Kind::pass) {
    nativeLockedFlags_[code] = flags;
    if (capsDown()) nativeLockedDuringLayer_.insert(code);
  }
  return r.decision;
}

std::vector<Rescue> Remapper::rescueHeldKeys(std::string_view application) {
  std::vector<Rescue> out;
  if (!capsDown()) return out;
  for (auto& [code, held] : held_) {
    if (held.kind != Decision::Kind::pass || nativeLockedDuringLayer_.contains(code)) continue;
    const auto f = nativeLockedFlags_.find(code);
    Resolved r = resolve(code, f == nativeLockedFlags_.end() ? 0 : f->second, application);
    if (r.capsBinding) markBindingUse();
    if (r.decision.kind == Decision::Kind::pass) continue;
    held = r.decision;
    out.push_back({code, r.decision});
  }
  return out;
}

void Remapper::otherPhysicalDown() {
  if (capsDown() && configuration_.capsTapCancel == CapsTapCancelPolicy::anyKey) used_ = true;
}

bool Remapper::isTrackableKeyboardUsage(uint32_t usage) {
  return (usage >= 4 && usage <= 101) || (usage >= 104 && usage <= 115) || (usage >= 224 && usage <= 231);
}

void Remapper::physicalKey(uint32_t usage, bool down, uint64_t device) {
  if (!isTrackableKeyboardUsage(usage)) return;
  if (down) {
    physicalHeld_.insert({device, usage});
    otherPhysicalDown();
  } else {
    physicalHeld_.erase({device, usage});
  }
}

bool Remapper::caps(bool down) {
  if (down == physicalCapsDown_) return false;
  physicalCapsDown_ = down;
  if (down) {
    // A layer binding that fired under a still-held event-stream press carries over.
    mappedDuringPress_ = remoteCapsDown_ && mappedDuringPress_;
    if (mappedDuringPress_)
      used_ = true;
    else if (configuration_.capsTapCancel == CapsTapCancelPolicy::mapped)
      used_ = false;
    else
      used_ = !physicalHeld_.empty() || !eventHeld_.empty();
    if (remoteCapsDown_) remoteCapsUsed_ = true;
    return false;
  }
  if (remoteTapAwaitingPhysicalEcho_) {
    remoteTapAwaitingPhysicalEcho_ = false;
    ++capsTapCancellations_["remote_echo"];
    return false;
  }
  if (!used_) return true;
  ++capsTapCancellations_[mappedDuringPress_ ? "mapped" : "overlap"];
  return false;
}

bool Remapper::remoteCaps(bool down) {
  if (down == remoteCapsDown_) return false;
  remoteCapsDown_ = down;
  if (down) {
    remoteCapsUsed_ = physicalCapsDown_;
    if (!physicalCapsDown_) mappedDuringPress_ = false;
    return false;
  }
  // While the hardware shows the key down, its release decides.
  if (remoteCapsUsed_ || physicalCapsDown_) return false;
  remoteTapAwaitingPhysicalEcho_ = true;
  return true;
}

bool Remapper::layerKey(bool down, uint64_t flags) {
  const bool tap = caps(down);
  if (down && (flags & Chord::kModifierFlagMask) && capsDown() &&
      configuration_.capsTapCancel == CapsTapCancelPolicy::anyKey)
    used_ = true;
  return tap;
}

bool Remapper::forceCapsRelease() {
  if (!capsDown()) return false;
  physicalCapsDown_ = remoteCapsDown_ = remoteTapAwaitingPhysicalEcho_ = false;
  used_ = remoteCapsUsed_ = true;
  return true;
}

std::vector<uint16_t> Remapper::heldTargets() const {
  std::vector<uint16_t> out;
  for (const auto& [code, d] : held_)
    if (d.kind == Decision::Kind::key || d.kind == Decision::Kind::modifiedKey) out.push_back(d.code);
  return out;
}

void Remapper::reset() {
  physicalCapsDown_ = used_ = mappedDuringPress_ = false;
  remoteCapsDown_ = remoteCapsUsed_ = remoteTapAwaitingPhysicalEcho_ = false;
  physicalHeld_.clear();
  eventHeld_.clear();
  held_.clear();
  nativeLockedDuringLayer_.clear();
  nativeLockedFlags_.clear();
}

}  // namespace velmora::keyboard
