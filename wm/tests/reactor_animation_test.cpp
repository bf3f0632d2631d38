// Window animation: frame counts, which frames resize, take-over of a
// running animation, playing at once, and the animations that cannot be
// stepped through.
#include <gtest/gtest.h>

#include "actor/reactor/animation_message.hpp"
#include "model_test_support.hpp"

namespace reactor_animation_test {
namespace {

using namespace quarn_wm::actor::reactor;
using quarn_wm::actor::app::AppThreadHandle;
using quarn_wm::actor::app::Request;
using quarn_wm::model::CGRect;
using model_test::win;

struct Thread {
  AppThreadHandle handle;
  velmora::Receiver<Request> inbox;
  std::vector<Request> drain() {
    std::vector<Request> out;
    while (auto env = inbox.try_recv()) out.push_back(std::move(env->message));
    return out;
  }
};

Thread thread() {
  auto [h, rx] = AppThreadHandle::channel();
  return Thread{std::move(h), std::move(rx)};
}

quarn_wm::config::Settings settings(double fps, double duration) {
  quarn_wm::config::Settings s;
  s.animation_fps = fps;
  s.animation_duration = duration;
  return s;
}

// Runs an animation of one window to its end; the frames that carried set_size.
std::vector<std::uint32_t> sized_frames(double fps, double duration, std::uint32_t* count) {
  Thread t = thread();
  AnimationManager m;
  Animation a = Animation::create(settings(fps, duration));
  a.add_window(t.handle, win(1, 1), {0, 0, 100, 100}, {100, 0, 200, 100}, 7);
  auto delay = m.handle_message(animation::Animate{std::move(a)});
  while (delay) delay = m.tick();
  std::vector<std::uint32_t> sized;
  std::uint32_t k = 0;
  for (const Request& r : t.drain()) {
    if (auto* f = std::get_if<Request::AnimationFrame>(&r.value)) {
      ++k;
      EXPECT_EQ(f->txid, 7u);
      if (f->set_size) {
        sized.push_back(k);
        EXPECT_EQ(f->frame.width, 200);
      }
    }
  }
  *count = k;
  return sized;
}

TEST(ReactorAnimation, FrameCountsAndResizingFrames) {
  struct Case {
    double fps, duration;
    std::uint32_t frames;
    std::vector<std::uint32_t> sized;
  };
  const std::vector<Case> cases = {
      {100, 0.3, 30, {15, 30}},
      {100, 0.05, 5, {5}},
      {100, 0.04, 4, {2, 4}},
      {10, 0.25, 3, {3}},  // 2.5 rounds away from zero
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.fps << " fps, " << c.duration << " s");
    EXPECT_EQ(Animation::create(settings(c.fps, c.duration)).frames, c.frames);
    std::uint32_t count = 0;
    EXPECT_EQ(sized_frames(c.fps, c.duration, &count), c.sized);
    EXPECT_EQ(count, c.frames);
  }
  EXPECT_EQ(Animation::create(settings(100, 0.3)).interval, std::chrono::milliseconds(10));
}

TEST(ReactorAnimation, EasesInAndOutAlongTheCurve) {
  EXPECT_DOUBLE_EQ(ease_in_out_circ(0), 0);
  EXPECT_DOUBLE_EQ(ease_in_out_circ(0.5), 0.5);
  EXPECT_DOUBLE_EQ(ease_in_out_circ(1), 1);
  EXPECT_LT(ease_in_out_circ(0.25), 0.25);  // slow start
  EXPECT_GT(ease_in_out_circ(0.75), 0.75);  // slow end
}

TEST(ReactorAnimation, EveryWindowGetsOneBeginAndOneEnd) {
  Thread a = thread(), b = thread();
  AnimationManager m;
  Animation anim = Animation::create(settings(100, 0.04));
  anim.add_window(a.handle, win(1, 1), {0, 0, 10, 10}, {40, 0, 10, 10}, 1);
  anim.add_window(b.handle, win(2, 1), {0, 0, 10, 10}, {0, 40, 10, 10}, 2);
  ASSERT_EQ(m.handle_message(animation::Animate{std::move(anim)}), std::chrono::milliseconds(10));
  std::optional<AnimationInterval> delay = std::chrono::milliseconds(10);
  int ticks = 0;
  while (delay) {
    delay = m.tick();
    ++ticks;
  }
  EXPECT_EQ(ticks, 4);
  EXPECT_FALSE(m.active());
  for (Thread* t : {&a, &b}) {
    std::vector<Request> got = t->drain();
    ASSERT_EQ(got.size(), 6u);
    EXPECT_TRUE(std::holds_alternative<Request::BeginWindowAnimation>(got.front().value));
    EXPECT_TRUE(std::holds_alternative<Request::EndWindowAnimation>(got.back().value));
    auto last = std::get<Request::AnimationFrame>(got[4].value);
    EXPECT_TRUE(last.set_size);
  }
}

TEST(ReactorAnimation, NewAnimationTakesOverFromWhereWindowsStand) {
  Thread t = thread();
  AnimationManager m;
  Animation first = Animation::create(settings(100, 0.3));
  first.add_window(t.handle, win(1, 1), {0, 0, 100, 100}, {300, 0, 100, 100}, 1);
  first.add_window(t.handle, win(1, 2), {0, 200, 100, 100}, {300, 200, 100, 100}, 2);
  m.handle_message(animation::Animate{std::move(first)});
  for (int i = 0; i < 10; ++i) m.tick();
  std::vector<Request> before = t.drain();
  const CGRect at_ten = std::get<Request::AnimationFrame>(before[before.size() - 2].value).frame;

  Animation second = Animation::create(settings(100, 0.3));
  second.add_window(t.handle, win(1, 1), {999, 999, 100, 100}, {0, 0, 100, 100}, 3);
  m.handle_message(animation::Animate{std::move(second)});
  EXPECT_TRUE(t.drain().empty()) << "no second BeginWindowAnimation for a continuing window";

  m.tick();
  std::vector<Request> frame1 = t.drain();
  ASSERT_EQ(frame1.size(), 2u) << "the first animation's other window is carried along";
  auto moved = std::get<Request::AnimationFrame>(frame1[0].value);
  EXPECT_EQ(moved.wid, win(1, 1));
  EXPECT_EQ(moved.txid, 3u);
  const double e = ease_in_out_circ(1.0 / 30);
  EXPECT_DOUBLE_EQ(moved.frame.x, at_ten.x * (1 - e));
  auto carried = std::get<Request::AnimationFrame>(frame1[1].value);
  EXPECT_EQ(carried.wid, win(1, 2));
  EXPECT_EQ(carried.txid, 2u);
  while (m.tick()) {
  }
  std::vector<Request> rest = t.drain();
  auto final_carried = std::get<Request::AnimationFrame>(rest[rest.size() - 3].value);
  EXPECT_EQ(final_carried.frame, (CGRect{300, 200, 100, 100}));
}

TEST(ReactorAnimation, WindowsThePassPlacedDirectlyLeaveTheRunningAnimation) {
  Thread t = thread();
  AnimationManager m;
  Animation first = Animation::create(settings(100, 0.3));
  first.add_window(t.handle, win(1, 1), {0, 0, 10, 10}, {30, 0, 10, 10}, 1);
  m.handle_message(animation::Animate{std::move(first)});
  m.tick();
  t.drain();
  Animation second = Animation::create(settings(100, 0.3));
  second.window_ids.push_back(win(1, 1));  // the dragged window, say
  Thread other = thread();
  second.add_window(other.handle, win(2, 1), {0, 0, 10, 10}, {0, 30, 10, 10}, 5);
  m.handle_message(animation::Animate{std::move(second)});
  m.tick();
  EXPECT_TRUE(t.drain().empty());
  EXPECT_EQ(other.drain().size(), 2u);  // Begin and one frame
}

TEST(ReactorAnimation, InstantEndsTheRunningAnimationFirst) {
  Thread t = thread();
  AnimationManager m;
  Animation running = Animation::create(settings(100, 0.3));
  running.add_window(t.handle, win(1, 1), {0, 0, 10, 10}, {30, 0, 20, 10}, 1);
  m.handle_message(animation::Animate{std::move(running)});
  m.tick();
  t.drain();
  Animation jump = Animation::create(settings(100, 0.3));
  jump.add_window(t.handle, win(1, 2), {0, 0, 10, 10}, {50, 50, 10, 10}, 9);
  EXPECT_EQ(m.handle_message(animation::Instant{std::move(jump)}), std::nullopt);
  std::vector<Request> got = t.drain();
  ASSERT_EQ(got.size(), 3u);
  auto last = std::get<Request::AnimationFrame>(got[0].value);
  EXPECT_EQ(last.frame, (CGRect{30, 0, 20, 10}));
  EXPECT_TRUE(last.set_size);
  EXPECT_TRUE(std::holds_alternative<Request::EndWindowAnimation>(got[1].value));
  auto set = std::get<Request::SetWindowFrame>(got[2].value);
  EXPECT_EQ(set.window, win(1, 2));
  EXPECT_EQ(set.txid, 9u);
  EXPECT_FALSE(m.active());
}

TEST(ReactorAnimation, EmptyAnimateWhileIdleStaysIdle) {
  AnimationManager m;
  EXPECT_EQ(m.handle_message(animation::Animate{Animation::create(settings(100, 0.3))}), std::nullopt);
  EXPECT_FALSE(m.active());
  EXPECT_EQ(m.tick(), std::nullopt);
}

// A zero duration passes validation but leaves no frames to step through,
// and a tiny fps gives no representable interval: both are played at once
// rather than dividing by zero or waiting forever.
TEST(ReactorAnimation, UnplayableAnimationsGoStraightToTheirTargets) {
  for (auto [fps, duration] : {std::pair{100.0, 0.0}, std::pair{1e-300, 1e300}}) {
    SCOPED_TRACE(::testing::Message() << fps << " fps, " << duration << " s");
    Thread t = thread();
    AnimationManager m;
    Animation a = Animation::create(settings(fps, duration));
    EXPECT_FALSE(a.playable());
    a.add_window(t.handle, win(1, 1), {0, 0, 10, 10}, {5, 5, 10, 10}, 4);
    EXPECT_EQ(m.handle_message(animation::Animate{std::move(a)}), std::nullopt);
    EXPECT_FALSE(m.active());
    std::vector<Request> got = t.drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(std::get<Request::SetWindowFrame>(got[0].value).frame, (CGRect{5, 5, 10, 10}));
  }
}

TEST(ReactorAnimation, FrameCountSaturates) {
  EXPECT_EQ(animation_frame_count(1e6, 1e6), 4294967295u);
  EXPECT_EQ(animation_frame_count(100, -1), 0u);
}

}  // namespace
}  // namespace reactor_animation_test
