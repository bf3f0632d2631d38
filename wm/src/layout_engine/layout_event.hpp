#pragma once
// What the reactor tells the layout engine about windows, applications and
// spaces: one LayoutEvent per call of LayoutEngine::handle_event.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "common/virtual_workspace_settings.hpp"
#include "layout_engine/constraints.hpp"
#include "model/ids.hpp"

namespace quarn_wm::layout {

using model::CGRect;
using model::SpaceId;
using model::VirtualWorkspaceId;
using quarn_protocol::WindowId;

// A window as the reactor's accessibility read gave it.
struct WindowLayoutInfo {
  WindowId window_id;
  std::optional<std::string> title;
  std::optional<std::string> ax_role;
  std::optional<std::string> ax_subrole;
  bool is_resizable = false;
  SizeWH current_size;
  std::optional<SizeWH> min_size;
  std::optional<SizeWH> max_size;
  bool operator==(const WindowLayoutInfo&) const = default;
};

// The outcome of the application rules for one window.
struct AppRuleEffects {
  // Always filled by the reactor: the workspace the window goes to.
  std::optional<VirtualWorkspaceId> workspace_id;
  bool floating = false;
  std::optional<config::AppRulePosition> position;
  std::optional<config::AppRuleSize> size;
  bool focus = false;
  // The window floated because of a rule before this evaluation.
  bool was_rule_floating = false;
  bool operator==(const AppRuleEffects&) const = default;
};

struct ResolvedWindow {
  WindowLayoutInfo info;
  AppRuleEffects effects;
  bool operator==(const ResolvedWindow&) const = default;
};

// One display as the reactor sees it: its screen rectangle, the space it
// shows and its UUID when known. The reactor shares the list; the engine
// only reads it.
using ScreenEntry = std::tuple<CGRect, SpaceId, std::optional<std::string>>;
using SharedScreens = std::shared_ptr<const std::vector<ScreenEntry>>;

struct LayoutEvent {
  struct WindowObserved {
    SpaceId space;
    ResolvedWindow window;
    bool operator==(const WindowObserved&) const = default;
  };
  struct WindowDiscoveryCompleted {
    std::int32_t pid = 0;
    std::optional<std::string> bundle_id;
    std::vector<SpaceId> native_spaces;
    bool operator==(const WindowDiscoveryCompleted&) const = default;
  };
  struct AppClosed {
    std::int32_t pid = 0;
    bool operator==(const AppClosed&) const = default;
  };
  struct WindowAdded {
    SpaceId space;
    WindowId window;
    bool operator==(const WindowAdded&) const = default;
  };
  struct WindowRemoved {
    WindowId window;
    bool operator==(const WindowRemoved&) const = default;
  };
  struct WindowRemovedPreserveFloating {
    WindowId window;
    bool operator==(const WindowRemovedPreserveFloating&) const = default;
  };
  struct WindowFocused {
    SpaceId space;
    WindowId window;
    bool operator==(const WindowFocused&) const = default;
  };
  struct WindowResized {
    WindowId wid;
    CGRect old_frame;
    CGRect new_frame;
    SharedScreens screens;
    bool operator==(const WindowResized&) const = default;
  };
  struct SpaceExposed {
    SpaceId space;
    double width = 0;
    double height = 0;
    bool operator==(const SpaceExposed&) const = default;
  };

  using Value = std::variant<WindowObserved, WindowDiscoveryCompleted, AppClosed, WindowAdded, WindowRemoved,
                             WindowRemovedPreserveFloating, WindowFocused, WindowResized, SpaceExposed>;
  Value value;
};

}  // namespace quarn_wm::layout
