#include "ui/menu_bar/action_handler.hpp"

#include <unistd.h>

#include "common/config_paths.hpp"
#include "ui/menu_bar/layout_library.hpp"

namespace quarn_wm::ui::menu_bar {

using quarn_protocol::RestoreScope;
using quarn_protocol::RestoreSource;

void ActionHandler::menuWillOpen(velmora::ui::Menu&) {
  reactor_.send_and_forget(actor::reactor::Event::MenuOpened{::getpid()});
}

void ActionHandler::menuDidClose(velmora::ui::Menu&) {
  reactor_.send_and_forget(actor::reactor::Event::MenuClosed{::getpid()});
}

void ActionHandler::send_action(MenuAction action) const { actions_.send_and_forget(std::move(action)); }

void ActionHandler::on_switch_workspace(const velmora::ui::MenuItem* sender) const {
  if (!sender || sender->tag() < 0) return;
  send_action(MenuAction::SwitchWorkspace{static_cast<std::uint64_t>(sender->tag())});
}

void ActionHandler::on_save_layout() const {
  if (!on_main_thread()) return;
  if (auto path = choose_save_path(*this)) send_action(MenuAction::SaveLayout{*path});
}

void ActionHandler::on_restore_chosen(RestoreScope scope) const {
  auto chosen = choose_layout_file(*this);
  if (!chosen) return;
  auto checked = load_layout_file_or_alert(*chosen);
  if (!checked) return;
  send_action(MenuAction::RestoreLayout{checked->string(), scope, RestoreSource::saved_active_space});
}

void ActionHandler::on_restore_library(const velmora::ui::MenuItem* sender, RestoreScope scope) const {
  auto path = library_layout_path(*this, sender);
  if (!path) return;
  auto checked = load_layout_file_or_alert(*path);
  if (!checked) return;
  send_action(MenuAction::RestoreLayout{checked->string(), scope, RestoreSource::saved_active_space});
}

void ActionHandler::on_restore_master(RestoreScope scope) const {
  auto master = config::restore_file();
  if (!master) return;
  if (!load_layout_file_or_alert(*master)) return;
  send_action(MenuAction::RestoreMasterFile{scope});
}

}  // namespace quarn_wm::ui::menu_bar
