#include "ui/menu_bar/menu_icon.hpp"

#include <functional>

#include "common/config_paths.hpp"
#include "ui/menu_bar/layout_library.hpp"
#include "velmora/log.hpp"

namespace quarn_wm::ui::menu_bar {

namespace {

using quarn_protocol::LayoutMode;
using quarn_protocol::RestoreScope;
using velmora::ui::Button;
using velmora::ui::Menu;
using velmora::ui::MenuItem;
using velmora::ui::MenuItemRef;

constexpr const char* kLogTarget = "quarn_wm::ui::menu_bar";

struct LayoutModeItem {
  LayoutMode mode;
  const char* title;
  const char* name;  // as a workspace's layout_mode gives it
};
// In menu order, which is not the numbering of the modes.
constexpr LayoutModeItem kLayoutModes[] = {
    {LayoutMode::traditional, "Traditional", "traditional"}, {LayoutMode::bsp, "BSP", "bsp"},
    {LayoutMode::floating, "Floating", "floating"},          {LayoutMode::stack, "Stack", "stack"},
    {LayoutMode::master_stack, "Master Stack", "master_stack"}, {LayoutMode::scrolling, "Scrolling", "scrolling"},
};

using HandlerFn = std::function<void(const ActionHandler&, const MenuItem&)>;

MenuItem::Action to_handler(const std::shared_ptr<ActionHandler>& handler, HandlerFn fn) {
  return [weak = std::weak_ptr<ActionHandler>(handler), fn = std::move(fn)](MenuItem& item) {
    if (auto h = weak.lock()) fn(*h, item);
  };
}

MenuItem::Action posting(const std::shared_ptr<ActionHandler>& handler, MenuAction action) {
  return to_handler(handler, [action](const ActionHandler& h, const MenuItem&) { h.send_action(action); });
}

MenuItemRef submenu_item(const std::string& title, const std::shared_ptr<Menu>& submenu) {
  auto item = MenuItem::make(title);
  item->setSubmenu(submenu);
  return item;
}

void set_checked(MenuItem& item, bool on) {
  const Button::State want = on ? Button::State::on : Button::State::off;
  if (item.state() != want) item.setState(want);
}

std::string workspace_title(const actor::reactor::RuntimeWorkspaceData& ws) {
  if (!ws.name.empty()) return ws.name + " (" + std::to_string(ws.index + 1) + ")";
  return "Workspace " + std::to_string(ws.index + 1);
}

}  // namespace

MenuIcon::MenuIcon(velmora::Sender<MenuAction> actions, velmora::Sender<actor::reactor::Event> reactor,
                   std::filesystem::path layout_folder) {
  // 1-2. The status item and the icon view.
  status_item_ = velmora::ui::StatusBar::system().statusItem(velmora::ui::StatusItem::variableLength);
  status_item_->setAutosaveName(kStatusItemName);
  icon_view_ = velmora::ui::make<IconView>(velmora::ui::Rect{0, 0, 0, 0});
  // 3-4. The handler and the menu.
  handler_ = std::make_shared<ActionHandler>(std::move(actions), std::move(reactor));
  build_menu();
  // 5. The menu and the view on the status item.
  status_item_->setMenu(menu_);
  if (const auto& button = status_item_->button()) {
    button->addSubview(icon_view_);
    icon_view_->setFrameSize({0, 0});
    status_item_->setVisible(true);
  }
  // 6. The layout library.
  layout_folder_ = std::move(layout_folder);
  handler_->set_layout_folder(layout_folder_);
  refresh_layout_library();
}

MenuIcon::~MenuIcon() {
  velmora::log::debug(kLogTarget, "Removing menu bar icon");
  velmora::ui::StatusBar::system().removeStatusItem(status_item_);
  if (icon_view_) icon_view_->removeFromSuperview();
  if (menu_) menu_->setDelegate(nullptr);
}

void MenuIcon::build_menu() {
  const auto& h = handler_;
  menu_ = Menu::make(kMenuTitle);
  menu_->setDelegate(h.get());

  tiling_item_ = MenuItem::make("Tiling", posting(h, MenuAction::ToggleSpaceActivation{}));
  tiling_item_->setState(Button::State::off);
  menu_->addItem(tiling_item_);
  menu_->addItem(MenuItem::separator());

  workspace_menu_ = Menu::make("Workspace");
  next_item_ = MenuItem::make("Next Workspace", posting(h, MenuAction::NextWorkspace{}));
  prev_item_ = MenuItem::make("Previous Workspace", posting(h, MenuAction::PrevWorkspace{}));
  workspace_menu_->addItem(next_item_);
  workspace_menu_->addItem(prev_item_);
  workspace_menu_->addItem(MenuItem::separator());
  workspace_item_ = submenu_item("Workspace", workspace_menu_);
  workspace_item_->setEnabled(false);
  menu_->addItem(workspace_item_);

  auto layout_menu = Menu::make("Layout");
  for (const LayoutModeItem& m : kLayoutModes) {
    auto item = MenuItem::make(m.title, posting(h, MenuAction::SetLayout{m.mode}));
    item->setState(Button::State::off);
    layout_menu->addItem(item);
    layout_items_.emplace_back(m.mode, item);
  }
  menu_->addItem(submenu_item("Layout", layout_menu));

  auto saved_menu = Menu::make("Saved Layouts");
  saved_menu->addItem(MenuItem::make("Save Layout As\u2026", to_handler(h, [](const ActionHandler& a, const MenuItem&) {
                                       a.on_save_layout();
                                     })));
  saved_menu->addItem(MenuItem::make("Update Master Layout", posting(h, MenuAction::SaveMasterFile{})));
  saved_menu->addItem(MenuItem::separator());
  restore_workspace_menu_ = Menu::make("Restore Workspace");
  restore_space_menu_ = Menu::make("Restore Space");
  saved_menu->addItem(submenu_item("Restore Workspace", restore_workspace_menu_));
  saved_menu->addItem(submenu_item("Restore Space", restore_space_menu_));
  menu_->addItem(submenu_item("Saved Layouts", saved_menu));
  menu_->addItem(MenuItem::separator());

  reload_item_ = MenuItem::make("Reload Config", posting(h, MenuAction::ReloadConfig{}));
  menu_->addItem(reload_item_);
  menu_->addItem(MenuItem::make("Settings\u2026", posting(h, MenuAction::OpenConfig{})));
  menu_->addItem(MenuItem::separator());

  auto help_menu = Menu::make("Help");
  help_menu->addItem(MenuItem::make("Documentation", posting(h, MenuAction::OpenDocumentation{})));
  help_menu->addItem(MenuItem::make("GitHub", posting(h, MenuAction::OpenGitHub{})));
  help_menu->addItem(MenuItem::make("Matrix", posting(h, MenuAction::OpenMatrix{})));
  menu_->addItem(submenu_item("Help", help_menu));
  menu_->addItem(MenuItem::separator());

  auto sponsor = MenuItem::make("Sponsor Quarn on GitHub", posting(h, MenuAction::OpenSponsor{}));
  sponsor->setSubtitle("help fund continued development");
  menu_->addItem(sponsor);
  menu_->addItem(MenuItem::separator());
  quit_item_ = MenuItem::make("Quit Quarn", posting(h, MenuAction::Quit{}));
  menu_->addItem(quit_item_);

  // Every item starts without a key equivalent.
  std::function<void(Menu&)> clear = [&](Menu& m) {
    for (const auto& item : m.items()) {
      if (item->isSeparatorItem()) continue;
      set_key_equivalent(*item, std::nullopt);
      if (item->submenu()) clear(*item->submenu());
    }
  };
  clear(*menu_);
}

void MenuIcon::update_config(const config::MenuBarSettings& settings, const KeyBindings& keys) {
  const MenuHotkeys hotkeys = MenuHotkeys::collect(keys);
  set_key_equivalent(*next_item_, hotkeys.next_workspace);
  set_key_equivalent(*prev_item_, hotkeys.prev_workspace);
  set_key_equivalent(*tiling_item_, hotkeys.tiling);
  set_key_equivalent(*reload_item_, hotkeys.reload_config);
  set_key_equivalent(*quit_item_, hotkeys.quit);
  for (const WorkspaceMenuItem& w : workspace_items_)
    set_key_equivalent(*w.item, hotkeys.for_workspace(w.index, w.name));
  std::filesystem::path folder = config::resolved_layout_folder(settings);
  if (folder != layout_folder_) {
    layout_folder_ = folder;
    handler_->set_layout_folder(std::move(folder));
    refresh_layout_library();
  }
}

void MenuIcon::sync_workspace_topology(const std::vector<actor::reactor::RuntimeWorkspaceData>& workspaces,
                                       const KeyBindings& keys) {
  if (workspaces.size() == workspace_items_.size()) {
    bool same = true;
    for (size_t i = 0; i < workspaces.size() && same; ++i)
      same = workspaces[i].id == workspace_items_[i].id && workspaces[i].index == workspace_items_[i].index &&
             workspaces[i].name == workspace_items_[i].name;
    if (same) return;
  }
  for (const WorkspaceMenuItem& w : workspace_items_) workspace_menu_->removeItem(w.item);
  workspace_items_.clear();
  const MenuHotkeys hotkeys = MenuHotkeys::collect(keys);
  for (const auto& ws : workspaces) {
    auto item = MenuItem::make(workspace_title(ws), to_handler(handler_, [](const ActionHandler& h, const MenuItem& i) {
                                 h.on_switch_workspace(&i);
                               }));
    item->setTag(static_cast<int64_t>(ws.index));
    item->setState(ws.is_active ? Button::State::on : Button::State::off);
    set_key_equivalent(*item, hotkeys.for_workspace(ws.index, ws.name));
    workspace_menu_->addItem(item);
    workspace_items_.push_back({ws.id, ws.name, item, ws.index});
  }
  workspace_item_->setEnabled(!workspaces.empty());
}

void MenuIcon::update_menu_state(bool tiling_enabled,
                                 const std::vector<actor::reactor::RuntimeWorkspaceData>& workspaces) {
  const actor::reactor::RuntimeWorkspaceData* active = nullptr;
  for (const auto& ws : workspaces)
    if (ws.is_active) {
      active = &ws;
      break;
    }
  for (auto& [mode, item] : layout_items_) {
    bool on = false;
    if (active)
      for (const LayoutModeItem& m : kLayoutModes)
        if (m.mode == mode) on = active->layout_mode == m.name;
    set_checked(*item, on);
  }
  for (const WorkspaceMenuItem& w : workspace_items_) set_checked(*w.item, active && w.id == active->id);
  set_checked(*tiling_item_, tiling_enabled);
}

void MenuIcon::update_status_icon(const std::vector<DisplayWorkspaces>& displays,
                                  const config::MenuBarSettings& settings) {
  std::vector<IconCacheEntry> shown = shown_workspaces(displays, settings);
  if (shown.empty()) {
    if (status_item_->isVisible()) status_item_->setVisible(false);
    status_length_ = 0;
    render_cache_ = std::vector<IconCacheEntry>{};
    return;
  }
  if (!render_cache_ || *render_cache_ != shown) {
    icon_view_->set_state(layout_icon(displays, settings));
    render_cache_ = std::move(shown);
  }
  if (!status_item_->isVisible()) status_item_->setVisible(true);
  const double width = icon_view_->state().width, height = icon_view_->state().height;
  const bool length_changed = width != status_length_;
  if (length_changed) {
    status_length_ = width;
    status_item_->setLength(width);
  }
  const auto& button = status_item_->button();
  if (!button) return;
  if (length_changed) button->setNeedsLayout(true);
  if (icon_view_->frame().size() != velmora::ui::Size{width, height}) icon_view_->setFrameSize({width, height});
  const velmora::ui::Rect b = button->bounds();
  const velmora::ui::Point origin{b.x + (b.width - width) / 2, b.y + (b.height - height) / 2};
  if (icon_view_->frame().origin() != origin) icon_view_->setFrameOrigin(origin);
}

void MenuIcon::refresh_layout_library() {
  std::vector<LibraryEntry> entries = layout_library_files_in(layout_folder_);
  std::vector<std::filesystem::path> paths;
  for (const LibraryEntry& e : entries) paths.push_back(e.path);
  handler_->set_library_paths(std::move(paths));
  auto restore = [&](RestoreScope scope, Menu& menu) {
    RestoreChoices c;
    c.master = to_handler(handler_, [scope](const ActionHandler& h, const MenuItem&) { h.on_restore_master(scope); });
    c.library = to_handler(handler_,
                           [scope](const ActionHandler& h, const MenuItem& i) { h.on_restore_library(&i, scope); });
    c.choose = to_handler(handler_, [scope](const ActionHandler& h, const MenuItem&) { h.on_restore_chosen(scope); });
    fill_restore_menu(menu, entries, c);
  };
  restore(RestoreScope::workspace, *restore_workspace_menu_);
  restore(RestoreScope::space, *restore_space_menu_);
}

}  // namespace quarn_wm::ui::menu_bar
