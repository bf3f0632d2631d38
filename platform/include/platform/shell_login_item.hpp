#pragma once
// The login-item facility: starting the application when the user logs in,
// as an XDG autostart entry ($XDG_CONFIG_HOME/autostart, else
// ~/.config/autostart) named after the application's identifier.
#include <filesystem>
#include <string>
#include <vector>

#include "velmora/result.hpp"

namespace velmora::shell {

class LoginItem {
 public:
  LoginItem(std::string identifier, std::string name, std::filesystem::path program,
            std::vector<std::string> args = {});

  Result<bool> is_enabled() const;
  Status enable() const;
  Status disable() const;
  // The entry's path; an error when no home or config folder is known.
  Result<std::filesystem::path> entry_path() const;
  // The entry's text, with Exec quoted as the desktop-entry format asks.
  std::string entry_text() const;

 private:
  std::string identifier_, name_;
  std::filesystem::path program_;
  std::vector<std::string> args_;
};

}  // namespace velmora::shell
