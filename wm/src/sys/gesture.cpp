#include "sys/gesture.hpp"

#include <algorithm>
#include <cmath>

#include "platform/input/trackpad.hpp"

namespace quarn_wm::sys::gesture {

namespace in = velmora::platform::input;
namespace hid = velmora::platform::input::hid;
using quarn_protocol::Command;
using quarn_protocol::LayoutCommand;

namespace {

constexpr double kMinMovement = 0.001;
constexpr double kStrayMovement = 0.003;
constexpr double kStrayRatio = 0.35;

// The event's digitizer collection, or none when it cannot be read.
std::optional<in::HidEvent> collection_of(const Event& event) {
  if (event.integerField(in::gesture_field::gesturePhase) != 0) return std::nullopt;
  auto hid_event = in::copyHidEvent(event);
  if (!hid_event || hid_event->type != hid::kDigitizerEventType ||
      hid_event->integerValue(hid::digitizerCollection) == 0 || hid_event->children.size() > kMaxTouches)
    return std::nullopt;
  return hid_event;
}

bool is_touching_finger(const in::HidEvent& child) {
  return child.type == hid::kDigitizerEventType && child.integerValue(hid::digitizerCollection) == 0 &&
         child.integerValue(hid::digitizerTouch) != 0;
}
bool is_resting(const in::HidEvent& child) {
  return (child.integerValue(hid::digitizerEventMask) & hid::kRestingMask) != 0;
}

}  // namespace

double normalise_tolerance(double value) {
  if (value > 1) return std::min(value / 100.0, 1.0);
  if (value < 0) return 0;
  return value;
}

double normalise_distance(double value) { return std::clamp(value, 0.01, 1.0); }

std::optional<TouchFrame> read_touch_frame(const Event& event) {
  auto c = collection_of(event);
  if (!c) return std::nullopt;
  TouchFrame frame;
  for (const auto& child : c->children) {
    if (!is_touching_finger(child) || is_resting(child)) continue;
    double x = child.floatValue(hid::digitizerX), y = child.floatValue(hid::digitizerY);
    if (!std::isfinite(x) || !std::isfinite(y)) continue;
    frame.touches[frame.stored++] = {child.integerValue(hid::digitizerIndex), x, y};
  }
  frame.count = frame.stored;
  return frame;
}

std::optional<size_t> read_moving_count(const Event& event) {
  auto c = collection_of(event);
  if (!c) return std::nullopt;
  size_t n = 0;
  for (const auto& child : c->children) n += is_touching_finger(child) && !is_resting(child);
  return n;
}

std::optional<WorkspaceReading> read_workspace(const Event& event, bool with_centre) {
  auto c = collection_of(event);
  if (!c) return std::nullopt;
  WorkspaceReading r;
  for (const auto& child : c->children) r.count += is_touching_finger(child);
  if (r.count != 0 && with_centre) {
    double x = c->floatValue(hid::digitizerX), y = c->floatValue(hid::digitizerY);
    if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    r.centre = Point{std::clamp(x, 0.0, 1.0), std::clamp(y, 0.0, 1.0)};
  }
  return r;
}

// ---- workspace swipe ---------------------------------------------------------

std::optional<WorkspaceSwipeSettings> WorkspaceSwipeSettings::from(const config::GestureSettings& g) {
  if (!g.enabled) return std::nullopt;
  WorkspaceSwipeSettings s;
  s.tolerance = normalise_tolerance(g.swipe_vertical_tolerance);
  s.fingers = std::max<size_t>(g.fingers, 1);
  s.distance = normalise_distance(g.distance_pct);
  if (g.skip_empty) s.skip_empty = true;
  s.haptics_enabled = g.haptics_enabled;
  s.haptic_pattern = static_cast<uint8_t>(g.haptic_pattern);
  s.consume_dock_swipe = g.consume_dock_swipe;
  s.invert_horizontal_swipe = g.invert_horizontal_swipe;
  return s;
}

void WorkspaceSwipe::reset() {
  start_ = {};
  phase_ = Phase::Idle;
  horizontal_ = false;
}

bool WorkspaceSwipe::on_frame(size_t count, std::optional<Point> centre, const Outputs& out) {
  if (count == 0) {
    const bool answer = swallowing();
    reset();
    return answer;
  }
  if (count == settings_.fingers) {
    if (phase_ == Phase::Idle) {
      if (centre) {
        start_ = *centre;
        phase_ = Phase::Tracking;
      }
    } else if (phase_ == Phase::Tracking && centre) {
      const double dx = centre->x - start_.x, dy = centre->y - start_.y;
      if (std::abs(dx) > std::abs(dy) && std::abs(dy) <= settings_.tolerance) horizontal_ = true;
      if (std::abs(dy) <= settings_.tolerance && std::abs(dx) >= settings_.distance) {
        if (settings_.haptics_enabled && out.haptic) (void)out.haptic(settings_.haptic_pattern);
        // A leftward swipe goes to the next workspace unless inverted.
        const bool next = settings_.invert_horizontal_swipe != (dx < 0);
        LayoutCommand cmd = next ? LayoutCommand(LayoutCommand::NextWorkspace{settings_.skip_empty})
                                 : LayoutCommand(LayoutCommand::PrevWorkspace{settings_.skip_empty});
        if (out.command) out.command(Command{std::move(cmd)});
        phase_ = Phase::Fired;
      }
    }
  } else if (phase_ != Phase::Idle || count > settings_.fingers) {
    phase_ = Phase::Cancelled;
  }
  return swallowing();
}

// ---- column swipe ------------------------------------------------------------

std::optional<ColumnSwipeSettings> ColumnSwipeSettings::from(const quarn_wm::ScrollingGestureSettings& g,
                                                             bool consume_dock_swipe) {
  if (!g.enabled) return std::nullopt;
  ColumnSwipeSettings s;
  s.tolerance = normalise_tolerance(g.vertical_tolerance);
  s.fingers = static_cast<size_t>(std::clamp<uint64_t>(g.fingers, 1, kMaxTouches));
  s.step = normalise_distance(g.distance_pct);
  s.invert_horizontal = g.invert_horizontal;
  s.consume = consume_dock_swipe;
  return s;
}

void ColumnSwipe::forget() {
  previous_.reset();
  tracked_count_ = 0;
  accumulated_ = 0;
  active_ = false;
}

void ColumnSwipe::cancel() {
  forget();
  phase_ = Phase::Cancelled;
}

void ColumnSwipe::reset() {
  forget();
  phase_ = Phase::Idle;
}

bool ColumnSwipe::on_frame(const TouchFrame& frame, const Outputs& out) {
  if (frame.count == 0) {
    const bool answer = swallowing();
    reset();
    return answer;
  }
  if (phase_ == Phase::Cancelled) {
    previous_ = frame;
    return false;
  }
  if (!previous_) {
    previous_ = frame;
    if (phase_ == Phase::Idle) accumulated_ = 0;
    return false;
  }
  const TouchFrame previous = *previous_;
  previous_ = frame;

  struct Delta {
    int64_t id;
    double dx, dy, size;
  };
  std::array<Delta, kMaxTouches> deltas{};
  size_t n = 0;
  for (size_t i = 0; i < frame.stored && n < kMaxTouches; ++i) {
    const Touch& t = frame.touches[i];
    for (size_t j = 0; j < previous.stored; ++j)
      if (previous.touches[j].id == t.id) {
        const double dx = t.x - previous.touches[j].x, dy = t.y - previous.touches[j].y;
        deltas[n++] = {t.id, dx, dy, std::max(std::abs(dx), std::abs(dy))};
        break;
      }
  }
  const size_t fingers = settings_.fingers;

  if (tracked_count_ == 0) {
    if (n == 0) return false;
    std::stable_sort(deltas.begin(), deltas.begin() + n, [](const Delta& a, const Delta& b) { return a.size > b.size; });
    size_t moving = 0;
    while (moving < n && deltas[moving].size >= kMinMovement) ++moving;
    if (moving < fingers) return false;
    if (moving > fingers) {
      double mean = 0;
      for (size_t i = 0; i < fingers; ++i) mean += deltas[i].size;
      mean /= double(fingers);
      const double next = deltas[fingers].size;
      if (next >= kStrayMovement && next >= kStrayRatio * mean) {
        cancel();
        return false;
      }
    }
    for (size_t i = 0; i < fingers; ++i) tracked_[i] = deltas[i].id;
    tracked_count_ = fingers;
    phase_ = Phase::Tracking;
  }

  auto delta_of = [&](int64_t id) -> const Delta* {
    for (size_t i = 0; i < n; ++i)
      if (deltas[i].id == id) return &deltas[i];
    return nullptr;
  };
  double mean_dx = 0, mean_dy = 0, mean_size = 0;
  for (size_t i = 0; i < tracked_count_; ++i) {
    const Delta* d = delta_of(tracked_[i]);
    if (!d) {
      const bool was_active = active_;
      cancel();
      return settings_.consume && was_active;
    }
    mean_dx += d->dx, mean_dy += d->dy, mean_size += d->size;
  }
  mean_dx /= double(tracked_count_);
  mean_dy /= double(tracked_count_);
  mean_size /= double(tracked_count_);
  const double threshold = std::max(mean_size, kMinMovement) * kStrayRatio;
  for (size_t i = 0; i < n; ++i) {
    bool tracked = false;
    for (size_t j = 0; j < tracked_count_; ++j) tracked |= tracked_[j] == deltas[i].id;
    if (!tracked && deltas[i].size >= kStrayMovement && deltas[i].size >= threshold) {
      cancel();
      return false;
    }
  }
  if (phase_ == Phase::Tracking) {
    if (std::abs(mean_dx) <= kMinMovement && std::abs(mean_dy) <= kMinMovement) return false;
    if (std::abs(mean_dy) >= std::abs(mean_dx) || std::abs(mean_dy) > settings_.tolerance) {
      cancel();
      return false;
    }
    active_ = true;
    phase_ = Phase::Committed;
  }
  accumulated_ += settings_.invert_horizontal ? -mean_dx : mean_dx;
  if (std::abs(accumulated_) >= settings_.step) {
    if (out.command) out.command(Command{LayoutCommand(LayoutCommand::ScrollStrip{accumulated_})});
    accumulated_ = 0;
  }
  return swallowing();
}

}  // namespace quarn_wm::sys::gesture
