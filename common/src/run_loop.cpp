#include "velmora/run_loop.hpp"

#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "velmora/os_error.hpp"
#include "velmora/testing/current_loop.hpp"
#include "velmora/testing/settle.hpp"

namespace velmora {

namespace detail {

// The part of a loop that other threads may touch. It outlives the loop while
// wakers or posters still hold it; the eventfd closes with its last holder.
struct LoopWake;

// The loop whose pass the calling thread is running, if any.
thread_local const LoopWake* t_in_pass = nullptr;

struct LoopWake {
  int event_fd = -1;
  std::atomic<bool> signalled{false};
  std::atomic<bool> stop_requested{false};
  std::mutex posted_mu;
  std::vector<std::function<void()>> posted;

  ~LoopWake() {
    if (event_fd >= 0) close(event_fd);
  }
  void signal() {
    if (signalled.exchange(true)) return;
    // From inside one of the loop's own passes the raised flag is enough:
    // the next pass sees it before it waits, so the descriptor need not be
    // written (and read back) for a send to one of the loop's own inboxes.
    if (t_in_pass == this) return;
    uint64_t one = 1;
    ssize_t n;
    do n = write(event_fd, &one, sizeof one);
    while (n < 0 && errno == EINTR);
  }
  void post(std::function<void()> job) {
    {
      std::lock_guard lock(posted_mu);
      posted.push_back(std::move(job));
    }
    signal();
  }
};

struct SourceState {
  std::weak_ptr<LoopWake> loop;
  std::atomic<bool> pending{false};
  std::atomic<bool> removed{false};
  std::function<void()> perform;  // touched only on the loop's thread
};

}  // namespace detail

namespace {

thread_local RunLoop* t_current = nullptr;
thread_local std::unique_ptr<RunLoop> t_owned;

constexpr uint64_t kWakeTag = ~uint64_t(0);
constexpr uint64_t kTimerTag = ~uint64_t(0) - 1;

[[noreturn]] void fatal_os_error(const char* what) {
  std::fprintf(stderr, "run loop: %s: %s\n", what, last_os_error().c_str());
  std::abort();
}

// The loops made on clocks that jump (fakes), for testing::settle.
struct FakeTimeLoop {
  const Clock* clock;
  std::weak_ptr<detail::LoopWake> wake;
};
std::mutex g_fake_time_mu;
std::map<const RunLoop*, FakeTimeLoop>& fake_time_loops() {
  static auto* loops = new std::map<const RunLoop*, FakeTimeLoop>();  // threads may outlive static destructors
  return *loops;
}

}  // namespace

void Waker::wake() const {
  if (!state_) return;
  if (state_->removed.load(std::memory_order_relaxed) || state_->pending.exchange(true)) return;
  if (auto loop = state_->loop.lock()) loop->signal();
}

RunLoop::RunLoop(Clock& clock) : clock_(clock), wake_(std::make_shared<detail::LoopWake>()) {
  epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
  if (epoll_fd_ < 0) fatal_os_error("epoll_create1");
  wake_->event_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_->event_fd < 0) fatal_os_error("eventfd");
  timer_fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  if (timer_fd_ < 0) fatal_os_error("timerfd_create");
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = kWakeTag;
  if (epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, wake_->event_fd, &ev) < 0) fatal_os_error("epoll_ctl");
  ev.data.u64 = kTimerTag;
  if (epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, timer_fd_, &ev) < 0) fatal_os_error("epoll_ctl");
  if (!clock_.is_system_monotonic()) {
    std::weak_ptr<detail::LoopWake> weak = wake_;
    clock_listener_ = clock_.add_listener([weak] {
      if (auto w = weak.lock()) w->signal();
    });
    std::lock_guard lock(g_fake_time_mu);
    fake_time_loops()[this] = FakeTimeLoop{&clock_, weak};
  }
  if (!t_current) {
    t_current = this;
    registered_current_ = true;
  }
}

