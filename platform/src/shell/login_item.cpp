#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "platform/shell_login_item.hpp"
#include "velmora/atomic_file.hpp"
#include "velmora/os_error.hpp"
#include "velmora/support_dir.hpp"

namespace velmora::shell {
namespace {

// Desktop-entry quoting: the argument in double quotes with ", `, $ and a
// backslash escaped, and % doubled because Exec gives it a meaning of its own.
std::string quote_exec_arg(const std::string& arg) {
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

}  // namespace

LoginItem::LoginItem(std::string identifier, std::string name, std::filesystem::path program,
                     std::vector<std::string> args)
    : identifier_(std::move(identifier)), name_(std::move(name)), program_(std::move(program)),
      args_(std::move(args)) {}

Result<std::filesystem::path> LoginItem::entry_path() const {
  std::filesystem::path base;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
    base = xdg;
  else if (const char* home = std::getenv("HOME"); home && *home)
    base = std::filesystem::path(home) / ".config";
  else
    return fail(kNoHomeText);
  return base / "autostart" / (identifier_ + ".desktop");
}

std::string LoginItem::entry_text() const {
  std::string exec = quote_exec_arg(program_.string());
  for (const auto& a : args_) exec += " " + quote_exec_arg(a);
  return "[Desktop Entry]\nType=Application\nVersion=1.0\nName=" + name_ + "\nExec=" + exec +
         "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
}

Result<bool> LoginItem::is_enabled() const {
  auto path = entry_path();
  if (!path) return fail(path.error());
  std::error_code ec;
  bool exists = std::filesystem::is_regular_file(*path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return fail(os_error_text(ec));
  if (!exists) return false;
  // A desktop that hides or disables the entry has switched it off.
  auto text = atomic_file::read_text(*path);
  if (!text) return fail(text.error());
  return text->find("\nHidden=true") == std::string::npos &&
         text->find("\nX-GNOME-Autostart-enabled=false") == std::string::npos;
}

Status LoginItem::enable() const {
  auto path = entry_path();
  if (!path) return fail(path.error());
  return atomic_file::write_bytes(*path, entry_text());
}

Status LoginItem::disable() const {
  auto path = entry_path();
  if (!path) return fail(path.error());
  std::error_code ec;
  std::filesystem::remove(*path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return fail(os_error_text(ec));
  return {};
}

}  // namespace velmora::shell
