#pragma once
// The checks every package passes before it is shown, and the gravity words.
// Rule failures are kInvalid; file-system and JSON failures keep their own text.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "active_contract.hpp"
#include "velmora/json.hpp"
#include "velmora/result.hpp"

namespace velmora::engine {

inline constexpr uintmax_t kMaxManifestBytes = 1048576;
inline constexpr uintmax_t kMaxWebEntryBytes = 268435456;

// "contain" and "stretch" exactly; everything else, absence included, is "cover".
std::string normalizeGravity(const std::optional<std::string>& gravity);

// A relative name inside root, symbolic links resolved, still inside root.
Result<std::filesystem::path> safePackageFile(std::string_view name, const std::filesystem::path& root);

// How a scene package runs: as the package's own executable, or a Unity build
// in the scene host (which needs spec 0.3).
struct SceneRuntime {
  bool unity = false;
  bool interactive = false;
  std::optional<std::string> macosBuild;  // scene.builds.macos, when a string
};
SceneRuntime parseSceneRuntime(const json::Object& manifest);

// The URL the engine starts from: the entry file, or a Unity scene's folder.
Result<std::filesystem::path> validateWallpkg(const std::filesystem::path& package);

// wall.json of a package, parsed (a read or syntax error as its text); the
// root may be any JSON value.
Result<json::Value> readManifest(const std::filesystem::path& package);

// A package file's whole content (the system's error text on failure).
Result<std::string> readPackageFile(const std::filesystem::path& path);

// A path with "." and ".." parts and a trailing slash taken out, as a
// standardised file URL has it.
std::filesystem::path standardized(const std::filesystem::path& path);

}  // namespace velmora::engine
