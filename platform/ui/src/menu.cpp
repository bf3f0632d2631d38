#include "platform/ui/menu.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <deque>

#include "input_internal.hpp"
#include "platform/shell_dialog.hpp"
#include "platform/ui/application.hpp"
#include "platform/ui/screen.hpp"
#include "ui_main.hpp"
#include "velmora/run_loop.hpp"

namespace velmora::ui {

// ---- menu items and menus ----

std::shared_ptr<MenuItem> MenuItem::make(std::string title, Action action, std::string keyEquivalent) {
  auto item = std::make_shared<MenuItem>();
  item->title_ = std::move(title);
  item->action_ = std::move(action);
  item->keyEquivalent_ = std::move(keyEquivalent);
  return item;
}

std::shared_ptr<MenuItem> MenuItem::separator() {
  auto item = std::make_shared<MenuItem>();
  item->separator_ = true;
  item->enabled_ = false;
  return item;
}

void MenuItem::setSubmenu(std::shared_ptr<Menu> menu) { submenu_ = std::move(menu); }

std::shared_ptr<Menu> Menu::make(std::string title) { return std::make_shared<Menu>(std::move(title)); }

void Menu::addItem(const MenuItemRef& item) { insertItem(item, items_.size()); }

void Menu::insertItem(const MenuItemRef& item, size_t index) {
  if (!item || item->menu_) return;  // an item belongs to one menu at a time
  item->menu_ = this;
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(std::min(index, items_.size())), item);
}

void Menu::removeItem(const MenuItemRef& item) {
  if (!item || item->menu_ != this) return;
  item->menu_ = nullptr;
  std::erase(items_, item);
}

void Menu::removeAllItems() {
  for (auto& i : items_) i->menu_ = nullptr;
  items_.clear();
}

MenuItemRef Menu::itemWithTag(int64_t tag) const {
  for (auto& i : items_)
    if (i->tag() == tag) return i;
  return nullptr;
}

MenuItemRef Menu::itemWithTitle(std::string_view title) const {
  for (auto& i : items_)
    if (i->title() == title) return i;
  return nullptr;
}

void Menu::open() {
  if (open_) return;
  if (delegate_) delegate_->menuNeedsUpdate(*this);
  if (delegate_) delegate_->menuWillOpen(*this);
  open_ = true;
}

void Menu::close() {
  if (!open_) return;
  open_ = false;
  if (delegate_) delegate_->menuDidClose(*this);
}

namespace {
bool choosable(const MenuItem& i) { return i.isEnabled() && !i.isHidden() && !i.isSeparatorItem(); }
}  // namespace

bool Menu::performActionForItem(const MenuItemRef& item) {
  if (!item || item->menu() != this || !choosable(*item)) return false;
  auto keep = shared_from_this();
  open();
  if (item->action()) item->action()(*item);
  close();
  return true;
}

std::optional<Menu::Path> Menu::find(std::string_view name) {
  for (auto& i : items_) {
    if (!i->isSeparatorItem() && (i->identifier() == name || (i->identifier().empty() && i->title() == name)))
      return Path{{shared_from_this()}, i};
    if (i->submenu())
      if (auto inner = i->submenu()->find(name)) {
        inner->menus.insert(inner->menus.begin(), shared_from_this());
        return inner;
      }
  }
  return std::nullopt;
}

std::optional<Menu::Path> Menu::find(const std::vector<std::string>& names) {
  if (names.empty()) return std::nullopt;
  Path path{{shared_from_this()}, nullptr};
  for (size_t n = 0; n < names.size(); ++n) {
    const Menu& current = *path.menus.back();
    MenuItemRef found;
    for (auto& i : current.items_)
      if (!i->isSeparatorItem() && (i->identifier() == names[n] || (i->identifier().empty() && i->title() == names[n]))) {
        found = i;
        break;
      }
    if (!found) return std::nullopt;
    if (n + 1 == names.size()) {
      path.item = found;
    } else {
      if (!found->submenu()) return std::nullopt;
      path.menus.push_back(found->submenu());
    }
  }
  return path;
}

bool Menu::choose(const std::vector<std::string>& names) {
  auto path = find(names);
  return path && choosePath(*path);
}

bool Menu::choose(std::string_view name) {
  auto path = find(name);
  return path && choosePath(*path);
}

