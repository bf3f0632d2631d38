#include "platform/ui/gesture.hpp"

#include <cmath>

#include "platform/ui/view.hpp"

namespace velmora::ui {

Point GestureRecognizer::locationInView(const View* view) const {
  if (!view) return lastInWindow_;
  return view->convertPointFrom(lastInWindow_, nullptr);
}

void GestureRecognizer::fire() {
  if (!enabled_ || !action_) return;
  auto keep = shared_from_this();
  auto action = action_;
  action(*this);
}

std::shared_ptr<ClickGestureRecognizer> ClickGestureRecognizer::make(Action action) {
  auto r = std::make_shared<ClickGestureRecognizer>();
  r->setAction(std::move(action));
  return r;
}

bool ClickGestureRecognizer::watching(const Event& e) const {
  return e.buttonNumber >= 0 && e.buttonNumber < 32 && (buttonMask_ & (uint32_t(1) << e.buttonNumber));
}

bool ClickGestureRecognizer::moved(const Event& e) const {
  return std::hypot(e.locationInWindow.x - pressInWindow_.x, e.locationInWindow.y - pressInWindow_.y) >
         allowable_;
}

void ClickGestureRecognizer::mouseDown(const Event& e) {
  if (!watching(e)) return;
  noteEvent(e);
  setState(State::possible);
  pressInWindow_ = e.locationInWindow;
  tracking_ = true;
}

void ClickGestureRecognizer::mouseDragged(const Event& e) {
  if (!tracking_ || !watching(e)) return;
  noteEvent(e);
  if (moved(e)) {
    setState(State::failed);
    tracking_ = false;
  }
}

void ClickGestureRecognizer::mouseUp(const Event& e) {
  if (!tracking_ || !watching(e)) return;
  noteEvent(e);
  tracking_ = false;
  if (moved(e) || e.clickCount < clicks_) {
    setState(moved(e) ? State::failed : State::possible);
    return;
  }
  // A double-click recogniser takes the second click, not the third.
  if (e.clickCount > clicks_ && clicks_ > 1 && e.clickCount % clicks_ != 0) {
    setState(State::possible);
    return;
  }
  setState(State::ended);
  fire();
  if (state() == State::ended) setState(State::possible);
}

}  // namespace velmora::ui
