// A menu popped up as the platform shows a status item's menu: a window of
// rows at the pop-up menu level below the item. A press on the item opens
// it (its delegate is told); a release on a row chooses that item, or opens
// the submenu beside it; the keys move the highlight (up, down), open and
// close submenus (right, left), choose (Return, Space) and close the menus
// (Escape). A press anywhere else closes them without choosing. While a
// menu is up this process takes the keys. Main thread only.
#include <algorithm>
#include <unistd.h>

#include "input_internal.hpp"
#include "platform/input/event_system.hpp"
#include "platform/ui/application.hpp"
#include "platform/ui/controls.hpp"
#include "platform/ui/menu.hpp"
#include "platform/ui/screen.hpp"

namespace velmora::ui {

namespace popup {
namespace {

constexpr double kRowHeight = 22, kSeparatorHeight = 11, kInset = 5, kCheckColumn = 20, kMinWidth = 120;
constexpr uint16_t kReturn = 36, kSpace = 49, kEscape = 53, kLeft = 123, kRight = 124, kDown = 125, kUp = 126;

bool choosable(const MenuItem& i) { return i.isEnabled() && !i.isHidden() && !i.isSeparatorItem(); }

class MenuRowView;

struct Row {
  MenuItemRef item;
  std::shared_ptr<MenuRowView> view;
};

struct Level {
  std::shared_ptr<Menu> menu;
  std::shared_ptr<Panel> panel;
  std::vector<Row> rows;
  int highlighted = -1;
};

std::vector<Level>& levels() {
  static std::vector<Level> open;
  return open;
}

void activateRow(size_t level, size_t row);

class MenuRowView : public View {
 public:
  MenuRowView(size_t level, size_t row) : level_(level), row_(row) {}
  void setHighlighted(bool on) {
    setWantsLayer(true);
    layer()->setBackgroundColor(on ? std::optional<Color>(Color::controlAccentColor()) : std::nullopt);
  }
  // The row takes presses anywhere on it, its labels included.
  View* hitTest(Point point) override { return frame().contains(point) ? this : nullptr; }
  void mouseDown(const Event&) override {}
  void mouseUp(const Event& e) override {
    if (bounds().contains(convertPointFrom(e.locationInWindow, nullptr))) activateRow(level_, row_);
  }

