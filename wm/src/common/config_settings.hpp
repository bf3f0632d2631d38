#pragma once
// The [settings] table of config.toml: animation, focus and pointer
// behaviour, start-up commands and reloading. Every form (TOML, JSON value,
// JSON text, RON, debug text) comes from the one description below.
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

enum class MenuBarDisplayMode : uint8_t { All, Active };
constexpr auto describe(velmora::serde::of<MenuBarDisplayMode>) {
  using namespace velmora::serde;
  return enumeration<MenuBarDisplayMode>("MenuBarDisplayMode", name(MenuBarDisplayMode::All, "all"),
                                         name(MenuBarDisplayMode::Active, "active"));
}
enum class ActiveWorkspaceLabel : uint8_t { Index, Name };
constexpr auto describe(velmora::serde::of<ActiveWorkspaceLabel>) {
  using namespace velmora::serde;
  return enumeration<ActiveWorkspaceLabel>("ActiveWorkspaceLabel", name(ActiveWorkspaceLabel::Index, "index"),
                                           name(ActiveWorkspaceLabel::Name, "name"));
}
enum class WorkspaceDisplayStyle : uint8_t { Layout, Label };
constexpr auto describe(velmora::serde::of<WorkspaceDisplayStyle>) {
  using namespace velmora::serde;
  return enumeration<WorkspaceDisplayStyle>("WorkspaceDisplayStyle", name(WorkspaceDisplayStyle::Layout, "layout"),
                                            name(WorkspaceDisplayStyle::Label, "label"));
}
enum class StackLineHoverMode : uint8_t { Click, Hover };
constexpr auto describe(velmora::serde::of<StackLineHoverMode>) {
  using namespace velmora::serde;
  return enumeration<StackLineHoverMode>("StackLineHoverMode", name(StackLineHoverMode::Click, "click"),
                                         name(StackLineHoverMode::Hover, "hover"));
}
enum class HorizontalPlacement : uint8_t { Top, Bottom };
constexpr auto describe(velmora::serde::of<HorizontalPlacement>) {
  using namespace velmora::serde;
  return enumeration<HorizontalPlacement>("HorizontalPlacement", name(HorizontalPlacement::Top, "top"),
                                          name(HorizontalPlacement::Bottom, "bottom"));
}
enum class VerticalPlacement : uint8_t { Left, Right };
constexpr auto describe(velmora::serde::of<VerticalPlacement>) {
  using namespace velmora::serde;
  return enumeration<VerticalPlacement>("VerticalPlacement", name(VerticalPlacement::Left, "left"),
                                        name(VerticalPlacement::Right, "right"));
}
enum class HapticPattern : uint8_t { Generic, Alignment, LevelChange };
constexpr auto describe(velmora::serde::of<HapticPattern>) {
  using namespace velmora::serde;
  return enumeration<HapticPattern>("HapticPattern", name(HapticPattern::Generic, "generic"),
                                    name(HapticPattern::Alignment, "alignment"),
                                    name(HapticPattern::LevelChange, "level_change"));
}
enum class MouseAction : uint8_t { None, Move };
constexpr auto describe(velmora::serde::of<MouseAction>) {
  using namespace velmora::serde;
  return enumeration<MouseAction>("MouseAction", name(MouseAction::None, "none"), name(MouseAction::Move, "move"));
}
enum class MouseDropAction : uint8_t { Swap, Stack };
constexpr auto describe(velmora::serde::of<MouseDropAction>) {
  using namespace velmora::serde;
  return enumeration<MouseDropAction>("MouseDropAction", name(MouseDropAction::Swap, "swap"),
                                      name(MouseDropAction::Stack, "stack"));
}
enum class MouseModifier : uint8_t { Cmd, Alt, Shift, Ctrl, Fn };
constexpr auto describe(velmora::serde::of<MouseModifier>) {
  using namespace velmora::serde;
  return enumeration<MouseModifier>("MouseModifier", name(MouseModifier::Cmd, "cmd").alias("command"),
                                    name(MouseModifier::Alt, "alt").alias("option"),
                                    name(MouseModifier::Shift, "shift"),
                                    name(MouseModifier::Ctrl, "ctrl").alias("control"),
                                    name(MouseModifier::Fn, "fn"));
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
constexpr auto describe(velmora::serde::of<MenuBarSettings>) {
  using namespace velmora::serde;
  return record<MenuBarSettings>("MenuBarSettings", field("enabled", &MenuBarSettings::enabled),
                                 field("show_empty", &MenuBarSettings::show_empty),
                                 field("mode", &MenuBarSettings::mode),
                                 field("active_label", &MenuBarSettings::active_label),
                                 field("display_style", &MenuBarSettings::display_style),
                                 field("layout_folder", &MenuBarSettings::layout_folder));
}

struct Color {
  double r = 0.0;
  double g = 0.0;
  double b = 0.0;
  double a = 1.0;
  bool operator==(const Color&) const = default;
};
constexpr auto describe(velmora::serde::of<Color>) {
  using namespace velmora::serde;
  return record<Color>("Color", field("r", &Color::r), field("g", &Color::g), field("b", &Color::b),
                       field("a", &Color::a));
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
constexpr auto describe(velmora::serde::of<StackLineSettings>) {
  using namespace velmora::serde;
  return record<StackLineSettings>("StackLineSettings", field("enabled", &StackLineSettings::enabled),
                                   field("hover", &StackLineSettings::hover),
                                   field("thickness", &StackLineSettings::thickness),
                                   field("horiz_placement", &StackLineSettings::horiz_placement),
                                   field("vert_placement", &StackLineSettings::vert_placement),
                                   field("spacing", &StackLineSettings::spacing),
                                   field("selected_color", &StackLineSettings::selected_color),
                                   field("unselected_color", &StackLineSettings::unselected_color),
                                   field("border_color", &StackLineSettings::border_color));
}

struct MissionControlSettings {
  bool enabled = false;
  bool fade_enabled = false;
  double fade_duration_ms = 180.0;
  bool operator==(const MissionControlSettings&) const = default;
  static MissionControlSettings record_default() { return MissionControlSettings{false, false, 0.0}; }
};
constexpr auto describe(velmora::serde::of<MissionControlSettings>) {
  using namespace velmora::serde;
  return record<MissionControlSettings>("MissionControlSettings",
                                        field("enabled", &MissionControlSettings::enabled),
                                        field("fade_enabled", &MissionControlSettings::fade_enabled),
                                        field("fade_duration_ms", &MissionControlSettings::fade_duration_ms));
}

struct UiSettings {
  MenuBarSettings menu_bar;
  StackLineSettings stack_line = StackLineSettings::record_default();
  MissionControlSettings mission_control = MissionControlSettings::record_default();
  bool operator==(const UiSettings&) const = default;
};
constexpr auto describe(velmora::serde::of<UiSettings>) {
  using namespace velmora::serde;
  return record<UiSettings>("UiSettings", field("menu_bar", &UiSettings::menu_bar),
                            field("stack_line", &UiSettings::stack_line),
                            field("mission_control", &UiSettings::mission_control));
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
constexpr auto describe(velmora::serde::of<GestureSettings>) {
  using namespace velmora::serde;
  return record<GestureSettings>("GestureSettings", field("enabled", &GestureSettings::enabled),
                                 field("consume_dock_swipe", &GestureSettings::consume_dock_swipe),
                                 field("invert_horizontal_swipe", &GestureSettings::invert_horizontal_swipe),
                                 field("swipe_vertical_tolerance", &GestureSettings::swipe_vertical_tolerance),
                                 field("skip_empty", &GestureSettings::skip_empty),
                                 field("fingers", &GestureSettings::fingers),
                                 field("distance_pct", &GestureSettings::distance_pct),
                                 field("haptics_enabled", &GestureSettings::haptics_enabled),
                                 field("haptic_pattern", &GestureSettings::haptic_pattern));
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
constexpr auto describe(velmora::serde::of<DragDropSettings>) {
  using namespace velmora::serde;
  return record<DragDropSettings>("DragDropSettings", field("enabled", &DragDropSettings::enabled),
                                  field("modifier", &DragDropSettings::modifier),
                                  field("action1", &DragDropSettings::action1),
                                  field("action2", &DragDropSettings::action2),
                                  field("drop_action", &DragDropSettings::drop_action),
                                  field("drop_zone_fraction", &DragDropSettings::drop_zone_fraction),
                                  field("preview", &DragDropSettings::preview));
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
                          field("layout", &Settings::layout), field("ui", &Settings::ui), field("gestures", &Settings::gestures),
                          field("drag_drop", &Settings::drag_drop),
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
// `modifiers` and `key_code`, without the variant's name, and nan or inf
// where the record holds them.
velmora::Result<std::string> settings_to_toml(const Settings& s);
// The tree of that table, for the document that holds it.
velmora::Result<velmora::json::Value> settings_to_toml_value(const Settings& s);

}  // namespace quarn_wm::config
