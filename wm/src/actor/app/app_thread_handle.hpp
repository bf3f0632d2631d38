#pragma once
// How other actors reach one application thread: its request inbox and the
// interactive frames it shares with the reactor. Only the requests and the
// handle are here; the thread that serves them is the application actor's.
//
//   auto [handle, requests] = AppThreadHandle::channel();
//   handle.send(app::Request::Terminate{});          // dropped once the thread has ended
//   handle.same_thread(other)                        // the same request inbox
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
class CancellationToken {
 public:
  CancellationToken() : cancelled_(std::make_shared<std::atomic<bool>>(false)) {}
  void cancel() const { cancelled_->store(true); }
  bool is_cancelled() const { return cancelled_->load(); }

 private:
  std::shared_ptr<std::atomic<bool>> cancelled_;
};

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

class AppThreadHandle {
 public:
  static constexpr const char* kDebugText = "ThreadHandle";

  // A new request inbox: the handle that feeds it and its receiving end.
  static std::pair<AppThreadHandle, velmora::Receiver<Request>> channel() {
    auto [tx, rx] = velmora::channel<Request>();
    return {AppThreadHandle(std::move(tx)), std::move(rx)};
  }

  // Dropped silently when the thread has ended.
  void send(Request request) const { requests_.send_and_forget(std::move(request)); }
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
