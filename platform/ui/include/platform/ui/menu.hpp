#pragma once
// Menus, popovers and modal panels of the toolkit. A menu opens (its
// delegate is told), an item is chosen, it closes: a status item's menu pops
// up below it as a window of rows when its button is pressed, and the
// control socket's click_menu_item chooses an item of the main menu or of a
// status item's menu as a user would. Open and save panels and alerts are
// answered from a script (unscripted: cancelled; the alert is logged).
// Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/controls.hpp"
#include "platform/ui/drag.hpp"
#include "platform/ui/window.hpp"
#include "velmora/json.hpp"
#include "velmora/result.hpp"

namespace velmora::shell {
class Dialogs;
}

namespace velmora::ui {

class Menu;

// Modifier bits of key equivalents, with the platform's raw values.
namespace keymod {
inline constexpr uint64_t shift = 0x20000, control = 0x40000, option = 0x80000, command = 0x100000;
}

class MenuItem : public std::enable_shared_from_this<MenuItem> {
 public:
  using Action = std::function<void(MenuItem&)>;
  static std::shared_ptr<MenuItem> make(std::string title, Action action = {}, std::string keyEquivalent = {});
  static std::shared_ptr<MenuItem> separator();

  const std::string& title() const { return title_; }
  void setTitle(std::string t) { title_ = std::move(t); }
  const std::string& subtitle() const { return subtitle_; }
  void setSubtitle(std::string t) { subtitle_ = std::move(t); }
  // The name click_menu_item's `item` may give instead of the title.
  const std::string& identifier() const { return identifier_; }
  void setIdentifier(std::string id) { identifier_ = std::move(id); }
  int64_t tag() const { return tag_; }
  void setTag(int64_t tag) { tag_ = tag; }
  Button::State state() const { return state_; }
  void setState(Button::State s) { state_ = s; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool on) { enabled_ = on; }
  bool isHidden() const { return hidden_; }
  void setHidden(bool on) { hidden_ = on; }
  const std::string& keyEquivalent() const { return keyEquivalent_; }
  void setKeyEquivalent(std::string key) { keyEquivalent_ = std::move(key); }
  uint64_t keyEquivalentModifierMask() const { return modifiers_; }
  void setKeyEquivalentModifierMask(uint64_t mask) { modifiers_ = mask; }
  bool isSeparatorItem() const { return separator_; }
  // The target is kept for the program (the action is what runs).
  void* target() const { return target_; }
  void setTarget(void* target) { target_ = target; }
  const Action& action() const { return action_; }
  void setAction(Action action) { action_ = std::move(action); }
  const std::shared_ptr<Menu>& submenu() const { return submenu_; }
  void setSubmenu(std::shared_ptr<Menu> menu);
  Menu* menu() const { return menu_; }

 private:
  friend class Menu;
  std::string title_, subtitle_, identifier_, keyEquivalent_;
  int64_t tag_ = 0;
  Button::State state_ = Button::State::off;
  bool enabled_ = true, hidden_ = false, separator_ = false;
  uint64_t modifiers_ = keymod::command;
  void* target_ = nullptr;
  Action action_;
  std::shared_ptr<Menu> submenu_;
  Menu* menu_ = nullptr;
};
using MenuItemRef = std::shared_ptr<MenuItem>;

class MenuDelegate {
 public:
  virtual ~MenuDelegate() = default;
  virtual void menuNeedsUpdate(Menu&) {}
  virtual void menuWillOpen(Menu&) {}
  virtual void menuDidClose(Menu&) {}
};

class Menu : public std::enable_shared_from_this<Menu> {
 public:
  static std::shared_ptr<Menu> make(std::string title = {});
  explicit Menu(std::string title) : title_(std::move(title)) {}

  const std::string& title() const { return title_; }
  void setTitle(std::string t) { title_ = std::move(t); }
  const std::vector<MenuItemRef>& items() const { return items_; }
  void addItem(const MenuItemRef& item);
  void insertItem(const MenuItemRef& item, size_t index);
  void removeItem(const MenuItemRef& item);
  void removeAllItems();
  MenuItemRef itemWithTag(int64_t tag) const;
  MenuItemRef itemWithTitle(std::string_view title) const;
  // The delegate is not owned.
  MenuDelegate* delegate() const { return delegate_; }
  void setDelegate(MenuDelegate* d) { delegate_ = d; }
  bool autoenablesItems() const { return autoenables_; }
  void setAutoenablesItems(bool on) { autoenables_ = on; }

  // Opening tells the delegate (needs update, will open); closing tells it
  // (did close). Nested opens of the same menu count once.
  void open();
  void close();
  bool isOpen() const { return open_; }
  // Opens the menu, runs the item's action, closes it. False when the item
  // is not one of this menu's, or is hidden, disabled or a separator.
  bool performActionForItem(const MenuItemRef& item);
  // The first item, depth first through submenus, whose identifier or title
  // is `name`, with the submenus that lead to it.
  struct Path {
    std::vector<std::shared_ptr<Menu>> menus;  // this menu first
    MenuItemRef item;
  };
  std::optional<Path> find(std::string_view name);
  // Chooses an item found by name as the user would: opens each menu on
  // the way, runs the action, closes them. False when none is enabled.
  bool choose(std::string_view name);
  // The same along a path of names, each an item of the submenu the one
  // before it opens ({"Layout", "Stack"}), for items whose names repeat.
  std::optional<Path> find(const std::vector<std::string>& names);
  bool choose(const std::vector<std::string>& names);

