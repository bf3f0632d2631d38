#include "ipc/cli_exec.hpp"

#include <fcntl.h>
#include <spawn.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "common/util.hpp"
#include "velmora/log.hpp"
#include "velmora/os_error.hpp"

extern char** environ;

namespace quarn_wm::ipc {
namespace {

namespace qp = quarn_protocol;

constexpr std::string_view kExecLogTarget = "quarn_wm::ipc::cli_exec";
constexpr std::size_t kWorkspaceIdWidth = 8;

template <class E>
void add_workspace_fields(std::map<std::string, std::string>& vars, const E& e) {
  vars["QUARN_WORKSPACE_ID"] = workspace_id_text(e.workspace_id);
  vars["QUARN_WORKSPACE_NAME"] = e.workspace_name;
}

template <class E>
void add_index(std::map<std::string, std::string>& vars, const E& e) {
  if (e.workspace_index) vars["QUARN_WORKSPACE_INDEX"] = std::to_string(*e.workspace_index);
}

template <class E>
void add_space_and_display(std::map<std::string, std::string>& vars, const E& e) {
  vars["QUARN_SPACE_ID"] = std::to_string(e.space_id.value);
  if (e.display_uuid) vars["QUARN_DISPLAY_UUID"] = *e.display_uuid;
}

bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

velmora::Result<pid_t> os_failure(int code) { return std::unexpected(velmora::os_error_text(code)); }

// The spawn's attribute and file-action objects, destroyed on every path.
struct SpawnSetup {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  bool attr_ready = false;
  bool actions_ready = false;
  ~SpawnSetup() {
    if (attr_ready) posix_spawnattr_destroy(&attr);
    if (actions_ready) posix_spawn_file_actions_destroy(&actions);
  }
  int prepare() {
    if (int rc = posix_spawnattr_init(&attr)) return rc;
    attr_ready = true;
    if (int rc = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP)) return rc;
    if (int rc = posix_spawnattr_setpgroup(&attr, 0)) return rc;
    if (int rc = posix_spawn_file_actions_init(&actions)) return rc;
    actions_ready = true;
    if (int rc = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0)) return rc;
    if (int rc = posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0)) return rc;
    if (int rc = posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0)) return rc;
    // Nothing else of the window manager's reaches the command.
    return posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  }
};

}  // namespace

std::string workspace_id_text(const qp::WorkspaceId& id) {
  std::string text = std::to_string(id.idx) + std::to_string(id.version);
  if (text.size() < kWorkspaceIdWidth) text.append(kWorkspaceIdWidth - text.size(), ' ');
  return text;
}

std::map<std::string, std::string> event_variables(const qp::QuarnEvent& event) {
  std::map<std::string, std::string> vars;
  vars["QUARN_EVENT_TYPE"] = std::string(event.name());
  std::visit(
      [&](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, qp::QuarnEvent::BindingModeChanged>) {
          vars["QUARN_PREVIOUS_BINDING_MODE"] = e.previous_mode;
          vars["QUARN_BINDING_MODE"] = e.mode;
        } else {
          if constexpr (std::is_same_v<T, qp::QuarnEvent::FocusedWindowChanged> ||
                        std::is_same_v<T, qp::QuarnEvent::WindowTitleChanged>)
            vars["QUARN_WINDOW_ID"] = qp::debug_text(e.window_id);
          add_workspace_fields(vars, e);
          if constexpr (!std::is_same_v<T, qp::QuarnEvent::WorkspaceChanged> &&
                        !std::is_same_v<T, qp::QuarnEvent::WindowsChanged>)
            add_index(vars, e);
          if constexpr (std::is_same_v<T, qp::QuarnEvent::WindowsChanged>) {
            vars["QUARN_WINDOW_COUNT"] = std::to_string(e.windows.size());
            std::string joined;
            for (std::size_t i = 0; i < e.windows.size(); ++i) {
              if (i) joined += ',';
              joined += e.windows[i];
            }
            vars["QUARN_WINDOWS"] = joined;
          }
          if constexpr (std::is_same_v<T, qp::QuarnEvent::WindowTitleChanged>) {
            vars["QUARN_PREVIOUS_WINDOW_TITLE"] = e.previous_title;
            vars["QUARN_WINDOW_TITLE"] = e.new_title;
          }
          if constexpr (std::is_same_v<T, qp::QuarnEvent::StacksChanged>) {
            vars["QUARN_STACK_COUNT"] = std::to_string(e.stacks.size());
            vars["QUARN_ACTIVE_WORKSPACE_HAS_FULLSCREEN"] = e.active_workspace_has_fullscreen ? "true" : "false";
          }
          add_space_and_display(vars, e);
        }
      },
      event.value);
  return vars;
}

velmora::Result<pid_t> DefaultCliExecutor::execute(const qp::QuarnEvent& event, const CliSubscription& sub) {
  std::map<std::string, std::string> vars = event_variables(event);
  velmora::Result<std::string> json = qp::write_event(event);
  if (!json) {
    velmora::log::error(kExecLogTarget, "Failed to serialize event for CLI executor: " + json.error());
    return std::unexpected(std::string("serialization error"));
  }
  vars["QUARN_EVENT_JSON"] = *json;

  if (has_nul(sub.command)) return std::unexpected(std::string("command contains NUL"));
  for (const std::string& a : sub.args)
    if (has_nul(a)) return std::unexpected(std::string("arg contains NUL"));
  std::vector<std::string> argv_text;
  argv_text.reserve(sub.args.size() + 2);
  argv_text.push_back(sub.command);
  argv_text.insert(argv_text.end(), sub.args.begin(), sub.args.end());
  argv_text.push_back(*json);

  std::vector<std::string> env_text;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    std::string_view name = entry.substr(0, entry.find('='));
    if (vars.contains(std::string(name))) continue;
    env_text.emplace_back(entry);
  }
  for (const auto& [name, value] : vars) {
    if (has_nul(value)) return std::unexpected(std::string("environment entry contains NUL: ") + name);
    env_text.push_back(name + "=" + value);
  }

  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  SpawnSetup setup;
  if (int rc = setup.prepare()) return os_failure(rc);
  pid_t pid = 0;
  if (int rc = posix_spawnp(&pid, argv[0], &setup.actions, &setup.attr, argv.data(), envp.data()))
    return os_failure(rc);
  util::reap_on_exit_proc(pid);
  return pid;
}

}  // namespace quarn_wm::ipc
