#include "platform/keyboard_layout.hpp"

#include <mutex>
#include <utility>

namespace velmora::platform::keyboard {
namespace {

// Keys whose text is the same on the three built-in layouts: the keypad.
void add_keypad(KeyLayoutData& d) {
  d.keys[0x41] = u".";
  d.keys[0x43] = u"*";
  d.keys[0x45] = u"+";
  d.keys[0x4B] = u"/";
  d.keys[0x4C] = u"\x03";
  d.keys[0x4E] = u"-";
  d.keys[0x51] = u"=";
  const char16_t* digits[] = {u"0", u"1", u"2", u"3", u"4", u"5", u"6", u"7"};
  for (uint16_t i = 0; i < 8; ++i) d.keys[static_cast<uint16_t>(0x52 + i)] = digits[i];
  d.keys[0x5B] = u"8";
  d.keys[0x5C] = u"9";
  d.keys[0x24] = u"\r";
  d.keys[0x30] = u"\t";
  d.keys[0x31] = u" ";
  d.keys[0x35] = u"\x1b";
}

KeyLayoutData us_data() {
  KeyLayoutData d;
  const std::pair<uint16_t, const char16_t*> main_block[] = {
      {0x00, u"a"}, {0x01, u"s"}, {0x02, u"d"}, {0x03, u"f"}, {0x04, u"h"}, {0x05, u"g"},
      {0x06, u"z"}, {0x07, u"x"}, {0x08, u"c"}, {0x09, u"v"}, {0x0A, u"§"}, {0x0B, u"b"},
      {0x0C, u"q"}, {0x0D, u"w"}, {0x0E, u"e"}, {0x0F, u"r"}, {0x10, u"y"}, {0x11, u"t"},
      {0x12, u"1"}, {0x13, u"2"}, {0x14, u"3"}, {0x15, u"4"}, {0x16, u"6"}, {0x17, u"5"},
      {0x18, u"="}, {0x19, u"9"}, {0x1A, u"7"}, {0x1B, u"-"}, {0x1C, u"8"}, {0x1D, u"0"},
      {0x1E, u"]"}, {0x1F, u"o"}, {0x20, u"u"}, {0x21, u"["}, {0x22, u"i"}, {0x23, u"p"},
      {0x25, u"l"}, {0x26, u"j"}, {0x27, u"'"}, {0x28, u"k"}, {0x29, u";"}, {0x2A, u"\\"},
      {0x2B, u","}, {0x2C, u"/"}, {0x2D, u"n"}, {0x2E, u"m"}, {0x2F, u"."}, {0x32, u"`"},
  };
  for (const auto& [k, t] : main_block) d.keys[k] = t;
  add_keypad(d);
  return d;
}

std::mutex& source_mutex() {
  static std::mutex m;
  return m;
}
std::optional<InputSource>& currentSource() {
  // Left alive at exit: a program that exits from one thread may still have
  // another reading the layout.
  static auto* s = new std::optional<InputSource>(us_layout());
  return *s;
}

}  // namespace

InputSource us_layout() { return InputSource{"com.apple.keylayout.US", us_data()}; }

InputSource abc_layout() { return InputSource{"com.apple.keylayout.ABC", us_data()}; }

InputSource german_layout() {
  KeyLayoutData d = us_data();
  const std::pair<uint16_t, const char16_t*> changed[] = {
      {0x06, u"y"}, {0x10, u"z"}, {0x0A, u"^"}, {0x32, u"<"}, {0x1B, u"ß"}, {0x18, u"´"},
      {0x21, u"ü"}, {0x1E, u"+"}, {0x29, u"ö"}, {0x27, u"ä"}, {0x2A, u"#"}, {0x2C, u"-"},
  };
  for (const auto& [k, t] : changed) d.keys[k] = t;
  return InputSource{"com.apple.keylayout.German", std::move(d)};
}

InputSource french_layout() {
  KeyLayoutData d = us_data();
  const std::pair<uint16_t, const char16_t*> changed[] = {
      {0x00, u"q"}, {0x0C, u"a"}, {0x0D, u"z"}, {0x06, u"w"}, {0x29, u"m"}, {0x2E, u","},
      {0x2B, u";"}, {0x2F, u":"}, {0x2C, u"="}, {0x12, u"&"}, {0x13, u"é"}, {0x14, u"\""},
      {0x15, u"'"}, {0x17, u"("}, {0x16, u"§"}, {0x1A, u"è"}, {0x1C, u"!"}, {0x19, u"ç"},
      {0x1D, u"à"}, {0x1B, u")"}, {0x18, u"-"}, {0x21, u"^"}, {0x1E, u"$"}, {0x27, u"ù"},
      {0x2A, u"`"}, {0x0A, u"@"}, {0x32, u"<"},
  };
  for (const auto& [k, t] : changed) d.keys[k] = t;
  return InputSource{"com.apple.keylayout.French", std::move(d)};
}

std::optional<InputSource> current_ascii_capable_source() {
  std::lock_guard lock(source_mutex());
  return currentSource();
}

void set_current_ascii_capable_source(std::optional<InputSource> source) {
  std::lock_guard lock(source_mutex());
  currentSource() = std::move(source);
}

std::u16string translate_key(const KeyLayoutData& layout, uint16_t virtual_key) {
  auto it = layout.keys.find(virtual_key);
  return it == layout.keys.end() ? std::u16string{} : it->second;
}

}  // namespace velmora::platform::keyboard
