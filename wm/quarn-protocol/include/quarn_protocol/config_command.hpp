#pragma once
// Changes to the running configuration (accepted only through the IPC, never
// bound to a key) and the metrics command.
#include <array>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quarn_protocol/arguments.hpp"
#include "velmora/json.hpp"

namespace quarn_protocol {

struct MetricsCommand {
  struct ShowTiming { bool operator==(const ShowTiming&) const = default; };

  using Value = std::variant<ShowTiming>;

  static constexpr std::string_view type_name = "MetricsCommand";
  static constexpr std::array<std::string_view, 1> names{"show_timing"};
  static constexpr std::array<std::string_view, 1> camel{"ShowTiming"};

  Value value;

  MetricsCommand() = default;
  template <class V>
    requires std::is_constructible_v<Value, V&&> && (!std::is_same_v<std::decay_t<V>, MetricsCommand>)
  MetricsCommand(V&& v) : value(std::forward<V>(v)) {}
  bool operator==(const MetricsCommand&) const = default;

  std::string_view name() const { return names[value.index()]; }
  std::string_view camel_name() const { return camel[value.index()]; }
};

// Values are decoded here; their ranges are the configuration actor's to check.
struct ConfigCommand {
  struct SetAnimate { bool enabled = false; bool operator==(const SetAnimate&) const = default; };
  // Seconds.
  struct SetAnimationDuration {
    double seconds = 0;
    bool operator==(const SetAnimationDuration&) const = default;
  };
  struct SetAnimationFps { double fps = 0; bool operator==(const SetAnimationFps&) const = default; };
  struct SetAnimationEasing {
    AnimationEasing easing{};
    bool operator==(const SetAnimationEasing&) const = default;
  };
  struct SetMouseFollowsFocus {
    bool enabled = false;
    bool operator==(const SetMouseFollowsFocus&) const = default;
  };
  struct SetMouseHidesOnFocus {
    bool enabled = false;
    bool operator==(const SetMouseHidesOnFocus&) const = default;
  };
  struct SetFocusFollowsMouse {
    bool enabled = false;
    bool operator==(const SetFocusFollowsMouse&) const = default;
  };
  struct SetStackOffset {
    double offset = 0;
    bool operator==(const SetStackOffset&) const = default;
  };
  struct SetOuterGaps {
    double top = 0, left = 0, bottom = 0, right = 0;
    bool operator==(const SetOuterGaps&) const = default;
  };
  struct SetInnerGaps {
    double horizontal = 0, vertical = 0;
    bool operator==(const SetInnerGaps&) const = default;
  };
  struct SetWorkspaceNames {
    std::vector<std::string> names;
    bool operator==(const SetWorkspaceNames&) const = default;
  };
  // key is a dot-separated path into the configuration ("settings.animate").
  struct Set {
    std::string key;
    velmora::json::Value value;
    bool operator==(const Set&) const = default;
  };
  struct GetConfig { bool operator==(const GetConfig&) const = default; };
  struct SaveConfig { bool operator==(const SaveConfig&) const = default; };
  struct ReloadConfig { bool operator==(const ReloadConfig&) const = default; };

  using Value = std::variant<SetAnimate, SetAnimationDuration, SetAnimationFps, SetAnimationEasing,
                             SetMouseFollowsFocus, SetMouseHidesOnFocus, SetFocusFollowsMouse,
                             SetStackOffset, SetOuterGaps, SetInnerGaps, SetWorkspaceNames, Set,
                             GetConfig, SaveConfig, ReloadConfig>;

  static constexpr std::string_view type_name = "ConfigCommand";
  static constexpr std::array<std::string_view, 15> names{
      "set_animate", "set_animation_duration", "set_animation_fps", "set_animation_easing",
      "set_mouse_follows_focus", "set_mouse_hides_on_focus", "set_focus_follows_mouse",
      "set_stack_offset", "set_outer_gaps", "set_inner_gaps", "set_workspace_names", "set",
      "get_config", "save_config", "reload_config"};
  static constexpr std::array<std::string_view, 15> camel{
      "SetAnimate", "SetAnimationDuration", "SetAnimationFps", "SetAnimationEasing",
      "SetMouseFollowsFocus", "SetMouseHidesOnFocus", "SetFocusFollowsMouse", "SetStackOffset",
      "SetOuterGaps", "SetInnerGaps", "SetWorkspaceNames", "Set", "GetConfig", "SaveConfig",
      "ReloadConfig"};

  Value value;

  ConfigCommand() = default;
  template <class V>
    requires std::is_constructible_v<Value, V&&> && (!std::is_same_v<std::decay_t<V>, ConfigCommand>)
  ConfigCommand(V&& v) : value(std::forward<V>(v)) {}
  bool operator==(const ConfigCommand&) const = default;

  std::string_view name() const { return names[value.index()]; }
  std::string_view camel_name() const { return camel[value.index()]; }
};

}  // namespace quarn_protocol
