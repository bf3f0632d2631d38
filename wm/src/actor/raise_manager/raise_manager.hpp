#pragma once
// Runs the reactor's raise sequences, one at a time in arrival order: every
// group of windows without the focus window is raised at once through its
// application's thread; when they have all reported back (or the sequence
// timed out) the focus group follows, focus window last, so the focused
// window ends up frontmost.
//
// A plain object on the reactor's thread: it never blocks and never waits.
// The reactor hands it every message of its inbox and keeps the time-out:
//
//   RaiseManager raises(input_tx);                       // next_sequence_id 1
//   raises.handle_message(raise_manager::RaiseRequest{...});
//   raises.handle_message(raise_manager::RaiseCompleted{wid, seq});
//   if (auto* a = raises.active(); a && !a->timeout_sent && now - a->started_at >= 250ms) {
//     raises.set_timeout_sent();
//     post(raise_manager::RaiseTimeout{a->sequence_id});
//   }
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "actor/app/app_thread_handle.hpp"
#include "actor/input/input_request.hpp"
#include "actor/raise_manager/raise_event.hpp"
#include "velmora/cancellation.hpp"
#include "velmora/channel.hpp"
#include "velmora/clock.hpp"

namespace quarn_wm::actor::raise_manager {

using Pid = std::int32_t;
using velmora::platform::Point;

// The focus group's raise, still to be sent.
struct FocusStep {
  std::optional<Point> warp;  // where the pointer goes once the focus group is sent
};

struct ActiveSequence {
  std::optional<FocusStep> focus_step;  // none once sent, or without a focus window
  std::vector<WindowId> focus_windows;  // focus window last
  Pid focus_pid = 0;
  bool quiet = false;
  velmora::Nanos started_at{0};  // start, or the last handled time-out
  std::set<WindowId> pending;    // requested, not yet reported complete
  std::map<Pid, app::AppThreadHandle> app_handles;
  app::CancellationToken cancel;
  std::uint64_t sequence_id = 0;
  // Set by the reactor once it has posted a time-out for this started_at.
  bool timeout_sent = false;
};

class RaiseManager {
 public:
  explicit RaiseManager(std::optional<velmora::Sender<input::Request>> input_tx,
                        velmora::Clock& clock = velmora::system_clock());

  // Handles one inbox message, then advances the sequences as far as they go.
  void handle_message(Event event);
  // One step of the active sequence: true when it sent the focus group or
  // finished the sequence.
  bool process_active_sequence();

  // The sequence in progress, for the reactor's raise timer.
  const ActiveSequence* active() const { return active_ ? &*active_ : nullptr; }
  // Marks the active sequence's time-out as posted (nothing when idle).
  void set_timeout_sent() {
    if (active_) active_->timeout_sent = true;
  }
  std::uint64_t next_sequence_id() const { return next_sequence_id_; }
  std::size_t queued() const { return queue_.size(); }

 private:
  void start_next_sequence();

  std::optional<ActiveSequence> active_;
  std::deque<RaiseRequest> queue_;
  std::uint64_t next_sequence_id_ = 1;
  std::optional<velmora::Sender<input::Request>> input_tx_;
  velmora::Clock& clock_;
};

}  // namespace quarn_wm::actor::raise_manager
