// Raising an application's windows for the raise manager: one raise at a
// time across the whole window manager, with a wait for the application to
// become active; and the timed accessibility call.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "actor/app/app_state.hpp"
#include "sys/window_server.hpp"
#include "velmora/run_loop.hpp"

namespace quarn_wm::actor::app {

namespace log = velmora::log;

namespace {

constexpr auto kActivationPoll = std::chrono::milliseconds(10);


// Held by at most one application thread while it raises and activates.
std::mutex& raise_lock() {
  static auto* lock = new std::mutex;  // never destroyed
  return *lock;
}

// Whether another window lies over the middle of `w`: a window of another
// application raised without activating it covers the key window, which
// then still needs its raise.
bool covered(const AppWindowState& w) {
  if (!w.window_server_id) return false;
  const auto frame = w.element.frame();
  if (!frame) return false;
  const std::optional<WindowServerId> at = sys::window_server::get_window_at_point(frame->centre());
  return at && *at != *w.window_server_id;
}

// Whether the window is the one the person types into: the frontmost window
// of the key-focus process on the spaces the displays show. Another window of
// the same application may hold the focus while this one is its main window.
bool holds_key_focus(const AppWindowState& w) {
  if (!w.window_server_id) return false;
  const std::vector<uint64_t> shown = sys::window_server::shown_spaces();
  return sys::window_server::key_focused_window(shown).first == *w.window_server_id;
}

std::string make_key_debug(const std::optional<int32_t>& r) {
  if (!r) return "None";
  return *r == 0 ? "Some(Ok(()))" : fmt::format("Some(Err({}))", *r);
}

// A one-shot loop timer that goes with its owner.
class PollTimer {
 public:
  PollTimer(velmora::RunLoop& loop, velmora::Nanos delay, velmora::Waker waker)
      : loop_(loop), fired_(std::make_shared<bool>(false)) {
    id_ = loop_.add_timer(delay, velmora::Nanos(0), [fired = fired_, waker] {
      *fired = true;
      waker.wake();
    });
  }
  ~PollTimer() { loop_.cancel_timer(id_); }
  PollTimer(const PollTimer&) = delete;
  PollTimer& operator=(const PollTimer&) = delete;
  bool fired() const { return *fired_; }

