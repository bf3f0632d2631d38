#include "shell/leftovers.hpp"

#include <algorithm>
#include <string>

#include "desktop/appearance.hpp"
#include "desktop/desktop_settings.hpp"
#include "helpers/bar_settings.hpp"
#include "imports/downloads.hpp"
#include "imports/package_archive.hpp"
#include "keyboard/keyboard_module.hpp"
#include "library/library_scan.hpp"
#include "library/preview.hpp"
#include "lock_screen/lock_screen.hpp"
#include "sharing/input_sharing_protocol.hpp"
#include "velmora/atomic_file.hpp"
#include "velmora/end_signals.hpp"
#include "wallpaper_config/active_document.hpp"
#include "wallpaper_config/playlists.hpp"
#include "wallpaper_config/stored_config.hpp"
#include "window_manager/window_manager.hpp"
#include "workshop/workshop_import.hpp"

namespace velmora_ui::leftovers {

namespace fs = std::filesystem;
using velmora::leftovers::Kind;
using velmora::leftovers::is_named_with_uuid;

namespace {

// A file's staged temporary, or that of the copy kept when it was damaged.
bool staged_or_kept(std::string_view name, std::string_view target) {
  return velmora::leftovers::is_staged_for(name, target) ||
         velmora::leftovers::is_staged_for(name, std::string(target) + velmora::atomic_file::kDamagedSuffix);
}

// "download-<pid>-<uuid>" of a process that has ended.
bool is_ended_download(std::string_view name) {
  if (name.size() < 37 || !velmora::leftovers::is_uuid_text(name.substr(name.size() - 36))) return false;
  auto pid = velmora::leftovers::pid_named(name, kDownloadStagingPrefix, name.substr(name.size() - 37));
  return pid && name[name.size() - 37] == '-' && velmora::end_signals::process_ended(*pid);
}

// A save's candidate (the window manager's or the keymap's): ".tmp" and six
// letters or digits.
bool is_candidate(std::string_view name) {
  const std::string_view prefix = window_manager::kCandidatePrefix;
  return name.size() == prefix.size() + window_manager::kCandidateRandomLength && name.starts_with(prefix) &&
         std::all_of(name.begin() + std::ptrdiff_t(prefix.size()), name.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
         });
}

}  // namespace

bool is_settings_temporary(std::string_view name) {
  for (const char* file : {bar_settings::kFileName, desktop::kSettingsFileName, kAppearanceFileName,
                           wallpaper_config::kStoredConfigFileName, playlists::kPlaylistsFileName,
                           wallpaper_config::kActiveFileName, input_sharing::kSelectionFileName})
    if (staged_or_kept(name, file)) return true;
  return false;
}

size_t remove_left(const fs::path& support_dir, std::chrono::system_clock::time_point started) {
  size_t removed = velmora::leftovers::remove_left(support_dir, [](std::string_view name) {
    if (is_settings_temporary(name) || is_named_with_uuid(name, kAppearanceTempPrefix, kAppearanceTempSuffix) ||
        is_named_with_uuid(name, kRegistryTempPrefix, std::string(".") + kPackageExtension))
      return Kind::file;
    if (is_named_with_uuid(name, workshop::kImportTempPrefix) || is_ended_download(name)) return Kind::folder;
    return Kind::none;
  }, started);
  removed += velmora::leftovers::remove_left(
      support_dir / kLibraryFolder,
      [](std::string_view name) { return is_named_with_uuid(name, kImportStagingPrefix) ? Kind::folder : Kind::none; },
      started);
  removed += velmora::leftovers::remove_left(
      support_dir / window_manager::kStatusFolderName,
      [](std::string_view name) {
        return staged_or_kept(name, window_manager::kSettingsFileName) || is_candidate(name) ? Kind::file : Kind::none;
      },
      started);
  removed += velmora::leftovers::remove_left(
      (support_dir / keyboard::kKeymapRelative).parent_path(),
      [](std::string_view name) { return is_candidate(name) ? Kind::file : Kind::none; }, started);
  removed += velmora::leftovers::remove_left(
      support_dir / lock_screen::kLockScreenFolder,
      [](std::string_view name) {
        return staged_or_kept(name, lock_screen::kPictureFileName) || staged_or_kept(name, lock_screen::kStateFileName)
                   ? Kind::file
                   : Kind::none;
      },
      started);
  // A package's still frames: for the lock screen and for its preview.
  removed += velmora::leftovers::remove_left_in_packages(
      support_dir / kLibraryFolder,
      [](std::string_view name) {
        return is_named_with_uuid(name, lock_screen::kFrameTempPrefix, lock_screen::kFrameTempSuffix) ||
                       is_named_with_uuid(name, preview::kTempPrefix, preview::kTempSuffix)
                   ? Kind::file
                   : Kind::none;
      },
      started);
  return removed;
}

}  // namespace velmora_ui::leftovers
