#pragma once
// Where the window manager keeps its files: config.toml under the home
// folder's .config/quarn, the data folder (VELMORA_QUARN_DATA_DIR, else
// ~/.quarn) with the saved layout, and the menu bar's layout folder with its
// leading ~ expanded. Pure: nothing is created or opened.
#include <filesystem>
#include <optional>
#include <string_view>

#include "common/config_settings.hpp"
#include "velmora/result.hpp"

namespace quarn_wm::config {

inline constexpr const char* kDataDirVariable = "VELMORA_QUARN_DATA_DIR";
inline constexpr std::string_view kNoHomeFolder =
    "no home folder: HOME is not set and the user database gives none for this user";

// HOME when set and not empty, else the user database's entry for the real
// user id when not empty, else none.
std::optional<std::filesystem::path> home_folder();

// ~/.config/quarn/config.toml
velmora::Result<std::filesystem::path> config_file();
// VELMORA_QUARN_DATA_DIR as given (even empty), else ~/.quarn
velmora::Result<std::filesystem::path> data_dir();
// <data_dir>/layout.ron
velmora::Result<std::filesystem::path> restore_file();

// `layout_folder` with a first component of exactly "~" replaced by the home
// folder; unchanged otherwise, or without a home folder.
std::filesystem::path resolved_layout_folder(const MenuBarSettings& menu_bar);

}  // namespace quarn_wm::config
