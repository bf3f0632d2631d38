#pragma once
// The [settings] table of config.toml: animation, focus and pointer
// behaviour, start-up commands and reloading. Every form (TOML, JSON value,
// JSON text, RON, debug text) comes from the one description below.
#include <optional>
#include <string>
#include <vector>

#include "sys/hotkey_serde.hpp"
#include "velmora/serde.hpp"

namespace quarn_wm::config {

using quarn_wm::sys::hotkey::HotkeySpec;

enum class AnimationEasing : uint8_t { EaseInOut, Linear, EaseInSine, EaseOutSine, EaseInOutSine, EaseInQuad, EaseOutQuad, EaseInOutQuad, EaseInCubic, EaseOutCubic, EaseInOutCubic, EaseInQuart, EaseOutQuart, EaseInOutQuart, EaseInQuint, EaseOutQuint, EaseInOutQuint, EaseInExpo, EaseOutExpo, EaseInOutExpo, EaseInCirc, EaseOutCirc, EaseInOutCirc };

constexpr auto describe(velmora::serde::of<AnimationEasing>) {
  using namespace velmora::serde;
  return enumeration<AnimationEasing>("AnimationEasing",
      name(AnimationEasing::EaseInOut, "ease_in_out"),
      name(AnimationEasing::Linear, "linear"),
      name(AnimationEasing::EaseInSine, "ease_in_sine"),
      name(AnimationEasing::EaseOutSine, "ease_out_sine"),
      name(AnimationEasing::EaseInOutSine, "ease_in_out_sine"),
      name(AnimationEasing::EaseInQuad, "ease_in_quad"),
      name(AnimationEasing::EaseOutQuad, "ease_out_quad"),
      name(AnimationEasing::EaseInOutQuad, "ease_in_out_quad"),
      name(AnimationEasing::EaseInCubic, "ease_in_cubic"),
      name(AnimationEasing::EaseOutCubic, "ease_out_cubic"),
      name(AnimationEasing::EaseInOutCubic, "ease_in_out_cubic"),
      name(AnimationEasing::EaseInQuart, "ease_in_quart"),
      name(AnimationEasing::EaseOutQuart, "ease_out_quart"),
      name(AnimationEasing::EaseInOutQuart, "ease_in_out_quart"),
      name(AnimationEasing::EaseInQuint, "ease_in_quint"),
      name(AnimationEasing::EaseOutQuint, "ease_out_quint"),
      name(AnimationEasing::EaseInOutQuint, "ease_in_out_quint"),
      name(AnimationEasing::EaseInExpo, "ease_in_expo"),
      name(AnimationEasing::EaseOutExpo, "ease_out_expo"),
      name(AnimationEasing::EaseInOutExpo, "ease_in_out_expo"),
      name(AnimationEasing::EaseInCirc, "ease_in_circ"),
      name(AnimationEasing::EaseOutCirc, "ease_out_circ"),
      name(AnimationEasing::EaseInOutCirc, "ease_in_out_circ"));
}

enum class HorizontalMouseWarp : uint8_t { TopToBottom, BottomToTop };

constexpr auto describe(velmora::serde::of<HorizontalMouseWarp>) {
  using namespace velmora::serde;
  return enumeration<HorizontalMouseWarp>("HorizontalMouseWarp", name(HorizontalMouseWarp::TopToBottom, "top-to-bottom"),
                                          name(HorizontalMouseWarp::BottomToTop, "bottom-to-top"));
}

struct Settings {
  bool animate = false;
  double animation_duration = 0.3;
  double animation_fps = 100.0;
  AnimationEasing animation_easing = AnimationEasing::EaseInOut;
  bool default_disable = true;
  bool mouse_follows_focus = true;
  bool mouse_hides_on_focus = true;
  bool focus_follows_mouse = true;
  std::optional<HorizontalMouseWarp> horizontal_mouse_warp;
  std::optional<HotkeySpec> focus_follows_mouse_disable_hotkey;
  std::vector<std::string> auto_focus_blacklist;
  std::vector<std::string> run_on_start;
  bool hot_reload = true;

  bool operator==(const Settings&) const = default;

  // Every range problem, in a fixed order; empty when valid.
  std::vector<std::string> validate() const;
};

constexpr auto describe(velmora::serde::of<Settings>) {
  using namespace velmora::serde;
  return record<Settings>("Settings", field("animate", &Settings::animate),
                          field("animation_duration", &Settings::animation_duration),
                          field("animation_fps", &Settings::animation_fps),
                          field("animation_easing", &Settings::animation_easing),
                          field("default_disable", &Settings::default_disable),
                          field("mouse_follows_focus", &Settings::mouse_follows_focus),
                          field("mouse_hides_on_focus", &Settings::mouse_hides_on_focus),
                          field("focus_follows_mouse", &Settings::focus_follows_mouse),
                          field("horizontal_mouse_warp", &Settings::horizontal_mouse_warp),
                          field("focus_follows_mouse_disable_hotkey", &Settings::focus_follows_mouse_disable_hotkey),
                          field("auto_focus_blacklist", &Settings::auto_focus_blacklist),
                          field("run_on_start", &Settings::run_on_start),
                          field("hot_reload", &Settings::hot_reload));
}

// Retired key of [settings], dropped before the table is read.
inline constexpr std::string_view kRetiredWindowSnapping = "window_snapping";

// Reads the value of the root key `settings` (TOML tree); errors carry the key path.
velmora::serde::Decoded<Settings> settings_from_toml_value(velmora::json::Value value);
// Reads the `settings` member of the configuration's JSON value.
velmora::serde::Decoded<Settings> settings_from_json_value(const velmora::json::Value& value);
// The JSON value the configuration actor edits: members by name, the
// disable hotkey in the table form its reader takes back.
velmora::Result<velmora::json::Value> settings_to_json_value(const Settings& s);
// The [settings] table as saved; the disable hotkey as a table of
// `modifiers` and `key_code`, without the variant's name.
velmora::Result<std::string> settings_to_toml(const Settings& s);

}  // namespace quarn_wm::config
