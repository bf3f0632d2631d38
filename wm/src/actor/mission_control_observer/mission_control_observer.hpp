#pragma once
// Watches the Dock through accessibility notifications and tells the reactor
// when the system's own Mission Control is shown or dismissed; `active`
// stays true while it shows. A main-thread actor: any request stops it.
//
//   NativeMissionControl mc(std::move(requests), reactor_tx, active);
//   co_await mc.run();   // main thread
#include <atomic>
#include <memory>
#include <optional>

#include "actor/reactor/event.hpp"
#include "sys/axuielement.hpp"
#include "sys/observer.hpp"
#include "velmora/channel.hpp"
#include "velmora/task.hpp"

namespace quarn_wm::actor::mission_control_observer {

inline constexpr std::string_view kLogTarget = "quarn_wm::actor::mission_control_observer";
inline constexpr std::string_view kDockBundleId = "com.apple.dock";

// Any request means "stop".
struct Request {};

class NativeMissionControl {
 public:
  NativeMissionControl(velmora::Receiver<Request> requests, velmora::Sender<reactor::Event> reactor_tx,
                       std::shared_ptr<std::atomic<bool>> active);
  ~NativeMissionControl();

  velmora::Task<void> run();
  void observe();
  void unobserve();
  bool observing() const { return observer_.has_value(); }

  // The observer's callback.
  struct State {
    velmora::Sender<reactor::Event> reactor_tx;
    std::shared_ptr<std::atomic<bool>> active;
    void on_notification(std::string_view notification) const;
  };

 private:
  std::optional<sys::observer::Observer> observer_;
  velmora::Receiver<Request> requests_;
  std::shared_ptr<std::atomic<bool>> active_;
  velmora::Sender<reactor::Event> reactor_tx_;
  std::optional<sys::axuielement::AXUIElement> dock_;
};

}  // namespace quarn_wm::actor::mission_control_observer
