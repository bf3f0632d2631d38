#pragma once
// The window-notification actor: it decides which window-server event types
// the window manager listens to and runs one forwarding thread per subscribed
// type, turning the notifications into reactor events (closed, hidden and
// moved or resized windows), spaces-actor events (space changes) and wake-ups
// of the focus resolver. The resolver, a thread of its own, coalesces bursts
// of focus-related notifications and asks the window server once which window
// has the keyboard focus.
//
//   auto [tx, rx] = velmora::channel<window_notify::Request>();
//   WindowNotify notify(reactor_tx, spaces_tx, std::move(rx), initial_event_types(), tx_store);
//   co_await notify.run();     // on the main thread's executor
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "actor/reactor/event.hpp"
#include "actor/spaces/spaces.hpp"
#include "actor/window_notify_request.hpp"
#include "model/window_tx_store.hpp"
#include "sys/skylight.hpp"
#include "sys/window_notify.hpp"
#include "sys/window_server.hpp"
#include "velmora/channel.hpp"
#include "velmora/clock.hpp"
#include "velmora/task.hpp"

namespace quarn_wm::actor::window_notify {

using sys::skylight::CGSEventType;
using sys::window_notify::EventData;

// The key window the focus resolver found: the active space and the key
// window of the focused process on it (number 0 when there is none).
struct FocusAnswer {
  uint64_t space = 0;
  uint32_t window = 0;
  int32_t pid = 0;
};

// What the actor and its threads ask of the window server; tests replace
// any of them (the resolver's pause and query among them, so coalescing is
// tested without timing).
struct Platform {
  // Registers the type and takes its notification receiver: (0, receiver)
  // on success, else (the failure status, none).
  std::function<std::pair<int32_t, std::optional<velmora::Receiver<EventData>>>(CGSEventType)> register_type;
  // The resolver's pause between a wake-up and its query.
  std::function<void()> pause;
  std::function<FocusAnswer()> query_focus;
  // The bounds and owner of a window the server still lists.
  std::function<std::optional<sys::window_server::WindowServerInfo>(uint32_t)> window_info;
  std::function<reactor::MouseState()> mouse_state;
  std::function<void(const std::vector<uint32_t>&)> request_notifications;
  velmora::Clock* clock = nullptr;  // for `query_elapsed`; none: the system clock

  static Platform actual();
};

// A wake-up of the focus resolver (an empty message).
struct ResolverWake {};

// The event types the window manager subscribes at start, in order.
std::vector<CGSEventType> initial_event_types();

class WindowNotify {
 public:
  WindowNotify(velmora::Sender<reactor::Event> events_tx, velmora::Sender<spaces::Event> spaces_tx,
               velmora::Receiver<Request> requests, std::vector<CGSEventType> initial_events,
               std::optional<model::WindowTxStore> tx_store, Platform platform = Platform::actual());

  // Initial subscriptions, then requests until Stop or the inbox closes.
  velmora::Task<void> run();
  // The same on a plain thread: blocks on the inbox.
  void run_blocking();
  void handle_request(Request request);

  const std::set<CGSEventType>& subscribed() const { return subscribed_; }

 private:
  // (failed, status).
  std::pair<bool, int32_t> subscribe(CGSEventType type);
  void initial_subscriptions();
  // False for Stop.
  bool take(velmora::Envelope<Request> env);

  std::optional<velmora::Sender<ResolverWake>> resolver_tx_;
  std::vector<CGSEventType> initial_events_;
  velmora::Sender<reactor::Event> events_tx_;
  velmora::Sender<spaces::Event> spaces_tx_;
  std::set<CGSEventType> subscribed_;
  velmora::Receiver<Request> requests_;
  std::optional<model::WindowTxStore> tx_store_;
  std::shared_ptr<const Platform> platform_;
};

// The focus resolver's loop (the body of the "window-focus-resolver" thread);
// returns once every sender of `rx` has gone.
void run_focus_resolver(velmora::Receiver<ResolverWake> rx, velmora::Sender<reactor::Event> events_tx,
                        std::shared_ptr<const Platform> platform);

// One notification of a forwarding thread (exposed for the forwarding tests).
void forward_notification(const CGSEventType& subscribed, const EventData& event,
                          const velmora::Sender<reactor::Event>& events_tx,
                          const velmora::Sender<spaces::Event>& spaces_tx,
                          const std::optional<model::WindowTxStore>& tx_store, const velmora::Sender<ResolverWake>& resolver_tx,
                          const Platform& platform);

}  // namespace quarn_wm::actor::window_notify
