#include "platform/shell_menu.hpp"

namespace velmora::shell {

std::string MenuNode::text() const {
  std::lock_guard lk(m_);
  return text_;
}
void MenuNode::set_text(std::string text) {
  std::lock_guard lk(m_);
  text_ = std::move(text);
}
bool MenuNode::enabled() const {
  std::lock_guard lk(m_);
  return enabled_;
}
void MenuNode::set_enabled(bool enabled) {
  std::lock_guard lk(m_);
  enabled_ = enabled;
}

MenuRef menu_item(std::string id, std::string text, bool enabled, std::optional<std::string> accelerator) {
  auto n = std::make_shared<MenuNode>();
  n->kind_ = MenuNode::Kind::item;
  n->id_ = std::move(id);
  n->text_ = std::move(text);
  n->enabled_ = enabled;
  n->accelerator_ = std::move(accelerator);
  return n;
}

MenuRef separator() {
  auto n = std::make_shared<MenuNode>();
  n->kind_ = MenuNode::Kind::separator;
  return n;
}

MenuRef system_item(SystemItem which, std::string text, std::optional<AboutInfo> about) {
  auto n = std::make_shared<MenuNode>();
  n->kind_ = MenuNode::Kind::system;
  n->system_ = which;
  n->text_ = std::move(text);
  n->about_ = std::move(about);
  return n;
}

MenuRef submenu(std::string text, std::vector<MenuRef> children, bool enabled, std::string id) {
  auto n = std::make_shared<MenuNode>();
  n->kind_ = MenuNode::Kind::submenu;
  n->text_ = std::move(text);
  n->children_ = std::move(children);
  n->enabled_ = enabled;
  n->id_ = std::move(id);
  return n;
}

MenuRef find_item(std::span<const MenuRef> menu, std::string_view id) {
  for (const auto& n : menu) {
    if (!n) continue;
    if (n->kind() == MenuNode::Kind::item && n->id() == id) return n;
    if (auto found = find_item(n->children(), id)) return found;
  }
  return nullptr;
}

bool Tray::visible() const {
  std::lock_guard lk(m_);
  return visible_;
}
void Tray::set_visible(bool visible) {
  std::lock_guard lk(m_);
  visible_ = visible;
}

}  // namespace velmora::shell
