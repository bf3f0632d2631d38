#pragma once
// The coalescing hand-off of drag positions from the input thread to the
// reactor, and the drag state the reactor keeps while a window is dragged.
// Only what the reactor holds is here; the drag state machine's operations
// are the drag actor's own.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "model/ids.hpp"
#include "platform/desktop_types.hpp"

namespace quarn_wm::actor::drag {

using velmora::platform::Point;

class DragMotionPublisher {
 public:
  // Stores the newest position; true only when no wake-up is queued yet
  // (the caller then sends DragMotionPending).
  bool publish(Point p) {
    {
      std::lock_guard lock(state_->mutex);
      state_->latest = p;
    }
    return !state_->wake_queued.exchange(true);
  }
  // The stored position, if any; clears it and the queued mark.
  std::optional<Point> take_latest() {
    std::lock_guard lock(state_->mutex);
    state_->wake_queued.store(false);
    return std::exchange(state_->latest, std::nullopt);
  }

 private:
  struct State {
    std::mutex mutex;
    std::optional<Point> latest;
    std::atomic<bool> wake_queued{false};
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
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
