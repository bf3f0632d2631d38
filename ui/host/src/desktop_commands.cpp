#include "desktop_commands.hpp"

#include "appearance.hpp"
#include "desktop_settings.hpp"
#include "displays.hpp"
#include "velmora/serde.hpp"
#include "velmora/support_dir.hpp"

namespace velmora_ui::commands::desktop_rows {

namespace {

template <class T>
void answer_value(Call& c, const velmora::Result<T>& r) {
  if (!r) return c.error_text(r.error());
  auto text = velmora::serde::to_json_text(*r);
  if (!text) return c.error_text(text.error());
  c.ok_json(std::move(*text));
}

void answer_status(Call& c, const velmora::Status& st) {
  if (st) c.ok_json("null");
  else c.error_text(st.error());
}

}  // namespace

void read_appearance(Call& c) { answer_value(c, velmora_ui::read_appearance()); }

void set_appearance(Call& c) {
  std::string mode = c.enumeration("mode", {"system", "light", "dark"});
  if (!c) return;
  AppearanceMode m = mode == "light" ? AppearanceMode::light : mode == "dark" ? AppearanceMode::dark : AppearanceMode::system;
  answer_status(c, velmora_ui::set_appearance(m));
}

void read_autostart(Call& c) { answer_value(c, velmora_ui::read_autostart(c.app())); }

void set_autostart(Call& c) {
  bool enabled = c.boolean("enabled");
  if (c) answer_status(c, velmora_ui::set_autostart(c.app(), enabled));
}

void read_desktop_settings(Call& c) {
  auto root = velmora::app_root();
  if (!root) return c.error_text(root.error());
  answer_value(c, velmora::Result<desktop::DesktopSettings>(desktop::read_settings_at(*root)));
}

void set_desktop_settings(Call& c) {
  velmora::json::Value v = c.record("settings", "struct DesktopSettings");
  if (!c) return;
  auto settings = velmora::serde::from_json_value<desktop::DesktopSettings>(v, {.sorted_keys = false, .null_text = "null"});
  if (!settings) return c.error_text(shell::invalid_args_text(c.name(), "settings", settings.error().message));
  auto root = velmora::app_root();
  if (!root) return c.error_text(root.error());
  // Only the icon switches come from the page; the other two have their own ways.
  auto stored = desktop::update_display_settings_at(*root, settings->showDockIcon, settings->showMenuBarIcon);
  if (!stored) return c.error_text(stored.error());
  answer_status(c, desktop::apply_settings_on_main_thread(c.app(), *stored));
}

void read_lock_screen_settings(Call& c) {
  answer_value(c, velmora::Result<desktop::LockScreenSettings>(desktop::read_lock_screen_settings()));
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
  answer_value(c, velmora::Result<std::vector<displays::DisplayInfo>>(displays::enumerate()));
}

}  // namespace velmora_ui::commands::desktop_rows
