#pragma once
// A Wallpaper Engine scene item made into an ordinary web package: its
// textures and sounds extracted into assets/, its scene described as the
// document that the scene page draws (velmora-scene.js), the page itself as
// index.html, a preview and the manifest wall.json. Missing or broken assets
// only make the result poorer; only the archive, scene.json, the assets
// folder, the writes and serialisation fail it. Nothing is ever removed:
// a failed conversion leaves out_dir to the caller.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "velmora/json.hpp"
#include "velmora/result.hpp"
#include "workshop/scene_assets.hpp"

namespace velmora_ui {

inline constexpr const char* kSceneJsonMissing = "Scene 패키지에서 scene.json을 찾을 수 없습니다";
inline constexpr const char* kSceneSourceKind = "workshop-scene";

// `item_dir`: the workshop item folder, when there is one; `pkg_bytes`: the
// whole scene.pkg, when the item has one; `out_dir`: an existing folder.
velmora::Status convert_workshop_scene_to_wallpkg(const std::optional<std::filesystem::path>& item_dir,
                                                  std::optional<std::vector<uint8_t>> pkg_bytes, std::string_view id,
                                                  std::string_view title, const velmora::json::Value& project,
                                                  const std::filesystem::path& out_dir);

// The same with the asset limits given (tests scale them down).
velmora::Status convert_workshop_scene_to_wallpkg(const std::optional<std::filesystem::path>& item_dir,
                                                  std::optional<std::vector<uint8_t>> pkg_bytes, std::string_view id,
                                                  std::string_view title, const velmora::json::Value& project,
                                                  const std::filesystem::path& out_dir, const AssetLimits& limits);

// The same from an archive already read or opened (or none); an entry that
// cannot be read when it is wanted fails the conversion with its fault.
velmora::Status convert_workshop_scene_to_wallpkg(const std::optional<std::filesystem::path>& item_dir,
                                                  const PkgArchive* archive, std::string_view id, std::string_view title,
                                                  const velmora::json::Value& project,
                                                  const std::filesystem::path& out_dir, const AssetLimits& limits);

}  // namespace velmora_ui
