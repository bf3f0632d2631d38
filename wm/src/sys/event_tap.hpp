#pragma once
// The window manager's event tap: a tap of the desktop's event system with
// its run-loop source on the creating thread's loop and a boxed callback
// state, kept alive across the two ways the system turns a tap off. A
// disable notice (time-out or user input) is answered here by switching the
// tap back on (then `on_reenabled`); a tap that stays off, or whose port
// died, is reported through `on_recreate` and its owner rebuilds it.
//
// Create, use and drop an EventTap on one thread (the input thread), whose
// run loop then runs the callbacks.
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/input/event_system.hpp"

namespace quarn_wm::sys::event_tap {

using velmora::platform::input::Event;
using velmora::platform::input::Tap;
using velmora::platform::input::TapLocation;
using velmora::platform::input::TapOptions;

// Returns the event to pass on, a replacement, or none to swallow it.
using Callback = std::optional<Event> (*)(uint32_t type, Event event, void* user_data);
using Routine = void (*)(void* user_data);

// The boxed callback state; its address stays put for the tap's life.
struct EventTapState {
  Callback callback = nullptr;
  void* user_data = nullptr;
  Routine release = nullptr;
  Routine on_reenabled = nullptr;
  Routine on_recreate = nullptr;
  Tap port;  // filled in once the tap exists
};

class EventTap {
 public:
  // A tap at `location`, inserted at the head, with the options and mask.
  // None when the tap or its source cannot be made; the user data then stays
  // the caller's.
  static std::optional<EventTap> create(TapLocation location, TapOptions options, uint64_t mask, Callback callback,
                                        void* user_data, Routine release, Routine on_reenabled, Routine on_recreate);
  EventTap(EventTap&& other) noexcept;
  EventTap& operator=(EventTap&& other) noexcept;
  // Stops and removes the tap and releases the user data; never asks for a
  // recreation.
  ~EventTap();

  const Tap& port() const;

  // What the platform calls for each event of the tap's state.
  static std::optional<Event> trampoline(EventTapState* state, uint32_t type, Event event);

 private:
  explicit EventTap(std::unique_ptr<EventTapState> state) : state_(std::move(state)) {}
  void drop();
  std::unique_ptr<EventTapState> state_;
};

}  // namespace quarn_wm::sys::event_tap
