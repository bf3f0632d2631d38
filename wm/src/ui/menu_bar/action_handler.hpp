#pragma once
// The target of every item of the status menu and the delegate of the menu:
// each choice becomes one MenuAction for the menu-bar actor (dropped without
// a word when the actor has gone); opening and closing the menu are told to
// the reactor. The file panels and the layout check run here, on the main
// thread, before the action is posted.
#include <filesystem>
#include <vector>

#include "actor/reactor/event.hpp"
#include "platform/ui/menu.hpp"
#include "ui/menu_bar/menu_action.hpp"
#include "velmora/channel.hpp"

namespace quarn_wm::ui::menu_bar {

class ActionHandler final : public velmora::ui::MenuDelegate {
 public:
  ActionHandler(velmora::Sender<MenuAction> actions, velmora::Sender<actor::reactor::Event> reactor)
      : actions_(std::move(actions)), reactor_(std::move(reactor)) {}

  // MenuOpened and MenuClosed with this process's id.
  void menuWillOpen(velmora::ui::Menu&) override;
  void menuDidClose(velmora::ui::Menu&) override;

  void send_action(MenuAction action) const;

  void on_switch_workspace(const velmora::ui::MenuItem* sender) const;
  void on_save_layout() const;
  // The open panel, or the library entry of the item's tag, or the master
  // file; then the file check; then RestoreLayout or RestoreMasterFile.
  void on_restore_chosen(quarn_protocol::RestoreScope scope) const;
  void on_restore_library(const velmora::ui::MenuItem* sender, quarn_protocol::RestoreScope scope) const;
  void on_restore_master(quarn_protocol::RestoreScope scope) const;

  const std::vector<std::filesystem::path>& library_paths() const { return library_paths_; }
  void set_library_paths(std::vector<std::filesystem::path> paths) { library_paths_ = std::move(paths); }
  const std::filesystem::path& layout_folder() const { return layout_folder_; }
  void set_layout_folder(std::filesystem::path folder) { layout_folder_ = std::move(folder); }

 private:
  velmora::Sender<MenuAction> actions_;
  velmora::Sender<actor::reactor::Event> reactor_;
  std::vector<std::filesystem::path> library_paths_;
  std::filesystem::path layout_folder_;
};

}  // namespace quarn_wm::ui::menu_bar
