#include "wallpaper_config/config_commands.hpp"

#include "wallpaper_config/active_document.hpp"
#include "wallpaper_config/active_selection.hpp"
#include "library/manifest.hpp"
#include "wallpaper_config/performance_rules.hpp"
#include "wallpaper_config/playback_settings.hpp"
#include "wallpaper_config/playlists.hpp"
#include "wallpaper_config/presets.hpp"
#include "velmora/support_dir.hpp"
#include "wallpaper_config/wallpaper_properties.hpp"

namespace velmora_ui::config_commands {

namespace fs = std::filesystem;
namespace wc = wallpaper_config;

namespace {

// Runs the operation with the support directory once the arguments are read.
template <class Op>
void run(Call& c, Op op) {
  if (!c) return;
  auto root = velmora::app_root();
  if (!root) return c.error_text(root.error());
  c.answer(op(*root));
}

}  // namespace

void read_wallpaper_config(Call& c) { c.answer(wc::read_wallpaper_config()); }

void set_display_mode(Call& c) {
  std::string mode = c.text("mode");
  run(c, [&](const fs::path& root) { return wc::set_display_mode_at(root, mode); });
}

void select_wallpaper_for_display(Call& c) {
  std::string display = c.text("displayId");
  auto id = c.opt_text("id");
  run(c, [&](const fs::path& root) { return wc::select_wallpaper_for_display_at(root, display, id); });
}

void set_display_wallpaper_settings(Call& c) {
  auto display = c.opt_text("displayId");
  auto gravity = c.opt_text("gravity");
  auto volume = c.opt_number("volume");
  auto rate = c.opt_number("playbackRate");
  auto limit = c.opt_u32("fpsLimit");
  if (gravity) gravity = normalize_gravity(*gravity);
  run(c, [&](const fs::path& root) {
    return wc::set_display_wallpaper_settings_at(root, display, gravity, volume, rate, limit);
  });
}

void set_wallpaper_audio(Call& c) {
  double volume = c.number("volume");
  bool muted = c.boolean("muted");
  run(c, [&](const fs::path& root) { return wc::set_wallpaper_audio_at(root, muted, volume); });
}

void set_wallpaper_playback_rate(Call& c) {
  double rate = c.number("rate");
  run(c, [&](const fs::path& root) { return wc::set_wallpaper_playback_rate_at(root, rate); });
}

void set_wallpaper_fps_limit(Call& c) {
  uint32_t limit = c.u32("fpsLimit");
  run(c, [&](const fs::path& root) { return wc::set_wallpaper_fps_limit_at(root, limit); });
}

void set_audio_visualizer(Call& c) {
  bool enabled = c.boolean("enabled");
  run(c, [&](const fs::path& root) { return wc::set_audio_visualizer_at(root, enabled); });
}

void set_performance_rules(Call& c) {
  auto rules = c.value<wc::PerformanceRules>("rules");
  run(c, [&](const fs::path& root) { return wc::set_performance_rules_at(root, std::move(rules)); });
}

void read_wallpaper_properties(Call& c) {
  std::string id = c.text("id");
  run(c, [&](const fs::path& root) { return wc::read_wallpaper_properties_at(root, id); });
}

void set_wallpaper_properties(Call& c) {
  std::string id = c.text("id");
  auto values = c.value<wc::PropertyMap>("properties");
  auto display = c.opt_text("displayId");
  run(c, [&](const fs::path& root) { return wc::set_wallpaper_properties_at(root, id, std::move(values), display); });
}

void reset_wallpaper_properties(Call& c) {
  std::string id = c.text("id");
  auto display = c.opt_text("displayId");
  run(c, [&](const fs::path& root) { return wc::set_wallpaper_properties_at(root, id, {}, display); });
}

void pick_wallpaper_property_file(Call& c) {
  std::string id = c.text("id");
  std::string key = c.text("key");
  run(c, [&](const fs::path& root) -> velmora::Result<std::string> {
    auto pkg = find_validated_package(root, id);
    if (!pkg) return velmora::fail(pkg.error());
    velmora::shell::DialogRequest request;
    request.kind = velmora::shell::DialogKind::open_file;
    request.filters.push_back({kMediaFilterName,
                               {"png", "jpg", "jpeg", "gif", "webp", "svg", "mp4", "m4v", "mov", "webm", "mp3", "wav",
                                "ogg", "m4a"}});
    auto chosen = c.app().dialogs().show(request);
    if (!chosen) return velmora::fail(chosen.error());
    if (!*chosen) return velmora::fail(kPickCancelledText);
    return wc::copy_property_file_into_package(pkg->path, key, **chosen);
  });
}

void save_wallpaper_preset(Call& c) {
  std::string id = c.text("id");
  std::string name = c.text("name");
  run(c, [&](const fs::path& root) { return wc::save_wallpaper_preset_at(root, id, name); });
}

void apply_wallpaper_preset(Call& c) {
  std::string id = c.text("id");
  std::string preset = c.text("presetId");
  auto display = c.opt_text("displayId");
  run(c, [&](const fs::path& root) { return wc::apply_wallpaper_preset_at(root, id, preset, display); });
}

void delete_wallpaper_preset(Call& c) {
  std::string id = c.text("id");
  std::string preset = c.text("presetId");
  run(c, [&](const fs::path& root) { return wc::delete_wallpaper_preset_at(root, id, preset); });
}

void list_playlists(Call& c) {
  run(c, [&](const fs::path& root) { return velmora::Result<std::vector<playlists::Playlist>>(playlists::read_playlists_at(root)); });
}

void save_playlist(Call& c) {
  auto input = c.value<playlists::SavePlaylistInput>("input");
  run(c, [&](const fs::path& root) { return playlists::save_playlist_at(root, std::move(input)); });
}

void delete_playlist(Call& c) {
  std::string id = c.text("id");
  run(c, [&](const fs::path& root) { return playlists::delete_playlist_at(root, id); });
}

void set_active_playlist(Call& c) {
  auto id = c.opt_text("id");
  run(c, [&](const fs::path& root) { return playlists::set_active_playlist_at(root, id); });
}

void advance_playlist_now(Call& c) {
  std::string id = c.text("id");
  run(c, [&](const fs::path& root) { return playlists::advance_playlist_now_at(root, id); });
}

}  // namespace velmora_ui::config_commands