 private:
  velmora::RunLoop& loop_;
  std::shared_ptr<bool> fired_;
  velmora::RunLoop::TimerId id_ = 0;
};

}  // namespace

std::string error_debug(const Error& e) {
  return e.is_not_found() ? "NotFound" : fmt::format("Ax({})", *e.code());
}

std::string duration_debug(velmora::Nanos d) {
  const double ns = double(d.count());
  if (ns < 1e3) return fmt::format("{}ns", d.count());
  if (ns < 1e6) return fmt::format("{}µs", ns / 1e3);
  if (ns < 1e9) return fmt::format("{}ms", ns / 1e6);
  return fmt::format("{}s", ns / 1e9);
}

void log_trace_failure(std::string_view description, const AXUIElement& element, const Error& e) {
  std::optional<AXUIElement> parent;
  if (auto p = element.parent(); p && *p) parent = **p;
  if (e.is_ax(kAXErrorCannotComplete) || e.is_ax(kAXErrorInvalidUIElement) ||
      e.is_ax(sys::axuielement::kAXErrorFailure)) {
    log::debug(kLogTarget,
               fmt::format("{} failed with {} - app may have quit or become unresponsive", description, e.to_string()));
    return;
  }
  log::debug(kLogTarget, fmt::format("{} failed with {} for element {} with parent {}", description, e.to_string(),
                                     element.debug_text(),
                                     parent ? "Some(" + parent->debug_text() + ")" : std::string("None")));
}

std::string RaiseError::debug_text() const {
  return kind == Kind::RaiseCancelled ? "RaiseCancelled" : fmt::format("AXError({})", error_debug(error));
}

velmora::Task<void> State::handle_raises(velmora::Receiver<RaiseRequest> rx) {
  while (auto env = co_await velmora::recv(rx)) {
    const std::vector<WindowId> windows = env->message.windows;
    const uint64_t sequence_id = env->message.sequence_id;
    auto result = co_await handle_raise_request(std::move(env->message));
    if (result) continue;
    log::debug(kLogTarget, fmt::format("Raise request failed: {}", result.error().debug_text()));
    const RaiseError& e = result.error();
    if (e.kind == RaiseError::Kind::AXError && (e.error.is_not_found() || e.error.is_ax(kAXErrorInvalidUIElement)))
      send_event(Event::RaiseTargetsMissing{windows, sequence_id});
  }
}

velmora::Task<std::expected<void, RaiseError>> State::handle_raise_request(RaiseRequest request) {
  using Result = std::expected<void, RaiseError>;
  auto missing = [] { return Result(std::unexpected(RaiseError::ax(Error::not_found()))); };
  const CancellationToken& cancel = request.cancel;
  const std::vector<WindowId>& windows = request.windows;
  if (cancel.is_cancelled()) co_return std::unexpected(RaiseError::cancelled());
  if (windows.empty()) {
    log::warn(kLogTarget, "Got empty list of wids to raise; this might misbehave");
    co_return Result{};
  }
  const WindowId first = windows.front();
  std::unique_lock<std::mutex> held;
  bool await_activation = false;
  {
    Borrow borrow(*this);
    AppWindowState* w = window(first);
    if (!w) co_return missing();
    const bool is_standard = w->element.subrole().value_or("") == "AXStandardWindow";
    if (cancel.is_cancelled()) co_return std::unexpected(RaiseError::cancelled());
    held = std::unique_lock<std::mutex>(raise_lock());
    if (cancel.is_cancelled()) co_return std::unexpected(RaiseError::cancelled());
    auto frontmost = trace("is_frontmost", app_, [&] { return app_.bool_attribute("AXFrontmost"); });
    if (!frontmost) co_return std::unexpected(RaiseError::ax(frontmost.error()));
    if (*frontmost && main_window_ == first && windows.size() == 1 && holds_key_focus(*w) && !covered(*w)) {
      log::trace(kLogTarget, "Skipping raise for already focused window", {{"first", wid_text(first)}});
      send_event(Event::RaiseCompleted{first, request.sequence_id});
      co_return Result{};
    }
    w = window(first);
    if (!w) co_return missing();
    auto number = w->element.window_id();
    if (!number) co_return std::unexpected(RaiseError::ax(number.error()));
    std::optional<int32_t> make_key;
    if (*number == 0) {
      log::debug(kLogTarget, "Skipping make-key request because window has no server id yet",
                 {{"first", wid_text(first)}});
    } else {
      make_key = sys::window_server::make_key_window(pid_, WindowServerId{*number});
      if (*make_key != 0)
        log::warn(kLogTarget, "Failed to activate app",
                  {{"this.pid", std::to_string(pid_)}, {"err", std::to_string(*make_key)}});
    }
    await_activation = !*frontmost && make_key == 0 && is_standard;
    if (!await_activation)
      log::trace(kLogTarget, fmt::format("Not awaiting activation event. is_frontmost={} make_key_result={} is_standard={}",
                                         *frontmost, make_key_debug(make_key), is_standard));
    if (await_activation) {
      AXUIElement element = w->element;
      auto raised = trace("raise before activation wait", element, [&] { return element.perform_action("AXRaise"); });
      if (!raised) co_return std::unexpected(RaiseError::ax(raised.error()));
    }
  }
  if (await_activation) {
    const bool single = windows.size() == 1;
    const std::optional<WindowId> expected =
        single ? (request.quiet == Quiet::Yes ? std::optional(first) : std::nullopt) : std::optional(first);
    const Quiet quiet = single ? request.quiet : Quiet::Yes;
    auto waited = co_await wait_for_activation(expected, quiet, cancel);
    if (!waited) co_return waited;
  }
  {
    Borrow borrow(*this);
    for (size_t i = 0; i < windows.size(); ++i) {
      const WindowId wid = windows[i];
      if (i == 0 && await_activation) {
        log::trace(kLogTarget, "Skipping duplicate raise after activation wait", {{"wid", wid_text(wid)}});
      } else {
        AppWindowState* w = window(wid);
        if (!w) co_return missing();
        AXUIElement element = w->element;
        auto raised = trace("raise", element, [&] { return element.perform_action("AXRaise"); });
        if (!raised) co_return std::unexpected(RaiseError::ax(raised.error()));
      }
      log::trace(kLogTarget, "Sending completion");
      send_event(Event::RaiseCompleted{wid, request.sequence_id});
    }
    held.unlock();
    const WindowId last = windows.back();
    const std::optional<WindowId> main =
        on_main_window_changed(request.quiet == Quiet::Yes ? std::optional(last) : std::nullopt, true);
    if (main != last)
      log::warn(kLogTarget, fmt::format("Raise request failed to raise {}; instead got main_window={}", wid_text(last),
                                        main ? "Some(" + wid_text(*main) + ")" : std::string("None")));
  }
  co_return Result{};
}

velmora::Task<std::expected<void, RaiseError>> State::wait_for_activation(std::optional<WindowId> expected,
                                                                       Quiet quiet, const CancellationToken& cancel) {
  const AXUIElement app = app_;
  auto [done_tx, done_rx] = velmora::oneshot_signal();
  {
    Borrow borrow(*this);
    pending_activation_ = PendingActivation{clock_->monotonic(), expected, quiet, std::move(done_tx)};
  }
  log::trace(kLogTarget, "Awaiting activation");
  const velmora::Waker waker = velmora::Executor::current().waker();
  done_rx.add_waker(waker);
  cancel.add_waker(waker);
  enum class Outcome { None, Signal, Cancelled, Poll };
  while (true) {
    PollTimer timer(velmora::RunLoop::current(), kActivationPoll, waker);
    Outcome outcome = Outcome::None;
    // The three are checked in a random order each time.
    std::array<Outcome, 3> order{Outcome::Signal, Outcome::Cancelled, Outcome::Poll};
    std::shuffle(order.begin(), order.end(), rng_);
    co_await velmora::wait_until([&] {
      for (Outcome o : order) {
        const bool ready = o == Outcome::Signal ? done_rx.is_done()
                           : o == Outcome::Cancelled ? cancel.is_cancelled()
                                                     : timer.fired();
        if (ready) {
          outcome = o;
          return true;
        }
      }
      return false;
    });
    if (outcome == Outcome::Signal) {
      log::trace(kLogTarget, "Activation complete");
      co_return std::expected<void, RaiseError>{};
    }
    if (outcome == Outcome::Cancelled) {
      log::debug(kLogTarget, "Raise cancelled while awaiting activation event");
      co_return std::unexpected(RaiseError::cancelled());
    }
    if (app.bool_attribute("AXFrontmost").value_or(false)) {
      log::trace(kLogTarget, "Activation observed via frontmost polling");
      co_return std::expected<void, RaiseError>{};
    }
  }
}

}  // namespace quarn_wm::actor::app
