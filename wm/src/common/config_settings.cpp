#include "common/config_settings.hpp"

#include "common/saved_numbers.hpp"
#include "velmora/toml.hpp"

namespace quarn_wm::config {
namespace {

constexpr std::string_view kDisableHotkeyKey = "focus_follows_mouse_disable_hotkey";

// The writers name the disable hotkey's variant; the JSON value and the
// saved file hold the table form that reads back.
void put_hotkey_table(const Settings& s, velmora::json::Value& v) {
  if (!s.focus_follows_mouse_disable_hotkey || !v.is_object()) return;
  if (auto* member = v.as_object().find(kDisableHotkeyKey))
    *member = sys::hotkey::hotkey_spec_table(*s.focus_follows_mouse_disable_hotkey);
}

}  // namespace

std::vector<std::string> Settings::validate() const {
  std::vector<std::string> problems;
  if (animation_duration < 0)
    problems.push_back("animation_duration must be non-negative, got " + validation_number(animation_duration));
  if (!(animation_fps > 0)) problems.push_back("animation_fps must be positive, got " + validation_number(animation_fps));
  for (std::string& p : layout.validate()) problems.push_back(std::move(p));
  if (!(drag_drop.drop_zone_fraction >= 0.10 && drag_drop.drop_zone_fraction <= 0.45))
    problems.push_back("drag_drop.drop_zone_fraction must be between 0.10 and 0.45, got " +
                       validation_number(drag_drop.drop_zone_fraction));
  if (gestures.swipe_vertical_tolerance < 0)
    problems.push_back("gestures.swipe_vertical_tolerance must be non-negative, got " +
                       validation_number(gestures.swipe_vertical_tolerance));
  return problems;
}

velmora::serde::Decoded<Settings> settings_from_toml_value(velmora::json::Value value) {
  if (value.is_object()) value.as_object().erase(kRetiredWindowSnapping);
  return velmora::serde::from_toml_value<Settings>(value);
}

velmora::serde::Decoded<Settings> settings_from_json_value(const velmora::json::Value& value) {
  if (value.is_object() && value.as_object().contains(kRetiredWindowSnapping)) {
    velmora::json::Value copy = value;
    copy.as_object().erase(kRetiredWindowSnapping);
    return velmora::serde::from_json_value<Settings>(copy, {.sorted_keys = true, .null_text = "null"});
  }
  return velmora::serde::from_json_value<Settings>(value, {.sorted_keys = true, .null_text = "null"});
}

velmora::Result<velmora::json::Value> settings_to_json_value(const Settings& s) {
  auto v = velmora::serde::to_json_value(s, {.sorted_keys = true});
  if (v) put_hotkey_table(s, *v);
  return v;
}

velmora::Result<velmora::json::Value> settings_to_toml_value(const Settings& s) {
  auto v = velmora::serde::to_json_value(s);
  if (!v) return v;
  put_hotkey_table(s, *v);
  keep_non_finite(s, *v);
  return v;
}

velmora::Result<std::string> settings_to_toml(const Settings& s) {
  auto v = settings_to_toml_value(s);
  if (!v) return std::unexpected(v.error());
  velmora::json::Object root;
  root.push_back("settings", std::move(*v));
  return velmora::toml::write(velmora::json::Value(std::move(root)));
}

}  // namespace quarn_wm::config
