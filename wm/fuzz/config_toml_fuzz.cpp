// config.toml text from an untrusted file: the settings and the hotkey texts
// in it are read or refused with a message, never crash; settings that read
// are saved and read back to the same record.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/config_settings.hpp"
#include "velmora/toml.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto tree = velmora::toml::parse(text);
  if (!tree || !tree->is_object()) return 0;
  if (const auto* keys = tree->find("keys"); keys && keys->is_object())
    for (const auto& m : keys->as_object()) (void)quarn_wm::sys::hotkey::parse_mods_and_optional_key(m.key);
  const auto* settings = tree->find("settings");
  if (!settings) return 0;
  auto s = quarn_wm::config::settings_from_toml_value(*settings);
  if (!s) return 0;
  auto saved = quarn_wm::config::settings_to_toml(*s);
  if (!saved) return 0;
  auto again = velmora::toml::parse(*saved);
  if (!again) std::abort();
  auto back = quarn_wm::config::settings_from_toml_value(*again->find("settings"));
  // NaN never equals itself; compare the saved texts instead.
  if (!back || quarn_wm::config::settings_to_toml(*back) != saved) std::abort();
  return 0;
}
