// The reactor thread: its start, and the run task that owns the reactor with
// the raise manager and the animation manager and runs their three loops
// jointly, the loop polled first rotating from one poll to the next.
#include <pthread.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <optional>
#include <random>
#include <utility>
#include <variant>

#include "actor/raise_manager/raise_manager.hpp"
#include "actor/reactor/reactor_handle.hpp"
#include "ui/drag_preview/drag_preview.hpp"
#include "sys/executor.hpp"
#include "velmora/log.hpp"
#include "velmora/run_loop.hpp"
#include "velmora/thread_name.hpp"

namespace quarn_wm::actor::reactor {

namespace {

constexpr std::size_t kBatchLimit = 64;
constexpr velmora::Nanos kRaiseTimeout = std::chrono::milliseconds(250);
// A parked timer's next fire: far beyond the life of any run.
constexpr velmora::Nanos kParked = std::chrono::hours(24 * 365 * 30);

enum class LoopState : std::uint8_t { Waiting, Finished };

// A receiver polled without waiting; the executor is woken by its next send.
template <class T>
typename velmora::Receiver<T>::Poll poll_inbox(velmora::Receiver<T>& rx) {
  rx.set_waker(velmora::Executor::current().waker());
  return rx.poll();
}

// A timer's tick, if it has fired; otherwise its next fire wakes the executor.
std::optional<bool> poll_tick(velmora::TickTimer& timer) {
  auto awaiter = timer.next();
  if (!awaiter.await_ready()) return std::nullopt;
  return awaiter.await_resume();
}

class EventLoop {
 public:
  EventLoop(ReactorHandle handle, velmora::Receiver<Event> inbox, std::function<void(std::size_t)> observer)
      : handle_(std::move(handle)), inbox_(std::move(inbox)), observer_(std::move(observer)) {}

  // One turn at most: with more waiting the executor is woken again, so the
  // run loop serves its descriptors (the IPC port among them) and the other
  // loops get their turn in between, however fast the events come.
  LoopState poll() {
    auto next = poll_inbox(inbox_);
    if (next.status == velmora::Receiver<Event>::Status::Pending) return LoopState::Waiting;
    if (next.status == velmora::Receiver<Event>::Status::Closed) return LoopState::Finished;
    turn(*next.item);
    velmora::Executor::current().waker().wake();
    return LoopState::Waiting;
  }

 private:
  // The first event's span stays entered for the turn, so the spans of the
  // events taken after it nest inside it. Each event is handled where the
  // inbox put it, moved only into the reactor's own handling.
  void turn(velmora::Envelope<Event>& first) {
    auto entered = first.span.enter();
    handle_one(std::move(first.message));
    std::size_t handled = 1;
    while (handled < kBatchLimit) {
      auto further = inbox_.try_recv();
      if (!further) break;
      auto inner = further->span.enter();
      handle_one(std::move(further->message));
      ++handled;
    }
    if (observer_) observer_(handled);
  }

  void handle_one(Event&& event) {
    Reactor::handle_thread_event(handle_, std::move(event));
    // A save-and-exit ends the process here, before another event is taken.
    handle_.borrow()->exit_if_requested();
  }

  ReactorHandle handle_;
  velmora::Receiver<Event> inbox_;
  std::function<void(std::size_t)> observer_;
};

class RaiseLoop {
 public:
  RaiseLoop(std::optional<velmora::Sender<input::Request>> input_tx, velmora::Receiver<raise_manager::Event> inbox,
            velmora::Sender<Event> reactor_tx, velmora::Clock& clock, std::function<std::uint64_t()>& random)
      : manager_(std::move(input_tx), clock),
        inbox_(std::move(inbox)),
        reactor_tx_(std::move(reactor_tx)),
        clock_(clock),
        random_(random),
        timer_(kParked, kParked) {}

  LoopState poll() {
    for (;;) {
      schedule();
      const bool message_first = random_() & 1;
      const bool progressed = message_first ? (take_message() || take_tick()) : (take_tick() || take_message());
      if (closed_) {
        timer_.cancel();
        return LoopState::Finished;
      }
      if (!progressed) return LoopState::Waiting;
    }
  }

 private:
  // The time-out of the sequence in flight, unless it was already sent. A
  // timer already parked, or already set for this sequence and start, is
  // left as it is: setting it again on every poll only moves it by the time
  // the poll took.
  void schedule() {
    const raise_manager::ActiveSequence* a = manager_.active();
    if (!a || a->timeout_sent) {
      if (scheduled_) timer_.set_next_fire(kParked);
      scheduled_.reset();
      return;
    }
    const Scheduled key{a->sequence_id, a->started_at};
    if (scheduled_ == key) return;
    const velmora::Nanos due = a->started_at + kRaiseTimeout - clock_.monotonic();
    timer_.set_next_fire(std::max(due, velmora::Nanos(0)));
    scheduled_ = key;
  }

