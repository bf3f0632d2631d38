#pragma once
// The raise manager's inbox messages. Only the messages are here; the
// manager that runs raise sequences is the raise manager's own.
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "actor/app/app_thread_handle.hpp"

namespace quarn_wm::actor::raise_manager {

using model::WindowId;

// One layout response's raises: groups of windows of one application each,
// the window to focus (with the point to move the pointer to, when the mouse
// follows focus) and how to reach each application's thread.
struct RaiseRequest {
  std::vector<std::vector<WindowId>> raise_windows;
  std::optional<std::pair<WindowId, std::optional<velmora::platform::Point>>> focus_window;
  std::map<std::int32_t, app::AppThreadHandle> app_handles;
  // Raise without making the space switch or focus visible: set when the
  // reactor has already committed the focus for a given space.
  bool quiet = false;
};

struct RaiseCompleted {
  WindowId window_id;
  std::uint64_t sequence_id = 0;
  bool operator==(const RaiseCompleted&) const = default;
};

struct RaiseTimeout {
  std::uint64_t sequence_id = 0;
  bool operator==(const RaiseTimeout&) const = default;
};

using Event = std::variant<RaiseRequest, RaiseCompleted, RaiseTimeout>;

}  // namespace quarn_wm::actor::raise_manager
