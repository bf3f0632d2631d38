#pragma once
// The input actor's inbox message, and the slot through which the input
// actor hands the newest pointer position to the reactor.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "common/config.hpp"
#include "platform/desktop_types.hpp"
#include "quarn_protocol/arguments.hpp"
#include "sys/screen.hpp"

namespace quarn_wm::actor::input {

using velmora::platform::Point;

struct Request {
  // Warps the pointer, then hides it when hiding on focus.
  struct WarpMouse {
    Point point;
  };
  // Hides the pointer after a focus change, when hiding on focus is on.
  struct HideMouse {};
  // Hides once more when the pointer is already hidden.
  struct RehideMouse {};
  struct ScreenParametersChanged {
    std::vector<sys::screen::ScreenInfo> screens;
    sys::screen::CoordinateConverter converter;
  };
  // Switches the pointer features off (false) or on (true).
  struct SetMouseHandling {
    bool enabled = false;
  };
  // Suspends (false) or resumes (true) focus follows mouse.
  struct SetFocusFollowsMouseActive {
    bool active = false;
  };
  // Builds the hotkey tables (the first time only).
  struct EnableHotkeys {};
  struct SetBindingMode {
    std::string mode;
  };
  // The keyboard layout changed: the tables are resolved again.
  struct KeyboardLayoutChanged {};
  struct ConfigUpdated {
    config::Config config;
  };
  // The active layout mode of each space.
  struct SpaceLayoutModes {
    std::vector<std::pair<sys::screen::SpaceId, quarn_protocol::LayoutMode>> modes;
  };
  struct SetLowPowerMode {
    bool enabled = false;
  };
  // The mission-control overlay is shown (true) or hidden (false).
  struct SetMissionControlActive {
    bool active = false;
  };
  using Value = std::variant<WarpMouse, HideMouse, RehideMouse, ScreenParametersChanged, SetMouseHandling,
                             SetFocusFollowsMouseActive, EnableHotkeys, SetBindingMode, KeyboardLayoutChanged,
                             ConfigUpdated, SpaceLayoutModes, SetLowPowerMode, SetMissionControlActive>;
  Value value;

  Request() = default;
  template <class V>
    requires std::is_constructible_v<Value, V&&> && (!std::is_same_v<std::decay_t<V>, Request>)
  Request(V&& v) : value(std::forward<V>(v)) {}
};

// Many pointer moves collapse into one wake-up: the input actor overwrites
// `latest` and sends MouseFocusPending only when nothing was waiting; the
// reactor takes the value out.
class MouseFocusPublisher {
 public:
  // True when no position was waiting (the caller then sends the wake-up).
  bool publish(Point p) {
    std::lock_guard lock(state_->mutex);
    const bool was_empty = !state_->latest;
    state_->latest = p;
    return was_empty;
  }
  std::optional<Point> take_latest() {
    std::lock_guard lock(state_->mutex);
    return std::exchange(state_->latest, std::nullopt);
  }
  // Drops a stored position (its wake-up could not be sent).
  void clear() {
    std::lock_guard lock(state_->mutex);
    state_->latest.reset();
  }

 private:
  struct State {
    std::mutex mutex;
    std::optional<Point> latest;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace quarn_wm::actor::input
