#include "desktop_defaults.hpp"

#include "platform/desktop_settings.hpp"

namespace velmora::keyboard {

std::optional<std::string> DesktopDefaults::string(std::string_view key) const {
  auto v = platform::DesktopSettings::shared().defaultValue(key);
  if (!v) return std::nullopt;
  if (auto* s = std::get_if<std::string>(&*v)) return *s;
  return std::nullopt;
}

void DesktopDefaults::setString(std::string_view key, std::string value) {
  platform::DesktopSettings::shared().setDefault(std::string(key), platform::DefaultValue(std::move(value)));
}

}  // namespace velmora::keyboard
