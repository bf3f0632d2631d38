#include "sys/keycode_table.hpp"

namespace quarn_wm::sys::hotkey {
namespace {

using keycode_detail::kKeys;

// NumpadEnter has a second virtual key code (the Enter of laptop keyboards).
constexpr uint16_t kSecondNumpadEnter = 0x4C;

constexpr std::array<uint8_t, 128> make_by_virtual_key() {
  std::array<uint8_t, 128> t{};
  for (auto& v : t) v = kNoKeyCode;
  for (size_t i = 0; i < kKeys.size(); ++i) t[kKeys[i].virtual_key] = static_cast<uint8_t>(i);
  t[kSecondNumpadEnter] = static_cast<uint8_t>(KeyCode::NumpadEnter);
  return t;
}
constexpr auto kByVirtualKey = make_by_virtual_key();

}  // namespace

std::string_view key_name(KeyCode k) { return kKeys[static_cast<uint8_t>(k)].name; }
std::string_view key_display(KeyCode k) { return kKeys[static_cast<uint8_t>(k)].display; }
uint16_t virtual_key(KeyCode k) { return kKeys[static_cast<uint8_t>(k)].virtual_key; }

std::optional<KeyCode> key_from_name(std::string_view name) {
  for (size_t i = 0; i < kKeys.size(); ++i)
    if (kKeys[i].name == name) return static_cast<KeyCode>(i);
  return std::nullopt;
}

std::optional<KeyCode> key_from_virtual_key(uint16_t code) {
  if (code >= kByVirtualKey.size() || kByVirtualKey[code] == kNoKeyCode) return std::nullopt;
  return static_cast<KeyCode>(kByVirtualKey[code]);
}

bool is_flag_key(KeyCode k) {
  auto i = static_cast<uint8_t>(k);
  return (i >= static_cast<uint8_t>(KeyCode::MetaRight) && i <= static_cast<uint8_t>(KeyCode::Fn)) ||
         k == KeyCode::NumLock;
}

}  // namespace quarn_wm::sys::hotkey
