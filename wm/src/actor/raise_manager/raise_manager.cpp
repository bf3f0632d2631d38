#include "actor/raise_manager/raise_manager.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <type_traits>
#include <utility>

#include "actor/app/app_trace.hpp"
#include "velmora/log.hpp"

namespace quarn_wm::actor::raise_manager {

namespace log = velmora::log;

namespace {

constexpr const char* kLogTarget = "quarn_wm::actor::raise_manager";

template <class Windows>
std::string windows_debug(const Windows& windows, const char* open, const char* close) {
  std::string out = open;
  bool first = true;
  for (const WindowId& w : windows) {
    if (!first) out += ", ";
    first = false;
    out += quarn_protocol::debug_text(w);
  }
  return out + close;
}

reactor::Quiet quiet_of(bool quiet) { return quiet ? reactor::Quiet::Yes : reactor::Quiet::No; }

// Sends are fire-and-forget: a thread that has gone drops the request.
void send_raise(const app::AppThreadHandle& handle, const std::vector<WindowId>& windows,
                const app::CancellationToken& cancel, std::uint64_t sequence_id, reactor::Quiet quiet) {
  handle.send(app::Request::Raise{windows, cancel.clone(), sequence_id, quiet});
}

}  // namespace

RaiseManager::RaiseManager(std::optional<velmora::Sender<input::Request>> input_tx, velmora::Clock& clock)
    : input_tx_(std::move(input_tx)), clock_(clock) {}

void RaiseManager::handle_message(Event event) {
  std::visit(
      [&](auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, RaiseRequest>) {
          log::debug(kLogTarget,
                     fmt::format("Processing layout response with {} raise_windows", e.raise_windows.size()));
          queue_.push_back(std::move(e));
        } else if constexpr (std::is_same_v<T, RaiseCompleted>) {
          log::trace(kLogTarget, fmt::format("Raise completed for {} in sequence {}",
                                             quarn_protocol::debug_text(e.window_id), e.sequence_id));
          if (active_ && active_->sequence_id == e.sequence_id) active_->pending.erase(e.window_id);
        } else {
          log::trace(kLogTarget, fmt::format("Raise sequence {} timed out", e.sequence_id));
          if (!active_ || active_->sequence_id != e.sequence_id) return;
          log::warn(kLogTarget, fmt::format("Sequence {} timed out, clearing pending raises: {}", e.sequence_id,
                                            windows_debug(active_->pending, "{", "}")));
          active_->pending.clear();
          // Raises still running give up; the focus group, if still to come,
          // goes out with the fresh token.
          active_->cancel.cancel();
          active_->cancel = app::CancellationToken();
          active_->started_at = clock_.monotonic();
          active_->timeout_sent = false;
        }
      },
      event);

  for (;;) {
    const bool changed = process_active_sequence();
    if (!active_ && !queue_.empty()) {
      start_next_sequence();
      continue;
    }
    if (!changed) break;
  }
}

void RaiseManager::start_next_sequence() {
  RaiseRequest request = std::move(queue_.front());
  queue_.pop_front();
  // A request that starts nothing still uses up its number.
  const std::uint64_t sequence_id = next_sequence_id_++;

  app::CancellationToken cancel;
  std::set<WindowId> pending;
  std::optional<std::vector<WindowId>> focus_group;
  Pid focus_pid = 0;
  const std::optional<WindowId> focus =
      request.focus_window ? std::optional<WindowId>(request.focus_window->first) : std::nullopt;

  for (std::vector<WindowId>& group : request.raise_windows) {
    if (group.empty()) continue;
    const Pid pid = group.front().pid;
    if (focus) {
      auto it = std::find(group.begin(), group.end(), *focus);
      if (it != group.end()) {
        std::iter_swap(it, group.end() - 1);
        if (!focus_group) {
          focus_group = std::move(group);
          focus_pid = pid;
          continue;
        }
      }
    }
    auto handle = request.app_handles.find(pid);
    if (handle == request.app_handles.end()) {
      log::warn(kLogTarget, fmt::format("App not found for pid {}", pid));
      continue;
    }
    send_raise(handle->second, group, cancel, sequence_id, reactor::Quiet::Yes);
    // Counted even when the send failed: the time-out clears it then.
    pending.insert(group.begin(), group.end());
  }
  if (focus && !focus_group) {
    focus_group = std::vector<WindowId>{*focus};
    focus_pid = focus->pid;
  }
  if (!focus && pending.empty()) return;

  ActiveSequence a;
  if (focus) a.focus_step = FocusStep{request.focus_window->second};
  a.focus_windows = focus_group ? std::move(*focus_group) : std::vector<WindowId>{};
  a.focus_pid = focus_pid;
  a.quiet = request.quiet;
  a.started_at = clock_.monotonic();
  a.pending = std::move(pending);
  a.app_handles = std::move(request.app_handles);
  a.cancel = std::move(cancel);
  a.sequence_id = sequence_id;
  a.timeout_sent = false;
  active_ = std::move(a);
}

bool RaiseManager::process_active_sequence() {
  if (!active_ || !active_->pending.empty()) return false;
  ActiveSequence& a = *active_;
  const std::optional<FocusStep> step = std::exchange(a.focus_step, std::nullopt);
  if (step) {
    log::debug(kLogTarget, "", {{"focus_window", windows_debug(a.focus_windows, "[", "]")}});
    auto handle = a.app_handles.find(a.focus_pid);
    if (handle != a.app_handles.end()) {
      send_raise(handle->second, a.focus_windows, a.cancel, a.sequence_id, quiet_of(a.quiet));
      a.pending.insert(a.focus_windows.begin(), a.focus_windows.end());
      log::trace(kLogTarget, "Focus window request sent and added to pending raises");
      if (step->warp && input_tx_) input_tx_->send_and_forget(input::Request::WarpMouse{*step->warp});
    }
    if (!a.pending.empty()) return true;
  }
  log::trace(kLogTarget,
             fmt::format("Raise sequence completed after {}", app::duration_debug(clock_.monotonic() - a.started_at)));
  active_.reset();
  return true;
}

}  // namespace quarn_wm::actor::raise_manager
