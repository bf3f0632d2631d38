#pragma once
// The remapper's configuration, read from its TOML file. Parsing is a pure
// function of the text: a complete Configuration, or the first fault as one
// ConfigurationError. Nothing partial is ever produced.
#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chord.hpp"
#include "configuration_error.hpp"

namespace velmora::keyboard {

// The parts of an action split on ":", empty parts dropped ("focus::left" → focus, left).
std::vector<std::string> actionParts(std::string_view action);

enum class CapsTapCancelPolicy : uint8_t { anyKey, mapped };

std::string_view rawText(CapsTapCancelPolicy policy);
std::optional<CapsTapCancelPolicy> capsTapCancelPolicy(std::string_view raw);

// Canonical chord → action.
using Keymap = std::map<std::string, std::string>;

struct Configuration {
  Keymap bindings;
  std::map<std::string, std::string> launchers;       // launcher name → bundle identifier
  std::map<std::string, std::string> commands;        // command name → shell command
  std::map<std::string, double> commandTimeouts;      // command name → seconds
  std::map<std::string, Keymap> appBindings;          // bundle identifier → keymap
  std::map<std::string, std::string> mods;            // physical modifier name → target
  std::string capsTap = "native";
  std::string capsSource = "caps_lock";
  CapsTapCancelPolicy capsTapCancel = CapsTapCancelPolicy::anyKey;
  std::string terminalBundle = "com.apple.Terminal";
  std::string englishSource = "com.apple.keylayout.ABC";
  std::string koreanSource = "com.apple.inputmethod.Korean.2SetKorean";
  std::string aerospacePath = "/opt/homebrew/bin/aerospace";
  std::optional<std::string> focusBoundaries;
  bool launchActivates = false;

  // The keys allowed in [macos.mods].
  static constexpr std::array<std::string_view, 8> modKeyNames{
      "left_command", "right_command", "left_control", "right_control",
      "left_option",  "right_option",  "left_shift",   "right_shift"};

  static std::expected<Configuration, ConfigurationError> parse(std::string_view text);
  // Nothing when the action is valid at this schema version.
  static std::optional<ConfigurationError> validateAction(std::string_view action, int64_t version);

  bool operator==(const Configuration&) const = default;
};

}  // namespace velmora::keyboard
