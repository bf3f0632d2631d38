#pragma once
// The spaces actor's picture of screens and spaces as it forwards it, and the
// process-wide display-churn indicator it keeps while displays are in flux.
// Only the picture and the indicator are here; the actor that makes them is
// the spaces actor's.
#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/desktop_types.hpp"
#include "sys/screen.hpp"
#include "sys/window_server.hpp"

namespace quarn_wm::actor::spaces {

using sys::screen::DisplayReconfigFlags;
using sys::screen::ScreenInfo;
using sys::screen::SpaceId;
using sys::window_server::WindowServerId;

// The windows that changed space while a display churn lasted.
struct TopologyWindowDelta {
  std::uint64_t epoch = 0;
  DisplayReconfigFlags flags = DisplayReconfigFlags::from_bits_retain(0);
  std::vector<std::pair<WindowServerId, SpaceId>> appeared;     // with their new space
  std::vector<std::pair<WindowServerId, SpaceId>> disappeared;  // with the space they left
};

struct ForwardedSpaceState {
  std::vector<ScreenInfo> screens;
  std::set<SpaceId> fullscreen_spaces;
  bool has_seen_display_set = false;
  std::set<SpaceId> active_spaces;
  std::optional<SpaceId> menu_bar_space;
  std::optional<SpaceId> command_space;
  std::map<std::string, std::vector<SpaceId>> display_space_ids;
  std::map<std::string, SpaceId> last_user_space_by_display;
  std::vector<std::pair<SpaceId, SpaceId>> space_remaps;
  bool display_set_changed = false;
  bool topology_changed = false;
  bool allow_space_remap = false;
  bool should_force_refresh_layout = false;
  bool releases_lifecycle_refresh_quarantine = false;
  bool releases_display_churn_refresh_quarantine = false;
  std::vector<std::pair<SpaceId, velmora::platform::Size>> resized_spaces;
  std::optional<TopologyWindowDelta> topology_window_delta;
  std::map<WindowServerId, SpaceId> active_window_spaces;
};

// Set while a display reconfiguration is under way (read with acquire order).
std::atomic<bool>& churn_active();
inline bool display_churn_active() { return churn_active().load(std::memory_order_acquire); }

}  // namespace quarn_wm::actor::spaces
