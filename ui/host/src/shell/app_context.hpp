#pragma once
// velmora_ui's application context: the fixed description the desktop shell
// is built from (package, main window, security, the page's permissions, the
// embedded page files). Produced once at start by `inner`.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell.hpp"

namespace velmora_ui::app_context {

namespace shell = velmora::shell;

inline constexpr const char* kIdentifier = "dev.brackmoor.velmora";
inline constexpr const char* kProductName = "Velmora";
inline constexpr const char* kVersion = "0.1.0";
inline constexpr const char* kPackageName = "velmora-ui";
inline constexpr const char* kMainWindow = "main";

struct Capability {
  std::string identifier;
  std::string description;
  std::vector<std::string> windows;      // window labels it applies to
  std::vector<std::string> permissions;  // e.g. "core:event:allow-listen"
};

// One module's permissions as the shell names them: an allow and a deny
// permission per command, and a default set.
struct PermissionCatalogue {
  std::string name;  // "core:event", "autostart"
  std::vector<std::string> commands;
  std::vector<std::string> default_set;
};

struct Context {
  std::string product_name, version, identifier, package_name;
  std::string authors, description;  // empty
  shell::WindowConfig main_window;
  std::vector<std::string> bundle_icons;
  std::vector<unsigned char> default_window_icon;  // 32 by 32 RGBA
  std::optional<std::string> content_security_policy;
  std::vector<std::string> file_scope;  // patterns, $HOME expanded
  std::vector<Capability> capabilities;
  std::vector<PermissionCatalogue> catalogues;
  shell::AssetTable assets;

  // The resolved access list: whether the window may run the shell command
  // ("plugin:<module>|<command>").
  bool allows(std::string_view window, std::string_view command) const;
  shell::ShellContext shell_context() const;
};

// The shell command a permission grants: "core:event:allow-listen" →
// "plugin:event|listen", "autostart:allow-is-enabled" → "plugin:autostart|is_enabled";
// nothing for a deny permission or a set.
std::optional<std::string> command_of_permission(std::string_view permission);

// The two inline texts the page may run, as 'sha256-…' sources: its boot
// script and its design-token style text. Read from the page build's record
// (JSON with `script` and `style`); none when the record is empty or bad.
struct PageHashes {
  std::string script, style;
};
std::optional<PageHashes> page_hashes(std::string_view record);

// The page's Content-Security-Policy: its own origin only, the two hashed
// inline texts, previews from blob and data addresses, no plug-ins, no base
// address and no framing.
std::string page_policy(const std::optional<PageHashes>& hashes);

// The generated routine: the whole context for the given page files and the
// page build's policy record.
Context inner(shell::AssetTable assets, std::string_view policy_record = {});

}  // namespace velmora_ui::app_context

namespace velmora_ui {
// The page files compiled into the program (generated at build time).
velmora::shell::AssetTable embedded_page();
// The page build's record of its policy hashes; empty for the placeholder.
std::string_view embedded_page_policy();
}  // namespace velmora_ui
