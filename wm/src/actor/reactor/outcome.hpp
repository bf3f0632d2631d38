#pragma once
// The follow-up work an event handler decides on, as a plain value: the
// handler decides, the reactor's workflows act, in their own fixed order.
// Handlers that call other handlers join the records with merge().
//
//   EventOutcome out;                              // nothing to do
//   out.inventory_refresh_pids.push_back(pid);
//   out.request_layout(1, space);                  // one pass limited to a space
//   out.merge(other_handler(...));                 // lists appended, passes added
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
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

// One list of an outcome's follow-up work, read and written like the vector
// it holds. It is one pointer while empty, as most lists of most events stay,
// so that making, moving and dropping a record stays cheap: the vector is
// made on the first entry.
template <class T>
class OutcomeList {
 public:
  using value_type = T;
  using size_type = std::size_t;
  using reference = T&;
  using const_reference = const T&;
  using iterator = T*;
  using const_iterator = const T*;

  OutcomeList() = default;
  OutcomeList(std::initializer_list<T> items) { *this = items; }
  OutcomeList(const OutcomeList& other) : items_(other.empty() ? nullptr : std::make_unique<std::vector<T>>(*other.items_)) {}
  OutcomeList(OutcomeList&&) noexcept = default;
  OutcomeList& operator=(const OutcomeList& other) {
    if (this != &other) items_ = other.empty() ? nullptr : std::make_unique<std::vector<T>>(*other.items_);
    return *this;
  }
  OutcomeList& operator=(OutcomeList&&) noexcept = default;
  OutcomeList& operator=(std::vector<T> items) {
    if (items.empty())
      items_.reset();
    else
      items_ = std::make_unique<std::vector<T>>(std::move(items));
    return *this;
  }
  OutcomeList& operator=(std::initializer_list<T> items) { return *this = std::vector<T>(items); }

  bool empty() const { return !items_ || items_->empty(); }
  size_type size() const { return items_ ? items_->size() : 0; }
  iterator begin() { return items_ ? items_->data() : nullptr; }
  iterator end() { return items_ ? items_->data() + items_->size() : nullptr; }
  const_iterator begin() const { return items_ ? items_->data() : nullptr; }
  const_iterator end() const { return items_ ? items_->data() + items_->size() : nullptr; }
  T& operator[](size_type i) { return (*items_)[i]; }
  const T& operator[](size_type i) const { return (*items_)[i]; }
  T& front() { return items_->front(); }
  const T& front() const { return items_->front(); }
  T& back() { return items_->back(); }
  const T& back() const { return items_->back(); }

  void push_back(const T& item) { vector().push_back(item); }
  void push_back(T&& item) { vector().push_back(std::move(item)); }
  template <class... Args>
  T& emplace_back(Args&&... args) {
    return vector().emplace_back(std::forward<Args>(args)...);
  }
  void clear() { items_.reset(); }
  // Appends `from`'s entries in their order, leaving `from` empty.
  void append(OutcomeList&& from) {
    if (from.empty()) return;
    if (empty()) {
      items_ = std::move(from.items_);
      return;
    }
    items_->insert(items_->end(), std::make_move_iterator(from.items_->begin()),
                   std::make_move_iterator(from.items_->end()));
    from.items_.reset();
  }

  // The entries as a vector, for code that takes one.
  operator const std::vector<T>&() const& { return items_ ? *items_ : none(); }
  operator std::vector<T>() && {
    std::vector<T> out;
    if (items_) out = std::move(*items_);
    items_.reset();
    return out;
  }
  friend bool operator==(const OutcomeList& a, const OutcomeList& b) {
    return static_cast<const std::vector<T>&>(a) == static_cast<const std::vector<T>&>(b);
  }
  friend bool operator==(const OutcomeList& a, const std::vector<T>& b) { return static_cast<const std::vector<T>&>(a) == b; }

 private:
  std::vector<T>& vector() {
    if (!items_) items_ = std::make_unique<std::vector<T>>();
    return *items_;
  }
  static const std::vector<T>& none() {
    static const std::vector<T> kNone;
    return kNone;
  }
  std::unique_ptr<std::vector<T>> items_;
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

  OutcomeList<sys::window_server::WindowServerInfo> appeared_windows;
  OutcomeList<WindowDiscoveryRequest> discovery_requests;
  OutcomeList<quarn_protocol::WmCmd> wm_commands;
  OutcomeList<wm_controller::WmEvent> wm_events;
  OutcomeList<std::pair<std::int32_t, app::Request>> app_requests;
  OutcomeList<std::int32_t> inventory_refresh_pids;
  OutcomeList<std::tuple<WindowId, SpaceId, bool>> workspace_assignments;
  OutcomeList<std::pair<WindowServerId, SpaceId>> tx_target_clears;
  OutcomeList<TopologyReassignment> topology_reassignments;
  OutcomeList<raise_manager::Event> raise_manager_events;
  OutcomeList<std::pair<std::int32_t, WindowServerId>> key_window_requests;
  OutcomeList<velmora::platform::Point> mouse_warps;
  OutcomeList<WindowFrameWriteRequest> frame_writes;
  OutcomeList<std::string> printed_lines;
  OutcomeList<WindowId> assign_windows_forced;
  OutcomeList<WindowId> assign_windows;
  OutcomeList<WindowTitleBroadcast> title_broadcasts;
  OutcomeList<layout::LayoutEvent> layout_events;
  OutcomeList<std::pair<layout::EventResponse, std::optional<SpaceId>>> raise_requests;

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
