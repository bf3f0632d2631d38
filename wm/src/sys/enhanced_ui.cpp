#include "sys/enhanced_ui.hpp"

namespace quarn_wm::sys::enhanced_ui {

using axuielement::Error;
using axuielement::kAXEnhancedUserInterface;
using axuielement::kAXErrorAttributeUnsupported;

namespace {
bool lacks_attribute(const Error& e) { return e.is_not_found() || e.is_ax(kAXErrorAttributeUnsupported); }
}  // namespace

void EnhancedUi::acquire(const axuielement::AXUIElement& app) {
  if (count_ > 0) {
    ++count_;
    return;
  }
  count_ = 1;
  if (disabled_ || unsupported_) return;
  auto on = app.bool_attribute(kAXEnhancedUserInterface);
  if (!on) {
    if (lacks_attribute(on.error())) unsupported_ = true;
    return;
  }
  if (!*on) return;
  auto written = app.set_bool_attribute(kAXEnhancedUserInterface, false);
  if (written)
    disabled_ = true;
  else if (lacks_attribute(written.error()))
    unsupported_ = true;
}

void EnhancedUi::release(const axuielement::AXUIElement& app) {
  if (count_ == 0) return;
  if (--count_ != 0 || !disabled_) return;
  auto written = app.set_bool_attribute(kAXEnhancedUserInterface, true);
  if (written) {
    disabled_ = false;
  } else if (lacks_attribute(written.error())) {
    disabled_ = false;
    unsupported_ = true;
  }
  // Any other failure keeps `disabled_`, so the next outermost release retries.
}

}  // namespace quarn_wm::sys::enhanced_ui
