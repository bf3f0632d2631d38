#include "wallpaper_config/playback_settings.hpp"

#include <fmt/format.h>

#include "wallpaper_config/active_selection.hpp"
#include "wallpaper_config/stored_config.hpp"
#include "wallpaper_config/wallpaper_properties.hpp"

namespace velmora_ui::wallpaper_config {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPerDisplay = "perDisplay";

// A fresh document that shows the package, with its stored values and the stored rules.
ActiveDocument document_for(const fs::path& root, const std::string& package_path) {
  ActiveDocument doc;
  doc.active = package_path;
  doc.properties = properties_for_package_path(root, package_path);
  if (auto stored = read_stored_config_if_exists(root)) doc.rules = std::move(stored->rules);
  return doc;
}

bool blank(std::string_view text) { return trim_space(text).empty(); }

}  // namespace

velmora::Status write_active_selection(const fs::path& root, const std::string& package_path) {
  auto held = lock_active_write(root);
  if (!held) return velmora::fail(held.error());
  auto doc = read_active_doc_at(root);
  if (!doc) {
    doc = document_for(root, package_path);
  } else {
    if (doc->active == package_path && !doc->paused && !doc->gravity && !doc->interactive) return {};
    if (doc->active != package_path) {
      doc->gravity.reset();
      doc->properties = properties_for_package_path(root, package_path);
    }
    doc->active = package_path;
    doc->paused = false;
    doc->interactive = false;
  }
  doc->spec = kSpec;
  if (auto st = write_active_doc_at(root, *doc); !st) return st;
  // The other programs need not wait for the lock-screen copy.
  held->file.release();
  // Still under the process lock: other changes here wait for the lock-screen copy.
  sync_lock_screen_for_selection(root, package_path);
  return {};
}

Snapshot set_display_mode_at(const fs::path& root, std::string_view mode) {
  if (mode != "clone" && mode != kPerDisplay && mode != "span")
    return velmora::fail(fmt::format(fmt::runtime(kUnsupportedModeFormat), mode));
  return locked_update(root, [&](ActiveDocument& doc) -> velmora::Status {
    doc.displayMode = std::string(mode);
    return {};
  });
}

Snapshot select_wallpaper_for_display_at(const fs::path& root, std::string_view display_id,
                                         const std::optional<std::string>& package_id) {
  if (blank(display_id)) return velmora::fail(kEmptyDisplayIdText);
  std::string key = display_key(display_id);
  std::string chosen = kNoneActive;
  if (package_id && !blank(*package_id)) {
    auto pkg = find_validated_package(root, *package_id);
    if (!pkg) return velmora::fail(pkg.error());
    if (auto st = check_showable(*pkg); !st) return velmora::fail(st.error());
    chosen = pkg->path;
  }
  return locked_update(root, [&](ActiveDocument& doc) -> velmora::Status {
    doc.displayMode = kPerDisplay;
    PropertyMap values = chosen == kNoneActive ? PropertyMap{} : properties_for_package_path(root, chosen);
    DisplaySlotConfig slot;
    if (auto node = doc.displays.extract(key)) slot = std::move(node.mapped());
    if (slot.active != chosen) {
      slot.gravity.reset();
      slot.properties = std::move(values);
    }
    slot.active = chosen;
    // The desktop's own selection stays as it was even when it is none: the
    // engine shows it on every display without a slot of its own, so taking
    // this package for it would put it on those displays too.
    doc.displays.insert_or_assign(key, std::move(slot));
    return {};
  });
}

