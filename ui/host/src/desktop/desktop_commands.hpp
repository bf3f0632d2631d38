#pragma once
// The command-table rows of the desktop layer: appearance, autostart,
// desktop settings, the lock-screen switch and the display list.
#include "shell/command_table.hpp"

namespace velmora_ui::commands::desktop_rows {

void read_appearance(Call& c);
void set_appearance(Call& c);
void read_autostart(Call& c);
void set_autostart(Call& c);
void read_desktop_settings(Call& c);
void set_desktop_settings(Call& c);
void read_lock_screen_settings(Call& c);
void set_lock_screen_enabled(Call& c);
void list_displays(Call& c);

}  // namespace velmora_ui::commands::desktop_rows
