#pragma once
// A counting guard that switches an application's AXEnhancedUserInterface
// off while its windows' frames are written, and back on afterwards.
#include <cstddef>

#include "sys/axuielement.hpp"

namespace quarn_wm::sys::enhanced_ui {

class EnhancedUi {
 public:
  void acquire(const axuielement::AXUIElement& app);
  void release(const axuielement::AXUIElement& app);

  size_t count() const { return count_; }
  bool disabled() const { return disabled_; }
  bool unsupported() const { return unsupported_; }

 private:
  size_t count_ = 0;
  bool disabled_ = false;     // this guard switched it off and owes a switch back on
  bool unsupported_ = false;  // the application lacks the attribute: never touch it again
};

}  // namespace quarn_wm::sys::enhanced_ui
