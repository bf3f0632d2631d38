#pragma once
// The one error record of the configuration: a single English sentence naming
// the key path, chord or value at fault. Shown to the user unchanged.
#include <string>

namespace velmora::keyboard {

struct ConfigurationError {
  std::string message;

  const std::string& description() const { return message; }
  bool operator==(const ConfigurationError&) const = default;
};

}  // namespace velmora::keyboard
