#pragma once
// Menus of the desktop shell as a model: the application menu, tray icons
// and their menus, and the handlers that receive a chosen item's identifier.
// Nothing is drawn; tests (and the control socket) click items by id.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velmora::shell {

// Items the system carries out itself; the program only names them.
enum class SystemItem {
  about, services, hide, hide_others, show_all, quit, close_window,
  undo, redo, cut, copy, paste, select_all, minimize, zoom, fullscreen,
};

// The shell's reserved identifier of the Windows menu.
inline constexpr const char* kWindowMenuId = "__velmora_window_menu__";

struct AboutInfo {
  std::string name, version;
};

class MenuNode;
using MenuRef = std::shared_ptr<MenuNode>;

class MenuNode {
 public:
  enum class Kind { item, separator, system, submenu };

  Kind kind() const { return kind_; }
  const std::string& id() const { return id_; }
  const std::optional<std::string>& accelerator() const { return accelerator_; }
  std::optional<SystemItem> system() const { return system_; }
  const std::optional<AboutInfo>& about() const { return about_; }
  const std::vector<MenuRef>& children() const { return children_; }

  std::string text() const;
  void set_text(std::string text);
  bool enabled() const;
  void set_enabled(bool enabled);

  friend MenuRef menu_item(std::string id, std::string text, bool enabled,
                           std::optional<std::string> accelerator);
  friend MenuRef separator();
  friend MenuRef system_item(SystemItem which, std::string text, std::optional<AboutInfo> about);
  friend MenuRef submenu(std::string text, std::vector<MenuRef> children, bool enabled, std::string id);

 private:
  Kind kind_ = Kind::item;
  std::string id_;
  std::optional<std::string> accelerator_;
  std::optional<SystemItem> system_;
  std::optional<AboutInfo> about_;
  std::vector<MenuRef> children_;
  mutable std::mutex m_;
  std::string text_;
  bool enabled_ = true;
};

MenuRef menu_item(std::string id, std::string text, bool enabled = true,
                  std::optional<std::string> accelerator = std::nullopt);
MenuRef separator();
MenuRef system_item(SystemItem which, std::string text, std::optional<AboutInfo> about = std::nullopt);
MenuRef submenu(std::string text, std::vector<MenuRef> children, bool enabled = true, std::string id = {});

// The first item with this id, searched depth first.
MenuRef find_item(std::span<const MenuRef> menu, std::string_view id);

struct TrayConfig {
  std::string id;
  std::string tooltip;
  std::vector<MenuRef> menu;
  std::vector<unsigned char> icon_rgba;  // the image; empty for none
  bool icon_as_template = false;
  bool menu_on_left_click = true;
};

class Tray {
 public:
  explicit Tray(TrayConfig config) : config_(std::move(config)) {}
  const std::string& id() const { return config_.id; }
  const TrayConfig& config() const { return config_; }
  bool visible() const;
  void set_visible(bool visible);

 private:
  TrayConfig config_;
  mutable std::mutex m_;
  bool visible_ = true;
};

}  // namespace velmora::shell
