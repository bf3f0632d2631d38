#include "command_runner.hpp"

#include <signal.h>

#include <cstdlib>

namespace velmora::keyboard {

struct CommandRunner::Run {
  Child process;
  Completion completion;
  std::optional<RunLoop::TimerId> timer;
  std::optional<RunLoop::TimerId> killTimer;
  bool timedOut = false;
  ProcessWatch watch;
};

CommandRunner::CommandRunner(RunLoop& main, std::string shell) : main_(main), shell_(std::move(shell)) {}

CommandRunner::~CommandRunner() {
  for (auto& [name, run] : runs_) {
    if (run->timer) main_.cancel_timer(*run->timer);
    if (run->killTimer) main_.cancel_timer(*run->killTimer);
  }
}

bool CommandRunner::start(const std::string& name, const std::string& script, std::optional<double> timeoutSeconds,
                          Completion completion) {
  if (runs_.count(name)) return false;
  auto run = std::make_shared<Run>();
  run->completion = std::move(completion);
  SpawnOptions o;
  o.program = shell_;
  o.args = {"-c", script};
  if (const char* home = std::getenv("HOME"); home && *home) o.cwd = home;
  o.stdin_mode = o.stdout_mode = o.stderr_mode = Stdio::Null;
  runs_[name] = run;
  auto child = spawn(o);
  if (!child) {
    finish(name, run, {CommandOutcome::Kind::failed, 0, child.error()});
    return true;
  }
  run->process = std::move(*child);
  std::weak_ptr<bool> alive = life_;
  std::weak_ptr<Run> weakRun = run;
  // The termination handler: runs on the main loop when the process ends.
  auto watch = ProcessWatch::start(main_, run->process.pid(), [this, alive, weakRun, name] {
    auto r = weakRun.lock();
    if (!alive.lock() || !r) return;
    auto status = r->process.wait();
    CommandOutcome outcome{CommandOutcome::Kind::exited, 0, {}};
    if (r->timedOut) {
      outcome.kind = CommandOutcome::Kind::timedOut;
    } else if (status) {
      outcome.status = status->signal ? status->signal : status->code;
    }
    finish(name, r, outcome);
  });
  if (watch) run->watch = std::move(*watch);
  if (timeoutSeconds) {
    run->timer = main_.add_timer(
        std::chrono::duration_cast<Nanos>(std::chrono::duration<double>(*timeoutSeconds)), Nanos(0),
        [this, alive, weakRun, name] {
          auto r = weakRun.lock();
          if (!alive.lock() || !r) return;
          r->timer.reset();
          auto it = runs_.find(name);
          if (it == runs_.end() || it->second != r || r->process.reaped()) return;
          r->timedOut = true;
          r->process.send_signal(SIGTERM);
          r->killTimer = main_.add_timer(kKillGrace, Nanos(0), [this, alive, weakRun, name] {
            auto r2 = weakRun.lock();
            if (!alive.lock() || !r2) return;
            r2->killTimer.reset();
            auto it2 = runs_.find(name);
            if (it2 != runs_.end() && it2->second == r2 && !r2->process.reaped()) r2->process.send_signal(SIGKILL);
          });
        });
  }
  return true;
}

void CommandRunner::finish(const std::string& name, const std::shared_ptr<Run>& run, const CommandOutcome& outcome) {
  auto it = runs_.find(name);
  if (it == runs_.end() || it->second != run) return;
  if (run->timer) main_.cancel_timer(*run->timer);
  if (run->killTimer) main_.cancel_timer(*run->killTimer);
  auto completion = std::move(run->completion);
  // The run (and its watch) goes when the caller lets go of it; the loop
  // keeps a handler it is running alive.
  runs_.erase(it);
  if (completion) completion(outcome);
}

}  // namespace velmora::keyboard
