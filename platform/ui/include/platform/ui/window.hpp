#pragma once
// Windows and panels. A window becomes a window of the simulated desktop on
// its first order-in (its window number is that window's id, 0 before);
// ordering it out unorders it there, closing removes it. Frame, level,
// alpha, title, the spaces its collection behaviour asks for and mouse
// handling follow. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/color.hpp"
#include "platform/ui/geometry.hpp"
#include "platform/ui/controls.hpp"
#include "platform/ui/screen.hpp"
#include "platform/ui/view.hpp"

namespace velmora::ui {

class Menu;

namespace stylemask {
inline constexpr uint64_t borderless = 0, titled = 1, closable = 2, miniaturizable = 4, resizable = 8,
                          utilityWindow = 16, nonactivatingPanel = 128, hudWindow = 8192,
                          fullSizeContentView = 32768;
}
namespace behavior {
inline constexpr uint64_t canJoinAllSpaces = 1, moveToActiveSpace = 2, managed = 4, transient = 8,
                          stationary = 16, participatesInCycle = 32, ignoresCycle = 64,
                          fullScreenPrimary = 128, fullScreenAuxiliary = 256, fullScreenNone = 512;
}
namespace level {
inline constexpr int normal = 0, floating = 3, modalPanel = 8, mainMenu = 24, status = 25, popUpMenu = 101,
                     screenSaver = 1000;
}

// Posted to the default notification centre by close(), with the window as
// its object, before the window leaves the desktop.
inline constexpr const char* kWindowWillCloseNotification = "NSWindowWillCloseNotification";

class Window : public std::enable_shared_from_this<Window> {
 public:
  static std::shared_ptr<Window> make(Rect contentRect, uint64_t styleMask);
  Window(Rect contentRect, uint64_t styleMask);
  virtual ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  uint64_t styleMask() const { return styleMask_; }
  void setStyleMask(uint64_t mask) { styleMask_ = mask; }
  int level() const { return level_; }
  void setLevel(int level);
  uint64_t collectionBehavior() const { return behavior_; }
  void setCollectionBehavior(uint64_t behavior);

  Rect frame() const { return frame_; }
  void setFrame(Rect frame, bool display = true);
  // Where the window may go on a screen; setFrame passes every frame through it.
  virtual Rect constrainFrameRect(Rect frame, const std::optional<Screen>& screen) const;
  std::optional<Screen> screen() const;
  double backingScaleFactor() const;

  double alphaValue() const { return alpha_; }
  void setAlphaValue(double alpha);
  const std::string& title() const { return title_; }
  void setTitle(std::string title);
  bool isOpaque() const { return opaque_; }
  void setOpaque(bool on) { opaque_ = on; }
  // None: the window background colour.
  const std::optional<Color>& backgroundColor() const { return background_; }
  void setBackgroundColor(std::optional<Color> color) { background_ = std::move(color); }
  bool hasShadow() const { return shadow_; }
  void setHasShadow(bool on) { shadow_ = on; }
  bool ignoresMouseEvents() const { return ignoresMouse_; }
  void setIgnoresMouseEvents(bool on);
  bool acceptsMouseMovedEvents() const { return mouseMoved_; }
  void setAcceptsMouseMovedEvents(bool on) { mouseMoved_ = on; }
  bool isMovable() const { return movable_; }
  void setMovable(bool on) { movable_ = on; }
  const std::optional<Appearance>& appearance() const { return appearance_; }
  void setAppearance(std::optional<Appearance> appearance);
  Appearance effectiveAppearance() const;

  const ViewRef& contentView() const { return content_; }
  void setContentView(ViewRef view);

  void orderFrontRegardless();
  void orderFront() { orderFrontRegardless(); }
  void orderOut();
  // Posts kWindowWillCloseNotification (once), then removes the window.
  void close();
  bool isVisible() const { return visible_; }
  bool isClosed() const { return closed_; }
  // The desktop's window id, 0 before the first order-in.
  uint32_t windowNumber() const { return number_; }

  // Window coordinates (bottom-left of the window, y up) and screen coordinates.
  Rect convertRectToScreen(const Rect& r) const { return r.offsetBy(frame_.x, frame_.y); }
  Rect convertRectFromScreen(const Rect& r) const { return r.offsetBy(-frame_.x, -frame_.y); }
  Point convertPointToScreen(Point p) const { return {p.x + frame_.x, p.y + frame_.y}; }
  Point convertPointFromScreen(Point p) const { return {p.x - frame_.x, p.y - frame_.y}; }