 private:
  size_t level_, row_;
};

std::string keyText(const MenuItem& item) {
  if (item.keyEquivalent().empty()) return {};
  std::string out;
  uint64_t m = item.keyEquivalentModifierMask();
  if (m & keymod::control) out += "\u2303";
  if (m & keymod::option) out += "\u2325";
  if (m & keymod::shift) out += "\u21E7";
  if (m & keymod::command) out += "\u2318";
  std::string key = item.keyEquivalent();
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out + key;
}

void setHighlight(Level& l, int row) {
  if (l.highlighted >= 0 && static_cast<size_t>(l.highlighted) < l.rows.size())
    l.rows[static_cast<size_t>(l.highlighted)].view->setHighlighted(false);
  l.highlighted = row;
  if (row >= 0 && static_cast<size_t>(row) < l.rows.size())
    l.rows[static_cast<size_t>(row)].view->setHighlighted(true);
}

// Closes the levels from `from` on, deepest first.
void closeFrom(size_t from) {
  auto& ls = levels();
  while (ls.size() > from) {
    Level l = std::move(ls.back());
    ls.pop_back();
    if (l.panel) l.panel->close();
    l.menu->close();
  }
  if (ls.empty()) platform::input::EventSystem::shared().setKeyboardGrab(0);
}

// Opens `menu` as level `index` (closing deeper ones) with its top-left
// corner at `topLeft` (screen coordinates); `leftEdge` keeps a submenu from
// covering its parent when it must move left to stay on screen.
void openLevel(const std::shared_ptr<Menu>& menu, Point topLeft, std::optional<double> leftEdge) {
  auto& ls = levels();
  const size_t index = ls.size();
  menu->open();  // the delegate may change the items before they are shown
  Level l;
  l.menu = menu;
  struct Shown {
    MenuItemRef item;
    double height;
  };
  std::vector<Shown> shown;
  double width = kMinWidth, height = 2 * kInset;
  for (const auto& item : menu->items()) {
    if (item->isHidden()) continue;
    double h = item->isSeparatorItem() ? kSeparatorHeight : kRowHeight;
    if (!item->isSeparatorItem()) {
      double w = kCheckColumn + TextField::label(item->title())->fittingSize().width + 12;
      if (auto k = keyText(*item); !k.empty()) w += TextField::label(k)->fittingSize().width + 16;
      if (item->submenu()) w += 16;
      width = std::max(width, std::ceil(w));
    }
    shown.push_back({item, h});
    height += h;
  }
  Rect frame{topLeft.x, topLeft.y - height, width, height};
  if (auto screen = Screen::mainScreen()) {
    if (frame.maxX() > screen->frame.maxX())
      frame.x = leftEdge ? *leftEdge - width : screen->frame.maxX() - width;
    frame.x = std::max(frame.x, screen->frame.x);
    if (frame.y < screen->frame.y) frame.y = screen->frame.y;
  }
  l.panel = Panel::make(frame, stylemask::borderless | stylemask::nonactivatingPanel);
  l.panel->setLevel(level::popUpMenu);
  l.panel->setOpaque(false);
  l.panel->setTitle(menu->title());
  auto content = make<View>(Rect{0, 0, width, height});
  content->setWantsLayer(true);
  content->layer()->setBackgroundColor(Color::windowBackgroundColor());
  content->layer()->setCornerRadius(6);
  double y = height - kInset;
  for (const auto& s : shown) {
    y -= s.height;
    auto row = std::make_shared<MenuRowView>(index, l.rows.size());
    row->setFrame({0, y, width, s.height});
    if (s.item->isSeparatorItem()) {
      auto line = make<View>(Rect{kInset, s.height / 2, width - 2 * kInset, 1});
      line->setWantsLayer(true);
      line->layer()->setBackgroundColor(Color::separatorColor());
      row->addSubview(line);
    } else {
      row->setIdentifier(s.item->identifier().empty() ? s.item->title() : s.item->identifier());
      auto title = TextField::label(s.item->title());
      if (!s.item->isEnabled()) title->setTextColor(Color::secondaryLabelColor());
      Size t = title->fittingSize();
      title->setFrame({kCheckColumn, (s.height - t.height) / 2, t.width, t.height});
      row->addSubview(title);
      if (s.item->state() != Button::State::off) {
        auto mark = TextField::label(s.item->state() == Button::State::on ? "\u2713" : "\u2013");
        Size m = mark->fittingSize();
        mark->setFrame({4, (s.height - m.height) / 2, m.width, m.height});
        row->addSubview(mark);
      }
      std::string trailing = s.item->submenu() ? "\u25B8" : keyText(*s.item);
      if (!trailing.empty()) {
        auto key = TextField::label(trailing);
        key->setTextColor(Color::secondaryLabelColor());
        Size k = key->fittingSize();
        key->setFrame({width - 8 - k.width, (s.height - k.height) / 2, k.width, k.height});
        row->addSubview(key);
      }
    }
    content->addSubview(row);
    l.rows.push_back({s.item, row});
  }
  l.panel->setContentView(content);
  l.panel->orderFrontRegardless();
  ls.push_back(std::move(l));
  platform::input::EventSystem::shared().setKeyboardGrab(static_cast<int>(::getpid()));
}

void openSubmenu(size_t level, size_t row) {
  closeFrom(level + 1);
  auto& l = levels()[level];
  const Row& r = l.rows[row];
  Rect f = l.panel->frame();
  Rect rowFrame = r.view->frame();
  openLevel(r.item->submenu(), {f.maxX(), f.y + rowFrame.maxY() + kInset}, f.x);
  if (!levels().empty() && levels().size() > level + 1) {
    auto& sub = levels()[level + 1];
    for (size_t i = 0; i < sub.rows.size(); ++i)
      if (choosable(*sub.rows[i].item) || sub.rows[i].item->submenu()) {
        setHighlight(sub, static_cast<int>(i));
        break;
      }
  }
}

void activateRow(size_t level, size_t row) {
  auto& ls = levels();
  if (level >= ls.size() || row >= ls[level].rows.size()) return;
  MenuItemRef item = ls[level].rows[row].item;
  if (item->isSeparatorItem() || !item->isEnabled()) return;
  setHighlight(ls[level], static_cast<int>(row));
  if (item->submenu()) {
    openSubmenu(level, row);
    return;
  }
  // The menus close before the item's action runs, as after a real choice.
  closeFrom(0);
  if (item->action()) item->action()(*item);
}

// The next row from `from` in `step` direction that can be highlighted.
int nextRow(const Level& l, int from, int step) {
  const int n = static_cast<int>(l.rows.size());
  for (int i = 1; i <= n; ++i) {
    const int start = from >= 0 ? from : (step > 0 ? -1 : n);
    const int at = ((start + step * i) % n + n) % n;
    const MenuItem& item = *l.rows[static_cast<size_t>(at)].item;
    if (!item.isSeparatorItem() && item.isEnabled()) return at;
  }
  return -1;
}

}  // namespace
}  // namespace popup

namespace detail {

using namespace popup;

void popUpMenu(const std::shared_ptr<Menu>& menu, Point topLeft) {
  if (!menu) return;
  closeFrom(0);
  openLevel(menu, topLeft, std::nullopt);
}

bool popUpMenuShown(const Menu* menu) {
  for (const auto& l : levels())
    if (!menu || l.menu.get() == menu) return true;
  return false;
}

bool isPopUpMenuWindow(uint32_t number) {
  for (const auto& l : levels())
    if (l.panel && l.panel->windowNumber() == number) return true;
  return false;
}

void closePopUpMenus() { closeFrom(0); }

bool popUpMenuKey(const Event& e) {
  auto& ls = levels();
  if (ls.empty()) return false;
  if (e.type != eventtype::keyDown) return true;  // releases and modifiers are the menu's too
  Level& l = ls.back();
  const size_t level = ls.size() - 1;
  switch (e.keyCode) {
    case kEscape: closeFrom(0); break;
    case kDown: setHighlight(l, nextRow(l, l.highlighted, 1)); break;
    case kUp: setHighlight(l, nextRow(l, l.highlighted, -1)); break;
    case kLeft:
      if (level > 0) closeFrom(level);
      break;
    case kRight:
      if (l.highlighted >= 0 && l.rows[static_cast<size_t>(l.highlighted)].item->submenu())
        openSubmenu(level, static_cast<size_t>(l.highlighted));
      break;
    case kReturn:
    case kSpace:
      if (l.highlighted >= 0) activateRow(level, static_cast<size_t>(l.highlighted));
      break;
    default: break;
  }
  return true;
}

}  // namespace detail
}  // namespace velmora::ui
