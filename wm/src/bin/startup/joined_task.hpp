#pragma once
// The one task that drives the main thread's actors: its parts are polled
// in turn, each at most once per wake, the first part of a poll rotating so
// that none starves the others. An actor part handles everything queued in
// its inbox before the next part runs; an actor whose inbox closes, or whose
// loop ends, stops the process with "<name> exited".
//
//   std::vector<std::unique_ptr<JoinedPart>> parts;
//   parts.push_back(std::make_unique<ActorPart<spaces::Event>>("spaces", std::move(rx), handler));
//   Executor::run_with_loop_fn(run_joined(std::move(parts)), [] { RunLoop::current().run(); });
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "actor/oneshot.hpp"
#include "velmora/channel.hpp"
#include "velmora/task.hpp"

namespace quarn_wm::startup {

// Prints the message and ends the process through the fatal-error handler.
[[noreturn]] void fatal_error(const std::string& message);
// The fatal-error handler: while QUARN_BACKTRACE is set and not "0" it
// prints the failing thread's stack trace, then the handler installed before
// it runs (it prints the report) and the process aborts. Installed once, by
// main.
void install_fatal_handler();

enum class PartState { Waiting, Finished };

class JoinedPart {
 public:
  virtual ~JoinedPart() = default;
  // Does what is ready now; Waiting means a later wake brings more.
  virtual PartState poll() = 0;
};

// Completes only when every part has finished.
velmora::Task<void> run_joined(std::vector<std::unique_ptr<JoinedPart>> parts);

// An actor with an inbox: `first_run` once, then `handler` for each message.
template <class T>
class ActorPart final : public JoinedPart {
 public:
  ActorPart(std::string name, velmora::Receiver<T> inbox, std::function<void(T)> handler,
            std::function<void()> first_run = {})
      : name_(std::move(name)), inbox_(std::move(inbox)), handler_(std::move(handler)), first_run_(std::move(first_run)) {}

  PartState poll() override {
    if (first_run_) std::exchange(first_run_, {})();
    inbox_.set_waker(velmora::Executor::current().waker());
    for (;;) {
      auto next = inbox_.poll();
      if (next.status == velmora::Receiver<T>::Status::Pending) return PartState::Waiting;
      if (next.status == velmora::Receiver<T>::Status::Closed) {
        handler_ = {};  // the actor goes first
        fatal_error(name_ + " exited");
      }
      {
        auto entered = next.item->span.enter();
        handler_(std::move(next.item->message));
      }
    }
  }

 private:
  std::string name_;
  velmora::Receiver<T> inbox_;
  std::function<void(T)> handler_;
  std::function<void()> first_run_;
};

// An actor that runs as a task of its own on the main thread's executor; it
// is started on its part's first poll, and its end is fatal.
class TaskPart final : public JoinedPart {
 public:
  TaskPart(std::string name, std::function<velmora::Task<void>()> make) : name_(std::move(name)), make_(std::move(make)) {}
  PartState poll() override;

 private:
  std::string name_;
  std::function<velmora::Task<void>()> make_;
  std::optional<velmora::Task<void>> running_;
};

// A part without an inbox: `first_run` once, then it waits for ever (its
// work arrives through callbacks of the system).
class IdlePart final : public JoinedPart {
 public:
  explicit IdlePart(std::function<void()> first_run = {}) : first_run_(std::move(first_run)) {}
  PartState poll() override {
    if (first_run_) std::exchange(first_run_, {})();
    return PartState::Waiting;
  }

 private:
  std::function<void()> first_run_;
};

// The startup part: waits for the reactor's readiness signal; when it comes,
// marks the process ready (release) and runs `on_ready`; when the reactor
// drops it unsent, does neither. Then it has finished.
class StartupPart final : public JoinedPart {
 public:
  StartupPart(actor::OneshotReceiver<std::monostate> signal, std::atomic<bool>& ready_flag,
              std::function<void()> on_ready);
  PartState poll() override;

 private:
  std::optional<actor::OneshotReceiver<std::monostate>> signal_;
  std::atomic<bool>& ready_flag_;
  std::function<void()> on_ready_;
  std::optional<velmora::Receiver<bool>> answer_;
};

}  // namespace quarn_wm::startup