Snapshot set_display_wallpaper_settings_at(const fs::path& root, const std::optional<std::string>& display_id,
                                           const std::optional<std::string>& gravity, std::optional<double> volume,
                                           std::optional<double> playback_rate, std::optional<uint32_t> fps_limit) {
  if (gravity && !valid_gravity(*gravity)) return velmora::fail(kBadGravityText);
  if (volume) volume = clamp_volume(*volume);
  if (playback_rate) playback_rate = clamp_rate(*playback_rate);
  if (fps_limit) fps_limit = clamp_fps(*fps_limit);
  return locked_update(root, [&](ActiveDocument& doc) -> velmora::Status {
    if (display_id && !blank(*display_id) && doc.displayMode == kPerDisplay) {
      auto [it, inserted] = doc.displays.try_emplace(display_key(*display_id));
      DisplaySlotConfig& slot = it->second;
      if (inserted || slot.active.empty()) slot.active = doc.active;
      if (gravity) slot.gravity = gravity;
      if (volume) slot.volume = volume;
      if (playback_rate) slot.playbackRate = playback_rate;
      if (fps_limit) slot.fpsLimit = fps_limit;
    } else {
      if (gravity) doc.gravity = gravity;
      if (volume) doc.volume = *volume;
      if (playback_rate) doc.playbackRate = *playback_rate;
      if (fps_limit) doc.fpsLimit = *fps_limit;
    }
    return {};
  });
}

Snapshot set_wallpaper_audio_at(const fs::path& root, bool muted, double volume) {
  return locked_update(root, [&](ActiveDocument& doc) -> velmora::Status {
    doc.volume = clamp_volume(volume);
    doc.muted = muted;
    return {};
  });
}

Snapshot set_audio_visualizer_at(const fs::path& root, bool enabled) {
  return locked_update(root, [&](ActiveDocument& doc) -> velmora::Status {
    doc.audioVisualizer = enabled;
    return {};
  });
}

Snapshot set_wallpaper_fps_limit_at(const fs::path& root, uint32_t limit) {
  return locked_update(root, [&](ActiveDocument& doc) -> velmora::Status {
    doc.fpsLimit = clamp_fps(limit);
    return {};
  });
}

Snapshot set_wallpaper_playback_rate_at(const fs::path& root, double rate) {
  return locked_update(root, [&](ActiveDocument& doc) -> velmora::Status {
    doc.playbackRate = clamp_rate(rate);
    return {};
  });
}

velmora::Status write_active_paused_preserving(const fs::path& root, bool paused) {
  auto held = lock_active_write(root);
  if (!held) return velmora::fail(held.error());
  auto doc = read_active_doc_at(root);
  if (!doc) return velmora::fail(kNoSelectionText);
  if (doc->paused == paused) return {};
  doc->paused = paused;
  return write_active_doc_at(root, *doc);
}

velmora::Status write_active_gravity_preserving(const fs::path& root, const std::string& package_path,
                                               std::string_view gravity) {
  if (!valid_gravity(gravity)) return velmora::fail(kBadGravityText);
  auto held = lock_active_write(root);
  if (!held) return velmora::fail(held.error());
  auto doc = read_active_doc_at(root);
  if (!doc) {
    doc = document_for(root, package_path);
  } else if (doc->active == package_path) {
    if (doc->gravity == gravity && !doc->paused) return {};
  } else {
    doc->active = package_path;
    doc->paused = false;
    doc->interactive = false;
    doc->properties = properties_for_package_path(root, package_path);
  }
  doc->gravity = std::string(gravity);
  doc->spec = kSpec;
  return write_active_doc_at(root, *doc);
}

velmora::Status write_active_interaction_preserving(const fs::path& root, const std::string& package_path,
                                                    bool interactive) {
  auto held = lock_active_write(root);
  if (!held) return velmora::fail(held.error());
  auto doc = read_active_doc_at(root);
  if (!doc) return velmora::fail(kSelectFirstText);
  bool shown = doc->active == package_path;
  if (!shown && doc->displayMode == kPerDisplay)
    for (const auto& [key, slot] : doc->displays)
      if (slot.active == package_path) shown = true;
  if (!shown) return velmora::fail(kSelectFirstText);
  if (doc->interactive == interactive) return {};
  doc->interactive = interactive;
  return write_active_doc_at(root, *doc);
}

}  // namespace velmora_ui::wallpaper_config