 private:
  std::string title_;
  std::vector<MenuItemRef> items_;
  bool choosePath(const Path& path);
  MenuDelegate* delegate_ = nullptr;
  bool autoenables_ = true, open_ = false;
};

// ---- popovers ----

enum class PopoverBehavior { applicationDefined = 0, transient = 1, semitransient = 2 };
enum class RectEdge { minX = 0, minY = 1, maxX = 2, maxY = 3 };

// A popover shows its content view in a panel beside a rectangle of a view.
// A transient one closes on a mouse-down outside it (in any program), a
// semitransient one on one in another of this program's windows.
class Popover : public std::enable_shared_from_this<Popover> {
 public:
  static std::shared_ptr<Popover> make();
  PopoverBehavior behavior() const { return behavior_; }
  void setBehavior(PopoverBehavior b) { behavior_ = b; }
  Size contentSize() const { return contentSize_; }
  void setContentSize(Size s);
  const ViewRef& contentView() const { return content_; }
  void setContentView(ViewRef view);
  bool animates() const { return animates_; }
  void setAnimates(bool on) { animates_ = on; }
  // `rect` in `view`'s coordinates; the panel goes beside it on `edge`
  // (minY: below it, maxY: above it, minX: left, maxX: right).
  void show(Rect rect, View& view, RectEdge edge);
  void close();
  void performClose() { close(); }
  bool isShown() const { return shown_; }
  const std::shared_ptr<Panel>& window() const { return panel_; }
  // Called after each close.
  void setOnClose(std::function<void(Popover&)> f) { onClose_ = std::move(f); }

 private:
  PopoverBehavior behavior_ = PopoverBehavior::applicationDefined;
  Size contentSize_{200, 100};
  ViewRef content_;
  bool animates_ = true, shown_ = false;
  std::shared_ptr<Panel> panel_;
  std::function<void(Popover&)> onClose_;
};

// ---- modal panels and alerts ----

enum class ModalResponse : int {
  cancel = 0,
  ok = 1,
  alertFirstButton = 1000,
  alertSecondButton = 1001,
  alertThirdButton = 1002
};

// The shell's dialog stand-in that answers open and save panels: its
// scripted answers first; with none left, while a control socket serves the
// process, the panel is held by the simulated desktop (`dialogs`,
// `answer_dialog`) and runModal turns the main loop until it is answered;
// without a control socket, a cancel.
shell::Dialogs& panelDialogs();

class OpenPanel {
 public:
  bool canChooseFiles = true, canChooseDirectories = false, allowsMultipleSelection = false;
  std::vector<std::string> allowedExtensions;  // without the dot; empty: any
  std::string title, message, prompt;
  std::string directoryURL;  // the folder it opens in (a path; empty: the system's choice)
  ModalResponse runModal();
  const std::vector<FileURL>& URLs() const { return urls_; }

 private:
  std::vector<FileURL> urls_;
};

class SavePanel {
 public:
  std::vector<std::string> allowedExtensions;
  std::string title, message, nameFieldStringValue;
  std::string directoryURL;  // the folder it opens in (a path; empty: the system's choice)
  bool canCreateDirectories = false;
  ModalResponse runModal();
  const std::optional<FileURL>& URL() const { return url_; }

 private:
  std::optional<FileURL> url_;
};

enum class AlertStyle { warning = 0, informational = 1, critical = 2 };

class Alert {
 public:
  std::string messageText, informativeText;
  AlertStyle alertStyle = AlertStyle::warning;
  void addButton(std::string title) { buttons_.push_back(std::move(title)); }
  const std::vector<std::string>& buttons() const { return buttons_; }
  // The scripted answer, else cancel (and the alert goes to the log).
  ModalResponse runModal();

 private:
  std::vector<std::string> buttons_;
};

// The next alerts answer these, in order.
void scriptAlertResponse(ModalResponse response);
struct AlertRecord {
  std::string messageText, informativeText;
  std::vector<std::string> buttons;
  ModalResponse response = ModalResponse::cancel;
  bool scripted = false;
};
const std::vector<AlertRecord>& alertLog();
// Forgets alert scripts and the log, panel scripts, status items, popovers.
void resetMenusForTesting();

// The control command: {"item": name or [names along the path], "status":
// autosave name (optional)}.
Result<json::Object> clickMenuItemCommand(const json::Object& command);
// The control command {"status": autosave name (optional)}: the menu's items
// as {"items": [{"title", "enabled", "state", "key", "tag", "items"}…]}.
Result<json::Object> menuItemsCommand(const json::Object& command);
// The control command {"path": absolute path or null for a cancel}: the next
// open or save panel answers it.
Result<json::Object> scriptPanelCommand(const json::Object& command);

}  // namespace velmora::ui
