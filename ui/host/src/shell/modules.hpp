#pragma once
// The suite modules that start-up sets up and the exit takes down, as one
// table of entry points so the order is fixed in one place (run.cpp) and
// tests can watch it. `default_modules()` holds the real entry points.
#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "keyboard/keyboard_module.hpp"
#include "platform/shell.hpp"
#include "velmora/result.hpp"

namespace velmora_ui {

namespace shell = velmora::shell;


namespace single_instance {
enum class Outcome { first_instance, other_instance_running };
}

struct Modules {
  // Single-instance guard: the first instance goes on; a second one has asked
  // the first to show itself and this process to exit with 0.
  std::function<velmora::Result<single_instance::Outcome>(shell::App&)> single_instance_setup;
  // What killed runs left in the support folder; only the guard's holder
  // may take it.
  std::function<void()> remove_leftovers;
  std::function<void(const std::filesystem::path& log_dir)> logging_initialize;
  std::function<void(std::string_view target, std::string_view message)> log_warn;
  std::function<void(std::string_view target, std::string_view message)> log_error;
  std::function<void(const std::filesystem::path& log_dir)> keyboard_lifecycle_initialize;
  std::function<void(std::string_view event)> keyboard_lifecycle_record;
  std::function<velmora::Status(shell::App&)> desktop_setup;
  std::function<void(shell::App&)> desktop_stop_helpers;
  std::function<void(shell::App&)> desktop_reopen;
  std::function<velmora::Status(shell::App&)> keyboard_setup;
  std::function<void(shell::App&, const std::string& error)> keyboard_record_setup_failure;
  std::function<void(shell::App&)> keyboard_stop;
  std::function<velmora::Status(shell::App&)> input_sharing_setup;
  std::function<void(shell::App&)> input_sharing_stop;
  std::function<velmora::Status(shell::App&)> window_manager_setup;
  std::function<void(shell::App&)> window_manager_stop;
};

Modules default_modules();

}  // namespace velmora_ui
