#pragma once
// The live control socket of the simulated desktop: JSON-lines commands and
// queries that change or read this process's model (format in
// platform/SIMULATED_DESKTOP.md). Served on a thread of its own.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/desktop.hpp"
#include "velmora/json.hpp"
#include "velmora/result.hpp"

namespace velmora::shell {
class App;
}

namespace velmora::platform {

inline constexpr const char* kControlEnv = "VELMORA_SIM_CONTROL";
// A connection whose peer sends nothing while nothing waits for it, or does
// not read an answer, for this long is closed.
inline constexpr std::chrono::milliseconds kControlIdleLimit{10'000};

class DesktopControl {
 public:
  // Binds <folder>/<program>.<pid>.sock (mode 0600) and starts serving.
  static Result<std::unique_ptr<DesktopControl>> start(const std::string& folder, const std::string& program,
                                                       SimDesktop& desktop,
                                                       std::chrono::milliseconds idle_limit = kControlIdleLimit);
  // When VELMORA_SIM_CONTROL names a folder: start() there; else no control (null).
  static Result<std::unique_ptr<DesktopControl>> startFromEnvironment(const std::string& program);
  ~DesktopControl();  // stops serving and removes the socket file

  const std::string& path() const;

  // One command line in, one reply line out (without the newline).
  static std::string handleLine(SimDesktop& desktop, std::string_view line);

  // A command of the program's own beside the desktop's: it gets the whole
  // command object and gives the members of its reply, or an error text. It
  // runs on the control thread.
  using Command = std::function<Result<json::Object>(const json::Object& command)>;
  // Adds or replaces one; the desktop's own command names keep their meaning.
  void add_command(std::string name, Command command);
  // Removes one, after a call of it in progress has ended.
  void remove_command(std::string_view name);

  // click_menu_item: chooses "item" of the application's menu, or of the tray
  // named "tray", on its main thread, as the user would.
  static Command menu_click(shell::App& app);

  struct Impl;

 private:
  explicit DesktopControl(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmora::platform
