#pragma once
// The spaces actor: turns display, space, sleep and session notifications
// into one consistent picture of which displays exist and which space each
// shows. It debounces and re-polls until the picture has settled, waits out
// display churn, works out replaced space identifiers and the windows that
// moved during a churn, and forwards the picture to the controller
// (`SpaceStateUpdated`) with a few direct events to the reactor.
//
//   auto [actor, inbox] = SpacesActor::make(reactor_tx, wm_tx);   // main thread only
//   while (auto env = co_await velmora::recv(inbox)) actor->handle_event(std::move(env->message));
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "actor/reactor/event.hpp"
#include "actor/spaces/forwarded_space_state.hpp"
#include "actor/wm_event.hpp"
#include "sys/screen.hpp"
#include "velmora/channel.hpp"
#include "velmora/clock.hpp"
#include "velmora/task.hpp"


namespace quarn_wm::actor::spaces {

using sys::screen::CoordinateConverter;
using sys::screen::ScreenId;

struct Event {
  struct WillSleep {};
  struct DidWake {};
  struct SessionResignedActive {};
  struct SessionBecameActive {};
  struct ActiveDisplayDidChange {};
  struct ActiveSpaceDidChange {};
  struct ScreenParametersDidChange {};
  struct DisplayReconfigured {
    ScreenId display = 0;
    DisplayReconfigFlags flags = DisplayReconfigFlags::from_bits_retain(0);
  };
  struct ManagedSpacesChanged {};
  struct SpaceAdded {
    SpaceId space;
  };
  struct SpaceRemoved {
    SpaceId space;
  };
  struct SpaceWindowAdded {
    SpaceId space;
    uint32_t window = 0;
  };
  struct SpaceWindowRemoved {
    SpaceId space;
    uint32_t window = 0;
  };
  struct RefreshTick {
    uint8_t attempt = 0;
  };
  struct ChurnCheck {
    uint64_t epoch = 0;
    uint8_t attempt = 0;
  };
  using Value = std::variant<WillSleep, DidWake, SessionResignedActive, SessionBecameActive, ActiveDisplayDidChange,
                             ActiveSpaceDidChange, ScreenParametersDidChange, DisplayReconfigured,
                             ManagedSpacesChanged, SpaceAdded, SpaceRemoved, SpaceWindowAdded, SpaceWindowRemoved,
                             RefreshTick, ChurnCheck>;
  Value value;

  Event() = default;
  template <class V>
    requires std::is_constructible_v<Value, V&&> && (!std::is_same_v<std::decay_t<V>, Event>)
  Event(V&& v) : value(std::forward<V>(v)) {}
  template <class V>
  bool is() const { return std::holds_alternative<V>(value); }
  template <class V>
  const V* get() const { return std::get_if<V>(&value); }
};

// Window-server space types.
inline constexpr int kUserSpace = 0, kFullscreenSpace = 4;

// What the actor reads of the system and how it schedules delayed work; the
// production one reads the screen cache and the window server and delays
// through the main queue, tests drive a synthetic one with a fake clock.
class SpacesSystem {
 public:
  virtual ~SpacesSystem() = default;
  virtual std::optional<std::pair<std::vector<ScreenInfo>, CoordinateConverter>> refresh_snapshot() = 0;
  // The screen cache's generation counter and frozen flag.
  virtual void bump_generation(uint64_t by) = 0;
  virtual void set_frozen(bool frozen) = 0;
  virtual int space_type(SpaceId space) = 0;
  virtual std::optional<std::string> active_menu_bar_display_uuid() = 0;
  virtual std::optional<SpaceId> active_space_number() = 0;
  virtual std::map<std::string, std::vector<SpaceId>> managed_display_space_ids() = 0;
  virtual std::vector<WindowServerId> windows_on_space(SpaceId space) = 0;
  // Every space of a window, and its first user space (or its first space).
  virtual std::vector<uint64_t> window_spaces(WindowServerId window) = 0;
  virtual std::optional<uint64_t> window_space(WindowServerId window) = 0;
  virtual bool windowserver_quiet_for_us(uint64_t micros) = 0;
  virtual void dispatch_after(velmora::Nanos delay, std::function<void()> job) = 0;
};

// The production system: a ScreenCache over the desktop, the window server's
// queries and the main queue.
std::unique_ptr<SpacesSystem> actual_spaces_system();

// Process-wide display-churn indicators beside churn_active().
std::atomic<uint64_t>& churn_generation();
std::atomic<uint64_t>& churn_reconfig_flags();

// False for an empty list, a screen without a space, or two screens showing
// the same space that is not a fullscreen space.
bool valid_spaces(const std::vector<ScreenInfo>& screens, const std::function<int(SpaceId)>& space_type);

class SpacesActor {
 public:
  // Main thread only: called elsewhere it is a fatal error. Gives the actor
  // and its inbox.
  static std::pair<std::unique_ptr<SpacesActor>, velmora::Receiver<Event>> create(
      velmora::Sender<reactor::Event> events_tx, velmora::Sender<wm_controller::WmEvent> wm_tx,
      std::unique_ptr<SpacesSystem> system = actual_spaces_system());

