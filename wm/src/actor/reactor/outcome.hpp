#pragma once
// The follow-up work an event handler decides on, as a plain value: the
// handler decides, the reactor's workflows act, in their own fixed order.
// Handlers that call other handlers join the records with merge().
//
//   EventOutcome out;                              // nothing to do
//   out.inventory_refresh_pids.push_back(pid);
//   out.request_layout(1, space);                  // one pass limited to a space
//   out.merge(other_handler(...));                 // lists appended, passes added
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "actor/app/app_thread_handle.hpp"
#include "actor/raise_manager/raise_event.hpp"
#include "actor/wm_event.hpp"
#include "common/config.hpp"
#include "layout_engine/engine_state.hpp"
#include "layout_engine/layout_event.hpp"
#include "model/window_info.hpp"
#include "quarn_protocol/arguments.hpp"
#include "quarn_protocol/wm_command.hpp"
#include "sys/app.hpp"
#include "sys/window_server.hpp"

namespace quarn_wm::actor::reactor {

using model::CGRect;
using model::SpaceId;
using model::WindowId;
using model::WindowServerId;

// One application's window snapshot for window discovery.
struct WindowDiscoveryRequest {
  std::int32_t pid = 0;
  std::vector<std::pair<WindowId, model::WindowInfo>> new_windows;
  std::vector<WindowId> known_visible;
  std::optional<sys::app::AppInfo> app_info;
};

// A frame to write to one window; interactive writes (a pointer drag) are
// coalesced per application.
struct WindowFrameWriteRequest {
  CGRect frame;
  WindowId window;
  bool request_flag = true;
  bool interactive = false;
  bool queue_flag = true;
  bool operator==(const WindowFrameWriteRequest&) const = default;
};

// A window the window server reports on `space`, whose workspace placement follows.
struct TopologyReassignment {
  SpaceId space;
  WindowServerId window_server_id;
  WindowId window;
  bool operator==(const TopologyReassignment&) const = default;
};

struct WindowTitleBroadcast {
  std::string previous_title;
  std::string new_title;
  WindowId window;
  bool operator==(const WindowTitleBroadcast&) const = default;
};

// A new configuration an event hands on, read like an optional. It is held
// apart from the record, so that the record of every other event stays small
// to make, move and destroy.
class ConfigUpdate {
 public:
  ConfigUpdate() = default;
  ConfigUpdate(const ConfigUpdate& other) : value_(other.copy()) {}
  ConfigUpdate(ConfigUpdate&&) noexcept = default;
  ConfigUpdate& operator=(const ConfigUpdate& other) {
    if (this != &other) value_ = other.copy();
    return *this;
  }
  ConfigUpdate& operator=(ConfigUpdate&&) noexcept = default;
  ConfigUpdate& operator=(config::Config config) {
    value_ = std::make_unique<config::Config>(std::move(config));
    return *this;
  }
  explicit operator bool() const { return value_ != nullptr; }
  const config::Config& operator*() const { return *value_; }
  const config::Config* operator->() const { return value_.get(); }

 private:
  std::unique_ptr<config::Config> copy() const {
    return value_ ? std::make_unique<config::Config>(*value_) : nullptr;
  }
  std::unique_ptr<config::Config> value_;
};

struct EventOutcome {
  // The layout request: `layout_passes` passes (0 = none), limited to
  // `layout_space` when set.
  std::optional<SpaceId> layout_space;
  bool layout_skip_animation = false;
  bool layout_allowed_during_drag = false;
  std::uint8_t layout_passes = 0;

  ConfigUpdate config_update;
  // The given window-server window, or the focused window when the inner value is absent.
  std::optional<std::optional<WindowServerId>> close_request;
  std::optional<WindowId> warp_window;
  std::optional<WindowId> workspace_report_window;
  std::optional<WindowId> main_window_report;
  std::optional<quarn_protocol::Direction> space_switch;
  std::optional<WindowFrameWriteRequest> pending_interactive_write;

  std::vector<sys::window_server::WindowServerInfo> appeared_windows;
  std::vector<WindowDiscoveryRequest> discovery_requests;
  std::vector<quarn_protocol::WmCmd> wm_commands;
  std::vector<wm_controller::WmEvent> wm_events;
  std::vector<std::pair<std::int32_t, app::Request>> app_requests;
  std::vector<std::int32_t> inventory_refresh_pids;
  std::vector<std::tuple<WindowId, SpaceId, bool>> workspace_assignments;
  std::vector<std::pair<WindowServerId, SpaceId>> tx_target_clears;
  std::vector<TopologyReassignment> topology_reassignments;
  std::vector<raise_manager::Event> raise_manager_events;
  std::vector<std::pair<std::int32_t, WindowServerId>> key_window_requests;
  std::vector<velmora::platform::Point> mouse_warps;
  std::vector<WindowFrameWriteRequest> frame_writes;
  std::vector<std::string> printed_lines;
  std::vector<WindowId> assign_windows_forced;
  std::vector<WindowId> assign_windows;
  std::vector<WindowTitleBroadcast> title_broadcasts;
  std::vector<layout::LayoutEvent> layout_events;
  std::vector<std::pair<layout::EventResponse, std::optional<SpaceId>>> raise_requests;

  bool refresh_active_spaces_requested = false;
  bool mission_control_refresh_requested = false;
  bool inventory_refresh_all_requested = false;
  bool synthetic_mouse_up_requested = false;
  bool selection_changed_requested = false;
  bool window_set_changed = false;
  bool focus_follows_mouse_resync_requested = false;
  bool layout_modes_resync_requested = false;

  // Defined in outcome.cpp: the members' construction, copies, moves and
  // destruction are instantiated there once.
  EventOutcome();
  EventOutcome(const EventOutcome&);
  EventOutcome(EventOutcome&&) noexcept;
  EventOutcome& operator=(const EventOutcome&);
  EventOutcome& operator=(EventOutcome&&) noexcept;
  ~EventOutcome();

  // Folds `other` in: lists appended in order, frame writes kept in the
  // order they were decided with only the last interactive write pending,
  // present values and configuration replaced, flags or-ed, layout passes
  // added (saturating at 255) over the common space or all spaces.
  void merge(EventOutcome&& other);

  // `passes` more layout passes, as merging a record that asks only for them.
  void request_layout(std::uint8_t passes, std::optional<SpaceId> space = std::nullopt);
  // A plain frame write, after those decided before.
  void add_frame_write(CGRect frame, WindowId window);
  // The latest interactive write; an earlier pending one becomes a plain entry first.
  void set_pending_interactive_write(CGRect frame, WindowId window);
};

}  // namespace quarn_wm::actor::reactor
