#include "shell/modules.hpp"

#include "desktop/desktop_menu.hpp"
#include "desktop/neighbours.hpp"
#include "keyboard/keyboard_lifecycle.hpp"
#include "keyboard/keyboard_module.hpp"
#include "lock_screen/lock_screen.hpp"
#include "sharing/input_sharing_module.hpp"
#include "shell/leftovers.hpp"
#include "shell/logging.hpp"
#include "shell/single_instance.hpp"
#include "velmora/leftovers.hpp"
#include "velmora/log.hpp"
#include "velmora/support_dir.hpp"
#include "window_manager/window_manager.hpp"

namespace velmora_ui {

Modules default_modules() {
  Modules m;
  m.single_instance_setup = [](shell::App& app) { return single_instance::setup(app); };
  m.remove_leftovers = [] {
    if (auto root = velmora::app_root()) (void)leftovers::remove_left(*root);
    // The system's wallpaper store lies outside the support folder: only
    // what velmora_ui staged beside its index there.
    if (auto store = lock_screen::System::from_environment().system_index_path())
      (void)velmora::leftovers::remove_staged_beside(*store);
  };
  m.logging_initialize = [](const std::filesystem::path& dir) { logging::initialize(dir); };
  m.log_warn = [](std::string_view target, std::string_view message) { velmora::log::warn(target, message); };
  m.log_error = [](std::string_view target, std::string_view message) { velmora::log::error(target, message); };
  m.keyboard_lifecycle_initialize = [](const std::filesystem::path& dir) { keyboard_lifecycle::initialize(dir); };
  m.keyboard_lifecycle_record = [](std::string_view event) { keyboard_lifecycle::record(event); };
  m.desktop_setup = [](shell::App& app) { return desktop::setup(app); };
  m.desktop_stop_helpers = [](shell::App& app) { desktop::stop_helpers(app); };
  m.desktop_reopen = [](shell::App& app) { desktop::reopen(app); };
  m.keyboard_setup = [](shell::App& app) { return keyboard::setup(app); };
  m.keyboard_record_setup_failure = [](shell::App& app, const std::string& error) {
    keyboard::record_setup_failure(app, error);
  };
  m.keyboard_stop = [](shell::App& app) { keyboard::stop(app); };
  // The tray's keyboard item toggles remapping through the module.
  neighbours().keyboard_toggle_from_tray = [](shell::App& app) { keyboard::tray_toggle(app); };
  m.input_sharing_setup = [](shell::App& app) { return input_sharing::setup(app); };
  m.input_sharing_stop = [](shell::App& app) { input_sharing::stop(app); };
  m.window_manager_setup = [](shell::App& app) { return window_manager::setup(app); };
  m.window_manager_stop = [](shell::App& app) { window_manager::stop(app); };
  return m;
}

}  // namespace velmora_ui