  bool take_message() {
    auto next = poll_inbox(inbox_);
    if (next.status == velmora::Receiver<raise_manager::Event>::Status::Closed) closed_ = true;
    if (next.status != velmora::Receiver<raise_manager::Event>::Status::Ready) return false;
    auto entered = next.item->span.enter();
    manager_.handle_message(std::move(next.item->message));
    return true;
  }

  bool take_tick() {
    const std::optional<bool> tick = poll_tick(timer_);
    if (!tick || !*tick) return false;
    scheduled_.reset();  // fired: the next poll sets it again if still due
    const raise_manager::ActiveSequence* a = manager_.active();
    if (a && !a->timeout_sent && clock_.monotonic() - a->started_at >= kRaiseTimeout) {
      const std::uint64_t sequence = a->sequence_id;
      manager_.set_timeout_sent();
      (void)reactor_tx_.send(Event::RaiseTimeout{sequence});  // the reactor gone: nothing to time out
    }
    return true;
  }

  raise_manager::RaiseManager manager_;
  velmora::Receiver<raise_manager::Event> inbox_;
  velmora::Sender<Event> reactor_tx_;
  velmora::Clock& clock_;
  std::function<std::uint64_t()>& random_;
  velmora::TickTimer timer_;
  // The sequence and start the timer is set for; none while it is parked.
  using Scheduled = std::pair<std::uint64_t, velmora::Nanos>;
  std::optional<Scheduled> scheduled_;
  bool closed_ = false;
};

class AnimationLoop {
 public:
  AnimationLoop(velmora::Receiver<animation::Message> inbox, std::function<std::uint64_t()>& random)
      : inbox_(std::move(inbox)), random_(random), timer_(kParked, kParked) {}

  LoopState poll() {
    for (;;) {
      const bool message_first = random_() & 1;
      const bool progressed = message_first ? (take_message() || take_tick()) : (take_tick() || take_message());
      if (closed_) {
        // Nothing more will come: every animated window jumps to its end.
        manager_.finish_active();
        timer_.cancel();
        return LoopState::Finished;
      }
      if (!progressed) return LoopState::Waiting;
    }
  }

 private:
  void move_timer(std::optional<AnimationInterval> next) { timer_.set_next_fire(next ? *next : kParked); }

  bool take_message() {
    auto next = poll_inbox(inbox_);
    if (next.status == velmora::Receiver<animation::Message>::Status::Closed) closed_ = true;
    if (next.status != velmora::Receiver<animation::Message>::Status::Ready) return false;
    auto entered = next.item->span.enter();
    move_timer(manager_.handle_message(std::move(next.item->message)));
    return true;
  }

  // Ticks count only while an animation plays; the timer is parked otherwise.
  bool take_tick() {
    if (!manager_.active()) return false;
    const std::optional<bool> tick = poll_tick(timer_);
    if (!tick || !*tick) return false;
    move_timer(manager_.tick());
    return true;
  }

