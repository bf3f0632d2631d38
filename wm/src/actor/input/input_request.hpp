#pragma once
// What the reactor asks of the input actor, and the slot through which the
// input actor hands the newest pointer position to the reactor. Only these
// are here; the actor with its event tap is the input actor's own.
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "platform/desktop_types.hpp"
#include "quarn_protocol/arguments.hpp"
#include "sys/screen.hpp"

namespace quarn_wm::actor::input {

using velmora::platform::Point;

struct Request {
  struct WarpMouse {
    Point point;
  };
  // Hides the pointer after a focus change, when hiding on focus is on.
  struct HideMouse {};
  // Suspends (false) or resumes (true) focus follows mouse.
  struct SetFocusFollowsMouseActive {
    bool active = false;
  };
  // The layout mode of each space comes with the reactor's layout-mode sync.
  using Value = std::variant<WarpMouse, HideMouse, SetFocusFollowsMouseActive>;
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

 private:
  struct State {
    std::mutex mutex;
    std::optional<Point> latest;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace quarn_wm::actor::input
