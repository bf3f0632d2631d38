#include "desktop/desktop_commands.hpp"

#include <optional>

#include "desktop/appearance.hpp"
#include "desktop/desktop_settings.hpp"
#include "desktop/displays.hpp"
#include "shell/settings_argument.hpp"
#include "velmora/serde.hpp"
#include "velmora/support_dir.hpp"

namespace velmora_ui::commands::desktop_rows {

void read_appearance(Call& c) { c.answer(velmora_ui::read_appearance()); }

void set_appearance(Call& c) {
  std::string mode = c.enumeration("mode", {"system", "light", "dark"});
  if (!c) return;
  AppearanceMode m = mode == "light" ? AppearanceMode::light : mode == "dark" ? AppearanceMode::dark : AppearanceMode::system;
  c.answer(velmora_ui::set_appearance(m));
}

void read_autostart(Call& c) { c.answer(velmora_ui::read_autostart(c.app())); }

void set_autostart(Call& c) {
  bool enabled = c.boolean("enabled");
  if (c) c.answer(velmora_ui::set_autostart(c.app(), enabled));
}

void read_desktop_settings(Call& c) {
  auto root = velmora::app_root();
  if (!root) return c.error_text(root.error());
  c.answer(velmora::Result<desktop::DesktopSettings>(desktop::read_settings_at(*root)));
}

void set_desktop_settings(Call& c) {
  velmora::json::Value v = c.record("settings", "struct DesktopSettings");
  if (!c) return;
  if (auto checked = check_settings_argument<desktop::DesktopSettings>(v, c.name(), "settings"); !checked)
    return c.error_text(checked.error());
  auto root = velmora::app_root();
  if (!root) return c.error_text(root.error());
  // Only the icon switches come from the page (a switch left out stays as
  // stored); the other two have their own ways.
  const auto given = [&v](const char* key) -> std::optional<bool> {
    const velmora::json::Value* value = v.find(key);
    return value ? std::optional<bool>(value->as_bool()) : std::nullopt;
  };
  auto stored = desktop::update_display_settings_at(*root, given("showDockIcon"), given("showMenuBarIcon"));
  if (!stored) return c.error_text(stored.error());
  c.answer(desktop::apply_settings_on_main_thread(c.app(), *stored));
}

void read_lock_screen_settings(Call& c) {
  c.answer(velmora::Result<desktop::LockScreenSettings>(desktop::read_lock_screen_settings()));
}

void set_lock_screen_enabled(Call& c) {
  bool enabled = c.boolean("enabled");
  if (!c) return;
  auto root = velmora::app_root();
  if (!root) return c.error_text(root.error());
  auto changed = desktop::set_lock_screen_enabled_at(*root, enabled);
  if (!changed) return c.error_text(changed.error());
  if (*changed) desktop::apply_lock_screen_transition(*root, enabled);
  c.ok_json("null");
}

void list_displays(Call& c) {
  c.answer(velmora::Result<std::vector<displays::DisplayInfo>>(displays::enumerate()));
}

}  // namespace velmora_ui::commands::desktop_rows