bool Menu::choosePath(const Path& found) {
  const Path* path = &found;
  if (!choosable(*path->item)) return false;
  // Every submenu on the way must be reachable: its item enabled and shown.
  for (size_t i = 1; i < path->menus.size(); ++i) {
    const Menu& parent = *path->menus[i - 1];
    auto via = std::find_if(parent.items_.begin(), parent.items_.end(),
                            [&](const MenuItemRef& it) { return it->submenu() == path->menus[i]; });
    if (via == parent.items_.end() || !(*via)->isEnabled() || (*via)->isHidden()) return false;
  }
  for (auto& m : path->menus) m->open();
  if (path->item->action()) path->item->action()(*path->item);
  for (auto it = path->menus.rbegin(); it != path->menus.rend(); ++it) (*it)->close();
  return true;
}

// ---- status items ----

namespace {

// A status item's button: a press opens the item's menu below it, as the
// platform does; without a menu it is a plain button.
class StatusBarButton : public Button {
 public:
  explicit StatusBarButton(StatusItem* owner) : owner_(owner) {}
  void forget() { owner_ = nullptr; }
  void mouseDown(const Event& e) override {
    if (!owner_ || !owner_->menu() || !isEnabled()) return Button::mouseDown(e);
    Window* w = window();
    if (!w) return;
    Rect frame = w->frame();
    detail::popUpMenu(owner_->menu(), {frame.x, frame.y});
  }

 private:
  StatusItem* owner_;
};

}  // namespace

StatusItem::~StatusItem() {
  if (auto b = std::dynamic_pointer_cast<StatusBarButton>(button_)) b->forget();
  if (menu_ && detail::popUpMenuShown(menu_.get())) detail::closePopUpMenus();
}

StatusItem::StatusItem(double length) : length_(length), button_(std::make_shared<StatusBarButton>(this)) {
  button_->setBordered(false);
  window_ = Panel::make({0, 0, 1, StatusBar::system().thickness()}, stylemask::borderless | stylemask::nonactivatingPanel);
  window_->setLevel(level::status);
  window_->setOpaque(false);
  window_->setHasShadow(false);
  // The menu bar shows through wherever the button draws nothing.
  window_->setBackgroundColor(Color::clear());
  window_->setCollectionBehavior(behavior::canJoinAllSpaces | behavior::stationary);
  window_->setTitle("Item-0");
  window_->contentView()->addSubview(button_);
}

double StatusItem::width() const {
  double thickness = StatusBar::system().thickness();
  if (length_ == squareLength) return thickness;
  if (length_ == variableLength) return std::max(std::ceil(button_->fittingSize().width) + 8, 8.0);
  return std::max(length_, 0.0);
}

void StatusItem::setLength(double length) {
  length_ = length;
  StatusBar::system().layout();
}

void StatusItem::setVisible(bool on) {
  visible_ = on;
  StatusBar::system().layout();
}

StatusBar& StatusBar::system() {
  static StatusBar bar;
  return bar;
}

std::shared_ptr<StatusItem> StatusBar::statusItem(double length) {
  std::shared_ptr<StatusItem> item(new StatusItem(length));
  items_.push_back(item);
  layout();
  return item;
}

void StatusBar::removeStatusItem(const std::shared_ptr<StatusItem>& item) {
  if (!item) return;
  if (std::find(items_.begin(), items_.end(), item) == items_.end()) return;
  std::erase(items_, item);
  item->window_->close();
  layout();
}

void StatusBar::layout() {
  auto main = Screen::mainScreen();
  if (!main) return;
  double right = main->frame.maxX() - 8;
  double y = main->frame.maxY() - thickness();
  for (auto& item : items_) {
    if (!item->visible_) {
      item->window_->orderOut();
      continue;
    }
    double w = item->width();
    right -= w;
    item->window_->setFrame({right, y, w, thickness()});
    item->button_->setFrame({0, 0, w, thickness()});
    if (!item->window_->isVisible()) item->window_->orderFrontRegardless();
  }
}

void StatusBar::removeAllForTesting() {
  for (auto& item : items_) item->window_->close();
  items_.clear();
}

// ---- popovers ----

namespace {
std::vector<std::weak_ptr<Popover>>& shownPopovers() {
  static std::vector<std::weak_ptr<Popover>> list;
  return list;
}
}  // namespace

std::shared_ptr<Popover> Popover::make() { return std::make_shared<Popover>(); }

void Popover::setContentSize(Size s) {
  contentSize_ = s;
  if (panel_ && shown_) {
    Rect f = panel_->frame();
    panel_->setFrame({f.x, f.maxY() - s.height, s.width, s.height});
  }
}

void Popover::setContentView(ViewRef view) {
  content_ = std::move(view);
  if (panel_ && content_) panel_->setContentView(content_);
}

