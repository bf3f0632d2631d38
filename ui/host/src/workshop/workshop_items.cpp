#include "workshop/workshop_items.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include "library/manifest.hpp"
#include "library/package_files.hpp"
#include "velmora/base64.hpp"
#include "velmora/os_error.hpp"
#include "velmora/utf8.hpp"
#include "workshop/workshop_scene_runtime.hpp"

namespace velmora_ui::workshop {

namespace fs = std::filesystem;
namespace json = velmora::json;

namespace {

constexpr const char* kUnnamedItem = "workshop-item";

std::optional<std::string> text_member(const json::Value& doc, std::string_view key) {
  const json::Value* v = doc.find(key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->as_string();
}

std::optional<std::string> trimmed_text(const json::Value& doc, std::string_view key) {
  auto text = text_member(doc, key);
  if (!text) return std::nullopt;
  std::string_view t = trim_space(*text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

std::vector<std::string> tags_of(const json::Value& doc) {
  std::vector<std::string> out;
  const json::Value* tags = doc.find("tags");
  if (!tags || !tags->is_array()) return out;
  for (const auto& t : tags->as_array()) {
    if (!t.is_string()) continue;
    std::string_view s = trim_space(t.as_string());
    if (!s.empty()) out.emplace_back(s);
  }
  return out;
}

bool resolves_to_regular(const fs::path& dir, std::string_view relative) {
  auto p = safe_file(dir, relative);
  return p && regular_file_followed(*p);
}

struct Verdict {
  const char* status;
  const char* note;
};

Verdict judge(const fs::path& dir, const std::string& type, const std::string& file, const FfmpegSearch& search) {
  using namespace item_text;
  if (type == "web") {
    if (resolves_to_regular(dir, file)) return {kStatusReady, kWebReady};
    return {kStatusUnsupported, kWebNoEntry};
  }
  if (type == "application") return {kStatusUnsupported, kApplication};
  if (type == "video") {
    if (!resolves_to_regular(dir, file)) return {kStatusUnsupported, kVideoMissing};
    std::string ext = ascii_lower(extension_of(file).value_or(""));
    if (ext == "mp4" || ext == "m4v" || ext == "mov") return {kStatusReady, kVideoNative};
    if (ext == "webm" || ext == "mkv" || ext == "avi" || ext == "wmv" || ext == "flv") {
      if (find_ffmpeg(search)) return {kStatusNeedsTranscode, kVideoTranscode};
      return {kStatusUnsupported, kVideoNeedsFfmpeg};
    }
    return {kStatusUnsupported, kVideoUnsupported};
  }
  if (type == "scene") {
    // The conversion reads scene.json or scene.pkg at the item's root only,
    // so an item is ready only with one of them there.
    if (regular_file_followed(dir / "scene.json") || regular_file_followed(dir / "scene.pkg")) return {kStatusReady, kSceneReady};
    return {kStatusUnsupported, kSceneMissing};
  }
  return {kStatusUnsupported, kUnknown};
}

const char* mime_for(std::string_view ext) {
  std::string e = ascii_lower(ext);
  if (e == "png") return "image/png";
  if (e == "jpg" || e == "jpeg") return "image/jpeg";
  if (e == "gif") return "image/gif";
  if (e == "webp") return "image/webp";
  return nullptr;
}

// The first candidate that resolves to a regular file, and only that one,
// when it is of a known picture type; whether it is small enough and
// readable is told when it is read.
std::optional<PreviewFile> find_preview(const fs::path& dir, const std::optional<std::string>& named) {
  std::vector<std::string> candidates;
  if (named) candidates.push_back(*named);
  for (const char* fixed : {"preview.jpg", "preview.jpeg", "preview.png", "preview.gif"}) candidates.emplace_back(fixed);
  for (const auto& c : candidates) {
    auto p = safe_file(dir, c);
    struct stat st {};
    if (!p || ::stat(p->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    auto ext = extension_of(p->native());
    const char* mime = ext ? mime_for(*ext) : nullptr;
    if (!mime) return std::nullopt;
    return PreviewFile{std::move(*p), mime, uint64_t(st.st_size)};
  }
  return std::nullopt;
}

std::optional<std::string> preview_data_url(const std::optional<PreviewFile>& preview) {
  std::string url;
  if (!preview || !append_preview_data_url(url, *preview)) return std::nullopt;
  return url;
}

// The listing's length when its previews are inlined: known before it is
// written, give or take the escapes, so it is written without regrowing.
size_t listing_length(const WorkshopItem& item, const PreviewFile* preview) {
  auto length = [](const std::optional<std::string>& s) { return s ? s->size() : 0; };
  size_t size = 320 + item.workshopId.size() + item.dirPath.size() + item.title.size() + item.rawType.size() +
                item.status.size() + item.compatibilityNote.size() + length(item.previewDataUrl) +
                length(item.description) + length(item.importedId);
  for (const auto& t : item.tags) size += t.size() + 3;
  if (preview && preview->size <= kPreviewInlineLimit) size += 32 + (preview->size + 2) / 3 * 4;
  return size;
}

const WorkshopItem& entry_item(const WorkshopItem& item) { return item; }
const WorkshopItem& entry_item(const ListedItem& listed) { return listed.item; }

template <class Items, class PreviewOf>
std::string listing_text(const Items& items, PreviewOf&& preview_of) {
  size_t size = 2;
  for (const auto& entry : items) size += listing_length(entry_item(entry), preview_of(entry));
  std::string out;
  out.reserve(size);
  out += '[';
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    append_workshop_item(out, entry_item(items[i]), preview_of(items[i]));
  }
  out += ']';
  return out;
}

}  // namespace

bool regular_file_followed(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<std::string_view> extension_of(std::string_view path_text) {
  size_t slash = path_text.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path_text : path_text.substr(slash + 1);
  size_t dot = last.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return last.substr(dot + 1);
}

std::string lowered_type(const json::Value& project) {
  auto t = text_member(project, "type");
  return t ? ascii_lower(*t) : std::string("unknown");
}

std::optional<std::string> project_title(const json::Value& project) { return trimmed_text(project, "title"); }

velmora::Result<std::string> read_description_file(const fs::path& path) {
  if (!regular_file_followed(path)) return velmora::fail(velmora::os_error_text(EINVAL));
  return files::read_all(path, kDescriptionFileLimit);
}

bool append_preview_data_url(std::string& out, const PreviewFile& preview) {
  files::Fd fd{::open(preview.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  struct stat st {};
  if (fd.fd < 0 || ::fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) > kPreviewInlineLimit)
    return false;
  auto bytes = files::read_fd(fd.fd, kPreviewInlineLimit);
  if (!bytes) return false;
  out += "data:";
  out += preview.mime;
  out += ";base64,";
  velmora::base64_append(out, std::span(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()));
  return true;
}

void append_workshop_item(std::string& out, const WorkshopItem& item, const PreviewFile* preview) {
  auto text = [&](const char* key, const std::string& value) {
    out += key;
    json::append_string(out, value);
  };
  auto optional = [&](const char* key, const std::optional<std::string>& value) {
    if (value) return text(key, *value);
    out += key;
    out += "null";
  };
  text("{\"workshopId\":", item.workshopId);
  text(",\"dirPath\":", item.dirPath);
  text(",\"title\":", item.title);
  text(",\"rawType\":", item.rawType);
  text(",\"status\":", item.status);
  text(",\"compatibilityNote\":", item.compatibilityNote);
  if (preview) {
    // A data URL holds nothing that JSON escapes: it goes in as it is read.
    out += ",\"previewDataUrl\":\"";
    if (append_preview_data_url(out, *preview)) {
      out += '"';
    } else {
      out.pop_back();
      out += "null";
    }
  } else {
    optional(",\"previewDataUrl\":", item.previewDataUrl);
  }
  optional(",\"description\":", item.description);
  out += ",\"tags\":[";
  for (size_t i = 0; i < item.tags.size(); ++i) text(i ? "," : "", item.tags[i]);
  out += item.hasProperties ? "],\"hasProperties\":true" : "],\"hasProperties\":false";
  out += item.audioResponsive ? ",\"audioResponsive\":true" : ",\"audioResponsive\":false";
  optional(",\"importedId\":", item.importedId);
  out += '}';
}

std::string workshop_item_text(const WorkshopItem& item) {
  std::string out;
  append_workshop_item(out, item);
  return out;
}

std::string workshop_items_text(const std::vector<WorkshopItem>& items) {
  return listing_text(items, [](const WorkshopItem&) -> const PreviewFile* { return nullptr; });
}

std::string workshop_listing_text(const std::vector<ListedItem>& items) {
  return listing_text(items, [](const ListedItem& listed) { return listed.preview ? &*listed.preview : nullptr; });
}

std::optional<ListedItem> parse_listed_item_text(const fs::path& dir, std::string_view project_text,
                                                 const ImportedSources& imported, const FfmpegSearch& search) {
  auto parsed = json::parse(project_text);
  if (!parsed) return std::nullopt;
  const json::Value& doc = *parsed;

  ListedItem listed;
  WorkshopItem& item = listed.item;
  std::string name = dir.filename().native();
  item.workshopId = velmora::utf8::valid(name) && !name.empty() ? name : kUnnamedItem;
  item.dirPath = files::path_text(dir);
  item.title = project_title(doc).value_or(item.workshopId);
  item.rawType = lowered_type(doc);
  std::string file = text_member(doc, "file").value_or("");
  std::optional<std::string> preview = text_member(doc, "preview");
  item.description = trimmed_text(doc, "description");
  item.tags = tags_of(doc);
  ProjectProperties props = convert_project_properties(doc);
  item.hasProperties = !props.properties.empty();
  item.audioResponsive = props.audio_processing;
  Verdict v = judge(dir, item.rawType, file, search);
  item.status = v.status;
  item.compatibilityNote = v.note;
  if (auto it = imported.find(item.dirPath); it != imported.end()) item.importedId = it->second;
  listed.preview = find_preview(dir, preview);
  return listed;
}

std::optional<ListedItem> parse_listed_item(const fs::path& dir, const ImportedSources& imported,
                                            const FfmpegSearch& search) {
  std::error_code ec;
  fs::path canonical = fs::canonical(dir, ec);
  if (ec) return std::nullopt;
  auto text = read_description_file(canonical / kProjectFile);
  if (!text) return std::nullopt;
  return parse_listed_item_text(canonical, *text, imported, search);
}

WorkshopItem with_preview_read(ListedItem&& listed) {
  listed.item.previewDataUrl = preview_data_url(listed.preview);
  return std::move(listed.item);
}

std::optional<WorkshopItem> parse_workshop_item_text(const fs::path& dir, std::string_view project_text,
                                                     const ImportedSources& imported, const FfmpegSearch& search) {
  auto listed = parse_listed_item_text(dir, project_text, imported, search);
  if (!listed) return std::nullopt;
  return with_preview_read(std::move(*listed));
}

std::optional<WorkshopItem> parse_workshop_item(const fs::path& dir, const ImportedSources& imported,
                                                const FfmpegSearch& search) {
  auto listed = parse_listed_item(dir, imported, search);
  if (!listed) return std::nullopt;
  return with_preview_read(std::move(*listed));
}

}  // namespace velmora_ui::workshop