  SpacesActor(velmora::Sender<reactor::Event> events_tx, velmora::Sender<wm_controller::WmEvent> wm_tx,
              velmora::Sender<Event> self_tx, std::unique_ptr<SpacesSystem> system);

  void handle_event(Event event);
  // The receive loop on the main thread's executor.
  static velmora::Task<void> run(std::unique_ptr<SpacesActor> actor, velmora::Receiver<Event> inbox);

  // A sender of the actor's own inbox, for the actors that feed it.
  velmora::Sender<Event> sender() const { return self_tx_; }
  bool suspended() const { return sleeping_ || session_inactive_ || display_churn_; }
  const std::vector<ScreenInfo>& last_screens() const { return last_screens_; }
  const std::map<WindowServerId, SpaceId>& window_space_map() const { return window_space_map_; }
  bool display_churn() const { return display_churn_; }
  uint64_t churn_epoch() const { return churn_epoch_; }

 private:
  struct Signature {
    std::string uuid;
    velmora::platform::Rect frame;
    std::optional<SpaceId> space;
    bool operator==(const Signature&) const = default;
  };

  bool fullscreen(std::optional<SpaceId> s);
  bool valid(const std::vector<ScreenInfo>& screens);
  void schedule_refresh(velmora::Nanos delay, uint8_t attempt);
  void schedule_churn_check(uint64_t epoch, uint8_t attempt);
  bool try_refresh(bool force);
  void forward(std::vector<ScreenInfo> screens, CoordinateConverter converter);
  ForwardedSpaceState compute_state(std::vector<ScreenInfo> screens);
  std::map<WindowServerId, SpaceId> window_map_for(const std::vector<ScreenInfo>& screens);
  void end_churn(uint64_t epoch, bool refresh_now);
  void refresh_or_retry();
  void resume_steps();
  void on_active_display_changed();
  void on_display_reconfigured(const Event::DisplayReconfigured& e);
  void on_space_window_added(const Event::SpaceWindowAdded& e);
  void on_space_window_removed(const Event::SpaceWindowRemoved& e);
  void on_refresh_tick(uint8_t attempt);
  void on_churn_check(uint64_t epoch, uint8_t attempt);

  velmora::Sender<reactor::Event> events_tx_;
  velmora::Sender<wm_controller::WmEvent> wm_tx_;
  velmora::Sender<Event> self_tx_;
  std::unique_ptr<SpacesSystem> system_;
  std::vector<ScreenInfo> last_screens_;
  std::optional<std::vector<std::optional<SpaceId>>> last_sent_spaces_;
  CoordinateConverter converter_;
  std::optional<std::string> menu_bar_display_uuid_;
  std::map<std::string, SpaceId> last_user_space_by_display_;
  std::map<std::string, std::vector<SpaceId>> display_space_ids_;
  std::map<WindowServerId, SpaceId> window_space_map_;
  std::map<WindowServerId, SpaceId> churn_window_spaces_;
  uint64_t churn_epoch_ = 0;
  uint32_t churn_flags_ = 0;
  std::optional<std::vector<Signature>> churn_baseline_;
  uint8_t churn_stable_count_ = 0;
  std::optional<TopologyWindowDelta> pending_topology_delta_;
  bool sleeping_ = false, session_inactive_ = false, display_churn_ = false, refresh_scheduled_ = false,
       space_change_pending_ = false, lifecycle_refresh_pending_ = false, has_seen_display_set_ = false;
};

}  // namespace quarn_wm::actor::spaces
