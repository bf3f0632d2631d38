#include "sys/event_tap.hpp"

#include "velmora/log.hpp"
#include "velmora/run_loop.hpp"

namespace quarn_wm::sys::event_tap {

namespace in = velmora::platform::input;

namespace {

constexpr std::string_view kTarget = "quarn_wm::sys::event_tap";

void invalidated(EventTapState* state) {
  velmora::log::warn(kTarget, "Event tap Mach port was invalidated; scheduling tap recreation");
  if (state->on_recreate) state->on_recreate(state->user_data);
}

}  // namespace

std::optional<Event> EventTap::trampoline(EventTapState* state, uint32_t type, Event event) {
  if (!state) return event;
  if (type != in::type::tapDisabledByTimeout && type != in::type::tapDisabledByUserInput) {
    if (!state->callback) return event;
    return state->callback(type, std::move(event), state->user_data);
  }
  if (!state->port) return event;
  const char* reason = type == in::type::tapDisabledByTimeout ? "timeout" : "user input";
  velmora::log::warn(kTarget, "Event tap was disabled; re-enabling it", {{"reason", reason}});
  state->port->enable(true);
  if (state->port->isEnabled()) {
    if (state->on_reenabled) state->on_reenabled(state->user_data);
  } else {
    velmora::log::error(kTarget, "Event tap did not re-enable; scheduling tap recreation", {{"reason", reason}});
    if (state->on_recreate) state->on_recreate(state->user_data);
  }
  return event;
}

std::optional<EventTap> EventTap::create(TapLocation location, TapOptions options, uint64_t mask, Callback callback,
                                         void* user_data, Routine release, Routine on_reenabled,
                                         Routine on_recreate) {
  auto state = std::make_unique<EventTapState>();
  state->callback = callback;
  state->user_data = user_data;
  state->release = release;
  state->on_reenabled = on_reenabled;
  state->on_recreate = on_recreate;
  EventTapState* raw = state.get();
  Tap port = in::EventSystem::shared().createTap(
      location, in::TapPlacement::headInsert, options, mask,
      [raw](uint32_t type, Event event) { return trampoline(raw, type, std::move(event)); });
  if (!port) return std::nullopt;
  if (!port->addToRunLoop(velmora::RunLoop::current())) {
    port->invalidate();
    return std::nullopt;
  }
  port->enable(true);
  state->port = port;
  port->setInvalidationCallback([raw] { invalidated(raw); });
  return EventTap(std::move(state));
}

EventTap::EventTap(EventTap&& other) noexcept : state_(std::move(other.state_)) {}

EventTap& EventTap::operator=(EventTap&& other) noexcept {
  if (this != &other) {
    drop();
    state_ = std::move(other.state_);
  }
  return *this;
}

EventTap::~EventTap() { drop(); }

const Tap& EventTap::port() const { return state_->port; }

void EventTap::drop() {
  if (!state_) return;
  Tap port = std::move(state_->port);
  if (port) {
    if (port->isValid()) {
      port->setInvalidationCallback(nullptr);
      port->enable(false);
    }
    port->removeFromRunLoop();
    port->invalidate();
  }
  if (state_->release && state_->user_data) state_->release(state_->user_data);
  port.reset();
  state_.reset();
}

}  // namespace quarn_wm::sys::event_tap
