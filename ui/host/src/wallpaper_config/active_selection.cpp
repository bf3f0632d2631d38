#include "wallpaper_config/active_selection.hpp"

#include <fmt/format.h>

#include "desktop/desktop_settings.hpp"
#include "library/library_scan.hpp"
#include "lock_screen/lock_screen.hpp"
#include "library/manifest.hpp"
#include "library/package_files.hpp"
#include "package_checks.hpp"
#include "playback_state.hpp"
#include "velmora/json.hpp"
#include "velmora/log.hpp"
#include "velmora/support_dir.hpp"
#include "wallpaper_config/playback_settings.hpp"

namespace velmora_ui {

namespace fs = std::filesystem;
namespace json = velmora::json;

namespace {

// The view of active.json this side reads; other keys are ignored.
struct ActiveFile {
  double spec = 0;
  std::string active;
  bool paused = false;
  std::optional<std::string> gravity;
  bool interactive = false;
};

constexpr auto describe(velmora::serde::of<ActiveFile>) {
  using namespace velmora::serde;
  return record<ActiveFile>("ActiveFile", field("spec", &ActiveFile::spec).required(),
                            field("active", &ActiveFile::active).required(), field("paused", &ActiveFile::paused),
                            field("gravity", &ActiveFile::gravity), field("interactive", &ActiveFile::interactive))
      .unknown_fields(Unknown::kIgnore)
      .expecting("struct ActiveFile");
}

void warn(std::string_view text) { velmora::log::warn("velmora_ui", text); }

}  // namespace

ActiveState read_active_at(const fs::path& support_dir) {
  auto text = files::read_config_file_if_present(support_dir / wallpaper_config::kActiveFileName);
  if (!text) {
    warn(std::string(kActiveReadFailedPrefix) + text.error());
    return {};
  }
  if (!*text) return {};
  auto parsed = velmora::serde::from_json_text<ActiveFile>(**text);
  if (!parsed) {
    warn(std::string(kActiveParseFailedPrefix) + parsed.error().text());
    return {};
  }
  if (parsed->spec != 0.2) return {};
  ActiveState s;
  s.active = parsed->active;
  s.paused = parsed->paused;
  if (parsed->gravity) s.gravity = normalize_gravity(*parsed->gravity);
  s.interactive = parsed->interactive;
  if (auto shown = velmora::engine::readPlaybackState(support_dir)) {
    EnginePlayback& e = s.engine.emplace();
    e.playing = shown->playing;
    if (!shown->heldBy.empty()) e.heldBy = shown->heldBy;
    if (!shown->app.empty()) e.app = shown->app;
  }
  return s;
}

velmora::Result<ActiveState> read_active() {
  auto root = velmora::app_root();
  if (!root) return velmora::fail(root.error());
  return read_active_at(*root);
}

velmora::Result<WallPackage> find_validated_package(const fs::path& support_dir, std::string_view id) {
  auto list = scan_library_at(support_dir / kLibraryFolder);
  if (!list) return velmora::fail(list.error());
  for (auto& p : *list)
    if (p.id == id) return std::move(p);
  return velmora::fail(std::string(kPackageNotFoundPrefix) + std::string(id));
}

velmora::Status check_showable(const WallPackage& package) {
  const fs::path folder = package.path;
  auto checked = velmora::engine::inspectPackage(folder);
  if (checked) return {};
  // Named from the library folder on, as the user knows the package.
  const fs::path shown = checked.error().file.lexically_relative(folder.parent_path());
  const std::string where = shown.empty() || *shown.begin() == ".." ? checked.error().file.string() : shown.string();
  const std::string text = fmt::format(fmt::runtime(kUnshowablePackageFormat), where, checked.error().said());
  warn(fmt::format("wallpaper {} refused: {}: {}", package.id, checked.error().file.string(), checked.error().said()));
  return velmora::fail(text);
}

namespace {
velmora::Result<std::pair<fs::path, WallPackage>> choose(std::string_view id) {
  auto root = velmora::app_root();
  if (!root) return velmora::fail(root.error());
  auto pkg = find_validated_package(*root, id);
  if (!pkg) return velmora::fail(pkg.error());
  if (auto st = check_showable(*pkg); !st) return velmora::fail(st.error());
  return std::pair{*root, std::move(*pkg)};
}
}  // namespace

velmora::Status select_wallpaper_blocking(std::string_view id) {
  auto chosen = choose(id);
  if (!chosen) return velmora::fail(chosen.error());
  return wallpaper_config::write_active_selection(chosen->first, chosen->second.path);
}

velmora::Status set_wallpaper_paused(bool paused) {
  auto root = velmora::app_root();
  if (!root) return velmora::fail(root.error());
  return wallpaper_config::write_active_paused_preserving(*root, paused);
}

velmora::Status set_wallpaper_gravity(std::string_view id, std::string_view gravity) {
  auto chosen = choose(id);
  if (!chosen) return velmora::fail(chosen.error());
  return wallpaper_config::write_active_gravity_preserving(chosen->first, chosen->second.path, gravity);
}

velmora::Status set_wallpaper_interaction(std::string_view id, bool enabled) {
  auto chosen = choose(id);
  if (!chosen) return velmora::fail(chosen.error());
  if (chosen->second.packageType != "web") return velmora::fail(kInteractionWebOnlyText);
  return wallpaper_config::write_active_interaction_preserving(chosen->first, chosen->second.path, enabled);
}

void sync_lock_screen_for_selection(const fs::path& support_dir, const std::string& package_path) {
  if (!desktop::read_settings_at(support_dir).syncLockScreen) return;
  auto pkg = validate_package_reasoned(package_path);
  if (!pkg) {
    warn(kLockSyncInvalidText);
    return;
  }
  if (auto st = lock_screen::sync_wallpaper(support_dir, *pkg); !st) warn(std::string(kLockSyncFailedPrefix) + st.error());
}

void sync_active_wallpaper(const fs::path& support_dir) {
  ActiveState s = read_active_at(support_dir);
  if (s.active) sync_lock_screen_for_selection(support_dir, *s.active);
}

}  // namespace velmora_ui
