#pragma once
// One Wallpaper Engine workshop item folder read for the import list: its
// identity, title, declared type, whether and how it can be imported (a
// status word and a note for the user), a small inlined preview, its
// description and tags, whether it has user properties or reacts to audio,
// and the library package an earlier import made from it. Only reads.
//
// Also what the listing and the import share: the bounded project.json read,
// the lower-cased type, the extension rule and the item's title.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imports/video_import.hpp"
#include "velmora/json.hpp"
#include "velmora/result.hpp"

namespace velmora_ui::workshop {

inline constexpr const char* kProjectFile = "project.json";
// Larger project.json, libraryfolders.vdf and library wall.json files count
// as unreadable: outside files are never read without a bound.
inline constexpr size_t kDescriptionFileLimit = size_t(16) << 20;
// Previews are inlined up to 2 MiB.
inline constexpr uint64_t kPreviewInlineLimit = 2097152;

inline constexpr const char* kStatusReady = "ready";
inline constexpr const char* kStatusNeedsTranscode = "needs_transcode";
inline constexpr const char* kStatusUnsupported = "unsupported";

namespace item_text {
inline constexpr const char* kWebReady = "웹 배경 및 사용자 설정·오디오 반응 지원";
inline constexpr const char* kWebNoEntry = "웹 엔트리 파일을 찾을 수 없습니다";
inline constexpr const char* kApplication = "Windows 실행 파일(.exe) 앱 배경은 macOS에서 실행할 수 없습니다";
inline constexpr const char* kVideoMissing = "영상 파일을 찾을 수 없습니다";
inline constexpr const char* kVideoNative = "네이티브 하드웨어 디코딩 지원";
inline constexpr const char* kVideoTranscode = "ffmpeg로 MP4 자동 변환 후 가져오기";
inline constexpr const char* kVideoNeedsFfmpeg = "WebM/MKV 변환을 위해 ffmpeg 설치 필요";
inline constexpr const char* kVideoUnsupported = "지원하지 않는 영상 형식입니다";
inline constexpr const char* kSceneReady = "Scene 패키지(.pkg/.tex) 변환·렌더링 지원 (고급 커스텀 HLSL은 근사)";
inline constexpr const char* kSceneMissing = "scene.pkg 또는 scene.json을 찾을 수 없습니다";
inline constexpr const char* kUnknown = "알 수 없는 Wallpaper Engine 형식입니다";
}  // namespace item_text

// Item folder text (dirPath) → id of the package imported from it.
using ImportedSources = std::map<std::string, std::string>;

struct WorkshopItem {
  std::string workshopId;
  std::string dirPath;
  std::string title;
  std::string rawType;
  std::string status;
  std::string compatibilityNote;
  std::optional<std::string> previewDataUrl;
  std::optional<std::string> description;
  std::vector<std::string> tags;
  bool hasProperties = false;
  bool audioResponsive = false;
  std::optional<std::string> importedId;

  bool operator==(const WorkshopItem&) const = default;
};

// An item's preview as chosen, not yet read: a listing reads each one only
// as it writes it, straight into place.
struct PreviewFile {
  std::filesystem::path path;
  const char* mime = nullptr;
  uint64_t size = 0;  // when it was chosen; only sizes the listing
};

// An item as a listing holds it: previewDataUrl is left empty, the preview
// to read in its place beside it.
struct ListedItem {
  WorkshopItem item;
  std::optional<PreviewFile> preview;
};

// The preview's data URL appended to `out`; false, with nothing appended,
// when it is no regular file any more, is larger than the inline limit or
// cannot be read.
bool append_preview_data_url(std::string& out, const PreviewFile& preview);

// The item as compact JSON: the twelve keys in their order, absent values
// as null. With `preview`, that file is read now for previewDataUrl.
void append_workshop_item(std::string& out, const WorkshopItem& item, const PreviewFile* preview = nullptr);
std::string workshop_item_text(const WorkshopItem& item);
// A list of items as compact JSON; the listed ones with their previews read
// as they are written.
std::string workshop_items_text(const std::vector<WorkshopItem>& items);
std::string workshop_listing_text(const std::vector<ListedItem>& items);

// The folder's item, or nothing when it is none (no canonical path, no
// regular project.json, unreadable or invalid JSON). ffmpeg is looked for
// through `search`.
std::optional<WorkshopItem> parse_workshop_item(const std::filesystem::path& dir, const ImportedSources& imported,
                                                const FfmpegSearch& search = FfmpegSearch::standard());

// The same with the preview chosen but not read.
std::optional<ListedItem> parse_listed_item(const std::filesystem::path& dir, const ImportedSources& imported,
                                            const FfmpegSearch& search = FfmpegSearch::standard());

// The listed item with its preview read into previewDataUrl.
WorkshopItem with_preview_read(ListedItem&& listed);

// The same on project.json's bytes already read, for the canonical item
// folder (the fuzz harness enters here).
std::optional<WorkshopItem> parse_workshop_item_text(const std::filesystem::path& canonical_dir,
                                                     std::string_view project_text, const ImportedSources& imported,
                                                     const FfmpegSearch& search = FfmpegSearch::standard());

// A regular file (links followed) read whole, at most kDescriptionFileLimit bytes.
velmora::Result<std::string> read_description_file(const std::filesystem::path& path);

// project.json's `type` with A-Z lower-cased; "unknown" when it is no text.
std::string lowered_type(const velmora::json::Value& project);
// The trimmed `title` when it is a text that is not blank.
std::optional<std::string> project_title(const velmora::json::Value& project);
// What follows the last dot of the last component; nothing when there is
// no dot, or the only one leads the component.
std::optional<std::string_view> extension_of(std::string_view path_text);
// Whether the path is a regular file, links followed.
bool regular_file_followed(const std::filesystem::path& path);

}  // namespace velmora_ui::workshop
