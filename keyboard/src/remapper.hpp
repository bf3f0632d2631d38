#pragma once
// The decision core: from the layer key's state (seen from the hardware and
// from the event stream) and the configuration, what becomes of each key
// event, whether a release of the layer key was a tap, and which held keys
// the layer takes over. A plain value owned by the engine; no device calls.
#include <cstdint>
#include <expected>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "configuration.hpp"

namespace velmora::keyboard {

struct Decision {
  enum class Kind : uint8_t { key, modifiedKey, action, passAction, pass, suppress };
  Kind kind = Kind::pass;
  uint16_t code = 0;               // key, modifiedKey
  uint64_t flags = 0;              // modifiedKey
  std::vector<std::string> words;  // action, passAction

  static Decision key(uint16_t code) { return {Kind::key, code, 0, {}}; }
  static Decision modifiedKey(uint16_t code, uint64_t flags) { return {Kind::modifiedKey, code, flags, {}}; }
  static Decision action(std::vector<std::string> words) { return {Kind::action, 0, 0, std::move(words)}; }
  static Decision passAction(std::vector<std::string> words) { return {Kind::passAction, 0, 0, std::move(words)}; }
  static Decision pass() { return {}; }
  static Decision suppress() { return {Kind::suppress, 0, 0, {}}; }

  bool operator==(const Decision&) const = default;
};

struct Rescue {
  uint16_t code = 0;
  Decision decision;
  bool operator==(const Rescue&) const = default;
};

class Remapper {
 public:
  struct PhysicalKey {
    uint64_t device = 0;
    uint32_t usage = 0;
    auto operator<=>(const PhysicalKey&) const = default;
  };

  static constexpr uint64_t kCapsLockFlag = 0x10000;
  static constexpr const char* kReloadWhileHeldText =
      "Release all keys or Pause before reloading. Current configuration retained.";

  explicit Remapper(Configuration configuration);

  const Configuration& configuration() const { return configuration_; }
  bool capsDown() const { return physicalCapsDown_ || remoteCapsDown_; }
  bool physicalCapsDown() const { return physicalCapsDown_; }
  bool remoteCapsDown() const { return remoteCapsDown_; }
  const std::map<std::string, uint64_t>& capsTapCancellations() const { return capsTapCancellations_; }
  bool hasHeldKeys() const { return capsDown() || !physicalHeld_.empty() || !eventHeld_.empty(); }

  std::expected<void, ConfigurationError> reload(Configuration configuration);

  // Each returns true when the release was a tap (the caller fires capsTap).
  bool caps(bool down);
  bool remoteCaps(bool down);
  bool layerKey(bool down, uint64_t flags);

  void physicalKey(uint32_t usage, bool down, uint64_t device);
  static bool isTrackableKeyboardUsage(uint32_t usage);
  void otherPhysicalDown();

  Decision key(uint16_t code, bool down, bool injected, uint64_t flags, std::string_view application);
  std::vector<Rescue> rescueHeldKeys(std::string_view application);

  static Decision decision(std::string_view action);

  bool forceCapsRelease();
  std::vector<uint16_t> heldTargets() const;
  void reset();

  static uint64_t cleanFlags(uint64_t flags) { return flags & ~kCapsLockFlag; }

 private:
  struct Resolved {
    Decision decision;
    bool capsBinding = false;
  };
  Resolved resolve(uint16_t code, uint64_t flags, std::string_view application) const;
  const std::string* lookup(const std::string& chord, std::string_view application) const;
  void markBindingUse();

  Configuration configuration_;
  bool physicalCapsDown_ = false;
  bool used_ = false;
  bool mappedDuringPress_ = false;
  std::map<std::string, uint64_t> capsTapCancellations_{{"mapped", 0}, {"overlap", 0}, {"remote_echo", 0}};
  bool remoteCapsDown_ = false;
  bool remoteCapsUsed_ = false;
  bool remoteTapAwaitingPhysicalEcho_ = false;
  std::set<PhysicalKey> physicalHeld_;
  std::set<uint16_t> eventHeld_;
  std::map<uint16_t, Decision> held_;
  std::set<uint16_t> nativeLockedDuringLayer_;
  std::map<uint16_t, uint64_t> nativeLockedFlags_;
};

}  // namespace velmora::keyboard
