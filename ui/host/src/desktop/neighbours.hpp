#pragma once
// Operations of other modules (playlists, the lock-screen mirror, the
// keyboard remapper) that the desktop layer calls, reached through hooks so
// tests can stand in for them and modules still to come can be plugged in
// neighbours.cpp. Hooks are set before start-up and only read afterwards.
#include <filesystem>
#include <functional>

#include "platform/shell.hpp"
#include "velmora/result.hpp"

namespace velmora_ui {

struct Neighbours {
  // One playlist rotation pass over the support directory; never fails and
  // never waits for a lock.
  std::function<void(const std::filesystem::path& support_dir)> tick_playlists;
  // Whether this system can mirror the wallpaper onto the lock screen.
  std::function<bool()> lock_screen_supported;
  // Puts the system's own lock-screen picture back.
  std::function<velmora::Status(const std::filesystem::path& support_dir)> lock_screen_restore;
  // The tray's keyboard item, run on the blocking pool. Default: the
  // keyboard module is not set up, so the main window is shown on the
  // keyboard screen.
  std::function<void(velmora::shell::App&)> keyboard_toggle_from_tray;
};

Neighbours& neighbours();

}  // namespace velmora_ui
