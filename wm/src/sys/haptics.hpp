#pragma once
// Haptic clicks on the trackpads' actuators. The process-wide list of opened
// actuators is built on first use and read afterwards without a lock.
//
//   bool felt = quarn_wm::sys::haptics::perform_haptic(2);  // level change
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quarn_wm::sys::haptics {

// Opened actuators of the multitouch devices.
class Actuators {
 public:
  // Matches the multitouch services and keeps each actuator that opens.
  static Actuators open_all();
  // One actuation of `pattern` on each open actuator; true when any accepted it.
  bool actuate(uint8_t pattern) const;
  bool empty() const { return handles_.empty(); }
  size_t size() const { return handles_.size(); }

 private:
  std::vector<uint64_t> handles_;
};

// On the process-wide actuators; false when none is available.
bool perform_haptic(uint8_t pattern);

}  // namespace quarn_wm::sys::haptics
