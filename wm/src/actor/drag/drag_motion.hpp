#pragma once
// The coalescing hand-off of drag positions from the input thread to the
// reactor, and the drag state the reactor keeps while a window is dragged.
// The drag state machine itself is drag_actor.hpp's.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "model/ids.hpp"
#include "platform/desktop_types.hpp"
#include "velmora/poisoned_mutex.hpp"

namespace quarn_wm::actor::drag {

using velmora::platform::Point;

// What the mouse tracker and the reactor share: the newest position, and
// whether a wake-up for it is in flight.
struct DragMotionState {
  velmora::PoisonedMutex<std::optional<Point>> latest;
  std::atomic<bool> pending{false};  // from the first publish after a take until the next take
};

// A cloneable handle to one DragMotionState. However fast the pointer moves,
// at most one DragMotionPending is in flight and the reactor handles only the
// newest position.
class DragMotionPublisher {
 public:
  // Stores the newest position (an unread one is overwritten); true only when
  // no wake-up was pending (the caller then sends DragMotionPending).
  bool publish(Point p) {
    {
      auto latest = lock();
      *latest = p;
    }
    return !state_->pending.exchange(true);
  }
  // The stored position, if any; leaves it empty and clears the pending mark.
  std::optional<Point> take_latest() {
    auto latest = lock();
    state_->pending.store(false);
    return std::exchange(*latest, std::nullopt);
  }
  bool same_state(const DragMotionPublisher& o) const { return state_ == o.state_; }

 private:
  velmora::PoisonedMutex<std::optional<Point>>::Guard lock() {
    auto guard = state_->latest.lock();
    if (guard.poisoned()) {
      std::fputs("drag motion mutex poisoned\n", stderr);
      std::abort();
    }
    return guard;
  }
  std::shared_ptr<DragMotionState> state_ = std::make_shared<DragMotionState>();
};

enum class DragKind : std::uint8_t { Move, Resize, ModifierMove };

// The drag in progress: resolving its start, or active with its kind.
struct DragState {
  enum class Phase : std::uint8_t { Resolving, Active };
  Phase phase = Phase::Resolving;
  DragKind kind = DragKind::Move;
  std::optional<model::WindowId> window;
  std::uint64_t generation = 0;

  // An active drag that is not a modifier move: window drags are being followed.
  bool tracks_window_drag() const { return phase == Phase::Active && kind != DragKind::ModifierMove; }
};

}  // namespace quarn_wm::actor::drag
