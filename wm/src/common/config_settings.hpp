#pragma once
// The [settings] table of config.toml: animation, focus and pointer
// behaviour, start-up commands and reloading. Every form (TOML, JSON value,
// JSON text, RON, debug text) comes from the one description below.
#include <concepts>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/layout_settings.hpp"
#include "sys/hotkey_serde.hpp"
#include "velmora/serde.hpp"

namespace quarn_wm::config {

using quarn_wm::sys::hotkey::HotkeySpec;

enum class AnimationEasing : uint8_t { EaseInOut, Linear, EaseInSine, EaseOutSine, EaseInOutSine, EaseInQuad, EaseOutQuad, EaseInOutQuad, EaseInCubic, EaseOutCubic, EaseInOutCubic, EaseInQuart, EaseOutQuart, EaseInOutQuart, EaseInQuint, EaseOutQuint, EaseInOutQuint, EaseInExpo, EaseOutExpo, EaseInOutExpo, EaseInCirc, EaseOutCirc, EaseInOutCirc };

template <std::same_as<AnimationEasing> T>
constexpr auto describe(velmora::serde::of<T>) {
  using namespace velmora::serde;
  return enumeration<T>("AnimationEasing",
      name(T::EaseInOut, "ease_in_out"),
      name(T::Linear, "linear"),
      name(T::EaseInSine, "ease_in_sine"),
      name(T::EaseOutSine, "ease_out_sine"),
      name(T::EaseInOutSine, "ease_in_out_sine"),
      name(T::EaseInQuad, "ease_in_quad"),
      name(T::EaseOutQuad, "ease_out_quad"),
      name(T::EaseInOutQuad, "ease_in_out_quad"),
      name(T::EaseInCubic, "ease_in_cubic"),
      name(T::EaseOutCubic, "ease_out_cubic"),
      name(T::EaseInOutCubic, "ease_in_out_cubic"),
      name(T::EaseInQuart, "ease_in_quart"),
      name(T::EaseOutQuart, "ease_out_quart"),
      name(T::EaseInOutQuart, "ease_in_out_quart"),
      name(T::EaseInQuint, "ease_in_quint"),
      name(T::EaseOutQuint, "ease_out_quint"),
      name(T::EaseInOutQuint, "ease_in_out_quint"),
      name(T::EaseInExpo, "ease_in_expo"),
      name(T::EaseOutExpo, "ease_out_expo"),
      name(T::EaseInOutExpo, "ease_in_out_expo"),
      name(T::EaseInCirc, "ease_in_circ"),
      name(T::EaseOutCirc, "ease_out_circ"),
      name(T::EaseInOutCirc, "ease_in_out_circ"));
}

enum class HorizontalMouseWarp : uint8_t { TopToBottom, BottomToTop };

template <std::same_as<HorizontalMouseWarp> T>
constexpr auto describe(velmora::serde::of<T>) {
  using namespace velmora::serde;
  return enumeration<T>("HorizontalMouseWarp", name(T::TopToBottom, "top-to-bottom"),
                        name(T::BottomToTop, "bottom-to-top"));
}

enum class MenuBarDisplayMode : uint8_t { All, Active };
template <std::same_as<MenuBarDisplayMode> T>
constexpr auto describe(velmora::serde::of<T>) {
  using namespace velmora::serde;
  return enumeration<T>("MenuBarDisplayMode", name(T::All, "all"),
                        name(T::Active, "active"));
}
enum class ActiveWorkspaceLabel : uint8_t { Index, Name };
template <std::same_as<ActiveWorkspaceLabel> T>
constexpr auto describe(velmora::serde::of<T>) {
  using namespace velmora::serde;
  return enumeration<T>("ActiveWorkspaceLabel", name(T::Index, "index"),
                        name(T::Name, "name"));
}
enum class WorkspaceDisplayStyle : uint8_t { Layout, Label };
template <std::same_as<WorkspaceDisplayStyle> T>
constexpr auto describe(velmora::serde::of<T>) {
  using namespace velmora::serde;
  return enumeration<T>("WorkspaceDisplayStyle", name(T::Layout, "layout"),
                        name(T::Label, "label"));
}
enum class StackLineHoverMode : uint8_t { Click, Hover };
template <std::same_as<StackLineHoverMode> T>
constexpr auto describe(velmora::serde::of<T>) {
  using namespace velmora::serde;
  return enumeration<T>("StackLineHoverMode", name(T::Click, "click"),
                        name(T::Hover, "hover"));
}
enum class HorizontalPlacement : uint8_t { Top, Bottom };
template <std::same_as<HorizontalPlacement> T>
constexpr auto describe(velmora::serde::of<T>) {
  using namespace velmora::serde;
  return enumeration<T>("HorizontalPlacement", name(T::Top, "top"),
                        name(T::Bottom, "bottom"));
}
enum class VerticalPlacement : uint8_t { Left, Right };
template <std::same_as<VerticalPlacement> T>
constexpr auto describe(velmora::serde::of<T>) {
  using namespace velmora::serde;
  return enumeration<T>("VerticalPlacement", name(T::Left, "left"),
                        name(T::Right, "right"));
}
enum class HapticPattern : uint8_t { Generic, Alignment, LevelChange };
template <std::same_as<HapticPattern> T>
constexpr auto describe(velmora::serde::of<T>) {
  using namespace velmora::serde;
  return enumeration<T>("HapticPattern", name(T::Generic, "generic"),
                        name(T::Alignment, "alignment"),
                        name(T::LevelChange, "level_change"));
}
enum class MouseAction : uint8_t { None, Move };
template <std::same_as<MouseAction> T>
constexpr auto describe(velmora::serde::of<T>) {
  using namespace velmora::serde;
  return enumeration<T>("MouseAction", name(T::None, "none"), name(T::Move, "move"));
}
enum class MouseDropAction : uint8_t { Swap, Stack };
template <std::same_as<MouseDropAction> T>
constexpr auto describe(velmora::serde::of<T>) {
  using namespace velmora::serde;
  return enumeration<T>("MouseDropAction", name(T::Swap, "swap"),
                        name(T::Stack, "stack"));
}
enum class MouseModifier : uint8_t { Cmd, Alt, Shift, Ctrl, Fn };
template <std::same_as<MouseModifier> T>
constexpr auto describe(velmora::serde::of<T>) {
  using namespace velmora::serde;
  return enumeration<T>("MouseModifier", name(T::Cmd, "cmd").alias("command"),
                        name(T::Alt, "alt").alias("option"),
                        name(T::Shift, "shift"),
                        name(T::Ctrl, "ctrl").alias("control"),
                        name(T::Fn, "fn"));
}

struct MenuBarSettings {
  bool enabled = false;
  bool show_empty = false;
  MenuBarDisplayMode mode = MenuBarDisplayMode::All;
  ActiveWorkspaceLabel active_label = ActiveWorkspaceLabel::Index;
  WorkspaceDisplayStyle display_style = WorkspaceDisplayStyle::Layout;
  std::filesystem::path layout_folder = "~/.config/quarn/layouts";
  bool operator==(const MenuBarSettings&) const = default;
};
template <std::same_as<MenuBarSettings> T>
constexpr auto describe(velmora::serde::of<T>) {
  using namespace velmora::serde;
  return record<T>("MenuBarSettings", field("enabled", &T::enabled),
                   field("show_empty", &T::show_empty),
                   field("mode", &T::mode),
                   field("active_label", &T::active_label),
                   field("display_style", &T::display_style),
                   field("layout_folder", &T::layout_folder));
}

struct Color {
  double r = 0.0;
  double g = 0.0;
  double b = 0.0;
  double a = 1.0;
  bool operator==(const Color&) const = default;
};
template <std::same_as<Color> T>
constexpr auto describe(velmora::serde::of<T>) {
  using namespace velmora::serde;
  return record<T>("Color", field("r", &T::r), field("g", &T::g), field("b", &T::b),
                   field("a", &T::a));
}

struct StackLineSettings {
  bool enabled = false;
  StackLineHoverMode hover = StackLineHoverMode::Hover;
  double thickness = 20.0;
  HorizontalPlacement horiz_placement = HorizontalPlacement::Top;
  VerticalPlacement vert_placement = VerticalPlacement::Left;
  double spacing = 1.0;
  Color selected_color{0.0, 0.5, 1.0, 1.0};
  Color unselected_color{0.8, 0.8, 0.8, 1.0};
  Color border_color{0.6, 0.6, 0.6, 1.0};
  bool operator==(const StackLineSettings&) const = default;