  AnimationManager manager_;
  velmora::Receiver<animation::Message> inbox_;
  std::function<std::uint64_t()>& random_;
  velmora::TickTimer timer_;
  bool closed_ = false;
};

std::function<std::uint64_t()> system_random() {
  return [engine = std::mt19937_64(std::random_device{}())]() mutable { return engine(); };
}

}  // namespace

velmora::Task<void> run_reactor_task(RunTaskParts parts) {
  velmora::Clock& clock = parts.options.clock ? *parts.options.clock : velmora::system_clock();
  std::function<std::uint64_t()> random = parts.options.random ? parts.options.random : system_random();

  auto [raise_tx, raise_rx] = velmora::channel<raise_manager::Event>();
  auto [animation_tx, animation_rx] = velmora::channel<animation::Message>();
  RaiseLoop raises(parts.reactor->input_tx, std::move(raise_rx), parts.inbox_tx, clock, random);
  AnimationLoop animations(std::move(animation_rx), random);

  ReactorHandle handle = parts.handle;
  handle.put(std::move(parts.reactor));
  {
    auto r = handle.borrow();
    r->raise_manager_tx = std::move(raise_tx);  // the placeholder's channel goes
    r->animation_tx = std::move(animation_tx);
  }
  EventLoop events(handle, std::move(parts.inbox), std::move(parts.options.turn_observer));
  std::optional<velmora::Receiver<std::monostate>> stop = std::move(parts.stop);

  std::array<bool, 3> finished{};
  std::size_t first = 0;
  for (;;) {
    if (stop && poll_inbox(*stop).status == velmora::Receiver<std::monostate>::Status::Ready) co_return;
    for (std::size_t k = 0; k < finished.size(); ++k) {
      const std::size_t which = (first + k) % finished.size();
      if (finished[which]) continue;
      LoopState state = which == 0 ? events.poll() : which == 1 ? raises.poll() : animations.poll();
      finished[which] = state == LoopState::Finished;
    }
    first = (first + 1) % finished.size();
    if (std::all_of(finished.begin(), finished.end(), [](bool f) { return f; })) co_return;
    co_await sys::executor::NextWake{};
  }
}

namespace {

velmora::Result<pthread_t> start_named_thread(std::string name, std::size_t stack_bytes, std::function<void()> body,
                                              bool detached) {
  struct Start {
    std::string name;
    std::function<void()> body;
  };
  pthread_attr_t attr;
  if (int e = pthread_attr_init(&attr); e != 0) return velmora::fail(std::strerror(e));
  int e = pthread_attr_setstacksize(&attr, stack_bytes);
  if (e == 0 && detached) e = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  auto* start = new Start{std::move(name), std::move(body)};
  pthread_t thread;
  if (e == 0)
    e = pthread_create(
        &thread, &attr,
        [](void* arg) -> void* {
          std::unique_ptr<Start> s(static_cast<Start*>(arg));
          velmora::set_thread_name(s->name);
          s->body();
          return nullptr;
        },
        start);
  pthread_attr_destroy(&attr);
  if (e != 0) {
    delete start;
    return velmora::fail(std::strerror(e));
  }
  return thread;
}

}  // namespace

velmora::Status start_detached_thread(std::string name, std::size_t stack_bytes, std::function<void()> body) {
  velmora::Result<pthread_t> started = start_named_thread(std::move(name), stack_bytes, std::move(body), true);
  if (!started) return velmora::fail(started.error());
  return {};
}

velmora::Result<pthread_t> start_joinable_thread(std::string name, std::size_t stack_bytes, std::function<void()> body) {
  return start_named_thread(std::move(name), stack_bytes, std::move(body), false);
}

void ReactorThread::stop() {
  if (std::exchange(stopped_, true)) return;
  stop_.send_and_forget(std::monostate{});
  if (pthread_equal(thread_, pthread_self())) {
    pthread_detach(thread_);
    return;
  }
  pthread_join(thread_, nullptr);
}

velmora::Result<Reactor::Spawned> Reactor::spawn(
    const config::Config& config, layout::LayoutEngine engine, std::optional<replay::Record> record,
    std::optional<velmora::Sender<input::Request>> input_tx, velmora::Sender<quarn_protocol::QuarnEvent> ipc_events_tx,
    std::optional<velmora::Sender<ui::menu_bar::Event>> menu_bar_tx,
    std::optional<velmora::Sender<ui::stack_line::Event>> stack_line_tx, std::optional<WindowNotifyPair> window_notify,
    bool one_space_only, std::shared_ptr<std::atomic<bool>> drag_active_flag, ThreadOptions options) {
  auto [events_tx, events_rx] = velmora::channel<Event>();
  auto [startup_tx, startup_rx] = oneshot<std::monostate>();
  velmora::Result<std::unique_ptr<Reactor>> made = create(config, std::move(engine), std::move(record),
                                                          std::move(ipc_events_tx), std::move(window_notify),
                                                          one_space_only);
  if (!made) return velmora::fail(made.error());
  Reactor& r = **made;
  r.startup_signal = std::move(startup_tx);
  if (drag_active_flag) r.drag_active_flag = std::move(drag_active_flag);
  r.input_tx = std::move(input_tx);
  r.menu_bar_tx = std::move(menu_bar_tx);
  r.stack_line_tx = std::move(stack_line_tx);
  r.self_tx = events_tx;
  r.ipc_installer = options.ipc_installer;
  // A running window manager shows the real drop preview.
  if (!r.drag_preview_factory) r.drag_preview_factory = ui::drag_preview::drag_preview_factory();
  if (options.clock) r.clock = options.clock;

  auto [stop_tx, stop_rx] = velmora::channel<std::monostate>();
  auto parts = std::make_shared<RunTaskParts>(RunTaskParts{std::move(*made), std::move(events_rx), events_tx,
                                                           std::move(options), ReactorHandle{}, std::move(stop_rx)});
  velmora::Result<pthread_t> started = start_joinable_thread(kReactorThreadName, kReactorThreadStackBytes, [parts] {
    std::optional<velmora::RunLoop> own;  // the loop on the injected clock
    if (parts->options.clock) own.emplace(*parts->options.clock);
    sys::executor::Executor::run_with_loop_fn(run_reactor_task(std::move(*parts)),
                                              [] { velmora::RunLoop::current().run(); });
  });
  if (!started) return velmora::fail("could not start the reactor thread: " + started.error());
  return Spawned{events_tx, events_tx, std::move(startup_rx),
                 std::make_unique<ReactorThread>(*started, std::move(stop_tx))};
}

}  // namespace quarn_wm::actor::reactor
