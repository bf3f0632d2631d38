#pragma once
// The application: the process as a running application of the simulated
// desktop, its activation policy, appearance and Reduce Motion setting, its
// windows, and the main loop windows and views run on.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/color.hpp"
#include "platform/ui/event.hpp"

namespace velmora {
class RunLoop;
}
namespace velmora::platform {
class DesktopControl;
}

namespace velmora::ui {

class Window;
class Menu;

// Activation policies with the platform's raw values.
enum class ActivationPolicy { regular = 0, accessory = 1, prohibited = 2 };

class Application {
 public:
  static Application& shared();

  // Registers this process with the desktop as a running application (once;
  // later calls update the name). The first order-in of a window does it too.
  void registerProcess(std::string name, std::optional<std::string> bundleId = std::nullopt);
  bool isRegistered() const { return registered_; }
  int pid() const;
  // Makes this process the frontmost application (NSApplication activate);
  // nothing before it is registered.
  void activate();
  ActivationPolicy activationPolicy() const { return policy_; }
  void setActivationPolicy(ActivationPolicy policy);

  // The appearance the application asks for (none: the system's).
  const std::optional<Appearance>& appearance() const { return appearance_; }
  void setAppearance(std::optional<Appearance> appearance);
  Appearance effectiveAppearance() const;
  // The desktop's light or dark setting (platform/desktop_settings.hpp); a
  // change reaches every view whose effective appearance it changes and
  // posts "AppleInterfaceThemeChangedNotification" to the distributed centre.
  Appearance systemAppearance() const;
  void setSystemAppearance(const Appearance& appearance);
  // The desktop's Reduce Motion; a change posts the accessibility display
  // options notification to the workspace centre.
  bool reduceMotion() const { return reduceMotion_; }
  void setReduceMotion(bool on);

  // The loop windows and views belong to: the loop of the thread that first
  // asked for the application, unless set. It is set on the thread that runs
  // it, which is then the main thread.
  RunLoop& mainLoop() const;
  void setMainLoop(RunLoop& loop);
  // Whether the caller is on the main thread.
  bool isMainThread() const { return mainThread_.load() == std::this_thread::get_id(); }

  // Live windows, in creation order.
  std::vector<std::shared_ptr<Window>> windows() const;
  std::shared_ptr<Window> windowWithNumber(uint32_t number) const;

  // ---- input ----
  // Every event the desktop's event system delivers to this process (after
  // its taps and local monitors there) is handled on the main loop as the
  // current event: pointer events go to this program's frontmost window under
  // the pointer that takes mouse events (a press's view keeps the drags and
  // the release), key events to the key window's first responder. Tracking
  // areas and cursor rects follow the pointer, also off our windows.
  // Where the pointer is, in screen coordinates (y up).
  Point mouseLocation() const { return mouse_; }
  // The event being handled (none between events).
  const std::optional<Event>& currentEvent() const { return current_; }
  // Runs `body` with `e` as the current event, then restores the one before
  // (an event the program makes itself, such as a replayed key press).
  void withCurrentEvent(const Event& e, const std::function<void()>& body);
  // Events of this program whose type is in `mask`, before its windows get
  // them: the monitor answers the event to go on with, or none to consume it.
  using LocalMonitor = std::function<std::optional<Event>(const Event&)>;
  uint64_t addLocalMonitor(uint64_t mask, LocalMonitor monitor);
  // Events delivered to other programs whose type is in `mask`, on the main
  // loop (locations in screen coordinates).
  using GlobalMonitor = std::function<void(const Event&)>;
  uint64_t addGlobalMonitor(uint64_t mask, GlobalMonitor monitor);
  void removeMonitor(uint64_t token);
  // Modal mouse tracking: runs the main loop, handing `handler` the drags
  // and, last, the release of the press being handled; other events are
  // delivered as usual meanwhile. Returns after the release (or when the
  // press's window goes away). Call it from a mouse-down handler.
  void trackMouse(const std::function<void(const Event&)>& handler);
  bool isTracking() const { return tracking_ != nullptr; }
  // Whether others' events matter here (a window was ordered in, or a global
  // monitor added). Any thread.
  bool followsOthersEvents() const { return interest_.load(); }
  // The key window (null: none).
  std::shared_ptr<Window> keyWindow() const { return key_.lock(); }
  // The main menu (menu.hpp), whose items click_menu_item chooses.
  const std::shared_ptr<Menu>& mainMenu() const { return mainMenu_; }
  void setMainMenu(std::shared_ptr<Menu> menu) { mainMenu_ = std::move(menu); }

  // Adds the control commands of programs that draw with the toolkit:
  // snapshot, views, drag, set_appearance, set_reduce_motion, set_default,
  // click_menu_item.
  void attachControl(platform::DesktopControl& control);

  // Forgets windows, appearance and registration, and puts the application
  // back on the thread's lasting loop (tests).
  void resetForTesting();

 private:
  friend class Window;
  Application();
  void addWindow(const std::shared_ptr<Window>& w);
  void propagateAppearance();
  // Input (input.cpp).
  friend struct InputDispatch;
  void setKeyWindow(const std::shared_ptr<Window>& w) { key_ = w; }
  void resetInput();
  void startInput();
  void startSettings();
  void applySystemAppearance(const Appearance& appearance);
  void applyReduceMotion(bool on);
  std::atomic<bool> interest_{false};

  Point mouse_;
  std::optional<Event> current_;
  struct Monitor {
    uint64_t token, mask;
    bool local;
    LocalMonitor localFn;
    GlobalMonitor globalFn;
  };
  std::vector<Monitor> monitors_;
  uint64_t nextMonitor_ = 1;
  struct Tracking;
  Tracking* tracking_ = nullptr;
  std::weak_ptr<Window> key_;
  std::shared_ptr<Menu> mainMenu_;
  uint64_t settingsObserver_ = 0;

  bool registered_ = false;
  std::string name_;
  ActivationPolicy policy_ = ActivationPolicy::regular;
  std::optional<Appearance> appearance_;
  std::string systemAppearance_;
  bool reduceMotion_ = false;
  RunLoop* loop_ = nullptr;
  std::atomic<std::thread::id> mainThread_;
  std::vector<std::weak_ptr<Window>> windows_;
};

}  // namespace velmora::ui
