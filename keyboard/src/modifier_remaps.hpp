#pragma once
// A second meaning for the eight physical modifier keys: "mod:<word>" makes
// the key act as another modifier while held; any other target is an action
// that runs on a solo tap while the key keeps its native meaning.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::keyboard {

struct ModifierDecision {
  bool consume = false;  // swallow the physical event and post a replacement
  uint64_t flags = 0;    // the replacement's modifier flags
  std::optional<std::string> tapAction;

  static ModifierDecision none() { return {}; }
  bool operator==(const ModifierDecision&) const = default;
};

namespace ModifierRemaps {

std::optional<std::string_view> nameForCode(uint16_t code);
std::optional<uint16_t> codeForName(std::string_view name);
uint64_t bitForName(std::string_view name);
uint64_t bitForModifier(std::string_view word);
uint16_t codeForModifier(std::string_view word);
bool isDown(std::string_view name, uint64_t flags);

class State {
 public:
  State() = default;

  bool hasHeld() const;
  void reload(std::map<std::string, std::string> configuration);
  void reset();
  ModifierDecision down(const std::string& name, uint64_t flags);
  ModifierDecision up(const std::string& name, uint64_t flags);
  void otherActivity();
  uint64_t logicalFlags(uint64_t flags) const;

  const std::map<std::string, std::string>& configuration() const { return configuration_; }

 private:
  bool siblingHeld(const std::string& name) const;

  std::map<std::string, std::string> configuration_;
  std::map<std::string, bool> held_;
  std::map<std::string, bool> solo_;
};

}  // namespace ModifierRemaps
}  // namespace velmora::keyboard
