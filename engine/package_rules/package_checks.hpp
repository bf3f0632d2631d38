#pragma once
// The checks every package passes before it is shown, and the gravity words.
// Rule failures are kInvalid; file-system and JSON failures keep their own text.
// VelmoraEngine runs them before it shows a package, and velmora_ui before it
// selects one, so that a package the engine would refuse is refused at once.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/json.hpp"
#include "velmora/result.hpp"

namespace velmora::engine {

// The text of the engine's own rejection, as the "ignoring" line shows it.
inline constexpr const char* kInvalid = "invalid";

inline constexpr uintmax_t kMaxManifestBytes = 1048576;
inline constexpr uintmax_t kMaxWebEntryBytes = 268435456;
inline constexpr size_t kMaxPackageEntries = 4096;
inline constexpr uintmax_t kMaxPackageBytes = 268435456;

// Why a package is refused, and the file of the package that failed.
struct PackageFault {
  std::filesystem::path file;
  std::string reason;
  // "<file>: <reason>"
  std::string text() const;
};
template <class T>
using PackageResult = std::expected<T, PackageFault>;

// One entry of a package folder, in enumeration order.
struct PackageEntry {
  std::filesystem::path path;
  std::string relative;
  bool directory = false;
};
struct PackageWalk {
  size_t count = 0;
  uintmax_t bytes = 0;
  std::vector<std::string> rows;  // "<relative>=<size>:<mtime>" of every file
  std::vector<PackageEntry> items;
};
// Every entry of a web package's folder, checked against the limits and the
// kinds a package may hold (folders and regular files, all inside it).
PackageResult<PackageWalk> walkPackageFolder(const std::filesystem::path& source);
// The path of item below rootText, symbolic links resolved; none when it
// resolves outside (the root itself included).
std::optional<std::string> containedRelative(const std::filesystem::path& item, const std::string& rootText);
// A file that is shown as a page: ".html" or ".htm", any case.
bool isPageFile(const std::filesystem::path& path);
// What a page file must hold: UTF-8 text that looks like HTML.
bool acceptablePage(std::string_view bytes);

// The manifest's rules (validateWallpkg), the failing file named.
PackageResult<std::filesystem::path> inspectManifest(const std::filesystem::path& package);
// Everything the engine checks before it shows a package: the manifest's
// rules and, for a web package, every entry of its folder and every page in
// it. Gives the entry file, or a Unity scene's folder.
PackageResult<std::filesystem::path> inspectPackage(const std::filesystem::path& package);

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