RunLoop::~RunLoop() {
  executor_slot_.reset();
  if (clock_listener_) {
    clock_.remove_listener(clock_listener_);
    std::lock_guard lock(g_fake_time_mu);
    fake_time_loops().erase(this);
  }
  if (registered_current_ && t_current == this) t_current = nullptr;
  for (auto& s : sources_) s->removed.store(true);
  // A handler may own what takes its own source off this loop as it goes (a
  // process watch that its handler keeps alive): the tables are emptied
  // before the handlers are destroyed, so such a removal finds nothing. A
  // source's callback goes with the loop even where wakers outlive it, since
  // what the callback holds may hold a waker in turn (an observer's queue).
  {
    auto fds = std::move(fds_);
    auto timers = std::move(timers_);
    std::vector<std::function<void()>> performs;
    for (auto& s : sources_) performs.push_back(std::move(s->perform));
    fds_.clear();
    timers_.clear();
    timer_order_.clear();
    sources_.clear();
  }
  close(timer_fd_);
  close(epoll_fd_);
}

RunLoop& RunLoop::current() {
  if (!t_current) {
    // The lasting loop is made once per thread: what holds it keeps a live
    // loop while other loops come and go as the thread's current one.
    RunLoop& own = lasting();
    t_current = &own;
    own.registered_current_ = true;
  }
  return *t_current;
}

RunLoop& RunLoop::lasting() {
  if (!t_owned) t_owned = std::make_unique<RunLoop>();
  return *t_owned;
}

RunLoop* RunLoop::current_if_any() { return t_current; }

testing::CurrentLoop::CurrentLoop(RunLoop& loop) : previous_(t_current) { t_current = &loop; }

testing::CurrentLoop::~CurrentLoop() { t_current = previous_; }

Result<RunLoop::FdId> RunLoop::add_fd(int fd, uint32_t events, std::function<void(uint32_t)> on_ready) {
  FdId id = next_id_++;
  epoll_event ev{};
  ev.events = events;
  ev.data.u64 = id;
  if (epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev) < 0) return fail(last_os_error());
  fds_.emplace(id, FdEntry{fd, std::make_shared<std::function<void(uint32_t)>>(std::move(on_ready))});
  return id;
}

Status RunLoop::modify_fd(FdId id, uint32_t events) {
  auto it = fds_.find(id);
  if (it == fds_.end()) return fail("unknown source");
  epoll_event ev{};
  ev.events = events;
  ev.data.u64 = id;
  if (epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, it->second.fd, &ev) < 0) return fail(last_os_error());
  return {};
}

void RunLoop::remove_fd(FdId id) {
  auto it = fds_.find(id);
  if (it == fds_.end()) return;
  epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, it->second.fd, nullptr);
  fds_.erase(it);
}

RunLoop::TimerId RunLoop::add_timer(Nanos delay, Nanos interval, std::function<void()> on_fire) {
  TimerId id = next_id_++;
  if (delay < Nanos(0)) delay = Nanos(0);
  if (interval < Nanos(0)) interval = Nanos(0);
  TimerEntry e{clock_.monotonic() + delay, interval, next_seq_++,
               std::make_shared<std::function<void()>>(std::move(on_fire))};
  timer_order_.insert({{e.deadline, e.seq}, id});
  timers_.emplace(id, std::move(e));
  arm_timerfd();
  return id;
}

bool RunLoop::set_next_fire(TimerId id, Nanos delay) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return false;
  auto& e = it->second;
  timer_order_.erase({{e.deadline, e.seq}, id});
  e.deadline = clock_.monotonic() + std::max(delay, Nanos(0));
  e.seq = next_seq_++;
  timer_order_.insert({{e.deadline, e.seq}, id});
  arm_timerfd();
  return true;
}

bool RunLoop::cancel_timer(TimerId id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return false;
  timer_order_.erase({{it->second.deadline, it->second.seq}, id});
  timers_.erase(it);
  arm_timerfd();
  return true;
}

bool RunLoop::has_timer(TimerId id) const { return timers_.count(id) != 0; }

Waker RunLoop::add_source(std::function<void()> perform) {
  auto s = std::make_shared<detail::SourceState>();
  s->loop = wake_;
  s->perform = std::move(perform);
  sources_.push_back(s);
  return Waker(s);
}

