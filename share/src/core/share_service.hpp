#pragma once
// VelmoraShare's entry: command lines from standard input become calls on
// the runtime, at most 32 lines in hand at once, each handled as a task on
// the main loop in input order; records go out through the RecordWriter;
// SIGTERM, SIGINT, SIGHUP and the end of input stop the runtime and end the process.
#include <functional>
#include <optional>
#include <semaphore>
#include <string>
#include <string_view>

#include "core/share_command.hpp"
#include "velmora/run_loop.hpp"
#include "velmora/task.hpp"

namespace velmora::share {

// Cuts a byte stream into lines at line feeds. A line keeps at most `limit`
// bytes; the rest of a longer one is discarded and the line marked over-long.
class LineCutter {
 public:
  using Line = std::function<void(std::string line, bool overlong)>;

  explicit LineCutter(size_t limit = BoundedJSON::limit) : limit_(limit) {}
  void feed(std::string_view chunk, const Line& line);
  // Whatever follows the last line feed is dropped at the end of input.
  void reset();

 private:
  size_t limit_;
  std::string buffer_;
  bool overlong_ = false;
};

// Hands lines to the runtime on the main loop.
class LineIntake {
 public:
  static constexpr ptrdiff_t kAdmission = 32;

  struct Handler {
    std::function<Task<void>(ShareCommand)> handle;
    std::function<void(ShareError, std::optional<std::string> message)> reject;
    // Once a "shutdown" command and every line read before it have been
    // answered; lines read after it are dropped.
    std::function<void()> shutdown;
  };

  LineIntake(RunLoop& loop, Handler handler) : loop_(loop), handler_(std::move(handler)) {}

  // On the reader's thread: blocks while 32 lines are still in hand.
  void feed(std::string_view chunk);
  // On the reader's thread at the end of input: drops an unfinished line and
  // runs `atEnd` as a main-loop task once every line before it is answered
  // (not at all after a shutdown, which ends the process itself).
  void finish(std::function<void()> atEnd);

 private:
  Task<void> handleLine(std::string line, bool overlong);
  static Task<void> runAtEnd(std::function<void()> atEnd);

  // The line ended: a shutdown, or the end of input, waiting for the lines
  // before it runs once none is left.
  void lineDone();

  RunLoop& loop_;
  Handler handler_;
  LineCutter cutter_;
  // Main loop only: lines being handled, and whether a shutdown or the end of
  // input waits for them.
  size_t inHand_ = 0;
  bool shuttingDown_ = false;
  std::function<void()> atEnd_;
  std::counting_semaphore<kAdmission> admission_{kAdmission};
};

// The program: runs until a "shutdown", the end of input or a signal; returns
// the exit status.
int runShareService();

}  // namespace velmora::share
