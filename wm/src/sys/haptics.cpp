#include "sys/haptics.hpp"

#include "platform/input/trackpad.hpp"

namespace quarn_wm::sys::haptics {

namespace in = velmora::platform::input;

Actuators Actuators::open_all() {
  Actuators out;
  auto& pads = in::Trackpads::shared();
  auto services = pads.matchingServices();
  if (!services) return out;
  for (int64_t id : *services) {
    uint64_t actuator = pads.actuatorCreateFromDeviceId(id);
    if (!actuator) continue;
    if (pads.actuatorOpen(actuator) == 0)
      out.handles_.push_back(actuator);
    else
      pads.actuatorRelease(actuator);
  }
  return out;
}

bool Actuators::actuate(uint8_t pattern) const {
  auto& pads = in::Trackpads::shared();
  bool any = false;
  for (uint64_t a : handles_)
    if (pads.actuatorIsOpen(a)) any |= pads.actuatorActuate(a, pattern, 0, 0.0f, 0.0f) == 0;
  return any;
}

bool perform_haptic(uint8_t pattern) {
  static const Actuators actuators = Actuators::open_all();
  return actuators.actuate(pattern);
}

}  // namespace quarn_wm::sys::haptics
