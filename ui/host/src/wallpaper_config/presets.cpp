#include "wallpaper_config/presets.hpp"

#include <algorithm>

#include "wallpaper_config/active_selection.hpp"
#include "velmora/uuid.hpp"
#include "wallpaper_config/wallpaper_properties.hpp"

namespace velmora_ui::wallpaper_config {

namespace fs = std::filesystem;

std::string compact_uuid() {
  std::string id = velmora::uuid_v4();
  std::erase(id, '-');
  return id;
}

velmora::Result<std::vector<WallpaperPreset>> save_wallpaper_preset_at(const fs::path& root, std::string_view id,
                                                                       std::string_view name) {
  auto pkg = find_validated_package(root, id);
  if (!pkg) return velmora::fail(pkg.error());
  std::string trimmed(trim_space(name));
  if (trimmed.empty()) return velmora::fail(kPresetNameEmptyText);
  auto guard = active_config_lock().lock();
  if (guard.poisoned()) return velmora::fail(kLockBrokenText);
  StoredWallpaperConfig stored = read_stored_config_at(root);
  std::string key(id);
  PropertyMap values;
  if (auto it = stored.perWallpaperProperties.find(key); it != stored.perWallpaperProperties.end()) values = it->second;
  // Saving again under a name taken byte for byte updates that preset in place (same id, same
  // place); any other name, one differing only in letter case included, appends a new preset.
  std::vector<WallpaperPreset>& list = stored.presets[key];
  auto same = std::find_if(list.begin(), list.end(), [&](const WallpaperPreset& p) { return p.name == trimmed; });
  if (same != list.end())
    same->properties = std::move(values);
  else
    list.push_back({compact_uuid(), std::move(trimmed), std::move(values)});
  if (auto st = write_stored_config_at(root, stored); !st) return velmora::fail(st.error());
  return list;
}

velmora::Result<WallpaperConfigSnapshot> apply_wallpaper_preset_at(const fs::path& root, std::string_view id,
                                                                   std::string_view preset_id,
                                                                   const std::optional<std::string>& display_id) {
  StoredWallpaperConfig stored = read_stored_config_at(root);
  auto list = stored.presets.find(std::string(id));
  if (list == stored.presets.end()) return velmora::fail(kPresetNotFoundText);
  auto preset = std::find_if(list->second.begin(), list->second.end(),
                             [&](const WallpaperPreset& p) { return p.id == preset_id; });
  if (preset == list->second.end()) return velmora::fail(kPresetNotFoundText);
  return set_wallpaper_properties_at(root, id, std::move(preset->properties), display_id);
}

velmora::Result<std::vector<WallpaperPreset>> delete_wallpaper_preset_at(const fs::path& root, std::string_view id,
                                                                         std::string_view preset_id) {
  auto guard = active_config_lock().lock();
  if (guard.poisoned()) return velmora::fail(kLockBrokenText);
  StoredWallpaperConfig stored = read_stored_config_at(root);
  std::vector<WallpaperPreset>& list = stored.presets[std::string(id)];
  std::erase_if(list, [&](const WallpaperPreset& p) { return p.id == preset_id; });
  if (auto st = write_stored_config_at(root, stored); !st) return velmora::fail(st.error());
  return list;
}

}  // namespace velmora_ui::wallpaper_config
