#include "velmora/task.hpp"

namespace velmora {

namespace {

[[noreturn]] void fatal_misuse(const char* text) {
  std::fprintf(stderr, "executor: %s\n", text);
  std::abort();
}
}  // namespace

Executor& Executor::current() {
  RunLoop& loop = RunLoop::current();
  auto& slot = loop.executor_slot();
  if (!slot) slot = std::make_shared<Executor>(loop);
  return *static_cast<Executor*>(slot.get());
}

Executor::Executor(RunLoop& loop) : loop_(loop) { waker_ = loop_.add_source([this] { perform(); }); }

Executor::~Executor() {
  parked_.clear();
  roots_.clear();
  starting_.clear();
  main_.reset();
  loop_.remove_source(waker_);
}

void Executor::run(Task<void> task) {
  run_with_loop_fn(std::move(task), [] { RunLoop::current().run(); });
}

void Executor::run_with_loop_fn(Task<void> task, std::function<void()> loop_fn) {
  Executor& ex = current();
  if (ex.running_ || ex.polling_) fatal_misuse("the executor is already running on this thread");
  ex.running_ = true;
  ex.main_.emplace(std::move(task));
  ex.main_started_ = false;
  ex.waker_.wake();  // the first poll happens on the loop's first pass
  while (ex.main_) loop_fn();
  // Whatever is still running beside the main task is dropped with it.
  ex.parked_.clear();
  ex.roots_.clear();
  ex.starting_.clear();
  ex.running_ = false;
}

void Executor::spawn(Task<void> task) {
  starting_.push_back(std::move(task));
  waker_.wake();
}

void Executor::park(std::coroutine_handle<> h, std::function<bool()> ready) {
  parked_.push_back({h, std::move(ready)});
}

void Executor::reap_roots() {
  std::erase_if(roots_, [](const Task<void>& t) { return t.done(); });
}

void Executor::perform() {
  if (polling_) fatal_misuse("the executor was entered again from inside a task");
  polling_ = true;
  ++polls_;
  if (main_ && !main_started_) {
    main_started_ = true;
    main_->handle().resume();
  }
  // Resume what is ready; resumed tasks may make others ready, so repeat
  // until a pass makes no progress.
  for (int pass = 0; pass < 64; ++pass) {
    bool progress = false;
    while (!starting_.empty()) {
      auto batch = std::move(starting_);
      starting_.clear();
      for (auto& t : batch) {
        auto h = t.handle();
        roots_.push_back(std::move(t));
        h.resume();
      }
      progress = true;
    }
    auto waiting = std::move(parked_);
    parked_.clear();
    for (size_t i = 0; i < waiting.size(); ++i) {
      if (waiting[i].ready()) {
        waiting[i].handle.resume();
        progress = true;
      } else {
        parked_.push_back(std::move(waiting[i]));
      }
      if (main_ && main_->done()) break;
    }
    reap_roots();
    if (main_ && main_->done()) {
      main_.reset();
      polling_ = false;
      loop_.stop();
      return;
    }
    if (!progress) break;
    if (pass == 63) waker_.wake();  // still busy: let other sources run first
  }
  polling_ = false;
}

// ---- timers ----

TickTimer::TickTimer(Nanos delay, Nanos interval, RunLoop& loop) : state_(std::make_unique<State>()) {
  State* s = state_.get();
  s->loop = &loop;
  s->id = loop.add_timer(delay, interval, [s, interval] {
    s->status = Status::Fired;
    if (interval == Nanos(0)) s->has_timer = false;
    s->waker.wake();
  });
  s->has_timer = true;
}

TickTimer::~TickTimer() {
  if (state_) cancel();
}

void TickTimer::set_next_fire(Nanos delay) {
  if (state_->status == Status::Cancelled || !state_->has_timer) return;
  state_->loop->set_next_fire(state_->id, delay);
}

void TickTimer::cancel() {
  if (state_->has_timer) state_->loop->cancel_timer(state_->id);
  state_->has_timer = false;
  state_->status = Status::Cancelled;
  state_->waker.wake();
}

bool TickTimer::cancelled() const { return state_->status == Status::Cancelled; }

Task<void> sleep_for(Nanos delay) {
  TickTimer t(delay, Nanos(0));
  co_await t.next();
}

}  // namespace velmora
