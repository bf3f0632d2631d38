#pragma once
// What the window manager tells its subscribers: one event per change,
// written as one JSON object tagged by its `type` key.
#include <array>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quarn_protocol/request.hpp"
#include "quarn_protocol/response.hpp"
#include "velmora/result.hpp"
#include "velmora/serde.hpp"

namespace quarn_protocol {

// A virtual workspace's slot index and generation.
struct WorkspaceId {
  std::uint32_t idx = 0;
  std::uint32_t version = 0;
  bool operator==(const WorkspaceId&) const = default;
};

// "VirtualWorkspaceId(2v1)": the `id` of the workspace records.
std::string debug_text(const WorkspaceId& id);

// One stacked container; windows as WindowId debug texts, in stack order.
struct StackInfo {
  LayoutKind container_kind = LayoutKind::horizontal;
  std::uint64_t total_count = 0;
  std::uint64_t selected_index = 0;
  std::vector<std::string> windows;
  bool operator==(const StackInfo&) const = default;
};

struct QuarnEvent {
  struct BindingModeChanged {
    std::string previous_mode;
    std::string mode;
    bool operator==(const BindingModeChanged&) const = default;
  };
  struct WorkspaceChanged {
    SpaceId space_id;
    WorkspaceId workspace_id;
    std::string workspace_name;
    std::optional<std::string> display_uuid;
    bool operator==(const WorkspaceChanged&) const = default;
  };
  struct WindowsChanged {
    WorkspaceId workspace_id;
    std::string workspace_name;
    std::vector<std::string> windows;  // WindowId debug texts
    SpaceId space_id;
    std::optional<std::string> display_uuid;
    bool operator==(const WindowsChanged&) const = default;
  };
  struct WindowTitleChanged {
    WindowId window_id;
    WorkspaceId workspace_id;
    std::optional<std::uint64_t> workspace_index;
    std::string workspace_name;
    std::string previous_title;
    std::string new_title;
    SpaceId space_id;
    std::optional<std::string> display_uuid;
    bool operator==(const WindowTitleChanged&) const = default;
  };
  struct FocusedWindowChanged {
    WindowId window_id;
    WorkspaceId workspace_id;
    std::optional<std::uint64_t> workspace_index;
    std::string workspace_name;
    SpaceId space_id;
    std::optional<std::string> display_uuid;
    bool operator==(const FocusedWindowChanged&) const = default;
  };
  struct StacksChanged {
    WorkspaceId workspace_id;
    std::optional<std::uint64_t> workspace_index;
    std::string workspace_name;
    std::vector<StackInfo> stacks;
    bool active_workspace_has_fullscreen = false;
    SpaceId space_id;
    std::optional<std::string> display_uuid;
    bool operator==(const StacksChanged&) const = default;
  };
  struct LayoutChanged {
    WorkspaceId workspace_id;
    std::optional<std::uint64_t> workspace_index;
    std::string workspace_name;
    SpaceId space_id;
    std::optional<std::string> display_uuid;
    LayoutStateData layout;
    bool operator==(const LayoutChanged&) const = default;
  };
  struct SelectionChanged {
    WorkspaceId workspace_id;
    std::optional<std::uint64_t> workspace_index;
    std::string workspace_name;
    SpaceId space_id;
    std::optional<std::string> display_uuid;
    LayoutStateData layout;
    bool operator==(const SelectionChanged&) const = default;
  };

  using Value = std::variant<BindingModeChanged, WorkspaceChanged, WindowsChanged, WindowTitleChanged,
                             FocusedWindowChanged, StacksChanged, LayoutChanged, SelectionChanged>;

  static constexpr std::string_view type_name = "QuarnEvent";
  static constexpr std::array<std::string_view, 8> names{
      "binding_mode_changed", "workspace_changed", "windows_changed", "window_title_changed",
      "focused_window_changed", "stacks_changed", "layout_changed", "selection_changed"};
  static constexpr std::array<std::string_view, 8> camel{
      "BindingModeChanged", "WorkspaceChanged", "WindowsChanged", "WindowTitleChanged",
      "FocusedWindowChanged", "StacksChanged", "LayoutChanged", "SelectionChanged"};

  Value value;

  QuarnEvent() = default;
  template <class V>
    requires std::is_constructible_v<Value, V&&> && (!std::is_same_v<std::decay_t<V>, QuarnEvent>)
  QuarnEvent(V&& v) : value(std::forward<V>(v)) {}
  bool operator==(const QuarnEvent&) const = default;

