#pragma once
// Run loops of the window manager's threads (velmora/run_loop.hpp): each
// thread's current loop, and the main thread's loop, which also serves the
// main dispatch queue (sys/dispatch.hpp).
#include "velmora/run_loop.hpp"

namespace quarn_wm::sys::run_loop {

using velmora::RunLoop;
using velmora::Waker;

inline RunLoop& current() { return RunLoop::current(); }
// Runs the calling thread's loop until it is stopped.
inline void run_current() { RunLoop::current().run(); }

// The main thread's loop: set once by the program's entry before it starts
// the main-thread actors (tests set their own).
void set_main(RunLoop* loop);
RunLoop& main();

}  // namespace quarn_wm::sys::run_loop
