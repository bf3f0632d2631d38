#include "modules.hpp"

#include "logging.hpp"
#include "velmora/log.hpp"

namespace velmora_ui {

// Until their modules exist: no guard, nothing to set up or stop.
Modules default_modules() {
  Modules m;
  m.single_instance_setup = [](shell::App&) -> velmora::Result<single_instance::Outcome> {
    return single_instance::Outcome::first_instance;
  };
  m.logging_initialize = [](const std::filesystem::path& dir) { logging::initialize(dir); };
  m.log_warn = [](std::string_view target, std::string_view message) { velmora::log::warn(target, message); };
  m.log_error = [](std::string_view target, std::string_view message) { velmora::log::error(target, message); };
  m.keyboard_lifecycle_initialize = [](const std::filesystem::path&) {};
  m.keyboard_lifecycle_record = [](std::string_view) {};
  m.desktop_setup = [](shell::App&) -> velmora::Status { return {}; };
  m.desktop_stop_helpers = [](shell::App&) {};
  m.desktop_reopen = [](shell::App& app) {
    if (auto w = app.window("main")) {
      w->show();
      w->unminimize();
      w->focus();
    }
  };
  m.keyboard_setup = [](shell::App&) -> velmora::Status { return {}; };
  m.keyboard_record_setup_failure = [](shell::App&, const std::string&) {};
  m.keyboard_stop = [](shell::App&) {};
  m.input_sharing_setup = [](shell::App&) -> velmora::Status { return {}; };
  m.input_sharing_stop = [](shell::App&) {};
  m.window_manager_setup = [](shell::App&) -> velmora::Status { return {}; };
  m.window_manager_stop = [](shell::App&) {};
  return m;
}

}  // namespace velmora_ui
