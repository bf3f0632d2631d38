#include "shell/app_context.hpp"

#include "platform/shell_web.hpp"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "library/library_scan.hpp"
#include "library/manifest.hpp"
#include "velmora/json.hpp"
#include "velmora/support_dir.hpp"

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
  c.content_security_policy = content_security_policy.value_or(std::string());
  return c;
}

std::optional<PageHashes> page_hashes(std::string_view record) {
  if (record.empty()) return std::nullopt;
  auto parsed = velmora::json::parse(record);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const auto* script = parsed->find("script");
  const auto* style = parsed->find("style");
  if (!script || !style || !script->is_string() || !style->is_string()) return std::nullopt;
  // Only base64 SHA-256 sources: the text lands inside the policy header.
  auto source = [](const std::string& s) {
    if (!s.starts_with("sha256-") || s.size() != 7 + 44) return false;
    return std::all_of(s.begin() + 7, s.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=';
    });
  };
  if (!source(script->as_string()) || !source(style->as_string())) return std::nullopt;
  return PageHashes{script->as_string(), style->as_string()};
}

std::string page_policy(const std::optional<PageHashes>& hashes) {
  const std::string script = hashes ? " '" + hashes->script + "'" : std::string();
  const std::string style = hashes ? " '" + hashes->style + "'" : std::string();
  return "default-src 'self'; script-src 'self'" + script + "; style-src 'self'" + style +
         "; connect-src 'self'; img-src 'self' blob: data:; media-src 'self' blob: data:; font-src 'self'; "
         "object-src 'none'; base-uri 'none'; frame-ancestors 'none'";
}

Context inner(shell::AssetTable assets, std::string_view policy_record) {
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

  // The library of the support folder velmora_ui works in (VELMORA_SUPPORT_DIR
  // when set), and nothing wider: the page shows its packages' previews.
  if (auto root = velmora::app_root()) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(*root, ec);
    const std::string library = ((ec ? *root : absolute).lexically_normal() / kLibraryFolder).string();
    c.file_scope = {library + "/**", library + "/*/" + kGeneratedPreviewName};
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
  c.content_security_policy = page_policy(page_hashes(policy_record));
  c.assets = assets;
  return c;
}

}  // namespace velmora_ui::app_context
