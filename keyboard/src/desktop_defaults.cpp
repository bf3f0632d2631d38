#include "desktop_defaults.hpp"

#include "platform/desktop_settings.hpp"

namespace velmora::keyboard {

namespace {

// The user's domain, kept in its preferences file.
platform::DesktopSettings& domain() {
  platform::keepUserDefaultsInPropertyLists();
  return platform::DesktopSettings::shared();
}

}  // namespace

std::optional<std::string> DesktopDefaults::string(std::string_view key) const {
  auto v = domain().defaultValue(key);
  if (!v) return std::nullopt;
  if (auto* s = std::get_if<std::string>(&*v)) return *s;
  return std::nullopt;
}

void DesktopDefaults::setString(std::string_view key, std::string value) {
  domain().setDefault(std::string(key), platform::DefaultValue(std::move(value)));
}

}  // namespace velmora::keyboard
