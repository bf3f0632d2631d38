#pragma once
// The layout library of the status menu: the .ron files of the layout
// folder, listed by name in the two restore submenus; the save and open
// panels that start in that folder; and the check that a chosen file reads
// as a layout before a restore is asked for.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/menu.hpp"

namespace quarn_wm::ui::menu_bar {

class ActionHandler;

inline constexpr const char* kLoadFailedTitle = "Couldn\u2019t Load Layout";
inline constexpr const char* kMasterLayoutTitle = "Master Layout";
inline constexpr const char* kChooseLayoutFileTitle = "Choose Layout File\u2026";
inline constexpr const char* kProposedLayoutName = "layout.ron";

struct LibraryEntry {
  std::string name;  // the file name without ".ron"
  std::filesystem::path path;
  bool operator==(const LibraryEntry&) const = default;
};

// Regular files (links followed) whose extension is "ron" in any letter case
// and whose name does not start with "."; by lower-cased name, then by path.
// An unreadable folder gives none.
std::vector<LibraryEntry> layout_library_files_in(const std::filesystem::path& folder);

// The three choices of a restore submenu.
struct RestoreChoices {
  velmora::ui::MenuItem::Action master, library, choose;
};
// "Master Layout", the entries (tag = position) between separators,
// "Choose Layout File…"; whatever the submenu held before goes.
void fill_restore_menu(velmora::ui::Menu& menu, const std::vector<LibraryEntry>& entries,
                       const RestoreChoices& choices);

// Whether the caller runs on the application's main loop.
bool on_main_thread();
// The open panel in the layout folder; the chosen path, or none.
std::optional<std::string> choose_layout_file(const ActionHandler& handler);
// The save panel proposing "layout.ron" in the layout folder; the path, or none.
std::optional<std::string> choose_save_path(const ActionHandler& handler);
// The library path the item's tag stands for, or none.
std::optional<std::filesystem::path> library_layout_path(const ActionHandler& handler,
                                                         const velmora::ui::MenuItem* item);
// The path when it reads as a layout file; else the alert "Couldn’t Load
// Layout" with the reader's text (on the main thread) and none.
std::optional<std::filesystem::path> load_layout_file_or_alert(const std::filesystem::path& path);
// The alert's informative text.
std::string load_failed_text(const std::filesystem::path& path, const std::string& error);

}  // namespace quarn_wm::ui::menu_bar
