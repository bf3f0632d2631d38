// Events through the reactor thread's run task over layouts of 10, 100 and
// 1,000 windows: a mixed stream of frame-change echoes, pointer moves over
// windows, title changes and a window discovery per application (the
// refresh request and the application's answer with its windows), sent from
// another thread as a burst; beside it the same stream processed directly on
// one thread, and the layout engine alone handling the layout events that
// stream hands it (`LayoutEngine::handle_event`), all counted per event of
// the stream. The cost per event should grow no faster than the window count
// (1,000 within 15× of 100), echoes and pointer moves should stay flat, and
// the reactor should stay within 3× of the engine alone; `wakeups_per_event`
// counts the event loop's turns per event under the burst and
// `reactor_cpu_ns_per_event` the reactor thread's own processor time,
// `us_per_event` the time an event of the burst takes through the thread. The
// sending thread sleeps until the burst is handled, as a real event source does.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <map>
#include <thread>

#include "actor/reactor/reactor_handle.hpp"
#include "reactor_bench_support.hpp"
#include "velmora/task.hpp"

namespace {

namespace reactor = quarn_wm::actor::reactor;
using reactor::Event;
using reactor_bench::TiledWorld;

// The windows of each application, in window order.
std::map<reactor::Pid, std::vector<reactor::WindowId>> windows_by_app(const TiledWorld& w) {
  std::map<reactor::Pid, std::vector<reactor::WindowId>> out;
  for (const auto& [id, ws] : w.windows) out[id.pid].push_back(id);
  return out;
}

// The stream of one round: per window an echo of the reactor's own write, a
// pointer move over it and a new title; then per application a refresh of
// its inventory and its answer, which the reactor takes when its token is
// the one the refresh made: `next_request` is the reactor's request count
// before the round and counts on.
std::vector<Event> mixed_stream(const TiledWorld& w, int round, std::uint64_t& next_request) {
  reactor::Reactor& r = *w.reactor;
  std::vector<Event> out;
  out.reserve(w.windows.size() * 3 + TiledWorld::kApps * 2);
  for (const auto& [id, ws] : w.windows) {
    const auto record = r.tx_store.get(ws);
    const reactor::CGRect frame = r.window_store.windows.at(id).info->frame;
    out.emplace_back(Event::WindowFrameChanged{id, frame, record ? std::optional(record->txid) : std::nullopt,
                                               reactor::Requested{true}, reactor::MouseState::Up});
    out.emplace_back(Event::MouseMoved{ws});
    out.emplace_back(Event::WindowTitleChanged{id, "Window " + std::to_string(round)});
  }
  for (auto& [pid, windows] : windows_by_app(w)) {
    out.emplace_back(Event::WindowInventoryRefreshRequested{pid});
    Event::WindowsDiscovered found;
    found.pid = pid;
    found.token = reactor::WindowInventoryToken{++next_request, r.topology_revision};
    found.successful = true;
    found.known_visible = std::move(windows);
    out.emplace_back(std::move(found));
  }
  return out;
}

TiledWorld laid_out(int count) {
  TiledWorld w = TiledWorld::make(count);
  w.reactor->update_layout(false, false, std::nullopt);
  w.reactor->workspace_switch.workspace_switch_pending.reset();
  // The inventories the first space snapshot asked for count as answered,
  // so each round's refresh makes a token of its own.
  w.reactor->pending_inventory_tokens.clear();
  w.reactor->deferred_inventory_pids.clear();
  w.drain();
  return w;
}

// Every discovery of the round was taken (none left waiting) and kept every window.
bool discoveries_taken(const TiledWorld& w) {
  return w.reactor->pending_inventory_tokens.empty() && w.reactor->window_store.windows.size() == w.windows.size();
}

void BM_StreamOnOneThread(benchmark::State& state) {
  TiledWorld w = laid_out(static_cast<int>(state.range(0)));
  int round = 0;
  std::size_t events = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::uint64_t next_request = w.reactor->next_inventory_request_id;
    std::vector<Event> stream = mixed_stream(w, ++round, next_request);
    w.drain();
    state.ResumeTiming();
    events += stream.size();
    for (Event& e : stream) w.reactor->process_event(std::move(e));
    state.PauseTiming();
    if (!discoveries_taken(w)) {
      state.SkipWithError("a discovery of the stream was not taken");
      break;
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(events));
  state.SetComplexityN(state.range(0));
}

void BM_StreamThroughTheReactorThread(benchmark::State& state) {
  TiledWorld w = laid_out(static_cast<int>(state.range(0)));
  using Clock = std::chrono::steady_clock;
  std::atomic<std::uint64_t> handled{0}, turns{0};
  // When the reactor thread ended its latest turn, read once the burst is handled.
  std::atomic<Clock::rep> turn_ended{0};
  auto [tx, rx] = velmora::channel<Event>();
  reactor::ThreadOptions options;
  // The reactor thread's own processor time, as of its latest turn.
  std::atomic<std::int64_t> reactor_cpu_ns{0};
  auto note_reactor_cpu = [&] {
    timespec cpu{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    reactor_cpu_ns.store(std::int64_t{cpu.tv_sec} * 1'000'000'000 + cpu.tv_nsec, std::memory_order_relaxed);
  };
  // The handled count at which the burst in flight is done. Only the turn
  // that gets there reads the thread's processor time (a system call) and
  // wakes the sender: the measuring adds no work to the reactor's other
  // turns, and no wake-up of a sender that would only sleep again.
  std::atomic<std::uint64_t> burst_done_at{0};
  options.turn_observer = [&](std::size_t n) {
    turns.fetch_add(1, std::memory_order_relaxed);
    turn_ended.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    const std::uint64_t total = handled.load(std::memory_order_relaxed) + n;  // only this thread adds
    const bool burst_done = total >= burst_done_at.load(std::memory_order_acquire);
    if (burst_done) note_reactor_cpu();
    handled.store(total, std::memory_order_release);
    if (burst_done) handled.notify_one();
  };
  // The stream is made here, then the reactor goes to its thread.
  std::vector<std::vector<Event>> rounds;
  const int kRounds = 64;
  std::uint64_t next_request = w.reactor->next_inventory_request_id;
  for (int i = 0; i < kRounds; ++i) rounds.push_back(mixed_stream(w, i + 1, next_request));
  velmora::RunLoop* loop = nullptr;
  std::atomic<bool> started{false};
  reactor::RunTaskParts parts{std::move(w.reactor), std::move(rx), tx, std::move(options), reactor::ReactorHandle{}};
  std::thread thread([&] {
    velmora::RunLoop& own = velmora::RunLoop::current();
    loop = &own;
    started.store(true, std::memory_order_release);
    // Spawned beside nothing, so stopping the loop ends the thread and the
    // task goes with the thread's loop.
    velmora::Executor::current().spawn(reactor::run_reactor_task(std::move(parts)));
    own.run();
  });
  while (!started.load(std::memory_order_acquire)) std::this_thread::yield();

  std::uint64_t sent = 0;
  std::size_t next = 0;
  // The reactor thread's time is counted from the end of the first round on,
  // so its start (the task's first turn) stays out of it.
  std::int64_t cpu_after_first = 0;
  std::uint64_t sent_after_first = 0;
  // The time counted, summed: an event's share of it is what a user's event
  // waits for the reactor, wake-up and hand-over included.
  std::chrono::duration<double> counted_time{0};
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<Event> stream = std::move(rounds[next]);
    rounds[next].clear();
    next = (next + 1) % rounds.size();
    if (stream.empty()) {
      state.SkipWithError("the stream ran out: raise kRounds");
      break;
    }
    state.ResumeTiming();
    burst_done_at.store(sent + stream.size(), std::memory_order_release);
    const Clock::time_point start = Clock::now();
    sent += stream.size();
    for (Event& e : stream) (void)tx.send(std::move(e));
    // The sender sleeps until the reactor has handled the burst, as an event
    // source blocks on its own input: spinning here would take a core from
    // the reactor thread for the whole measurement. The time counted ends
    // where the reactor's last turn ended, so the sender's own wake-up is
    // not counted; the reactor's wake-up on the first event is.
    for (std::uint64_t seen = handled.load(std::memory_order_acquire); seen < sent;
         seen = handled.load(std::memory_order_acquire))
      handled.wait(seen, std::memory_order_acquire);
    const Clock::time_point end{Clock::duration{turn_ended.load(std::memory_order_relaxed)}};
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    counted_time += end - start;
    // What the reactor sent the applications and the IPC server is taken
    // while it waits for the next burst, as their actors do, so that its
    // sends reuse the inboxes' memory as in the one-thread run.
    w.drain();
    if (sent_after_first == 0) {
      sent_after_first = sent;
      cpu_after_first = reactor_cpu_ns.load(std::memory_order_relaxed);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(sent));
  state.counters["wakeups_per_event"] =
      sent ? static_cast<double>(turns.load()) / static_cast<double>(sent) : 0.0;
  // Set against the wall time per event, this tells the reactor's own work
  // from the time its thread waits to be woken and scheduled.
  const std::uint64_t counted = sent - sent_after_first;
  state.counters["reactor_cpu_ns_per_event"] =
      counted ? static_cast<double>(reactor_cpu_ns.load(std::memory_order_relaxed) - cpu_after_first) /
                    static_cast<double>(counted)
              : 0.0;
  state.counters["us_per_event"] = sent ? counted_time.count() * 1e6 / static_cast<double>(sent) : 0.0;
  state.SetComplexityN(state.range(0));
  loop->stop();
  thread.join();
  w.drain();
}

// The layout events one round of the stream hands the engine, taken from a
// reactor that processes it, then handed to the engine of a world laid out
// alike, alone, round after round. Counted per event of the stream, so the
// rate compares with the reactor's; `layout_events` is their number per round.
void BM_LayoutEventsOfTheStreamAlone(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  std::vector<quarn_wm::layout::LayoutEvent> layout_events;
  std::size_t stream_size = 0;
  {
    TiledWorld twin = laid_out(count);
    twin.reactor->layout_event_observer = [&](const quarn_wm::layout::LayoutEvent& e) { layout_events.push_back(e); };
    std::uint64_t next_request = twin.reactor->next_inventory_request_id;
    std::vector<Event> stream = mixed_stream(twin, 1, next_request);
    stream_size = stream.size();
    for (Event& e : stream) twin.reactor->process_event(std::move(e));
    if (!discoveries_taken(twin)) return state.SkipWithError("a discovery of the stream was not taken");
  }
  TiledWorld w = laid_out(count);
  reactor::Reactor& r = *w.reactor;
  std::size_t events = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<quarn_wm::layout::LayoutEvent> round = layout_events;
    state.ResumeTiming();
    for (auto& e : round) benchmark::DoNotOptimize(r.layout_engine.handle_event(r.window_store, std::move(e)));
    events += stream_size;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(events));
  state.counters["layout_events"] = static_cast<double>(layout_events.size());
  state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_StreamOnOneThread)->Arg(10)->Arg(100)->Arg(1000)->Complexity(benchmark::oN);
BENCHMARK(BM_StreamThroughTheReactorThread)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Iterations(32)
    ->Complexity(benchmark::oN)
    ->UseManualTime();
BENCHMARK(BM_LayoutEventsOfTheStreamAlone)->Arg(10)->Arg(100)->Arg(1000)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