void Popover::show(Rect rect, View& view, RectEdge edge) {
  Window* host = view.window();
  if (!host) return;
  Rect anchor = host->convertRectToScreen(view.convertRectTo(rect, nullptr));
  Size s = contentSize_;
  Rect f;
  switch (edge) {
    case RectEdge::minY: f = {anchor.midX() - s.width / 2, anchor.minY() - s.height, s.width, s.height}; break;
    case RectEdge::maxY: f = {anchor.midX() - s.width / 2, anchor.maxY(), s.width, s.height}; break;
    case RectEdge::minX: f = {anchor.minX() - s.width, anchor.midY() - s.height / 2, s.width, s.height}; break;
    case RectEdge::maxX: f = {anchor.maxX(), anchor.midY() - s.height / 2, s.width, s.height}; break;
  }
  if (!panel_) {
    panel_ = Panel::make(f, stylemask::borderless | stylemask::nonactivatingPanel);
    panel_->setLevel(level::popUpMenu);
    panel_->setOpaque(false);
  }
  panel_->setFrame(f);
  if (content_) panel_->setContentView(content_);
  panel_->orderFrontRegardless();
  if (!shown_) shownPopovers().push_back(weak_from_this());
  shown_ = true;
}

void Popover::close() {
  if (!shown_) return;
  shown_ = false;
  if (panel_) panel_->orderOut();
  auto self = weak_from_this().lock();
  std::erase_if(shownPopovers(), [&](const std::weak_ptr<Popover>& w) { return w.expired() || w.lock() == self; });
  if (onClose_) onClose_(*this);
}

void detail::closeTransientPopoversOutside(uint32_t number) {
  auto list = shownPopovers();
  for (auto& weak : list) {
    auto p = weak.lock();
    if (!p || !p->isShown() || !p->window() || p->window()->windowNumber() == number) continue;
    bool closes = p->behavior() == PopoverBehavior::transient ||
                  (p->behavior() == PopoverBehavior::semitransient && number != 0);
    if (closes) p->close();
  }
}

// ---- panels and alerts ----

namespace {
std::deque<ModalResponse>& alertScript() {
  static std::deque<ModalResponse> q;
  return q;
}
std::vector<AlertRecord>& alerts() {
  static std::vector<AlertRecord> log;
  return log;
}
}  // namespace

namespace {
// A turn of the main loop while a modal panel waits for its answer, so the
// program keeps drawing and answering its control socket meanwhile.
// The click or menu command that opened it counts as handled, so its
// poster is answered.
void modalTurn() {
  detail::markEventsHandled();
  detail::answerRunningJobs();
  Application::shared().mainLoop().run_once(std::chrono::milliseconds(20));
}
}  // namespace

shell::Dialogs& panelDialogs() {
  static shell::Dialogs dialogs;
  return dialogs;
}

ModalResponse OpenPanel::runModal() {
  shell::DialogRequest r;
  r.kind = canChooseDirectories && !canChooseFiles ? shell::DialogKind::open_folder : shell::DialogKind::open_file;
  r.title = title.empty() ? message : title;
  r.directory = directoryURL;
  if (!allowedExtensions.empty()) r.filters.push_back({"", allowedExtensions});
  urls_.clear();
  auto answer = panelDialogs().show_modal(r, modalTurn);
  if (!answer || !*answer || (*answer)->empty() || (**answer)[0] != '/') return ModalResponse::cancel;
  urls_.push_back({**answer});
  return ModalResponse::ok;
}

ModalResponse SavePanel::runModal() {
  shell::DialogRequest r;
  r.kind = shell::DialogKind::save_file;
  r.title = title.empty() ? message : title;
  r.default_name = nameFieldStringValue;
  r.directory = directoryURL;
  if (!allowedExtensions.empty()) r.filters.push_back({"", allowedExtensions});
  url_.reset();
  auto answer = panelDialogs().show_modal(r, modalTurn);
  if (!answer || !*answer || (*answer)->empty() || (**answer)[0] != '/') return ModalResponse::cancel;
  url_ = FileURL{**answer};
  return ModalResponse::ok;
}

ModalResponse Alert::runModal() {
  AlertRecord rec{messageText, informativeText, buttons_, ModalResponse::cancel, false};
  if (!alertScript().empty()) {
    rec.response = alertScript().front();
    rec.scripted = true;
    alertScript().pop_front();
  } else {
    std::fprintf(stderr, "alert not answered (cancelled): %s\n", messageText.c_str());
  }
  alerts().push_back(rec);
  return rec.response;
}

void scriptAlertResponse(ModalResponse response) { alertScript().push_back(response); }
const std::vector<AlertRecord>& alertLog() { return alerts(); }

