#pragma once
// Window animation: layout application collects, per space, the windows that
// move visibly into one Animation and hands it to the AnimationManager as a
// message. The manager is a plain object: whoever owns it feeds it messages
// and calls tick() after each delay it answers; at most one animation plays,
// and a new one takes the running one's windows over from where they stand.
//
//   Animation a = Animation::create(config.settings);
//   a.add_window(handle, wid, from, to, txid);
//   auto delay = manager.handle_message(animation::Animate{std::move(a)});
//   while (delay) { wait(*delay); delay = manager.tick(); }
#include <chrono>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "actor/app/app_thread_handle.hpp"
#include "common/config_settings.hpp"
#include "model/ids.hpp"

namespace quarn_wm::actor::reactor {

using AnimationInterval = std::chrono::nanoseconds;

struct AnimatedWindow {
  app::AppThreadHandle handle;
  model::WindowId wid;
  model::CGRect from;
  model::CGRect to;
  model::TransactionId txid = 0;
};

struct Animation {
  std::vector<AnimatedWindow> windows;
  // Every window the layout pass took charge of, animated or not.
  std::vector<model::WindowId> window_ids;
  // 1 / animation_fps seconds; none when that is no representable duration.
  std::optional<AnimationInterval> interval;
  std::uint32_t frames = 0;

  static Animation create(const quarn_wm::config::Settings& settings);
  void add_window(const app::AppThreadHandle& handle, model::WindowId wid, const model::CGRect& from,
                  const model::CGRect& to, model::TransactionId txid);
  // Without frames, or without an interval, it can only be played at once.
  bool playable() const { return frames > 0 && interval.has_value(); }
};

// The ease-in-out-circ progress of a fraction in [0, 1].
double ease_in_out_circ(double t);
// The rectangle a fraction `e` of the way from one to the other.
model::CGRect interpolate(const model::CGRect& from, const model::CGRect& to, double e);
// animation_fps × animation_duration, rounded half away from zero, saturated to 32 bits.
std::uint32_t animation_frame_count(double fps, double duration);

namespace animation {
struct Animate {
  Animation animation;
};
struct Instant {
  Animation animation;
};
using Message = std::variant<Animate, Instant>;
}  // namespace animation

class AnimationManager {
 public:
  // The delay until the next tick, none when nothing plays afterwards.
  std::optional<AnimationInterval> handle_message(animation::Message message);
  std::optional<AnimationInterval> tick();
  // Puts every running window at its target and ends the animation.
  void finish_active();

  bool active() const { return active_.has_value(); }
  std::uint32_t next_frame() const { return next_frame_; }

 private:
  void play_instant(Animation animation);
  std::optional<Animation> active_;
  std::uint32_t next_frame_ = 0;
};

}  // namespace quarn_wm::actor::reactor