  std::string_view name() const { return names[value.index()]; }
};

// The kind a subscription names to receive this event.
EventKind kind_of(const QuarnEvent& event);

// Compact JSON: `type` first, then the fields in declaration order. The same
// text goes to every subscriber.
velmora::Result<std::string> write_event(const QuarnEvent& event);

// Client side: an object whose `type` key (anywhere) selects the variant.
velmora::Result<QuarnEvent> read_event(std::string_view text);

template <std::same_as<WorkspaceId> T>
constexpr auto describe(velmora::serde::of<T>) {
  using namespace velmora::serde;
  return record<T>("WorkspaceId", field("idx", &T::idx).required(),
                   field("version", &T::version).required())
      .unknown_fields(Unknown::kIgnore);
}
template <std::same_as<StackInfo> T>
constexpr auto describe(velmora::serde::of<T>) {
  using namespace velmora::serde;
  return record<T>("StackInfo", field("container_kind", &T::container_kind).required(),
                   field("total_count", &T::total_count).required(),
                   field("selected_index", &T::selected_index).required(),
                   field("windows", &T::windows).required())
      .unknown_fields(Unknown::kIgnore);
}

// Every field is required but the optional ones; unknown keys (`type`
// among them) are skipped.
template <std::same_as<QuarnEvent::BindingModeChanged> T>
constexpr auto describe(velmora::serde::of<T>) {
  using namespace velmora::serde;
  return record<T>("BindingModeChanged", field("previous_mode", &T::previous_mode).required(),
                   field("mode", &T::mode).required())
      .unknown_fields(Unknown::kIgnore);
}
template <std::same_as<QuarnEvent::WorkspaceChanged> T>
constexpr auto describe(velmora::serde::of<T>) {
  using namespace velmora::serde;
  return record<T>("WorkspaceChanged", field("space_id", &T::space_id).required(),
                   field("workspace_id", &T::workspace_id).required(),
                   field("workspace_name", &T::workspace_name).required(),
                   field("display_uuid", &T::display_uuid))
      .unknown_fields(Unknown::kIgnore);
}
template <std::same_as<QuarnEvent::WindowsChanged> T>
constexpr auto describe(velmora::serde::of<T>) {
  using namespace velmora::serde;
  return record<T>("WindowsChanged", field("workspace_id", &T::workspace_id).required(),
                   field("workspace_name", &T::workspace_name).required(),
                   field("windows", &T::windows).required(), field("space_id", &T::space_id).required(),
                   field("display_uuid", &T::display_uuid))
      .unknown_fields(Unknown::kIgnore);
}
template <std::same_as<QuarnEvent::WindowTitleChanged> T>
constexpr auto describe(velmora::serde::of<T>) {
  using namespace velmora::serde;
  return record<T>("WindowTitleChanged", field("window_id", &T::window_id).required(),
                   field("workspace_id", &T::workspace_id).required(),
                   field("workspace_index", &T::workspace_index),
                   field("workspace_name", &T::workspace_name).required(),
                   field("previous_title", &T::previous_title).required(),
                   field("new_title", &T::new_title).required(), field("space_id", &T::space_id).required(),
                   field("display_uuid", &T::display_uuid))
      .unknown_fields(Unknown::kIgnore);
}
template <std::same_as<QuarnEvent::FocusedWindowChanged> T>
constexpr auto describe(velmora::serde::of<T>) {
  using namespace velmora::serde;
  return record<T>("FocusedWindowChanged", field("window_id", &T::window_id).required(),
                   field("workspace_id", &T::workspace_id).required(),
                   field("workspace_index", &T::workspace_index),
                   field("workspace_name", &T::workspace_name).required(),
                   field("space_id", &T::space_id).required(), field("display_uuid", &T::display_uuid))
      .unknown_fields(Unknown::kIgnore);
}
template <std::same_as<QuarnEvent::StacksChanged> T>
constexpr auto describe(velmora::serde::of<T>) {
  using namespace velmora::serde;
  return record<T>("StacksChanged", field("workspace_id", &T::workspace_id).required(),
                   field("workspace_index", &T::workspace_index),
                   field("workspace_name", &T::workspace_name).required(),
                   field("stacks", &T::stacks).required(),
                   field("active_workspace_has_fullscreen", &T::active_workspace_has_fullscreen).required(),
                   field("space_id", &T::space_id).required(), field("display_uuid", &T::display_uuid))
      .unknown_fields(Unknown::kIgnore);
}
// The layout and selection events carry the same fields.
template <class T>
constexpr auto layout_event_description(std::string_view name) {
  using namespace velmora::serde;
  return record<T>(name, field("workspace_id", &T::workspace_id).required(),
                   field("workspace_index", &T::workspace_index),
                   field("workspace_name", &T::workspace_name).required(),
                   field("space_id", &T::space_id).required(), field("display_uuid", &T::display_uuid),
                   field("layout", &T::layout).required())
      .unknown_fields(Unknown::kIgnore);
}
template <std::same_as<QuarnEvent::LayoutChanged> T>
constexpr auto describe(velmora::serde::of<T>) {
  return layout_event_description<T>("LayoutChanged");
}
template <std::same_as<QuarnEvent::SelectionChanged> T>
constexpr auto describe(velmora::serde::of<T>) {
  return layout_event_description<T>("SelectionChanged");
}

}  // namespace quarn_protocol
