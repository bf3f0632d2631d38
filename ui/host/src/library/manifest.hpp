#pragma once
// The package manifest wall.json and its validator: a package folder either
// gives its WallPackage record or one reason for refusing it. Also the small
// path and name helpers the importers share. Pure apart from file reads.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/json.hpp"
#include "velmora/result.hpp"
#include "library/wall_package.hpp"

namespace velmora_ui {

inline constexpr const char* kManifestName = "wall.json";
inline constexpr const char* kDefaultPreviewName = "preview.png";
inline constexpr const char* kGeneratedPreviewName = ".velmora-preview.png";

namespace manifest_text {
inline constexpr const char* kCanonicalizeFailed = "폴더 경로를 확인하지 못했습니다: ";
inline constexpr const char* kBadFolderName = "폴더 이름을 패키지 id로 쓸 수 없습니다";
inline constexpr const char* kReadFailed = "wall.json을 읽지 못했습니다: ";
inline constexpr const char* kParseFailed = "wall.json을 해석하지 못했습니다: ";
inline constexpr const char* kNoSpec = "wall.json에 spec이 없습니다";
inline constexpr const char* kUnsupportedSpec = "지원하지 않는 spec입니다: ";
inline constexpr const char* kNoId = "wall.json에 id가 없습니다";
inline constexpr const char* kBadId = "id가 폴더 이름과 일치하지 않거나 허용되지 않는 문자를 담고 있습니다";
inline constexpr const char* kNoTitle = "wall.json에 title(또는 0.1 name)이 없습니다";
inline constexpr const char* kNoType = "wall.json에 type이 없습니다";
inline constexpr const char* kEmptyTitle = "title이 비어 있습니다";
inline constexpr const char* kUnsupportedType = "지원하지 않는 type입니다: ";
inline constexpr const char* kNoUnityBuild =
    "Unity 빌드가 없거나 구조가 맞지 않습니다 (macOS: UnityFramework.framework + Resources/Data, Windows: "
    "UnityPlayer.dll + <이름>_Data 필요)";
inline constexpr const char* kNoInteractive = "scene 패키지에는 scene.interactive 불리언이 필요합니다";
inline constexpr const char* kNoEntry = "wall.json에 entry가 없습니다";
inline constexpr const char* kWebEntryExtension = "web 패키지 entry는 .html/.htm이어야 합니다";
inline constexpr const char* kEntryOutside = "entry 경로가 패키지 안에 있지 않습니다";
inline constexpr const char* kEntryNotFile = "entry가 파일이 아닙니다";
inline constexpr const char* kEntryNotExecutable = "scene entry에 실행 권한이 없습니다";
}  // namespace manifest_text

// The package in `folder`, or the reason it is refused.
velmora::Result<WallPackage> validate_package_reasoned(const std::filesystem::path& folder);
// Where only acceptance matters.
std::optional<WallPackage> validate_package(const std::filesystem::path& folder);

// The same checks on a manifest text already read, for a package whose
// canonical root and folder name are known (the fuzz harness enters here).
velmora::Result<WallPackage> validate_manifest_text(const std::filesystem::path& root, std::string_view folder_name,
                                                    std::string_view text);

// `relative` resolved inside `root` (given canonical): plain names only,
// existing, still inside root once every link is followed.
std::optional<std::filesystem::path> safe_file(const std::filesystem::path& root, std::string_view relative);
// A package identifier from free text: a-z, 0-9 and "-", possibly empty.
std::string safe_id(std::string_view text);
// "contain" and "stretch" as given; everything else "cover".
std::string normalize_gravity(std::string_view text);
bool is_executable(const std::filesystem::path& path);
// The platforms ("macos", "windows", in that order) whose Unity build is complete.
std::vector<std::string> detect_unity_builds(const std::filesystem::path& folder, const velmora::json::Value* builds);

// Lower-cased with full Unicode case mapping (the library's sort key).
std::string unicode_lower(std::string_view utf8);
// Whether the text holds a character that is not Unicode white space.
bool has_non_space(std::string_view utf8);

}  // namespace velmora_ui