  // The key window takes key events, at its first responder (none: the
  // content view). Making a window key resigns the application's previous one.
  void makeKeyWindow();
  void makeKeyAndOrderFront();
  bool isKeyWindow() const;
  View* firstResponder() const;
  // False when the view does not accept first responder (null always works).
  bool makeFirstResponder(View* view);

  // Lays out the content view where needed (the display cycle does it at the end of a loop turn).
  void layoutIfNeeded();
  // The window's content view size is its frame size (no title bar is drawn).
  Size contentSize() const { return frame_.size(); }

 private:
  friend class View;
  void scheduleLayout();
  void syncModel();

  uint64_t styleMask_;
  int level_ = level::normal;
  uint64_t behavior_ = 0;
  Rect frame_;
  double alpha_ = 1;
  std::string title_;
  bool opaque_ = true;
  std::optional<Color> background_;
  bool shadow_ = true;
  bool ignoresMouse_ = false;
  bool mouseMoved_ = false;
  bool movable_ = true;
  std::optional<Appearance> appearance_;
  ViewRef content_;
  bool visible_ = false;
  bool closed_ = false;
  bool closing_ = false;  // the will-close notification is being posted
  uint32_t number_ = 0;
  bool layoutScheduled_ = false;
  std::weak_ptr<View> firstResponder_;
};

class Panel : public Window {
 public:
  static std::shared_ptr<Panel> make(Rect contentRect, uint64_t styleMask);
  Panel(Rect contentRect, uint64_t styleMask) : Window(contentRect, styleMask) {}
  bool isFloatingPanel() const { return floating_; }
  void setFloatingPanel(bool on) { floating_ = on; }
  bool becomesKeyOnlyIfNeeded() const { return keyIfNeeded_; }
  void setBecomesKeyOnlyIfNeeded(bool on) { keyIfNeeded_ = on; }
  bool hidesOnDeactivate() const { return hides_; }
  void setHidesOnDeactivate(bool on) { hides_ = on; }

 private:
  bool floating_ = false, keyIfNeeded_ = false, hides_ = false;
};

// Binds a root layer to a desktop window the program made itself, so the
// window can be drawn (overlays). The tree may live on another thread: the
// renderer reads its committed state. The binding ends with the host.
class LayerHost {
 public:
  LayerHost(uint32_t windowNumber, LayerRef root);
  ~LayerHost();
  LayerHost(const LayerHost&) = delete;
  LayerHost& operator=(const LayerHost&) = delete;
  uint32_t windowNumber() const { return number_; }
  const LayerRef& root() const { return root_; }

 private:
  uint32_t number_;
  LayerRef root_;
};

// A status item of the menu bar: a length and a button, drawn in a window of
// its own on the desktop (listed and snapshotted like any), placed from the
// right end of the main screen's menu bar leftwards, newest leftmost. A
// press on the button pops its menu up below it when it has one (see
// menu.hpp); its items are then chosen by pointer or key.
class StatusItem {
 public:
  ~StatusItem();
  static constexpr double variableLength = -1, squareLength = -2;
  double length() const { return length_; }
  void setLength(double length);
  bool isVisible() const { return visible_; }
  void setVisible(bool on);
  const std::shared_ptr<Button>& button() const { return button_; }
  const std::shared_ptr<Window>& window() const { return window_; }
  const std::shared_ptr<Menu>& menu() const { return menu_; }
  void setMenu(std::shared_ptr<Menu> menu) { menu_ = std::move(menu); }
  // The name click_menu_item's `status` argument gives.
  const std::string& autosaveName() const { return autosaveName_; }
  void setAutosaveName(std::string name) { autosaveName_ = std::move(name); }
  // The width it takes: its length, the button's fitting width for a
  // variable length, the bar's thickness for a square one.
  double width() const;

 private:
  friend class StatusBar;
  explicit StatusItem(double length);
  double length_;
  bool visible_ = true;
  std::shared_ptr<Button> button_;
  std::shared_ptr<Window> window_;
  std::shared_ptr<Menu> menu_;
  std::string autosaveName_;
};

class StatusBar {
 public:
  static StatusBar& system();
  std::shared_ptr<StatusItem> statusItem(double length);
  void removeStatusItem(const std::shared_ptr<StatusItem>& item);
  const std::vector<std::shared_ptr<StatusItem>>& items() const { return items_; }
  double thickness() const { return 24; }
  // Places the items' windows again (after a button's content changed).
  void layout();
  // Forgets every item (tests).
  void removeAllForTesting();

 private:
  std::vector<std::shared_ptr<StatusItem>> items_;
};

}  // namespace velmora::ui
