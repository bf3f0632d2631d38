#pragma once
// Trackpad swipes read from the digitizer event that the platform attaches
// to its gesture events, and the two recognisers that turn them into
// commands: the workspace swipe (one swipe of N fingers switches to the next
// or previous workspace) and the column swipe (on a scrolling space, a
// continuous swipe scrolls the strip of columns by the distance moved).
//
//   auto settings = WorkspaceSwipeSettings::from(config.settings.gestures);
//   WorkspaceSwipe swipe(*settings);
//   bool swallow = swipe.on_frame(count, centre, outputs);
//
// Everything runs on the input thread; a recogniser's work per frame is
// bounded (at most 16 touches, fixed buffers).
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "common/config_settings.hpp"
#include "common/scrolling_settings.hpp"
#include "platform/input/event.hpp"
#include "quarn_protocol/wm_command.hpp"

namespace quarn_wm::sys::gesture {

using velmora::platform::Point;
using velmora::platform::input::Event;

inline constexpr size_t kMaxTouches = 16;

struct Touch {
  int64_t id = 0;
  double x = 0, y = 0;
};

// Up to 16 touches; `count` may exceed the stored touches' number when only
// the count was read.
struct TouchFrame {
  std::array<Touch, kMaxTouches> touches{};
  size_t stored = 0;
  size_t count = 0;
};

// Where the recognisers' effects go: reactor commands, haptic clicks.
struct Outputs {
  std::function<void(quarn_protocol::Command)> command;
  std::function<bool(uint8_t pattern)> haptic;
};

// A tolerance above 1 is a percentage (at most 1); a negative one is 0.
double normalise_tolerance(double value);
// A trigger distance or step, clamped to 0.01 ... 1.
double normalise_distance(double value);

// ---- reading the digitizer collection ------------------------------------

// The fingers that touch and are not resting, with finite positions; none
// when the event carries no readable collection (field 132 not 0, no HID
// event, not a digitizer collection, more than 16 children).
std::optional<TouchFrame> read_touch_frame(const Event& event);
// Only the count of fingers that touch and are not resting.
std::optional<size_t> read_moving_count(const Event& event);
// The count of touching fingers (resting ones included) and, when the count
// is not 0 and `with_centre`, the collection's centre clamped to 0 ... 1;
// none when unreadable or the needed centre is not finite.
struct WorkspaceReading {
  size_t count = 0;
  std::optional<Point> centre;
};
std::optional<WorkspaceReading> read_workspace(const Event& event, bool with_centre);

// ---- workspace swipe -------------------------------------------------------

struct WorkspaceSwipeSettings {
  double tolerance = 0.4;
  size_t fingers = 3;
  double distance = 0.08;
  std::optional<bool> skip_empty;
  bool haptics_enabled = true;
  uint8_t haptic_pattern = 2;
  bool consume_dock_swipe = true;
  bool invert_horizontal_swipe = false;
  // None when the workspace swipe is not enabled.
  static std::optional<WorkspaceSwipeSettings> from(const config::GestureSettings& g);
};

class WorkspaceSwipe {
 public:
  enum class Phase : uint8_t { Idle, Tracking, Fired, Cancelled };
  explicit WorkspaceSwipe(WorkspaceSwipeSettings settings) : settings_(settings) {}

  // One frame: the count of touching fingers and, in phases idle and
  // tracking with fingers down, their centre. Answers whether to swallow.
  bool on_frame(size_t count, std::optional<Point> centre, const Outputs& out);
  // Dock swipes and unreadable frames are swallowed exactly while the swipe
  // has been horizontal and the consume flag is set.
  bool swallowing() const { return settings_.consume_dock_swipe && horizontal_; }
  void reset();

  Phase phase() const { return phase_; }
  bool horizontal() const { return horizontal_; }
  const WorkspaceSwipeSettings& settings() const { return settings_; }

 private:
  WorkspaceSwipeSettings settings_;
  Point start_{};
  Phase phase_ = Phase::Idle;
  bool horizontal_ = false;
};

// ---- column swipe ----------------------------------------------------------

struct ColumnSwipeSettings {
  double tolerance = 0.4;
  size_t fingers = 3;
  double step = 0.08;
  bool invert_horizontal = false;
  bool consume = true;
  // None when the scrolling gestures are not enabled.
  static std::optional<ColumnSwipeSettings> from(const quarn_wm::ScrollingGestureSettings& g, bool consume_dock_swipe);
};

class ColumnSwipe {
 public:
  enum class Phase : uint8_t { Idle, Tracking, Committed, Cancelled };
  explicit ColumnSwipe(ColumnSwipeSettings settings) : settings_(settings) {}

  bool on_frame(const TouchFrame& frame, const Outputs& out);
  bool swallowing() const { return settings_.consume && active_; }
  void reset();

  Phase phase() const { return phase_; }
  bool active() const { return active_; }
  double accumulated() const { return accumulated_; }
  const ColumnSwipeSettings& settings() const { return settings_; }

 private:
  void cancel();
  void forget();

  ColumnSwipeSettings settings_;
  std::optional<TouchFrame> previous_;
  std::array<int64_t, kMaxTouches> tracked_{};
  size_t tracked_count_ = 0;
  double accumulated_ = 0;
  bool active_ = false;
  Phase phase_ = Phase::Idle;
};

}  // namespace quarn_wm::sys::gesture
