#pragma once
// The signals that end a program: SIGTERM (a request to stop, from an owner
// or a service manager), SIGINT (a terminal's Ctrl+C, which reaches every
// process of the foreground group at once) and SIGHUP (the terminal went).
// A program takes all three on its main loop, ends in order, and only then
// leaves, so what it made for others to find (its sockets, locks, temporary
// files) goes with it, whichever of the three came.
//
//   velmora::end_signals::block();   // first thing, before any thread starts
//   int ending = 0;
//   auto watch = velmora::end_signals::watch(loop, [&](int sig) { ending = sig; loop.stop(); });
//   loop.run();
//   ... the orderly end ...
//   if (ending) velmora::end_signals::finish(ending, velmora::end_signals::zero_on_term(ending));
//
// Files that must go however the process ends (a control socket, say) are
// named with remove_at_end(); finish() removes those still named.
#include <signal.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

#include "velmora/run_loop.hpp"

namespace velmora::end_signals {

// SIGTERM, SIGINT and SIGHUP.
sigset_t set();

// Blocks the end signals in the calling thread and in every thread it starts
// from then on, so that only a watch (or a signal thread) sees them.
sigset_t block();

// Takes the end signals from a descriptor on `loop`: `on_signal` runs on the
// loop's thread for each one that comes (a second one too: Ctrl+C and the
// owner's SIGTERM often meet, so an end should take a repeat calmly). The
// signals must be blocked in every thread (block()). Removed from the loop
// when the watch goes.
class Watch {
 public:
  Watch() = default;
  Watch(RunLoop& loop, std::function<void(int)> on_signal);
  ~Watch();
  Watch(Watch&& other) noexcept;
  Watch& operator=(Watch&& other) noexcept;
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

 private:
  void close();
  RunLoop* loop_ = nullptr;
  std::optional<RunLoop::FdId> id_;
  int fd_ = -1;
};

// Takes the end signals on a thread of its own, for a program whose work does
// not run on a loop it can stop: `on_signal` runs there for the first one and
// must end the process (finish() does); without one the process finishes by
// the signal. Call before any other thread starts.
void take_on_thread(std::function<void(int)> on_signal = {});

// The status a program's rules give SIGTERM alone (0: an orderly stop);
// none for SIGINT and SIGHUP, which end it as the signal would have.
std::optional<int> zero_on_term(int sig);
// For a program that takes Ctrl+C as an orderly stop too: `status` for
// SIGTERM, SIGINT and no signal (0); none for SIGHUP, which ends it as the
// signal would have.
std::optional<int> status_unless_hang_up(int sig, int status = 0);

// Ends the process now, without unwinding: removes what remove_at_end() still
// names, flushes the standard streams, then exits with `status` when there is
// one, else dies by `sig` itself (so a shell or a parent sees the signal).
[[noreturn]] void finish(int sig, std::optional<int> status);

// Names a file that finish() removes (once, however often it is named);
// keep_at_end() takes the name back (the owner removed it itself, or handed
// it on).
void remove_at_end(const std::string& path);
// Makes `path` (`make` says whether it did, errno set when not) and names it
// for finish() in one step under its lock, so an end that comes on another
// thread meanwhile finds the file named or no file at all: a socket bound
// there, say. After remove_named() nothing is made (false, errno ECANCELED):
// the process is ending, and a file made then would outlive it.
bool make_removed_at_end(const std::string& path, const std::function<bool()>& make);
// Opens (creates) `path` the same way. The descriptor, or -1 with errno set.
int open_removed_at_end(const std::string& path, int flags, mode_t mode);
void keep_at_end(const std::string& path);
// Removes now what remove_at_end() still names, for an end that does not go
// through finish() (exit() called on another thread, say); from then on
// make_removed_at_end() and open_removed_at_end() make nothing.
void remove_named();

// Whether the process has ended: it no longer exists, or only as a zombie
// nobody has reaped. One that is not ours to signal counts as running.
bool process_ended(pid_t pid);

// Takes over what processes killed outright left in `folder`: every socket
// named <prefix><pid>.sock whose process has ended and on which nobody
// listens is removed, so only running processes' sockets are found there.
void remove_left_sockets(const std::string& folder, const std::string& prefix);

}  // namespace velmora::end_signals
