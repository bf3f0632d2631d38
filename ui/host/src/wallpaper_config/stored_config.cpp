#include "wallpaper_config/stored_config.hpp"

#include "velmora/atomic_file.hpp"

namespace velmora_ui::wallpaper_config {

namespace fs = std::filesystem;

std::optional<StoredWallpaperConfig> parse_stored_config(std::string_view text) {
  auto config = velmora::serde::from_json_text<StoredWallpaperConfig>(text);
  if (!config) return std::nullopt;
  return std::move(*config);
}

std::optional<StoredWallpaperConfig> read_stored_config_if_exists(const fs::path& root) {
  auto text = read_config_file(root / kStoredConfigFileName);
  if (!text) return std::nullopt;
  return parse_stored_config(*text);
}

StoredWallpaperConfig read_stored_config_at(const fs::path& root) {
  return read_stored_config_if_exists(root).value_or(StoredWallpaperConfig{});
}

velmora::Status write_stored_config_at(const fs::path& root, const StoredWallpaperConfig& config) {
  const fs::path file = root / kStoredConfigFileName;
  auto usable = [](std::string_view text) { return parse_stored_config(text).has_value(); };
  if (auto kept = keep_if_damaged(file, usable); !kept) return said_of(file, kept);
  return said_of(file, velmora::serde::write_json_file(file, config));
}

}  // namespace velmora_ui::wallpaper_config
