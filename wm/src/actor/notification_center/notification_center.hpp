#pragma once
// The notification centre: turns the desktop's notifications about screens,
// spaces, sleep and wake, the login session, application activation, Low
// Power Mode, Dock and menu-bar preferences and the keyboard layout into
// messages for the spaces actor and the controller, and forwards display
// reconfigurations. It has no inbox: its handlers run on the main thread and
// only translate and send. Made once at start-up, kept for the process.
//
//   auto centre = NotificationCenter::make(wm_tx, spaces_tx);   // main thread
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "actor/spaces/spaces.hpp"
#include "actor/wm_event.hpp"
#include "platform/desktop.hpp"
#include "velmora/channel.hpp"

namespace quarn_wm::actor::notification_center {

inline constexpr std::string_view kLogTarget = "quarn_wm::actor::notification_center";

// One delivered notification: its name, whether it had user information, and
// the application object under the application key, when there was one.
struct Notification {
  std::string name;
  bool has_user_info = false;
  std::optional<velmora::platform::RunningApp> app;
  std::string debug_text() const;
};

// The registrations, in order: (notification name, handler).
enum class Handler {
  ScreenChanged,
  App,
  Wake,
  Sleep,
  Session,
  Power,
  MenuBarPrefChanged,
  DockPrefChanged,
  KeyboardLayoutChanged,
};
struct Registration {
  std::string_view name;
  Handler handler;
};
const std::vector<Registration>& registrations();

class NotificationCenter {
 public:
  // Registers for the notifications and the display-reconfiguration
  // callback and stores the current Low Power Mode in the process-wide
  // flag. `post_main` queues a job on the main queue (the display callback's
  // work goes there); none: the main dispatch queue.
  static std::shared_ptr<NotificationCenter> make(velmora::Sender<wm_controller::WmEvent> wm_tx,
                                                  velmora::Sender<spaces::Event> spaces_tx,
                                                  std::function<void(std::function<void()>)> post_main = {});
  ~NotificationCenter();

  // The handlers (the desktop's deliveries land here).
  void recv_screen_changed_event(const Notification& n);
  void recv_app_event(const Notification& n);
  void recv_wake_event(const Notification& n);
  void recv_sleep_event(const Notification& n);
  void recv_session_event(const Notification& n);
  void recv_power_event(const Notification& n);
  void recv_menu_bar_pref_changed(const Notification& n);
  void recv_dock_pref_changed(const Notification& n);
  void recv_keyboard_layout_changed(const Notification& n);
  // The display-reconfiguration callback; `user_data` null is ignored.
  static void display_reconfiguration_callback(uint32_t display, uint32_t flags, void* user_data);

  bool session_inactive() const { return session_inactive_; }

  NotificationCenter(velmora::Sender<wm_controller::WmEvent> wm_tx, velmora::Sender<spaces::Event> spaces_tx,
                     std::function<void(std::function<void()>)> post_main);

 private:
  void deliver(const velmora::platform::WorkspaceEvent& event);
  void enter_session_inactive();

  velmora::Sender<wm_controller::WmEvent> wm_tx_;
  velmora::Sender<spaces::Event> spaces_tx_;
  bool session_inactive_ = false;
  std::function<void(std::function<void()>)> post_main_;
  uint64_t subscription_ = 0;
};

}  // namespace quarn_wm::actor::notification_center
