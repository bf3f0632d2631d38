#include "desktop/neighbours.hpp"

#include "desktop/desktop_menu.hpp"
#include "lock_screen/lock_screen.hpp"
#include "platform/shell_web.hpp"
#include "wallpaper_config/playlists.hpp"

namespace velmora_ui {

Neighbours& neighbours() {
  static Neighbours hooks = [] {
    Neighbours n;
    n.tick_playlists = [](const std::filesystem::path& root) { playlists::tick_playlists_at(root); };
    n.lock_screen_supported = [] { return lock_screen::lock_screen_supported(); };
    n.lock_screen_restore = [](const std::filesystem::path& root) { return lock_screen::restore(root); };
    n.keyboard_toggle_from_tray = [](velmora::shell::App& app) {
      desktop::reopen(app);
      (void)app.emit_to("main", desktop::kMenuEvent, velmora::shell::json_quote("keyboard"));
    };
    return n;
  }();
  return hooks;
}

}  // namespace velmora_ui