void RunLoop::remove_source(const Waker& w) {
  for (auto it = sources_.begin(); it != sources_.end(); ++it) {
    if (*it == w.state_) {
      (*it)->removed.store(true);
      // Wakers may outlive the source: its callback goes now, once the table
      // is whole again (what it holds may remove other sources as it goes).
      // A callback that removes its own source runs on from its own copy.
      auto perform = std::move((*it)->perform);
      sources_.erase(it);
      return;
    }
  }
}

// post, stop and wake_up hold the shared part for the whole call: once the
// job or the stop is visible the loop may run it, return from run() and be
// destroyed while this thread is still writing the eventfd.
void RunLoop::post(std::function<void()> job) {
  const std::shared_ptr<detail::LoopWake> wake = wake_;
  wake->post(std::move(job));
}

void RunLoop::post_after(Nanos delay, std::function<void()> job) {
  add_timer(delay, Nanos(0), std::move(job));
}

void RunLoop::stop() {
  const std::shared_ptr<detail::LoopWake> wake = wake_;
  wake->stop_requested.store(true);
  wake->signal();
}

void RunLoop::wake_up() {
  const std::shared_ptr<detail::LoopWake> wake = wake_;
  wake->signal();
}

void RunLoop::run() {
  bool outer = !in_run_;
  in_run_ = true;
  while (!wake_->stop_requested.exchange(false)) run_once(std::nullopt);
  if (outer) in_run_ = false;
}

// The descriptor is set only when the earliest deadline differs from the one
// it holds: most passes leave the timers as they were, and a system call per
// pass would cost more than the pass itself.
void RunLoop::arm_timerfd() {
  int64_t ns = 0;  // none: disarmed
  if (clock_.is_system_monotonic() && !timer_order_.empty()) {
    ns = timer_order_.begin()->first.first.count();
    if (ns <= 0) ns = 1;  // zero would disarm
  }
  if (ns == armed_ns_) return;
  itimerspec spec{};
  spec.it_value.tv_sec = ns / 1'000'000'000;
  spec.it_value.tv_nsec = ns % 1'000'000'000;
  timerfd_settime(timer_fd_, TFD_TIMER_ABSTIME, &spec, nullptr);
  armed_ns_ = ns;
}

bool RunLoop::fire_due_timers() {
  bool ran = false;
  if (timer_order_.empty()) {
    arm_timerfd();
    return false;
  }
  Nanos now = clock_.monotonic();
  // Only timers set before this pass: one that sets itself again at once
  // waits for the next turn, after the loop's descriptors have been served.
  const uint64_t set_before = next_seq_;
  while (!timer_order_.empty()) {
    auto first = timer_order_.begin();
    if (first->first.first > now || first->first.second >= set_before) break;
    TimerId id = first->second;
    timer_order_.erase(first);
    auto it = timers_.find(id);
    auto cb = it->second.cb;
    auto& e = it->second;
    if (e.interval > Nanos(0)) {
      // Skip the fires that were missed: they coalesce into this one.
      auto missed = (now - e.deadline) / e.interval;
      e.deadline += e.interval * (missed + 1);
      e.seq = next_seq_++;
      timer_order_.insert({{e.deadline, e.seq}, id});
    } else {
      timers_.erase(it);
    }
    (*cb)();
    ran = true;
  }
  arm_timerfd();
  return ran;
}

bool RunLoop::run_sources() {
  bool ran = false;
  auto snapshot = sources_;
  for (auto& s : snapshot) {
    if (s->removed.load()) continue;  // removed meanwhile
    if (!s->pending.exchange(false)) continue;
    auto perform = s->perform;  // the callback may remove its own source
    perform();
    ran = true;
  }
  return ran;
}

bool RunLoop::run_posted() {
  std::vector<std::function<void()>> jobs;
  {
    std::lock_guard lock(wake_->posted_mu);
    jobs.swap(wake_->posted);
  }
  for (auto& j : jobs) j();
  return !jobs.empty();
}

