#pragma once
// The process's own event dispatcher (the view toolkit's application): it
// sees every event the event system delivers, after this process's local
// monitors, on the event system's thread, and returns once it has handled
// it. Deliveries to other processes come too, so the dispatcher can follow
// the pointer off its windows.
#include <functional>

#include "platform/input/event_system.hpp"

namespace velmora::platform::input {

using ProcessSink = std::function<void(const Delivery&)>;

// Sets (empty: clears) the dispatcher of the event system on `desktop`.
void setProcessSink(const SimDesktop* desktop, ProcessSink sink);
// Runs it, if one is set.
void runProcessSink(const SimDesktop* desktop, const Delivery& delivery);

}  // namespace velmora::platform::input
