#include "sys/run_loop.hpp"

#include <atomic>

#include "sys/dispatch.hpp"
#include "velmora/process.hpp"

namespace quarn_wm::sys::run_loop {

namespace {
std::atomic<RunLoop*> g_main{nullptr};
}

void set_main(RunLoop* loop) { g_main.store(loop); }

RunLoop& main() {
  RunLoop* l = g_main.load();
  // Before the entry has named it, the first thread to ask is the main one.
  if (!l) {
    RunLoop* mine = &RunLoop::current();
    g_main.compare_exchange_strong(l, mine);
    l = g_main.load();
  }
  return *l;
}

}  // namespace quarn_wm::sys::run_loop

namespace quarn_wm::sys::dispatch {

void async_main(std::function<void()> job) { run_loop::main().post(std::move(job)); }

void after_main(velmora::Nanos delay, std::function<void()> job) {
  velmora::RunLoop& main = run_loop::main();
  // The deadline counts from now, not from when the main thread gets the post.
  velmora::Nanos due = main.clock().monotonic() + delay;
  main.post([&main, due, job = std::move(job)]() mutable {
    main.post_after(due - main.clock().monotonic(), std::move(job));
  });
}

velmora::RunLoop& utility_queue() { return velmora::utility_loop(); }

}  // namespace quarn_wm::sys::dispatch