bool RunLoop::run_once(std::optional<Nanos> timeout) {
  int timeout_ms = -1;
  if (timeout) timeout_ms = int(std::min<int64_t>((timeout->count() + 999'999) / 1'000'000, 1 << 30));
  if (!timer_order_.empty() && timer_order_.begin()->first.first <= clock_.monotonic()) timeout_ms = 0;
  // A raised flag means work is waiting even when the descriptor is not yet
  // written: another thread may be between the two, and a job this thread
  // posts meanwhile finds the flag up and writes nothing.
  const bool flagged = wake_->signalled.load();
  if (flagged) timeout_ms = 0;

  epoll_event events[32];
  int n;
  do n = epoll_wait(epoll_fd_, events, 32, timeout_ms);
  while (n < 0 && errno == EINTR);
  if (n < 0) fatal_os_error("epoll_wait");

  struct InPass {
    const detail::LoopWake* previous;
    explicit InPass(const detail::LoopWake* wake) : previous(std::exchange(detail::t_in_pass, wake)) {}
    ~InPass() { detail::t_in_pass = previous; }
  } in_pass(wake_.get());

  bool woken = flagged;
  // The descriptors' events move to the front of those read.
  int ready = 0;
  for (int i = 0; i < n; ++i) {
    uint64_t tag = events[i].data.u64;
    if (tag == kWakeTag) {
      woken = true;
    } else if (tag == kTimerTag) {
      uint64_t expirations;
      [[maybe_unused]] ssize_t r = read(timer_fd_, &expirations, sizeof expirations);
      armed_ns_ = 0;  // a fired deadline is spent: the next one is set anew
    } else {
      events[ready++] = events[i];
    }
  }

  bool ran = fire_due_timers();
  for (int i = 0; i < ready; ++i) {
    const uint32_t ev = events[i].events;
    auto it = fds_.find(events[i].data.u64);
    if (it == fds_.end()) continue;  // removed by an earlier callback
    auto cb = it->second.cb;
    (*cb)(ev);
    ran = true;
  }
  if (woken) {
    // Drain the descriptor, then clear the flag, then look: a signal after the
    // clearing writes again and wakes the next turn, and one before it posted
    // its work before this look. (Clearing first lost a wake-up: a signal
    // between the clearing and the read was drained with the flag left set.)
    uint64_t count;
    [[maybe_unused]] ssize_t r = read(wake_->event_fd, &count, sizeof count);
    wake_->signalled.store(false);
    ran |= run_sources();
    ran |= run_posted();
  }
  return ran;
}

std::optional<size_t> testing::settle(const Clock& clock, std::chrono::milliseconds limit) {
  struct Count {
    std::mutex m;
    std::condition_variable changed;
    size_t left = 0, ran = 0;
  };
  // One per loop: counts the loop off when its job goes, run or dropped
  // with the loop.
  class Mark {
   public:
    explicit Mark(std::shared_ptr<Count> c) : count_(std::move(c)) {}
    Mark(const Mark&) = delete;
    Mark& operator=(const Mark&) = delete;
    ~Mark() {
      std::lock_guard lock(count_->m);
      count_->ran += ran_;
      if (--count_->left == 0) count_->changed.notify_all();
    }
    void ran() { ran_ = true; }

   private:
    std::shared_ptr<Count> count_;
    bool ran_ = false;
  };

  std::vector<std::shared_ptr<detail::LoopWake>> wakes;
  {
    std::lock_guard lock(g_fake_time_mu);
    for (const auto& [loop, entry] : fake_time_loops())
      if (entry.clock == &clock)
        if (auto w = entry.wake.lock()) wakes.push_back(std::move(w));
  }
  auto count = std::make_shared<Count>();
  count->left = wakes.size();
  for (auto& wake : wakes) {
    auto mark = std::make_shared<Mark>(count);
    // The first job may run in a pass that read the time before the last
    // jump; the one it posts runs in a later pass, after that pass has fired
    // what is due now and run the work the timers woke.
    std::weak_ptr<detail::LoopWake> weak = wake;
    wake->post([weak, mark] {
      if (auto w = weak.lock()) w->post([mark] { mark->ran(); });
    });
  }
  wakes.clear();  // a loop that ends meanwhile drops its jobs with these
  std::unique_lock lock(count->m);
  if (!count->changed.wait_for(lock, limit, [&] { return count->left == 0; })) return std::nullopt;
  return count->ran;
}

}  // namespace velmora
