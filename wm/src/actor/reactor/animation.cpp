// Playing animated layout changes frame by frame through the application threads.
#include <algorithm>
#include <cmath>
#include <limits>

#include "actor/reactor/animation_message.hpp"

namespace quarn_wm::actor::reactor {

using app::Request;
using model::CGRect;
using model::WindowId;

namespace {

bool contains(const std::vector<WindowId>& ids, WindowId wid) {
  return std::find(ids.begin(), ids.end(), wid) != ids.end();
}

const AnimatedWindow* find_window(const std::vector<AnimatedWindow>& windows, WindowId wid) {
  for (const AnimatedWindow& w : windows)
    if (w.wid == wid) return &w;
  return nullptr;
}

std::optional<AnimationInterval> interval_for(double fps) {
  const double ns = 1e9 / fps;
  if (!std::isfinite(ns) || ns < 0 || ns >= 9.2e18) return std::nullopt;
  return AnimationInterval(static_cast<std::int64_t>(std::round(ns)));
}

// Where a window of an animation stands once frame `sent` (0: none) of `n` went out.
CGRect standing(const AnimatedWindow& w, std::uint32_t sent, std::uint32_t n) {
  if (sent == 0 || n == 0) return w.from;
  const double e = ease_in_out_circ(static_cast<double>(sent) / n);
  CGRect at = interpolate(w.from, w.to, e);
  // Sizes change only on the middle and the last frame.
  const bool sized = 2ull * sent >= n;
  at.width = sized ? w.to.width : w.from.width;
  at.height = sized ? w.to.height : w.from.height;
  return at;
}

}  // namespace

double ease_in_out_circ(double t) {
  if (t < 0.5) return (1 - std::sqrt(1 - (2 * t) * (2 * t))) / 2;
  return (std::sqrt(1 - (2 - 2 * t) * (2 - 2 * t)) + 1) / 2;
}

CGRect interpolate(const CGRect& from, const CGRect& to, double e) {
  auto mix = [e](double a, double b) { return a * (1 - e) + b * e; };
  return {mix(from.x, to.x), mix(from.y, to.y), mix(from.width, to.width), mix(from.height, to.height)};
}

std::uint32_t animation_frame_count(double fps, double duration) {
  const double n = std::round(fps * duration);  // halves away from zero
  if (!(n > 0)) return 0;
  if (n >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(n);
}

Animation Animation::create(const config::Settings& settings) {
  Animation a;
  a.interval = interval_for(settings.animation_fps);
  a.frames = animation_frame_count(settings.animation_fps, settings.animation_duration);
  return a;
}

void Animation::add_window(const app::AppThreadHandle& handle, WindowId wid, const CGRect& from, const CGRect& to,
                           model::TransactionId txid) {
  windows.push_back(AnimatedWindow{handle, wid, from, to, txid});
  if (!contains(window_ids, wid)) window_ids.push_back(wid);
}

void AnimationManager::play_instant(Animation animation) {
  finish_active();
  for (const AnimatedWindow& w : animation.windows)
    w.handle.send(Request::SetWindowFrame{w.wid, w.to, w.txid, true});
}

std::optional<AnimationInterval> AnimationManager::handle_message(animation::Message message) {
  if (auto* instant = std::get_if<animation::Instant>(&message)) {
    play_instant(std::move(instant->animation));
    return std::nullopt;
  }
  Animation next = std::move(std::get<animation::Animate>(message).animation);
  // A zero duration (or an fps too small for a duration) has no frames to
  // step through: the windows go straight to their targets.
  if (!next.playable()) {
    play_instant(std::move(next));
    return std::nullopt;
  }

  std::optional<Animation> old = std::exchange(active_, std::nullopt);
  if (!old) {
    if (next.windows.empty()) return std::nullopt;
    for (const AnimatedWindow& w : next.windows) w.handle.send(Request::BeginWindowAnimation{w.wid});
    active_ = std::move(next);
    next_frame_ = 1;
    return active_->interval;
  }

  const std::uint32_t sent = next_frame_ > 0 ? next_frame_ - 1 : 0;
  std::vector<WindowId> continuing;
  for (AnimatedWindow& n : next.windows) {
    if (const AnimatedWindow* o = find_window(old->windows, n.wid)) {
      n.from = standing(*o, sent, old->frames);
      continuing.push_back(n.wid);
    }
  }
  for (const AnimatedWindow& n : next.windows)
    if (!contains(continuing, n.wid)) n.handle.send(Request::BeginWindowAnimation{n.wid});
  for (AnimatedWindow& w : old->windows) {
    if (contains(next.window_ids, w.wid) || find_window(next.windows, w.wid)) continue;
    w.from = standing(w, sent, old->frames);
    next.windows.push_back(std::move(w));
  }
  active_ = std::move(next);
  next_frame_ = 1;
  return active_->interval;
}

std::optional<AnimationInterval> AnimationManager::tick() {
  if (!active_) return std::nullopt;
  const std::uint32_t k = next_frame_;
  const std::uint32_t n = active_->frames;
  const double e = ease_in_out_circ(static_cast<double>(k) / n);
  const bool sized = k == n || 2ull * k == n;
  for (const AnimatedWindow& w : active_->windows) {
    CGRect frame = interpolate(w.from, w.to, e);
    if (sized) {
      frame.width = w.to.width;
      frame.height = w.to.height;
    }
    w.handle.send(Request::AnimationFrame{w.wid, frame, sized, w.txid});
  }
  next_frame_ = k + 1;
  if (next_frame_ <= n) return active_->interval;
  Animation done = std::move(*active_);
  active_.reset();
  for (const AnimatedWindow& w : done.windows) w.handle.send(Request::EndWindowAnimation{w.wid});
  return std::nullopt;
}

void AnimationManager::finish_active() {
  if (!active_) return;
  Animation done = std::move(*active_);
  active_.reset();
  for (const AnimatedWindow& w : done.windows) {
    w.handle.send(Request::AnimationFrame{w.wid, w.to, true, w.txid});
    w.handle.send(Request::EndWindowAnimation{w.wid});
  }
}

}  // namespace quarn_wm::actor::reactor
