#include "actor/notification_center/notification_center.hpp"

#include <fmt/format.h>

#include "sys/app.hpp"
#include "sys/dispatch.hpp"
#include "sys/low_power.hpp"
#include "sys/main_queue.hpp"
#include "sys/screen.hpp"
#include "velmora/log.hpp"
#include "velmora/run_loop.hpp"
#include "velmora/span.hpp"

namespace quarn_wm::actor::notification_center {

namespace {

using velmora::platform::SimDesktop;

constexpr std::string_view kActiveDisplay = "NSWorkspaceActiveDisplayDidChangeNotification";
constexpr std::string_view kActiveSpace = "NSWorkspaceActiveSpaceDidChangeNotification";
constexpr std::string_view kScreenParameters = "NSApplicationDidChangeScreenParametersNotification";
constexpr std::string_view kDidWake = "NSWorkspaceDidWakeNotification";
constexpr std::string_view kWillSleep = "NSWorkspaceWillSleepNotification";
constexpr std::string_view kDidActivate = "NSWorkspaceDidActivateApplicationNotification";
constexpr std::string_view kDidDeactivate = "NSWorkspaceDidDeactivateApplicationNotification";
constexpr std::string_view kSessionResign = "NSWorkspaceSessionDidResignActiveNotification";
constexpr std::string_view kSessionBecome = "NSWorkspaceSessionDidBecomeActiveNotification";
constexpr std::string_view kDockPrefs = "com.apple.dock.prefchanged";
constexpr std::string_view kMenuBarHiding = "AppleInterfaceMenuBarHidingChangedNotification";
constexpr std::string_view kPowerState = "NSProcessInfoPowerStateDidChangeNotification";
constexpr std::string_view kKeyboardInput = "com.apple.Carbon.TISNotifySelectedKeyboardInputSourceChanged";
constexpr std::string_view kScreenLocked = "com.apple.screenIsLocked";
constexpr std::string_view kScreenUnlocked = "com.apple.screenIsUnlocked";
constexpr std::string_view kDisplayReconfiguration = "CGDisplayReconfiguration";

void trace_notification(const Notification& n) { velmora::log::trace(kLogTarget, n.debug_text()); }

velmora::log::Span info_span(std::string_view name, const Notification& n) {
  return velmora::log::Span::make(velmora::log::Level::Info, kLogTarget, name, {{"name", n.name}});
}

}  // namespace

std::string Notification::debug_text() const {
  std::string info = "nil";
  if (has_user_info)
    info = app ? fmt::format("{{NSWorkspaceApplicationKey = pid {}}}", app->pid) : std::string("{}");
  return fmt::format("NSConcreteNotification {{name = {}; userInfo = {}}}", name, info);
}

const std::vector<Registration>& registrations() {
  static const std::vector<Registration> table = {
      {kActiveDisplay, Handler::ScreenChanged},   {kActiveSpace, Handler::ScreenChanged},
      {kScreenParameters, Handler::ScreenChanged}, {kDidWake, Handler::Wake},
      {kWillSleep, Handler::Sleep},                {kDidActivate, Handler::App},
      {kDidDeactivate, Handler::App},              {kSessionResign, Handler::Session},
      {kSessionBecome, Handler::Session},          {kDockPrefs, Handler::DockPrefChanged},
      {kMenuBarHiding, Handler::MenuBarPrefChanged}, {kPowerState, Handler::Power},
      {kKeyboardInput, Handler::KeyboardLayoutChanged}, {kScreenLocked, Handler::Session},
      {kScreenUnlocked, Handler::Session},
  };
  return table;
}

std::shared_ptr<NotificationCenter> NotificationCenter::make(velmora::Sender<wm_controller::WmEvent> wm_tx,
                                                             velmora::Sender<spaces::Event> spaces_tx,
                                                             std::function<void(std::function<void()>)> post_main) {
  if (!post_main) post_main = [](std::function<void()> job) { sys::dispatch::async_main(std::move(job)); };
  auto centre = std::make_shared<NotificationCenter>(std::move(wm_tx), std::move(spaces_tx), std::move(post_main));
  // The desktop delivers on the posting thread; our handlers belong on the
  // main thread, so deliveries from elsewhere are moved there.
  std::weak_ptr<NotificationCenter> weak = centre;
  centre->subscription_ = SimDesktop::shared().subscribeWorkspace([weak](const velmora::platform::WorkspaceEvent& e) {
    auto strong = weak.lock();
    if (!strong) return;
    velmora::RunLoop* main = sys::main_queue::main_loop();
    if (main && velmora::RunLoop::current_if_any() != main) {
      main->post([weak, e] {
        if (auto c = weak.lock()) c->deliver(e);
      });
      return;
    }
    strong->deliver(e);
  });
  sys::low_power::set_enabled(SimDesktop::shared().lowPowerModeEnabled());
  return centre;
}

NotificationCenter::NotificationCenter(velmora::Sender<wm_controller::WmEvent> wm_tx,
                                       velmora::Sender<spaces::Event> spaces_tx,
                                       std::function<void(std::function<void()>)> post_main)
    : wm_tx_(std::move(wm_tx)), spaces_tx_(std::move(spaces_tx)), post_main_(std::move(post_main)) {}

NotificationCenter::~NotificationCenter() {
  if (subscription_) SimDesktop::shared().unsubscribe(subscription_);
}

void NotificationCenter::deliver(const velmora::platform::WorkspaceEvent& e) {
  if (e.name == kDisplayReconfiguration) {
    display_reconfiguration_callback(e.displayId, e.flags, this);
    return;
  }
  const Registration* reg = nullptr;
  for (const auto& r : registrations())
    if (r.name == e.name) reg = &r;
  if (!reg) return;
  Notification n;
  n.name = e.name;
  n.has_user_info = e.pid != 0 || !e.userInfo.empty();
  if (e.pid != 0) n.app = SimDesktop::shared().runningApplication(e.pid);
  switch (reg->handler) {
    case Handler::ScreenChanged: recv_screen_changed_event(n); break;
    case Handler::App: recv_app_event(n); break;
    case Handler::Wake: recv_wake_event(n); break;
    case Handler::Sleep: recv_sleep_event(n); break;
    case Handler::Session: recv_session_event(n); break;
    case Handler::Power: recv_power_event(n); break;
    case Handler::MenuBarPrefChanged: recv_menu_bar_pref_changed(n); break;
    case Handler::DockPrefChanged: recv_dock_pref_changed(n); break;
    case Handler::KeyboardLayoutChanged: recv_keyboard_layout_changed(n); break;
  }
}

void NotificationCenter::recv_screen_changed_event(const Notification& n) {
  trace_notification(n);
  auto span = info_span("notification_center::handle_screen_changed_event", n);
  auto entered = span.enter();
  if (n.name == kActiveDisplay)
    spaces_tx_.send_and_forget(spaces::Event::ActiveDisplayDidChange{});
  else if (n.name == kActiveSpace)
    spaces_tx_.send_and_forget(spaces::Event::ActiveSpaceDidChange{});
  else if (n.name == kScreenParameters)
    spaces_tx_.send_and_forget(spaces::Event::ScreenParametersDidChange{});
  else
    velmora::log::warn(kLogTarget, fmt::format("Unexpected screen changed event: {}", n.debug_text()));
}

void NotificationCenter::recv_wake_event(const Notification& n) {
  trace_notification(n);
  spaces_tx_.send_and_forget(spaces::Event::DidWake{});
}

void NotificationCenter::recv_sleep_event(const Notification& n) {
  trace_notification(n);
  spaces_tx_.send_and_forget(spaces::Event::WillSleep{});
}

void NotificationCenter::enter_session_inactive() {
  const bool was = std::exchange(session_inactive_, true);
  if (!was) spaces_tx_.send_and_forget(spaces::Event::SessionResignedActive{});
}

void NotificationCenter::recv_session_event(const Notification& n) {
  trace_notification(n);
  auto span = info_span("notification_center::handle_session_event", n);
  auto entered = span.enter();
  if (n.name == kSessionResign || n.name == kScreenLocked) {
    enter_session_inactive();
  } else if (n.name == kSessionBecome || n.name == kScreenUnlocked) {
    if (std::exchange(session_inactive_, false)) spaces_tx_.send_and_forget(spaces::Event::SessionBecameActive{});
  } else {
    velmora::log::warn(kLogTarget, fmt::format("Unexpected session event: {}", n.debug_text()));
  }
}

void NotificationCenter::recv_app_event(const Notification& n) {
  trace_notification(n);
  if (!n.has_user_info) {
    velmora::log::warn(kLogTarget, fmt::format("Got app notification without user info: {}", n.debug_text()));
    return;
  }
  if (!n.app) {
    velmora::log::warn(kLogTarget, fmt::format("Got app notification without app object: {}", n.debug_text()));
    return;
  }
  const int pid = n.app->pid;
  auto span = info_span("notification_center::handle_app_event", n);
  auto entered = span.enter();
  if (n.name == kDidDeactivate) {
    wm_tx_.send_and_forget(wm_controller::AppGloballyDeactivated{pid});
  } else if (n.name == kDidActivate) {
    if (n.app->bundleId && *n.app->bundleId == sys::app::kLoginWindowBundleId) {
      enter_session_inactive();
      return;
    }
    auto& desk = SimDesktop::shared();
    auto front = desk.runningApplication(desk.frontPid());
    if (session_inactive_ && front && !(front->bundleId && *front->bundleId == sys::app::kLoginWindowBundleId) &&
        front->pid == pid) {
      session_inactive_ = false;
      spaces_tx_.send_and_forget(spaces::Event::SessionBecameActive{});
    }
  }
}

void NotificationCenter::recv_power_event(const Notification& n) {
  trace_notification(n);
  auto span = velmora::log::Span::make(velmora::log::Level::Info, kLogTarget, "notification_center::handle_power_event");
  auto entered = span.enter();
  const bool now = SimDesktop::shared().lowPowerModeEnabled();
  const bool old = sys::low_power::flag().exchange(now, std::memory_order_acq_rel);
  if (old == now) return;
  velmora::log::debug(kLogTarget, fmt::format("Low power mode changed: {} -> {}", old, now));
  wm_tx_.send_and_forget(wm_controller::PowerStateChanged{now});
}

void NotificationCenter::recv_dock_pref_changed(const Notification& n) {
  trace_notification(n);
  velmora::log::trace(kLogTarget, "Dock preferences changed; scheduling refresh");
  spaces_tx_.send_and_forget(spaces::Event::ScreenParametersDidChange{});
}

void NotificationCenter::recv_menu_bar_pref_changed(const Notification& n) {
  trace_notification(n);
  velmora::log::trace(kLogTarget, "Menu bar autohide changed; scheduling refresh");
  spaces_tx_.send_and_forget(spaces::Event::ScreenParametersDidChange{});
}

void NotificationCenter::recv_keyboard_layout_changed(const Notification& n) {
  trace_notification(n);
  wm_tx_.send_and_forget(wm_controller::KeyboardLayoutChanged{});
}

void NotificationCenter::display_reconfiguration_callback(uint32_t display, uint32_t flags, void* user_data) {
  if (!user_data) return;
  auto* self = static_cast<NotificationCenter*>(user_data);
  auto known = sys::screen::DisplayReconfigFlags::from_callback(flags);
  self->post_main_([tx = self->spaces_tx_, display, known] {
    tx.send_and_forget(spaces::Event::DisplayReconfigured{display, known});
  });
}

}  // namespace quarn_wm::actor::notification_center
