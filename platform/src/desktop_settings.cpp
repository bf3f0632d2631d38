#include "platform/desktop_settings.hpp"

#include <vector>

#include "velmora/json.hpp"

namespace velmora::platform {

DesktopSettings& DesktopSettings::shared() {
  static DesktopSettings settings;
  return settings;
}

void DesktopSettings::load(const Scenario& sc) {
  std::lock_guard lock(m_);
  dark_ = sc.appearance == "dark";
  reduceMotion_ = sc.reduceMotion;
  glass_ = sc.glassEffect;
  defaults_ = {sc.defaults.begin(), sc.defaults.end()};
  paths_ = {sc.applicationPaths.begin(), sc.applicationPaths.end()};
}

bool DesktopSettings::dark() const {
  std::lock_guard lock(m_);
  return dark_;
}

void DesktopSettings::setDark(bool dark) {
  {
    std::lock_guard lock(m_);
    if (dark_ == dark) return;
    dark_ = dark;
  }
  tell(SettingChange::appearance, {});
}

bool DesktopSettings::reduceMotion() const {
  std::lock_guard lock(m_);
  return reduceMotion_;
}

void DesktopSettings::setReduceMotion(bool on) {
  {
    std::lock_guard lock(m_);
    if (reduceMotion_ == on) return;
    reduceMotion_ = on;
  }
  tell(SettingChange::reduceMotion, {});
}

std::optional<DefaultValue> DesktopSettings::defaultValue(std::string_view key) const {
  std::lock_guard lock(m_);
  if (auto it = defaults_.find(key); it != defaults_.end()) return it->second;
  return std::nullopt;
}

void DesktopSettings::setDefault(std::string key, std::optional<DefaultValue> value) {
  {
    std::lock_guard lock(m_);
    auto it = defaults_.find(key);
    if (!value) {
      if (it == defaults_.end()) return;
      defaults_.erase(it);
    } else {
      if (it != defaults_.end() && it->second == *value) return;
      defaults_[key] = std::move(*value);
    }
  }
  tell(SettingChange::defaultValue, key);
}

bool DesktopSettings::glassEffect() const {
  std::lock_guard lock(m_);
  return glass_;
}

void DesktopSettings::setGlassEffect(bool present) {
  std::lock_guard lock(m_);
  glass_ = present;
}

std::optional<std::string> DesktopSettings::applicationPath(std::string_view name) const {
  std::lock_guard lock(m_);
  if (auto it = paths_.find(name); it != paths_.end()) return it->second;
  return std::nullopt;
}

uint64_t DesktopSettings::observe(Observer observer) {
  std::lock_guard lock(m_);
  uint64_t token = next_++;
  observers_[token] = std::make_shared<Observer>(std::move(observer));
  return token;
}

void DesktopSettings::removeObserver(uint64_t token) {
  std::lock_guard lock(m_);
  observers_.erase(token);
}

void DesktopSettings::tell(SettingChange change, const std::string& key) {
  std::vector<std::shared_ptr<Observer>> list;
  {
    std::lock_guard lock(m_);
    for (auto& [token, fn] : observers_) list.push_back(fn);
  }
  for (auto& fn : list) (*fn)(change, key);
}

Result<DefaultValue> defaultFromJson(const json::Value& v, const std::string& where) {
  if (v.is_bool()) return DefaultValue(v.as_bool());
  if (v.is_integer()) {
    int64_t i = 0;
    if (!v.get_i64(&i)) return fail(where + ": expected an integer within 64 bits");
    return DefaultValue(i);
  }
  if (v.is_number()) return DefaultValue(v.as_double());
  if (v.is_string()) return DefaultValue(v.as_string());
  return fail(where + ": expected a boolean, a number or a text");
}

Status readDesktopSettings(const std::function<const json::Value*(std::string_view)>& take, Scenario& sc) {
  if (const json::Value* v = take("appearance")) {
    if (!v->is_string() || (v->as_string() != "light" && v->as_string() != "dark"))
      return fail("appearance: expected one of \"light\", \"dark\"");
    sc.appearance = v->as_string();
  }
  if (const json::Value* v = take("reduceMotion")) {
    if (!v->is_bool()) return fail("reduceMotion: expected a boolean");
    sc.reduceMotion = v->as_bool();
  }
  if (const json::Value* v = take("glassEffect")) {
    if (!v->is_bool()) return fail("glassEffect: expected a boolean");
    sc.glassEffect = v->as_bool();
  }
  if (const json::Value* v = take("defaults")) {
    if (!v->is_object()) return fail("defaults: expected an object");
    for (const auto& m : v->as_object()) {
      auto value = defaultFromJson(m.value, "defaults." + m.key);
      if (!value) return std::unexpected(value.error());
      sc.defaults[m.key] = std::move(*value);
    }
  }
  if (const json::Value* v = take("applicationPaths")) {
    if (!v->is_object()) return fail("applicationPaths: expected an object");
    for (const auto& m : v->as_object()) {
      if (!m.value.is_string() || m.value.as_string().empty() || m.value.as_string()[0] != '/')
        return fail("applicationPaths." + m.key + ": expected an absolute path");
      sc.applicationPaths[m.key] = m.value.as_string();
    }
  }
  return {};
}

}  // namespace velmora::platform
