#pragma once
// Gesture recognisers: objects attached to a view that watch the pointer
// events of presses in that view (or in a view inside it) and call their
// action when they recognise their gesture. The views still get the events
// themselves. Main thread only.
//
//   auto click = ui::ClickGestureRecognizer::make([](ui::GestureRecognizer&) { toggle(); });
//   item->addGestureRecognizer(click);
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/ui/event.hpp"
#include "platform/ui/geometry.hpp"

namespace velmora::ui {

class View;

class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
 public:
  // `ended` is a recognised discrete gesture (a click); the recogniser is
  // `possible` again at the next press.
  enum class State { possible, began, changed, ended, cancelled, failed };
  using Action = std::function<void(GestureRecognizer&)>;

  virtual ~GestureRecognizer() = default;
  State state() const { return state_; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool on) { enabled_ = on; }
  const Action& action() const { return action_; }
  void setAction(Action action) { action_ = std::move(action); }
  // The view it is attached to (none while attached to no view).
  View* view() const { return view_; }
  // Where the last event it saw happened, in `view`'s coordinates (none:
  // the window's).
  Point locationInView(const View* view) const;

  // Delivery calls these for the presses it watches.
  virtual void mouseDown(const Event& e) = 0;
  virtual void mouseDragged(const Event& e) = 0;
  virtual void mouseUp(const Event& e) = 0;

 protected:
  void setState(State s) { state_ = s; }
  // Runs the action (when enabled).
  void fire();
  void noteEvent(const Event& e) { lastInWindow_ = e.locationInWindow; }

 private:
  friend class View;
  State state_ = State::possible;
  bool enabled_ = true;
  Action action_;
  View* view_ = nullptr;
  Point lastInWindow_;
};

// Recognises a click: presses and releases of a button in the view, as many
// as `numberOfClicksRequired` in a row (the desktop's click count), without
// the pointer moving more than `allowableMovement` points from the press.
// A drag fails it.
class ClickGestureRecognizer : public GestureRecognizer {
 public:
  static std::shared_ptr<ClickGestureRecognizer> make(Action action = {});
  int numberOfClicksRequired() const { return clicks_; }
  void setNumberOfClicksRequired(int n) { clicks_ = n < 1 ? 1 : n; }
  // Bit n for button n (default: the left button only).
  uint32_t buttonMask() const { return buttonMask_; }
  void setButtonMask(uint32_t mask) { buttonMask_ = mask; }
  double allowableMovement() const { return allowable_; }
  void setAllowableMovement(double points) { allowable_ = points < 0 ? 0 : points; }

  void mouseDown(const Event& e) override;
  void mouseDragged(const Event& e) override;
  void mouseUp(const Event& e) override;

 private:
  bool watching(const Event& e) const;
  bool moved(const Event& e) const;
  int clicks_ = 1;
  uint32_t buttonMask_ = 0x1;
  double allowable_ = 4;
  Point pressInWindow_;
  bool tracking_ = false;
};

}  // namespace velmora::ui
