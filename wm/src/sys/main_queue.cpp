#include "sys/main_queue.hpp"

#include <atomic>

namespace quarn_wm::sys::main_queue {

namespace {
std::atomic<velmora::RunLoop*> g_main{nullptr};
}

void set_main_loop(velmora::RunLoop* loop) { g_main.store(loop); }

velmora::RunLoop* main_loop() {
  velmora::RunLoop* loop = g_main.load();
  return loop ? loop : &velmora::RunLoop::current();
}

void dispatch_after(velmora::Nanos delay, std::function<void()> job) {
  velmora::RunLoop* loop = main_loop();
  // Timers belong to the loop's own thread: hop there first.
  loop->post([loop, delay, job = std::move(job)]() mutable { loop->post_after(delay, std::move(job)); });
}

}  // namespace quarn_wm::sys::main_queue
