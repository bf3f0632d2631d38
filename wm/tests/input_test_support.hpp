#pragma once
// The input actor with stub inboxes for its peers, on the simulated
// desktop's event system, and events as the hardware gives them.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "actor/input/input.hpp"
#include "platform/input/event_system.hpp"
#include "sim_fixture.hpp"

namespace quarn_wm::actor::input::testing {

namespace in = velmora::platform::input;
using velmora::platform::Point;

struct Inboxes {
  std::optional<velmora::Receiver<reactor::Event>> reactor;
  std::optional<velmora::Receiver<wm_controller::WmEvent>> wm;
  std::optional<velmora::Receiver<ui::stack_line::Event>> stack_line;
  std::optional<velmora::Receiver<ui::mission_control::Event>> mission_control;
  Peers peers;

  Inboxes()
      : Inboxes(velmora::channel<reactor::Event>(), velmora::channel<wm_controller::WmEvent>(),
                velmora::channel<ui::stack_line::Event>(), velmora::channel<ui::mission_control::Event>()) {}

 private:
  template <class A, class B, class C, class D>
  Inboxes(A r, B w, C s, D m)
      : reactor(std::move(r.second)),
        wm(std::move(w.second)),
        stack_line(std::move(s.second)),
        mission_control(std::move(m.second)),
        peers{std::move(r.first), std::move(w.first), std::move(s.first), std::move(m.first)} {}
};

template <class T>
std::vector<T> drain(std::optional<velmora::Receiver<T>>& rx) {
  std::vector<T> out;
  while (auto env = rx->try_recv()) out.push_back(std::move(env->message));
  return out;
}

// Names of the reactor events in order.
inline std::vector<std::string> reactor_names(std::optional<velmora::Receiver<reactor::Event>>& rx) {
  std::vector<std::string> out;
  for (auto& e : drain(rx)) out.emplace_back(reactor::event_name(e));
  return out;
}

// Every pointer and keyboard feature off, one empty default mode.
inline config::Config quiet_config() {
  config::Config c;
  c.settings.mouse_hides_on_focus = false;
  c.settings.focus_follows_mouse = false;
  c.settings.drag_drop.enabled = false;
  c.binding_mode_specs = {{"default", {}}};
  return c;
}

inline in::Event pointer(uint32_t type, Point at, uint64_t timestamp = 0, uint64_t flags = 0, int64_t dx = 0) {
  in::Event e = in::Event::ofType(type, at);
  e.setTimestamp(timestamp);
  e.setFlags(flags);
  if (dx) e.setIntegerField(in::field::mouseDeltaX, dx);
  return e;
}

inline in::Event key(uint32_t type, uint16_t vk, uint64_t flags = 0) {
  in::Event e = in::Event::ofType(type);
  e.setIntegerField(in::field::keyboardKeycode, vk);
  e.setFlags(flags);
  return e;
}

class InputTest : public quarn_wm::testing::SimDesktopTest {
 protected:
  void SetUp() override {
    SimDesktopTest::SetUp();
    es().reset();
  }
  void TearDown() override {
    actor.reset();
    es().reset();
    SimDesktopTest::TearDown();
  }
  static in::EventSystem& es() { return in::EventSystem::shared(); }
  Input& make(const config::Config& config) {
    actor = Input::create(config, inboxes.peers);
    actor->set_haptic([this](uint8_t p) {
      haptics.push_back(p);
      return true;
    });
    return *actor;
  }
  // Lets the event system and this thread's run loop finish their work.
  void settle() {
    ASSERT_TRUE(es().waitUntilIdle(std::chrono::seconds(5)));
    while (velmora::RunLoop::current().run_once(velmora::Nanos(0))) {
    }
  }
  Inboxes inboxes;
  std::unique_ptr<Input> actor;
  std::vector<uint8_t> haptics;
};

}  // namespace quarn_wm::actor::input::testing
