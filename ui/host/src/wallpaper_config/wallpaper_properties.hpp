#pragma once
// Per-wallpaper property values: declared in a package's wall.json, stored
// by package identifier in wallpaper-config.json and mirrored into
// active.json wherever the package is shown. Files the user picks for a
// property are copied into the package's own asset folder.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wallpaper_config/active_document.hpp"
#include "wallpaper_config/stored_config.hpp"
#include "velmora/result.hpp"
#include "velmora/serde.hpp"

namespace velmora_ui::wallpaper_config {

inline constexpr const char* kUserAssetFolder = ".velmora-user-assets";
inline constexpr uint64_t kMaxUserAssetBytes = 67108864;
inline constexpr const char* kNotRegularFileText = "실제 파일만 선택할 수 있습니다 (심볼릭 링크 불가)";
inline constexpr const char* kAssetTooLargeText = "사용자 에셋 파일 크기는 64MB를 초과할 수 없습니다";
inline constexpr const char* kPackagePathCheckFailedText = "패키지 경로 검증에 실패했습니다";

struct WallpaperPropertiesView {
  std::map<std::string, velmora::json::Value> schema;
  PropertyMap values;
  std::vector<WallpaperPreset> presets;
};

constexpr auto describe(velmora::serde::of<WallpaperPropertiesView>) {
  using namespace velmora::serde;
  using V = WallpaperPropertiesView;
  return record<V>("WallpaperPropertiesView", field("schema", &V::schema), field("values", &V::values),
                   field("presets", &V::presets));
}

// The stored values of the package in that folder (its name is its id).
PropertyMap properties_for_package_path(const std::filesystem::path& root, const std::string& package_path);
// The declarations of a parsed manifest, by key; empty without a `properties` object.
std::map<std::string, velmora::json::Value> read_manifest_properties(const velmora::json::Value& manifest);
velmora::Result<WallpaperPropertiesView> read_wallpaper_properties_at(const std::filesystem::path& root,
                                                                      std::string_view id);
// Stores the values (empty: removes the package's entry), then puts them
// where the package is shown: the given display's slot and the top level.
velmora::Result<WallpaperConfigSnapshot> set_wallpaper_properties_at(const std::filesystem::path& root,
                                                                     std::string_view id, PropertyMap values,
                                                                     const std::optional<std::string>& display_id);
// Copies a picked regular file into the package; gives its path relative to the package.
velmora::Result<std::string> copy_property_file_into_package(const std::filesystem::path& package_path,
                                                             std::string_view key,
                                                             const std::filesystem::path& picked);

}  // namespace velmora_ui::wallpaper_config
