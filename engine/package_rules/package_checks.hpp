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

// The rule a refused package broke, in words, as velmora_ui says it.
namespace package_rule {
inline constexpr const char* kBadName = "패키지 밖을 가리키거나 쓸 수 없는 이름입니다";
inline constexpr const char* kNotFile = "없거나 일반 파일이 아닙니다";
inline constexpr const char* kManifestTooLarge = "1MB(1,048,576바이트)를 넘습니다";
inline constexpr const char* kNotObject = "JSON 객체가 아닙니다";
inline constexpr const char* kNoSpec = "spec 숫자가 없습니다";
inline constexpr const char* kBadSpec = "spec이 0.3, 0.2, 0.1 중 하나가 아닙니다";
inline constexpr const char* kIdNotFolder = "id가 폴더 이름과 다릅니다";
inline constexpr const char* kBadType = "type이 video, web, scene 중 하나가 아닙니다";
inline constexpr const char* kNoInteractive = "scene.interactive가 true나 false가 아닙니다";
inline constexpr const char* kNoEntry = "entry 파일 이름이 없습니다";
inline constexpr const char* kPreviewNotText = "preview가 문자열이 아닙니다";
inline constexpr const char* kNotExecutable = "실행 권한이 없습니다";
inline constexpr const char* kNotPage = "웹 엔트리가 .html이나 .htm 파일이 아닙니다";
inline constexpr const char* kPageTooLarge = "256MB(268,435,456바이트)를 넘습니다";
inline constexpr const char* kNotUtf8 = "UTF-8 텍스트가 아닙니다";
inline constexpr const char* kNoHtml = "<html이나 <!doctype이 없습니다";
inline constexpr const char* kTooManyEntries = "파일과 폴더가 4,096개를 넘습니다";
inline constexpr const char* kTooManyBytes = "파일 크기의 합이 256MB(268,435,456바이트)를 넘습니다";
inline constexpr const char* kLink = "심볼릭 링크는 넣을 수 없습니다";
inline constexpr const char* kOutside = "패키지 폴더 밖에 있습니다";
inline constexpr const char* kSpecial = "폴더도 일반 파일도 아닙니다";
}  // namespace package_rule

// Why a package is refused, and the file of the package that failed.
struct PackageFault {
  std::filesystem::path file;
  // kInvalid for a broken rule, else the system's or the JSON reader's text.
  std::string reason;
  // The broken rule in words (package_rule); empty when reason is the cause.
  std::string rule;
  // "<file>: <reason>"
  std::string text() const;
  // The cause as a person reads it: the rule's words, or the reason.
  const std::string& said() const { return rule.empty() ? reason : rule; }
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
// The rule a page file's text breaks (package_rule), or null.
const char* pageRuleBroken(std::string_view bytes);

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
