#include "desktop/desktop_settings.hpp"

#include <algorithm>
#include <future>

#include "wallpaper_config/active_selection.hpp"
#include "desktop/desktop_menu.hpp"
#include "helpers/helpers.hpp"
#include "library/package_files.hpp"
#include "desktop/neighbours.hpp"
#include "velmora/atomic_file.hpp"
#include "velmora/log.hpp"
#include "velmora/support_dir.hpp"

namespace velmora_ui::desktop {

namespace {
void warn(const std::string& text) { velmora::log::warn(kLogTarget, text); }
}  // namespace

velmora::PoisonedMutex<int>& settings_write_lock() {
  static velmora::PoisonedMutex<int> SETTINGS_WRITE;
  return SETTINGS_WRITE;
}

namespace {

// The settings as read, and whether the file was there but unusable (read as
// the defaults): such a file is kept before the next save replaces it.
struct Loaded {
  DesktopSettings settings;
  bool damaged = false;
};

Loaded load_settings(const fs::path& support_dir) {
  auto text = files::read_config_file_if_present(support_dir / kSettingsFileName);
  if (!text) {
    warn(kSettingsReadFailedPrefix + text.error());
    return {{}, true};
  }
  if (!*text) return {};
  auto parsed = velmora::serde::from_json_text<DesktopSettings>(**text);
  if (!parsed) {
    warn(kSettingsParseFailedPrefix + parsed.error().text());
    return {{}, true};
  }
  return {*parsed, false};
}

velmora::Status save_over(const Loaded& read, const DesktopSettings& settings, const fs::path& support_dir) {
  if (read.damaged)
    if (auto kept = velmora::atomic_file::keep_damaged(support_dir / kSettingsFileName); !kept) return kept;
  return save_settings_at(settings, support_dir);
}

}  // namespace

DesktopSettings read_settings_at(const fs::path& support_dir) { return load_settings(support_dir).settings; }

velmora::Status save_settings_at(const DesktopSettings& settings, const fs::path& support_dir) {
  return velmora::serde::write_json_file(support_dir / kSettingsFileName, settings);
}

velmora::Result<DesktopSettings> update_display_settings_at(const fs::path& support_dir, std::optional<bool> dock,
                                                            std::optional<bool> tray) {
  auto guard = settings_write_lock().lock();
  if (guard.poisoned()) return velmora::fail(kSettingsLockBrokenText);
  const Loaded read = load_settings(support_dir);
  DesktopSettings s = read.settings;
  s.showDockIcon = dock.value_or(s.showDockIcon);
  s.showMenuBarIcon = tray.value_or(s.showMenuBarIcon);
  if (auto st = save_over(read, s, support_dir); !st) return velmora::fail(st.error());
  return s;
}

velmora::Result<bool> set_lock_screen_enabled_at(const fs::path& support_dir, bool enabled) {
  auto guard = settings_write_lock().lock();
  if (guard.poisoned()) return velmora::fail(kSettingsLockBrokenText);
  const Loaded read = load_settings(support_dir);
  DesktopSettings s = read.settings;
  if (s.syncLockScreen == enabled) return false;
  s.syncLockScreen = enabled;
  if (auto st = save_over(read, s, support_dir); !st) return velmora::fail(st.error());
  return true;
}

void apply_lock_screen_transition(const fs::path& support_dir, bool enabled) {
  if (enabled) {
    sync_active_wallpaper(support_dir);
    return;
  }
  if (auto st = neighbours().lock_screen_restore(support_dir); !st) warn(kLockTransitionFailedPrefix + st.error());
}

LockScreenSettings read_lock_screen_settings() {
  LockScreenSettings s;
  s.supported = neighbours().lock_screen_supported();
  if (auto root = velmora::app_root()) s.enabled = read_settings_at(*root).syncLockScreen;
  return s;
}

velmora::Status apply_settings(shell::App& app, const DesktopSettings& settings) {
  app.set_dock_visible(settings.showDockIcon);
  auto tray = app.tray_by_id(kTrayId);
  if (!tray) return velmora::fail(kTrayMissingText);
  tray->set_visible(settings.showMenuBarIcon);
  return {};
}

velmora::Status apply_settings_on_main_thread(shell::App& app, const DesktopSettings& settings) {
  // Waiting for the main thread from the main thread would never end.
  if (app.on_main_thread()) return apply_settings(app, settings);
  auto promise = std::make_shared<std::promise<velmora::Status>>();
  auto answer = promise->get_future();
  if (!app.post_main([&app, settings, promise] { promise->set_value(apply_settings(app, settings)); }))
    return velmora::fail(shell::App::kEndedText);
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return velmora::fail(kNoMainAnswerText);
  }
}

velmora::Status update_bar_settings(shell::App& app, const std::function<velmora::Result<bool>(const fs::path&)>& decide,
                                    const std::function<velmora::Status(const fs::path&)>& save) {
  auto helpers = app.try_state<DesktopHelpers>();
  if (!helpers) return velmora::fail(kBarNotFoundText);
  auto guard = helpers->children.lock();
  if (guard.poisoned()) return velmora::fail(kBarStateBrokenText);
  if (helpers->exiting.load()) return velmora::fail(kExitingText);
  auto decided = decide(helpers->support_dir);
  if (!decided) return velmora::fail(decided.error());
  const bool enabled = *decided;
  auto& list = *guard;
  auto bar = std::find_if(list.begin(), list.end(), [](const ManagedHelper& h) { return h.spec.kind == HelperKind::Bar; });
  std::optional<velmora::Child> started;
  if (bar == list.end() && enabled) {
    auto child = spawn_helper(helpers->bar_spec, helpers->context);
    if (!child) return velmora::fail(child.error());
    started = std::move(*child);
  }
  if (auto st = save(helpers->support_dir); !st) {
    if (started) stop_child(*started, helpers->context.stop_timing);
    return st;
  }
  if (started) {
    list.push_back({helpers->bar_spec, std::move(*started), helpers->context.clock->monotonic(), 0});
  } else if (bar != list.end() && !enabled) {
    ManagedHelper old = std::move(*bar);
    list.erase(bar);
    stop_child(old.child, helpers->context.stop_timing);
  }
  return {};
}

}  // namespace velmora_ui::desktop
