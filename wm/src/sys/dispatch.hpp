#pragma once
// Delayed and immediate jobs on the main queue (the main thread's run loop),
// from any thread; and the background utility queue.
//
//   quarn_wm::sys::dispatch::after_main(std::chrono::milliseconds(250), [] { ... });
//   quarn_wm::sys::dispatch::async_main([] { ... });
#include <functional>

#include "velmora/clock.hpp"
#include "velmora/run_loop.hpp"

namespace quarn_wm::sys::dispatch {

void async_main(std::function<void()> job);
// Runs `job` on the main thread `delay` from now (as measured on the main loop's clock).
void after_main(velmora::Nanos delay, std::function<void()> job);
// The utility-class background queue.
velmora::RunLoop& utility_queue();

}  // namespace quarn_wm::sys::dispatch
