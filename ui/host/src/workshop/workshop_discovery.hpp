#pragma once
// Finding Wallpaper Engine's workshop content folders in the user's Steam
// libraries, and listing the items of a chosen folder with, for each, the
// library package already imported from it. Both only read.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "velmora/result.hpp"
#include "workshop/workshop_items.hpp"

namespace velmora_ui::workshop {

inline constexpr const char* kSteamRoot = "Library/Application Support/Steam";
inline constexpr const char* kLibraryFoldersFile = "steamapps/libraryfolders.vdf";
inline constexpr const char* kWorkshopContent = "steamapps/workshop/content/431960";
inline constexpr const char* kScanFolderMissing = "선택한 Steam Workshop 폴더를 찾을 수 없습니다";

// The existing content folders of the Steam root under $HOME and of the
// libraries its libraryfolders.vdf names, in that order, each once. Never fails.
std::vector<std::string> detect_steam_workshop_dirs();
// The same for a given home folder (nothing: no folders).
std::vector<std::string> detect_steam_workshop_dirs_in(const std::optional<std::filesystem::path>& home);

// The library roots a libraryfolders.vdf text adds after `steam_root`: its
// "path" lines only, doubled backslashes as "/", none listed twice.
std::vector<std::filesystem::path> library_roots(const std::filesystem::path& steam_root, std::string_view vdf);

// workshopSourceDir → id of every package in the support directory's
// library whose wall.json has both as texts (a later listed one wins).
ImportedSources imported_source_map(const std::filesystem::path& support_dir);

// The folder's item when it is one, else the items one level below it,
// sorted by lower-cased title (stable).
velmora::Result<std::vector<WorkshopItem>> scan_workshop_folder_at(const std::filesystem::path& folder,
                                                                   const std::filesystem::path& support_dir,
                                                                   const FfmpegSearch& search = FfmpegSearch::standard());
// The same scan as the listing's compact JSON, each preview read only as it
// is written into it.
velmora::Result<std::string> scan_workshop_listing_at(const std::filesystem::path& folder,
                                                      const std::filesystem::path& support_dir,
                                                      const FfmpegSearch& search = FfmpegSearch::standard());

}  // namespace velmora_ui::workshop
