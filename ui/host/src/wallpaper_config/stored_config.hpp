#pragma once
// wallpaper-config.json: what outlives the active selection — each
// wallpaper's property values and presets, and the stored copy of the
// performance rules. Only velmora_ui reads it; it is always rewritten whole,
// pretty-printed, through the atomic write.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "wallpaper_config/active_document.hpp"
#include "wallpaper_config/performance_rules.hpp"
#include "velmora/result.hpp"
#include "velmora/serde.hpp"

namespace velmora_ui::wallpaper_config {

inline constexpr const char* kStoredConfigFileName = "wallpaper-config.json";

struct WallpaperPreset {
  std::string id;
  std::string name;
  PropertyMap properties;
  bool operator==(const WallpaperPreset&) const = default;
};

struct StoredWallpaperConfig {
  std::map<std::string, PropertyMap> perWallpaperProperties;
  std::map<std::string, std::vector<WallpaperPreset>> presets;
  PerformanceRules rules;
  bool operator==(const StoredWallpaperConfig&) const = default;
};

constexpr auto describe(velmora::serde::of<WallpaperPreset>) {
  using namespace velmora::serde;
  return record<WallpaperPreset>("WallpaperPreset", field("id", &WallpaperPreset::id).required(),
                                 field("name", &WallpaperPreset::name).required(),
                                 field("properties", &WallpaperPreset::properties))
      .unknown_fields(Unknown::kIgnore)
      .by_position(false);
}

constexpr auto describe(velmora::serde::of<StoredWallpaperConfig>) {
  using namespace velmora::serde;
  using C = StoredWallpaperConfig;
  return record<C>("StoredWallpaperConfig", field("perWallpaperProperties", &C::perWallpaperProperties),
                   field("presets", &C::presets), field("rules", &C::rules))
      .unknown_fields(Unknown::kIgnore)
      .by_position(false);
}

// A missing, unreadable or unparseable file is the default record, silently.
StoredWallpaperConfig read_stored_config_at(const std::filesystem::path& root);
// The same reading, but nothing when there was no usable file.
std::optional<StoredWallpaperConfig> read_stored_config_if_exists(const std::filesystem::path& root);
std::optional<StoredWallpaperConfig> parse_stored_config(std::string_view text);
velmora::Status write_stored_config_at(const std::filesystem::path& root, const StoredWallpaperConfig& config);

}  // namespace velmora_ui::wallpaper_config
