#pragma once
// The desktop's keyboard layouts: which text each key types without
// modifiers. The simulated desktop holds one current ASCII-capable input
// source; tests and scenarios swap it (or take it away) to see how hotkey
// texts follow the layout.
//
//   auto src = velmora::platform::keyboard::current_ascii_capable_source();
//   if (src && src->layout) std::u16string t = velmora::platform::keyboard::translate_key(*src->layout, 0x04);
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace velmora::platform::keyboard {

// What each virtual key code types with no modifier held, as UTF-16 units
// (a key that types nothing is left out).
struct KeyLayoutData {
  std::map<uint16_t, std::u16string> keys;
};

struct InputSource {
  std::string id;
  // Absent: the source carries no Unicode key layout data.
  std::optional<KeyLayoutData> layout;
};

// The current ASCII-capable keyboard layout source, or none when the desktop
// cannot give one. US English unless changed.
std::optional<InputSource> current_ascii_capable_source();
// Replaces the current source (nullopt: no source at all).
void set_current_ascii_capable_source(std::optional<InputSource> source);

// The text a key types without modifiers and without dead-key processing;
// empty when the key types nothing on this layout.
std::u16string translate_key(const KeyLayoutData& layout, uint16_t virtual_key);

// Built-in layouts.
InputSource us_layout();      // "com.apple.keylayout.US"
InputSource abc_layout();     // "com.apple.keylayout.ABC" (the US keys; the default English source)
InputSource german_layout();  // "com.apple.keylayout.German" (QWERTZ)
InputSource french_layout();  // "com.apple.keylayout.French" (AZERTY)

}  // namespace velmora::platform::keyboard
