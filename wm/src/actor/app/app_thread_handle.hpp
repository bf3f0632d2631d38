#pragma once
// How other actors reach one application thread: its request inbox and the
// interactive frames it shares with the reactor. The thread that serves them
// is app_thread.hpp's.
//
//   auto [handle, requests] = AppThreadHandle::channel();
//   handle.send(app::Request::Terminate{});          // dropped once the thread has ended
//   handle.same_thread(other)                        // the same request inbox
//   handle.push_interactive_frame(wid, frame, true, txid);  // at most one request in flight
#include <cstdint>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "actor/reactor/event_types.hpp"
#include "model/ids.hpp"
#include "model/window_tx_store.hpp"
#include "quarn_protocol/window_inventory.hpp"
#include "velmora/cancellation.hpp"
#include "velmora/channel.hpp"

namespace quarn_wm::actor::app {

using model::CGRect;
using model::TransactionId;
using model::WindowId;
using model::WindowServerId;
using quarn_protocol::WindowInventoryToken;
using velmora::platform::Point;

using reactor::Quiet;

// Shared by every raise request of one raise sequence; cancelling makes the
// application threads abandon raises still under way.
using CancellationToken = velmora::CancellationToken;

// The frames handed over during an interactive move, latest per window.
struct InteractiveFrames {
  struct Entry {
    CGRect frame;
    bool set_size = false;
    TransactionId txid = 0;
  };
  std::map<WindowId, Entry, model::WindowIdLess> frames;
  bool notified = false;
};

struct InteractiveFrameQueue {
  std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
  std::shared_ptr<InteractiveFrames> frames = std::make_shared<InteractiveFrames>();
  bool same_queue(const InteractiveFrameQueue& o) const { return frames == o.frames; }
  static constexpr const char* kDebugText = "InteractiveFrameQueue(...)";
};

struct Request {
  struct Terminate {};
  struct RefreshWindowInventory {
    WindowInventoryToken token;
  };
  struct ApplicationGloballyActivated {
    std::int32_t pid = 0;
  };
  struct WindowMaybeDestroyed {
    WindowId window;
  };
  struct CloseWindow {
    std::optional<WindowServerId> window_server_id;
  };
  struct SetWindowFrame {
    WindowId window;
    CGRect frame;
    TransactionId txid = 0;
    bool enhanced_ui = true;
  };
  struct SetBatchWindowFrame {
    std::vector<std::pair<WindowId, CGRect>> frames;
    TransactionId txid = 0;
    bool enhanced_ui = true;
  };
  struct SetWorkspaceSwitchPositions {
    std::vector<std::pair<WindowId, Point>> positions;
    TransactionId txid = 0;
    bool enhanced_ui = true;
  };
  struct SetWindowPos {
    WindowId window;
    Point origin;
    TransactionId txid = 0;
    bool enhanced_ui = true;
  };
  struct AnimationFrame {
    WindowId wid;
    CGRect frame;
    bool set_size = false;
    TransactionId txid = 0;
  };
  struct InteractiveFramesPending {
    InteractiveFrameQueue queue;
  };
  struct BeginWindowAnimation {
    WindowId window;
  };
  struct EndWindowAnimation {
    WindowId window;
  };
  struct Raise {
    std::vector<WindowId> windows;
    CancellationToken cancel;
    std::uint64_t sequence_id = 0;
    Quiet quiet = Quiet::No;
  };

  using Value = std::variant<Terminate, RefreshWindowInventory, ApplicationGloballyActivated, WindowMaybeDestroyed,
                             CloseWindow, SetWindowFrame, SetBatchWindowFrame, SetWorkspaceSwitchPositions,
                             SetWindowPos, AnimationFrame, InteractiveFramesPending, BeginWindowAnimation,
                             EndWindowAnimation, Raise>;
  Value value;

  Request() = default;
  template <class V>
    requires std::is_constructible_v<Value, V&&> && (!std::is_same_v<std::decay_t<V>, Request>)
  Request(V&& v) : value(std::forward<V>(v)) {}
};

// "SetWindowPos(WindowId { pid: 5, idx: 9 }, Point { x: 1.0, y: 2.0 }, 7, true)",
// "AnimationFrame { wid: ..., frame: ..., set_size: true, txid: 3 }": logged
// with every request and attached to its error report.
std::string debug_text(const Request& request);

class AppThreadHandle {
 public:
  static constexpr const char* kDebugText = "ThreadHandle";

  // A new request inbox: the handle that feeds it and its receiving end.
  static std::pair<AppThreadHandle, velmora::Receiver<Request>> channel();

  // Dropped silently when the thread has ended.
  void send(Request request) const;
  // Hands the actor the latest interactive frame of a window; only the first
  // push after the actor drained the record sends a request, later ones
  // overwrite the frame it will pick up. Called on the producer's thread.
  void push_interactive_frame(WindowId wid, CGRect frame, bool set_size, TransactionId txid) const;
  // Handles compare by the identity of their request inbox.
  bool same_thread(const AppThreadHandle& o) const { return requests_.same_channel(o.requests_); }
  const InteractiveFrameQueue& interactive_frames() const { return interactive_frames_; }
  const velmora::Sender<Request>& requests() const { return requests_; }

 private:
  explicit AppThreadHandle(velmora::Sender<Request> tx) : requests_(std::move(tx)) {}
  velmora::Sender<Request> requests_;
  InteractiveFrameQueue interactive_frames_;
};

}  // namespace quarn_wm::actor::app