void resetMenusForTesting() {
  alertScript().clear();
  alerts().clear();
  while (true) {
    // Scripted panel answers: take what is left.
    shell::DialogRequest probe;
    auto a = panelDialogs().show_scripted(probe);
    if (a && !*a) break;
  }
  StatusBar::system().removeAllForTesting();
  auto list = shownPopovers();
  for (auto& w : list)
    if (auto p = w.lock()) p->close();
  shownPopovers().clear();
}

// ---- click_menu_item ----

namespace {

Result<std::optional<std::string>> statusArgument(const json::Object& command) {
  const json::Value* s = command.find("status");
  if (!s) return std::optional<std::string>();
  if (!s->is_string() || s->as_string().empty()) return fail("\"status\" must be a status item's name");
  return std::optional<std::string>(s->as_string());
}

// The status item's menu, or the main menu without a name.
Result<std::shared_ptr<Menu>> commandMenu(const std::optional<std::string>& status) {
  if (!status) {
    if (auto menu = Application::shared().mainMenu()) return menu;
    return fail("the application has no main menu");
  }
  for (auto& si : StatusBar::system().items())
    if (si->autosaveName() == *status && si->menu()) return si->menu();
  return fail(fmt::format("no status item \"{}\" with a menu", *status));
}

json::Array describeItems(const Menu& menu) {
  json::Array out;
  for (const auto& i : menu.items()) {
    json::Object o;
    if (i->isSeparatorItem()) {
      o["separator"] = true;
    } else {
      o["title"] = i->title();
      o["enabled"] = i->isEnabled();
      o["state"] = static_cast<int64_t>(i->state());
      o["key"] = i->keyEquivalent();
      o["tag"] = i->tag();
      if (i->submenu()) o["items"] = describeItems(*i->submenu());
    }
    out.push_back(json::Value(std::move(o)));
  }
  return out;
}

}  // namespace

Result<json::Object> clickMenuItemCommand(const json::Object& command) {
  const json::Value* item = command.find("item");
  std::vector<std::string> names;
  if (item && item->is_string() && !item->as_string().empty()) {
    names.push_back(item->as_string());
  } else if (item && item->is_array() && !item->as_array().empty()) {
    for (const json::Value& n : item->as_array()) {
      if (!n.is_string() || n.as_string().empty()) names.clear();
      if (!n.is_string() || n.as_string().empty()) break;
      names.push_back(n.as_string());
    }
  }
  if (names.empty() && item && item->is_array())
    return fail("\"item\" as a path must be a non-empty array of identifiers or titles");
  if (names.empty()) return fail("\"item\" must be a menu item's identifier or title");
  auto status = statusArgument(command);
  if (!status) return std::unexpected(status.error());
  const bool path = item->is_array();
  return detail::onMainLoop([names, path, status = *status]() -> Result<json::Object> {
    std::string shown = names.front();
    for (size_t i = 1; i < names.size(); ++i) shown += " \u203a " + names[i];
    if (status) {
      auto menu = commandMenu(status);
      if (!menu) return std::unexpected(menu.error());
      bool chosen = path ? (*menu)->choose(names) : (*menu)->choose(std::string_view(names.front()));
      if (!chosen) return fail(fmt::format("no enabled item \"{}\" in status item \"{}\"", shown, *status));
      return json::Object{};
    }
    auto menu = Application::shared().mainMenu();
    bool chosen = menu && (path ? menu->choose(names) : menu->choose(std::string_view(names.front())));
    if (!chosen) return fail(fmt::format("no enabled menu item \"{}\"", shown));
    return json::Object{};
  });
}

Result<json::Object> menuItemsCommand(const json::Object& command) {
  auto status = statusArgument(command);
  if (!status) return std::unexpected(status.error());
  return detail::onMainLoop([status = *status]() -> Result<json::Object> {
    auto menu = commandMenu(status);
    if (!menu) return std::unexpected(menu.error());
    json::Object out;
    out["title"] = (*menu)->title();
    out["items"] = describeItems(**menu);
    return out;
  });
}

Result<json::Object> scriptPanelCommand(const json::Object& command) {
  const json::Value* p = command.find("path");
  if (!p || !(p->is_null() || (p->is_string() && !p->as_string().empty() && p->as_string()[0] == '/')))
    return fail("\"path\" must be an absolute path, or null for a cancel");
  shell::DialogAnswer answer;
  if (p->is_string()) answer.path = p->as_string();
  panelDialogs().script(std::move(answer));
  return json::Object{};
}

}  // namespace velmora::ui
