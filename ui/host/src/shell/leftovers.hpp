#pragma once
// What earlier runs of velmora_ui that were killed outright left in the
// support folder: staged settings files, import and download staging
// folders, a save's candidate configuration or keymap, the lock screen's
// staged files and the still frames taken in a package, and what it staged
// to replace the system's wallpaper store. Removed at start by the
// instance that holds the single-instance guard, so no other velmora_ui
// writes there; what a helper still running from the killed one holds open
// stays (velmora/leftovers.hpp says what counts as left over).
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string_view>

#include "velmora/leftovers.hpp"

namespace velmora_ui::leftovers {

// Whether `name` is one of the temporaries velmora_ui itself stages beside
// its settings files at the top of the support folder.
bool is_settings_temporary(std::string_view name);

// Removes them from `support_dir`, its library and the packages in it, and
// its window manager's, keymap's and lock screen's folders, `started`
// standing for this process's start; the number removed.
size_t remove_left(const std::filesystem::path& support_dir,
                   std::chrono::system_clock::time_point started = velmora::leftovers::process_started());

}  // namespace velmora_ui::leftovers
