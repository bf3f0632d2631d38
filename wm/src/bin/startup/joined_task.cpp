#include "bin/startup/joined_task.hpp"

#include <execinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "actor/reactor/thread.hpp"
#include "sys/executor.hpp"

namespace quarn_wm::startup {

namespace {

std::terminate_handler g_previous_handler = nullptr;
constexpr const char* kBacktraceVariable = "QUARN_BACKTRACE";
constexpr int kMaxFrames = 128;

// QUARN_BACKTRACE unset or "0": no trace; any other value: every frame of
// the failing thread, one per line. Written straight to the descriptor, so
// a damaged heap does not stop the trace.
void print_backtrace() {
  const char* wanted = std::getenv(kBacktraceVariable);
  if (!wanted || std::strcmp(wanted, "0") == 0) return;
  void* frames[kMaxFrames];
  const int count = ::backtrace(frames, kMaxFrames);
  std::fflush(stderr);
  constexpr const char kHeading[] = "stack backtrace:\n";
  (void)!::write(STDERR_FILENO, kHeading, sizeof kHeading - 1);
  for (int i = 0; i < count; ++i) {
    char number[16];
    const int n = std::snprintf(number, sizeof number, "%4d: ", i);
    (void)!::write(STDERR_FILENO, number, static_cast<std::size_t>(n));
    ::backtrace_symbols_fd(&frames[i], 1, STDERR_FILENO);
  }
}

// The trace goes first: the handler before ours may end the process itself
// once it has printed its report.
[[noreturn]] void on_fatal() {
  print_backtrace();
  if (g_previous_handler) g_previous_handler();
  std::abort();
}

velmora::Task<void> guarded(velmora::Task<void> inner, std::string name) {
  co_await inner;
  fatal_error(name + " exited");
}

// The readiness signal has no waker: one short thread waits for it and
// hands the outcome (sent or dropped) to the main thread's inbox.
constexpr const char* kSignalThreadName = "startup-signal";
constexpr std::size_t kSignalThreadStack = 128 * 1024;

}  // namespace

void fatal_error(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::terminate();
}

void install_fatal_handler() {
  // The first backtrace() loads the unwinder; do it now, not while failing.
  void* warm[1];
  (void)::backtrace(warm, 1);
  std::terminate_handler previous = std::set_terminate(on_fatal);
  if (previous != on_fatal) g_previous_handler = previous;
}

velmora::Task<void> run_joined(std::vector<std::unique_ptr<JoinedPart>> parts) {
  std::vector<bool> finished(parts.size(), false);
  std::size_t first = 0;
  while (!parts.empty()) {
    for (std::size_t k = 0; k < parts.size(); ++k) {
      const std::size_t which = (first + k) % parts.size();
      if (finished[which]) continue;
      finished[which] = parts[which]->poll() == PartState::Finished;
    }
    first = (first + 1) % parts.size();
    if (std::all_of(finished.begin(), finished.end(), [](bool f) { return f; })) co_return;
    co_await sys::executor::NextWake{};
  }
}

PartState TaskPart::poll() {
  if (!running_) {
    running_.emplace(guarded(make_(), name_));
    running_->handle().resume();  // runs until the actor first waits
  }
  return PartState::Waiting;
}

StartupPart::StartupPart(actor::OneshotReceiver<std::monostate> signal, std::atomic<bool>& ready_flag,
                         std::function<void()> on_ready)
    : signal_(std::move(signal)), ready_flag_(ready_flag), on_ready_(std::move(on_ready)) {}

PartState StartupPart::poll() {
  if (signal_) {
    auto [tx, rx] = velmora::channel<bool>();
    answer_.emplace(std::move(rx));
    auto waiting = std::make_shared<actor::OneshotReceiver<std::monostate>>(std::move(*signal_));
    signal_.reset();
    velmora::Status started = actor::reactor::start_detached_thread(
        kSignalThreadName, kSignalThreadStack,
        [waiting, tx = std::move(tx)]() mutable { (void)tx.send(waiting->recv().has_value()); });
    if (!started) fatal_error("failed to spawn thread: " + started.error());
  }
  answer_->set_waker(velmora::Executor::current().waker());
  auto next = answer_->poll();
  if (next.status == velmora::Receiver<bool>::Status::Pending) return PartState::Waiting;
  if (next.status == velmora::Receiver<bool>::Status::Ready && next.item->message) {
    ready_flag_.store(true, std::memory_order_release);
    if (on_ready_) on_ready_();
  }
  return PartState::Finished;
}

}  // namespace quarn_wm::startup
