#include "platform/ui/settings.hpp"

namespace velmora::ui {

using platform::DefaultValue;
using platform::DesktopSettings;

namespace {

// The user's domain, kept in its preferences file.
DesktopSettings& domain() {
  platform::keepUserDefaultsInPropertyLists();
  return DesktopSettings::shared();
}

}  // namespace

UserDefaults& UserDefaults::standard() {
  static UserDefaults d;
  return d;
}

std::optional<DefaultValue> UserDefaults::objectForKey(std::string_view key) const {
  return domain().defaultValue(key);
}

bool UserDefaults::boolForKey(std::string_view key) const {
  auto v = objectForKey(key);
  if (!v) return false;
  if (auto* b = std::get_if<bool>(&*v)) return *b;
  if (auto* i = std::get_if<int64_t>(&*v)) return *i != 0;
  if (auto* d = std::get_if<double>(&*v)) return *d != 0;
  return false;
}

int64_t UserDefaults::integerForKey(std::string_view key) const {
  auto v = objectForKey(key);
  if (!v) return 0;
  if (auto* i = std::get_if<int64_t>(&*v)) return *i;
  if (auto* d = std::get_if<double>(&*v)) return static_cast<int64_t>(*d);
  if (auto* b = std::get_if<bool>(&*v)) return *b ? 1 : 0;
  return 0;
}

double UserDefaults::doubleForKey(std::string_view key) const {
  auto v = objectForKey(key);
  if (!v) return 0;
  if (auto* d = std::get_if<double>(&*v)) return *d;
  if (auto* i = std::get_if<int64_t>(&*v)) return static_cast<double>(*i);
  if (auto* b = std::get_if<bool>(&*v)) return *b ? 1 : 0;
  return 0;
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
  auto v = objectForKey(key);
  if (v)
    if (auto* s = std::get_if<std::string>(&*v)) return *s;
  return std::nullopt;
}

void UserDefaults::set(std::string key, DefaultValue value) {
  domain().setDefault(std::move(key), std::move(value));
}

void UserDefaults::removeObjectForKey(std::string key) { domain().setDefault(std::move(key), std::nullopt); }

bool GlassEffectView::setValueForKey(std::string_view key, const KeyValue& value) {
  if (key == "cornerRadius") {
    auto* r = std::get_if<double>(&value);
    if (!r) return false;
    cornerRadius_ = *r;
    layer()->setCornerRadius(*r);
    return true;
  }
  if (key == "tintColor") {
    if (std::holds_alternative<std::monostate>(value))
      tint_.reset();
    else if (auto* c = std::get_if<Color>(&value))
      tint_ = *c;
    else
      return false;
    setNeedsDisplay();
    return true;
  }
  return false;
}

bool viewClassExists(std::string_view name) {
  return name == kGlassEffectViewClass && DesktopSettings::shared().glassEffect();
}

ViewRef makeViewOfClass(std::string_view name) {
  if (!viewClassExists(name)) return nullptr;
  return make<GlassEffectView>();
}

}  // namespace velmora::ui
