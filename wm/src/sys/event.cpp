#include "sys/event.hpp"

#include "platform/input/event_system.hpp"

namespace quarn_wm::sys::event {

namespace in = velmora::platform::input;

namespace {
constexpr uint16_t kKeyW = 0x0D;
}

bool post_command_w(int32_t pid) {
  auto& es = in::EventSystem::shared();
  auto down = es.createKeyboardEvent(nullptr, kKeyW, true);
  if (!down) return false;
  auto up = es.createKeyboardEvent(nullptr, kKeyW, false);
  if (!up) return false;
  for (in::Event* e : {&*down, &*up}) {
    e->setFlags(in::flags::command);
    e->setIntegerField(in::field::sourceUserData, kSyntheticEventMarker);
    es.postToPid(pid, *e);
  }
  return true;
}

MouseState get_mouse_state() {
  auto& es = in::EventSystem::shared();
  bool down = es.buttonState(in::SourceState::hidSystem, in::button::left) ||
              es.buttonState(in::SourceState::hidSystem, in::button::right);
  return down ? MouseState::Down : MouseState::Up;
}

}  // namespace quarn_wm::sys::event
