#pragma once
// The window manager's status item: its button shows the workspace icon,
// its menu "Quarn" switches workspaces and layout modes, saves and restores
// layouts, toggles tiling, reloads or opens the configuration, opens the
// project's pages and quits. Built, updated and dropped by the menu-bar
// actor on the main thread; dropping it takes the item out of the menu bar.
//
//   MenuIcon icon(action_tx, reactor_tx, folder);
//   icon.update_config(settings, keys);              // key equivalents, layout folder
//   icon.sync_workspace_topology(active, keys);      // the "Workspace" items
//   icon.update_menu_state(tiling, active);          // check marks
//   icon.update_status_icon(displays, settings);     // the picture
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "actor/reactor/event.hpp"
#include "common/config_settings.hpp"
#include "platform/ui/menu.hpp"
#include "platform/ui/window.hpp"
#include "ui/menu_bar/action_handler.hpp"
#include "ui/menu_bar/hotkeys.hpp"
#include "ui/menu_bar/icon_layout.hpp"
#include "ui/menu_bar/icon_view.hpp"
#include "ui/menu_bar/menu_action.hpp"

namespace quarn_wm::ui::menu_bar {

// The status item's name, by which the control socket's click_menu_item finds its menu.
inline constexpr const char* kStatusItemName = "quarn";
inline constexpr const char* kMenuTitle = "Quarn";

struct WorkspaceMenuItem {
  std::string id;
  std::string name;
  velmora::ui::MenuItemRef item;
  std::uint64_t index = 0;
};

class MenuIcon {
 public:
  MenuIcon(velmora::Sender<MenuAction> actions, velmora::Sender<actor::reactor::Event> reactor,
           std::filesystem::path layout_folder);
  ~MenuIcon();
  MenuIcon(const MenuIcon&) = delete;
  MenuIcon& operator=(const MenuIcon&) = delete;

  void update_config(const config::MenuBarSettings& settings, const KeyBindings& keys);
  void sync_workspace_topology(const std::vector<actor::reactor::RuntimeWorkspaceData>& workspaces,
                               const KeyBindings& keys);
  void update_menu_state(bool tiling_enabled, const std::vector<actor::reactor::RuntimeWorkspaceData>& workspaces);
  void update_status_icon(const std::vector<DisplayWorkspaces>& displays, const config::MenuBarSettings& settings);
  void refresh_layout_library();

  // What tests look at.
  const std::shared_ptr<velmora::ui::StatusItem>& status_item() const { return status_item_; }
  const std::shared_ptr<velmora::ui::Menu>& menu() const { return menu_; }
  const std::shared_ptr<IconView>& icon_view() const { return icon_view_; }
  const ActionHandler& handler() const { return *handler_; }
  const std::vector<WorkspaceMenuItem>& workspace_items() const { return workspace_items_; }
  const std::optional<std::vector<IconCacheEntry>>& render_cache() const { return render_cache_; }
  const std::filesystem::path& layout_folder() const { return layout_folder_; }
  double status_length() const { return status_length_; }

 private:
  void build_menu();

  // The handler goes last: the menu and its items refer to it.
  std::shared_ptr<ActionHandler> handler_;
  std::shared_ptr<velmora::ui::StatusItem> status_item_;
  std::shared_ptr<IconView> icon_view_;
  std::shared_ptr<velmora::ui::Menu> menu_;
  std::vector<std::pair<quarn_protocol::LayoutMode, velmora::ui::MenuItemRef>> layout_items_;
  std::vector<WorkspaceMenuItem> workspace_items_;
  std::filesystem::path layout_folder_;
  std::optional<std::vector<IconCacheEntry>> render_cache_;
  velmora::ui::MenuItemRef workspace_item_, next_item_, prev_item_, tiling_item_, reload_item_, quit_item_;
  std::shared_ptr<velmora::ui::Menu> workspace_menu_, restore_workspace_menu_, restore_space_menu_;
  double status_length_ = 0;
};

}  // namespace quarn_wm::ui::menu_bar
