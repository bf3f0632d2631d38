#pragma once
// The physical keyboards and input sources a simulated desktop starts with:
// the scenario file's `keyboards`, `inputSources` and `currentInputSource`
// (format in platform/SIMULATED_DESKTOP.md) and the control socket's
// `add_keyboard`.
//
//   KeyboardScenario ks = KeyboardScenario::defaults();  // one built-in keyboard, US current
//   ks.keyboards.push_back(KeyboardSpec{.vendorId = 0x046D, .productId = 0xC31C, .product = "USB Keyboard"});
//   HidSystem::shared().load(ks.keyboards);
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/keyboard_layout.hpp"
#include "velmora/result.hpp"

namespace velmora::json {
class Value;
}

namespace velmora::platform {

// One HID device. A property given as none is missing from the device.
struct KeyboardSpec {
  std::optional<uint32_t> vendorId = 0x05AC;
  std::optional<uint32_t> productId = 0x0343;
  std::optional<std::string> product = "Apple Internal Keyboard / Trackpad";
  uint32_t locationId = 0;
  // Its primary usage: generic desktop (1) keyboard (6) unless told otherwise;
  // a device of another usage is in the registry but is no keyboard.
  uint32_t usagePage = 1, usage = 6;
  // What opening the device answers (0: it opens).
  int32_t openResult = 0;
  // The event-system service's "CapsLockDelayOverride" (none: not set) and
  // whether it can be read and written; its registry id (none: not a number).
  std::optional<int64_t> capsLockDelayOverride{};
  bool capsLockDelayReadable = true, capsLockDelayWritable = true;
  bool registryIdNumeric = true;
};

// One keyboard input source; `layout` none: it carries no key layout data.
struct InputSourceSpec {
  std::string id;
  bool enabled = true, selectable = true, asciiCapable = true;
  std::optional<keyboard::KeyLayoutData> layout{};
  // The source answers no identifier property.
  bool idMissing = false;
};

struct KeyboardScenario {
  std::vector<KeyboardSpec> keyboards;
  std::vector<InputSourceSpec> inputSources;
  // The current keyboard source's id; none: there is no current source.
  std::optional<std::string> currentInputSource;

  // One built-in keyboard; US current, the Korean input method enabled, German
  // and French installed but not enabled.
  static KeyboardScenario defaults();
};

inline constexpr const char* kKoreanInputMethodId = "com.apple.inputmethod.Korean.2SetKorean";

// The scenario's three members (each may be absent); errors name the field,
// e.g. "keyboards[0].vendorId: expected an integer from 0 to 4294967295 or null".
Result<std::shared_ptr<const KeyboardScenario>> readKeyboardScenario(const json::Value* keyboards,
                                                                     const json::Value* inputSources,
                                                                     const json::Value* currentInputSource);
// One keyboard record, `where` prefixing errors (the scenario's and add_keyboard's).
Result<KeyboardSpec> readKeyboardSpec(const json::Value& v, const std::string& where);

}  // namespace velmora::platform
