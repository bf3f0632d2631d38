#include "shell/app_context.hpp"

#include "platform/shell_web.hpp"

#include <unistd.h>

#include <cstdlib>

namespace velmora_ui::app_context {
namespace {

// The default window icon: a violet disc on transparency.
std::vector<unsigned char> window_icon() {
  std::vector<unsigned char> px(32 * 32 * 4, 0);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      double dx = x - 15.5, dy = y - 15.5;
      if (dx * dx + dy * dy > 15.0 * 15.0) continue;
      unsigned char* p = &px[static_cast<size_t>((y * 32 + x) * 4)];
      p[0] = 0x7c, p[1] = 0x5c, p[2] = 0xff, p[3] = 0xff;
    }
  return px;
}

PermissionCatalogue catalogue(std::string name, std::vector<std::string> commands,
                              std::vector<std::string> defaults) {
  return {std::move(name), std::move(commands), std::move(defaults)};
}

}  // namespace

std::optional<std::string> command_of_permission(std::string_view permission) {
  auto allow = permission.find(":allow-");
  if (allow == std::string_view::npos) return std::nullopt;
  std::string_view module = permission.substr(0, allow);
  if (module.rfind("core:", 0) == 0) module.remove_prefix(5);
  if (module.empty() || module.find(':') != std::string_view::npos) return std::nullopt;
  std::string command(permission.substr(allow + 7));
  for (char& c : command)
    if (c == '-') c = '_';
  return "plugin:" + std::string(module) + "|" + command;
}

bool Context::allows(std::string_view window, std::string_view command) const {
  for (const auto& cap : capabilities) {
    bool applies = false;
    for (const auto& w : cap.windows) applies = applies || w == window;
    if (!applies) continue;
    for (const auto& p : cap.permissions)
      if (auto c = command_of_permission(p); c && *c == command) return true;
  }
  return false;
}

shell::ShellContext Context::shell_context() const {
  shell::ShellContext c;
  c.product_name = product_name;
  c.version = version;
  c.identifier = identifier;
  c.windows = {main_window};
  c.assets = assets;
  // Every pattern of the scope is a folder's "/**" or lies inside one.
  for (const auto& pattern : file_scope)
    if (pattern.size() > 3 && pattern.ends_with("/**")) c.file_roots.emplace_back(pattern.substr(0, pattern.size() - 3));
  c.allowed = [self = *this](std::string_view w, std::string_view cmd) { return self.allows(w, cmd); };
  c.default_window_icon = default_window_icon;
  c.preferred_port = shell::default_port_for_user(::getuid());
  return c;
}

Context inner(shell::AssetTable assets) {
  Context c;
  c.product_name = kProductName;
  c.version = kVersion;
  c.identifier = kIdentifier;
  c.package_name = kPackageName;

  c.main_window.label = kMainWindow;
  c.main_window.url = "index.html";
  c.main_window.title = "Velmora";
  c.main_window.size = {1000, 700};
  c.main_window.min_size = shell::Size{640, 480};
  c.main_window.title_hidden = true;

  c.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                    "icons/icon.ico"};
  c.default_window_icon = window_icon();

  if (const char* home = std::getenv("HOME"); home && *home) {
    const std::string library = std::string(home) + "/Library/Application Support/Velmora/library";
    c.file_scope = {library + "/**", library + "/*/.velmora-preview.png"};
  }

  c.capabilities = {{"main-events",
                     "Allow the library WebView to receive download progress events",
                     {kMainWindow},
                     {"core:event:allow-listen", "core:event:allow-unlisten", "core:window:allow-set-theme"}}};

  c.catalogues = {
      catalogue("core:app", {"version", "name", "app_show", "app_hide"}, {"allow-version", "allow-name"}),
      catalogue("core:event", {"listen", "unlisten", "emit", "emit_to"},
                {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}),
      catalogue("core:image", {"new", "from_bytes", "size"}, {"allow-new", "allow-from-bytes", "allow-size"}),
      catalogue("core:menu", {"new", "append", "popup", "set_as_app_menu"}, {}),
      catalogue("core:path", {"resolve_directory", "join", "basename"},
                {"allow-resolve-directory", "allow-join", "allow-basename"}),
      catalogue("core:resources", {"close"}, {"allow-close"}),
      catalogue("core:tray", {"new", "set_visible", "set_tooltip"}, {}),
      catalogue("core:webview", {"webview_position", "webview_size"},
                {"allow-webview-position", "allow-webview-size"}),
      catalogue("core:window", {"show", "hide", "set_focus", "set_theme", "set_size", "close"},
                {"allow-show", "allow-hide"}),
      catalogue("core", {}, {"core:app:default", "core:event:default", "core:image:default", "core:menu:default",
                             "core:path:default", "core:resources:default", "core:tray:default",
                             "core:webview:default", "core:window:default"}),
      catalogue("autostart", {"enable", "disable", "is_enabled"},
                {"allow-enable", "allow-disable", "allow-is-enabled"}),
  };
  c.assets = assets;
  return c;
}

}  // namespace velmora_ui::app_context
