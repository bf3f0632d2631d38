#pragma once
// What the mission-control view shows, what is selected in it and what the
// user chose: shared by the overlay, its previews and the actor.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quarn_protocol/response.hpp"

namespace quarn_wm::ui::mission_control {

// Every non-empty workspace of the active space as a tile, or the windows of
// the active workspace spread out.
struct MissionControlMode {
  struct All {
    std::vector<quarn_protocol::WorkspaceData> workspaces;
  };
  struct Current {
    std::vector<quarn_protocol::WindowData> windows;
  };
  std::variant<All, Current> value;
};

// A tile number among the non-empty workspaces, or an index in the Current list.
struct MissionControlSelection {
  enum class Kind : uint8_t { Workspace, Window };
  Kind kind = Kind::Workspace;
  std::size_t index = 0;
  bool operator==(const MissionControlSelection&) const = default;
};

struct MissionControlAction {
  // The workspace's position in the full workspace list of the space.
  struct SwitchToWorkspace {
    std::size_t position = 0;
    bool operator==(const SwitchToWorkspace&) const = default;
  };
  struct FocusWindow {
    quarn_protocol::WindowId window_id;
    std::optional<uint32_t> window_server_id;
    bool operator==(const FocusWindow&) const = default;
  };
  struct Dismiss {
    bool operator==(const Dismiss&) const = default;
  };
  std::variant<SwitchToWorkspace, FocusWindow, Dismiss> value;
  bool operator==(const MissionControlAction&) const = default;
};

// "SwitchToWorkspace(2)", "FocusWindow { ... }", "Dismiss".
std::string debug_text(const MissionControlAction& action);

}  // namespace quarn_wm::ui::mission_control