  // Without a [settings.ui.stack_line] table every member has its type's
  // own default: no thickness, no spacing, opaque black.
  static StackLineSettings record_default() {
    StackLineSettings s;
    s.thickness = 0.0;
    s.spacing = 0.0;
    s.selected_color = s.unselected_color = s.border_color = Color{};
    return s;
  }
};
template <std::same_as<StackLineSettings> T>
constexpr auto describe(velmora::serde::of<T>) {
  using namespace velmora::serde;
  return record<T>("StackLineSettings", field("enabled", &T::enabled),
                   field("hover", &T::hover),
                   field("thickness", &T::thickness),
                   field("horiz_placement", &T::horiz_placement),
                   field("vert_placement", &T::vert_placement),
                   field("spacing", &T::spacing),
                   field("selected_color", &T::selected_color),
                   field("unselected_color", &T::unselected_color),
                   field("border_color", &T::border_color));
}

struct MissionControlSettings {
  bool enabled = false;
  bool fade_enabled = false;
  double fade_duration_ms = 180.0;
  bool operator==(const MissionControlSettings&) const = default;
  static MissionControlSettings record_default() { return MissionControlSettings{false, false, 0.0}; }
};
template <std::same_as<MissionControlSettings> T>
constexpr auto describe(velmora::serde::of<T>) {
  using namespace velmora::serde;
  return record<T>("MissionControlSettings",
                   field("enabled", &T::enabled),
                   field("fade_enabled", &T::fade_enabled),
                   field("fade_duration_ms", &T::fade_duration_ms));
}

struct UiSettings {
  MenuBarSettings menu_bar;
  StackLineSettings stack_line = StackLineSettings::record_default();
  MissionControlSettings mission_control = MissionControlSettings::record_default();
  bool operator==(const UiSettings&) const = default;
};
template <std::same_as<UiSettings> T>
constexpr auto describe(velmora::serde::of<T>) {
  using namespace velmora::serde;
  return record<T>("UiSettings", field("menu_bar", &T::menu_bar),
                   field("stack_line", &T::stack_line),
                   field("mission_control", &T::mission_control));
}

struct GestureSettings {
  bool enabled = false;
  bool consume_dock_swipe = true;
  bool invert_horizontal_swipe = false;
  double swipe_vertical_tolerance = 0.4;
  bool skip_empty = false;
  size_t fingers = 3;
  double distance_pct = 0.08;
  bool haptics_enabled = true;
  HapticPattern haptic_pattern = HapticPattern::LevelChange;
  bool operator==(const GestureSettings&) const = default;
  // Without a [settings.gestures] table empty workspaces are skipped.
  static GestureSettings record_default() {
    GestureSettings g;
    g.skip_empty = true;
    return g;
  }
};
template <std::same_as<GestureSettings> T>
constexpr auto describe(velmora::serde::of<T>) {
  using namespace velmora::serde;
  return record<T>("GestureSettings", field("enabled", &T::enabled),
                   field("consume_dock_swipe", &T::consume_dock_swipe),
                   field("invert_horizontal_swipe", &T::invert_horizontal_swipe),
                   field("swipe_vertical_tolerance", &T::swipe_vertical_tolerance),
                   field("skip_empty", &T::skip_empty),
                   field("fingers", &T::fingers),
                   field("distance_pct", &T::distance_pct),
                   field("haptics_enabled", &T::haptics_enabled),
                   field("haptic_pattern", &T::haptic_pattern));
}

struct DragDropSettings {
  bool enabled = true;
  MouseModifier modifier = MouseModifier::Fn;
  MouseAction action1 = MouseAction::Move;
  MouseAction action2 = MouseAction::None;
  MouseDropAction drop_action = MouseDropAction::Swap;
  double drop_zone_fraction = 0.25;
  bool preview = true;
  bool operator==(const DragDropSettings&) const = default;
};
template <std::same_as<DragDropSettings> T>
constexpr auto describe(velmora::serde::of<T>) {
  using namespace velmora::serde;
  return record<T>("DragDropSettings", field("enabled", &T::enabled),
                   field("modifier", &T::modifier),
                   field("action1", &T::action1),
                   field("action2", &T::action2),
                   field("drop_action", &T::drop_action),
                   field("drop_zone_fraction", &T::drop_zone_fraction),
                   field("preview", &T::preview));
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
  LayoutSettings layout;
  UiSettings ui;
  GestureSettings gestures = GestureSettings::record_default();
  DragDropSettings drag_drop;
  std::vector<std::string> run_on_start;
  bool hot_reload = true;

  bool operator==(const Settings&) const = default;

  // Every range problem, in a fixed order (animation, layout, drag and drop,
  // gestures); empty when valid.
  std::vector<std::string> validate() const;
};

template <std::same_as<Settings> T>
constexpr auto describe(velmora::serde::of<T>) {
  using namespace velmora::serde;
  return record<T>("Settings", field("animate", &T::animate),
                   field("animation_duration", &T::animation_duration),
                   field("animation_fps", &T::animation_fps),
                   field("animation_easing", &T::animation_easing),
                   field("default_disable", &T::default_disable),
                   field("mouse_follows_focus", &T::mouse_follows_focus),
                   field("mouse_hides_on_focus", &T::mouse_hides_on_focus),
                   field("focus_follows_mouse", &T::focus_follows_mouse),
                   field("horizontal_mouse_warp", &T::horizontal_mouse_warp),
                   field("focus_follows_mouse_disable_hotkey", &T::focus_follows_mouse_disable_hotkey),
                   field("auto_focus_blacklist", &T::auto_focus_blacklist),
                   field("layout", &T::layout), field("ui", &T::ui), field("gestures", &T::gestures),
                   field("drag_drop", &T::drag_drop),
                   field("run_on_start", &T::run_on_start),
                   field("hot_reload", &T::hot_reload));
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
// `modifiers` and `key_code`, without the variant's name, and nan or inf
// where the record holds them.
velmora::Result<std::string> settings_to_toml(const Settings& s);
// The tree of that table, for the document that holds it.
velmora::Result<velmora::json::Value> settings_to_toml_value(const Settings& s);

}  // namespace quarn_wm::config
