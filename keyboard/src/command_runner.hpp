#pragma once
// Runs named shell commands, one live run per name: `/bin/zsh -c <script>` in
// the home folder with the null device as its standard streams, an optional
// time-out (SIGTERM, then SIGKILL 0.25 s later) and one outcome per run,
// delivered on the main run loop.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "velmora/process.hpp"
#include "velmora/run_loop.hpp"

namespace velmora::keyboard {

struct CommandOutcome {
  enum class Kind { exited, failed, timedOut };
  Kind kind = Kind::exited;
  int status = 0;       // exited: the termination status
  std::string message;  // failed: why it did not start

  bool operator==(const CommandOutcome&) const = default;
};

class CommandRunner {
 public:
  using Completion = std::function<void(const CommandOutcome&)>;
  inline static const char* kShell = "/bin/zsh";
  static constexpr auto kKillGrace = std::chrono::milliseconds(250);

  // `main` runs the completions and the time-outs.
  explicit CommandRunner(RunLoop& main, std::string shell = kShell);
  ~CommandRunner();
  CommandRunner(const CommandRunner&) = delete;
  CommandRunner& operator=(const CommandRunner&) = delete;

  // False, doing nothing, while a run of that name is live; true otherwise,
  // also when the launch failed (the completion then already had `failed`).
  bool start(const std::string& name, const std::string& script, std::optional<double> timeoutSeconds,
             Completion completion);
  bool running(const std::string& name) const { return runs_.count(name) != 0; }

 private:
  struct Run;
  void finish(const std::string& name, const std::shared_ptr<Run>& run, const CommandOutcome& outcome);

  RunLoop& main_;
  std::string shell_;
  std::map<std::string, std::shared_ptr<Run>> runs_;
  std::shared_ptr<bool> life_ = std::make_shared<bool>(true);
};

}  // namespace velmora::keyboard
