#pragma once
// The window manager as a per-user launchd agent: its property list and the
// `service` subcommands, which write the list and run launchctl.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "velmora/result.hpp"

namespace quarn_wm::sys::service {

inline constexpr const char* kLabel = "git.wrenfold.quarn";
// The environment variable the window manager's logging reads its filter from.
inline constexpr const char* kLogFilterVariable = "QUARN_LOG";
inline constexpr const char* kAgentLogFilter = "error,warn,info";

enum class ServiceCommand { Install, Uninstall, Start, Stop, Restart };

struct SubcommandInfo {
  ServiceCommand command;
  const char* name;
  const char* help;
};
// The subcommands of `service`, in order, with their help texts.
const std::vector<SubcommandInfo>& subcommands();

// What the actions reach outside the process; tests replace them.
struct ServiceHooks {
  std::string launchctl = "/bin/launchctl";
  std::function<void(std::chrono::milliseconds)> sleep;  // empty: really sleep
  // The running executable; empty: /proc/self/exe.
  std::function<std::optional<std::filesystem::path>()> current_exe;
};
ServiceHooks& service_hooks();

// "Service installed." or "Failed to install service: ..." and so on.
velmora::Result<std::string> handle_service_command(ServiceCommand command);

velmora::Status service_install();
velmora::Status service_uninstall();
velmora::Status service_start();
velmora::Status service_stop();
velmora::Status service_restart();

// $HOME/Library/LaunchAgents/git.wrenfold.quarn.plist
velmora::Result<std::filesystem::path> plist_path();
// The agent program: `quarn` on PATH, else beside the running executable.
velmora::Result<std::string> agent_program();
// The property list's text for that program.
velmora::Result<std::string> plist_text(const std::string& program);

}  // namespace quarn_wm::sys::service
