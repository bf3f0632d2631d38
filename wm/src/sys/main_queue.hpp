#pragma once
// The main thread's queue for delayed work (what the system's main dispatch
// queue is to the window manager). Process entry names the main thread's run
// loop; until then, work goes to the calling thread's loop.
#include <functional>

#include "velmora/clock.hpp"
#include "velmora/run_loop.hpp"

namespace quarn_wm::sys::main_queue {

void set_main_loop(velmora::RunLoop* loop);
velmora::RunLoop* main_loop();
// Runs `job` on the main loop once `delay` has passed. Any thread.
void dispatch_after(velmora::Nanos delay, std::function<void()> job);

}  // namespace quarn_wm::sys::main_queue
