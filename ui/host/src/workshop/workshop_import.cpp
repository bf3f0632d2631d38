#include "workshop/workshop_import.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "imports/package_archive.hpp"
#include "library/library_scan.hpp"
#include "library/manifest.hpp"
#include "library/package_files.hpp"
#include "library/preview.hpp"
#include "velmora/atomic_file.hpp"
#include "velmora/os_error.hpp"
#include "velmora/utf8.hpp"
#include "velmora/uuid.hpp"
#include "wallpaper_config/active_selection.hpp"
#include "wallpaper_config/playback_settings.hpp"
#include "workshop/scene_conversion.hpp"
#include "workshop/workshop_items.hpp"
#include "workshop/workshop_pkg.hpp"
#include "workshop/workshop_scene_runtime.hpp"

namespace velmora_ui::workshop {

namespace fs = std::filesystem;
namespace json = velmora::json;
using velmora::fail;

namespace {

constexpr const char* kUnnamedFolder = "workshop";
constexpr double kManifestSpec = 0.3;

struct Item {
  fs::path source;  // canonical
  json::Value project;
  std::string type;
  std::string title;
  std::string id;
};

velmora::Status write_manifest(const fs::path& dir, const json::Object& manifest) {
  return files::write_plain(dir / kManifestName, json::write(json::Value(manifest), {.pretty = true}));
}

const std::string* file_member(const json::Value& project) {
  const json::Value* f = project.find("file");
  return f && f->is_string() ? &f->as_string() : nullptr;
}

// The head every web and video manifest starts with.
json::Object manifest_head(const Item& item, const char* type, const std::string& entry) {
  return json::Object{{"spec", kManifestSpec}, {"id", item.id}, {"title", item.title}, {"type", type}, {"entry", entry}};
}

velmora::Status build_web(const Item& item, const fs::path& temp) {
  const std::string* file = file_member(item.project);
  if (!file) return fail(import_text::kWebNoFile);
  auto entry_file = safe_file(item.source, *file);
  if (!entry_file || !regular_file_followed(*entry_file)) return fail(import_text::kWebBadEntry);
  std::string entry = files::path_text(entry_file->lexically_relative(item.source));
  std::replace(entry.begin(), entry.end(), '\\', '/');
  if (auto s = copy_package_safely(item.source, temp); !s) return s;
  std::error_code ec;
  fs::remove(temp / kProjectFile, ec);
  ProjectProperties props = convert_project_properties(item.project);
  auto preview = copy_preview_if_present(item.source, item.project, temp);
  if (!preview) return fail(preview.error());

  json::Object m = manifest_head(item, "web", entry);
  m.set("cursorFeed", true);
  m.set("audioResponsive", props.audio_processing);
  m.set("sourceKind", "workshop-web");
  m.set("workshopSourceDir", files::path_text(item.source));
  if (*preview) m.set("preview", **preview);
  if (!props.properties.empty()) m.set("properties", std::move(props.properties));
  return write_manifest(temp, m);
}

velmora::Status build_video(const Item& item, const fs::path& temp, const ImportOptions& options) {
  const std::string* file = file_member(item.project);
  if (!file) return fail(import_text::kVideoNoFile);
  auto video = safe_file(item.source, *file);
  if (!video || !regular_file_followed(*video)) return fail(import_text::kVideoBadFile);
  auto raw_ext = extension_of(video->native());
  std::string ext = raw_ext && velmora::utf8::valid(*raw_ext) ? ascii_lower(*raw_ext) : std::string();
  std::string entry;
  if (ext == "webm" || ext == "mkv" || ext == "avi" || ext == "wmv" || ext == "flv") {
    entry = "video.mp4";
    if (auto s = transcode_video_to_mp4(*video, temp / entry, options.search); !s) return s;
  } else if (ext == "mp4" || ext == "m4v" || ext == "mov") {
    entry = "video." + ext;
    if (auto s = velmora::atomic_file::copy_new_file(*video, temp / entry); !s) return s;
  } else {
    return fail(import_text::kVideoKindPrefix + ext);
  }
  auto preview = copy_preview_if_present(item.source, item.project, temp);
  if (!preview) return fail(preview.error());

  json::Object m = manifest_head(item, "video", entry);
  m.set("loop", true);
  m.set("volume", 0.0);
  m.set("gravity", "cover");
  m.set("sourceKind", "workshop-video");
  m.set("workshopSourceDir", files::path_text(item.source));
  if (*preview) m.set("preview", **preview);
  return write_manifest(temp, m);
}

// scene.pkg at the item's root, when it is a regular file: opened once
// without following a link, checked and its table read on that descriptor,
// so the file cannot be swapped between the check and the reads; each
// entry is read from it when the conversion wants it.
velmora::Result<std::optional<PkgArchive>> open_scene_pkg(const fs::path& source, uint64_t limit) {
  fs::path pkg = source / "scene.pkg";
  if (!regular_file_followed(pkg)) return std::optional<PkgArchive>();
  files::Fd fd{::open(pkg.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)};
  if (fd.fd < 0) {
    if (errno == ELOOP) return fail(import_text::kPkgLink);
    return fail(velmora::last_os_error());
  }
  struct stat st {};
  if (::fstat(fd.fd, &st) != 0) return fail(velmora::last_os_error());
  if (!S_ISREG(st.st_mode)) return fail(velmora::os_error_text(EINVAL));
  if (uint64_t(st.st_size) > limit) return fail(import_text::kPkgTooLarge);
  auto archive = PkgArchive::open(std::exchange(fd.fd, -1));
  if (!archive) return fail(archive.error());
  return std::optional<PkgArchive>(std::move(*archive));
}

velmora::Status build_scene(const Item& item, const fs::path& temp, const ImportOptions& options) {
  auto pkg = open_scene_pkg(item.source, options.scene_pkg_limit);
  if (!pkg) return fail(pkg.error());
  if (auto s = convert_workshop_scene_to_wallpkg(item.source, *pkg ? &**pkg : nullptr, item.id, item.title,
                                                 item.project, temp, AssetLimits{});
      !s)
    return s;
  auto text = files::read_all(temp / kManifestName);
  if (!text) return fail(text.error());
  auto doc = json::parse(*text);
  if (!doc) return fail(doc.error().text());
  if (!doc->is_object()) return fail(import_text::kInvalidPackage);
  doc->as_object().set("workshopSourceDir", files::path_text(item.source));
  return write_manifest(temp, doc->as_object());
}

velmora::Status build(const Item& item, const fs::path& temp, const ImportOptions& options) {
  if (item.type == "web") return build_web(item, temp);
  if (item.type == "video") return build_video(item, temp, options);
  if (item.type == "scene") return build_scene(item, temp, options);
  return fail(import_text::kTypePrefix + item.type);
}

// Steps after the build: into place, checked, previewed, selected.
velmora::Result<std::string> place(const Item& item, const fs::path& temp, const fs::path& target,
                                   const fs::path& support_dir, bool& placed) {
  std::error_code ec;
  fs::rename(temp, target, ec);
  if (ec) return fail(velmora::os_error_text(ec));
  placed = true;
  auto pkg = validate_package(target);
  if (!pkg) return fail(import_text::kInvalidPackage);
  // What the engine could never play leaves the library again, said as a
  // selection would say it.
  if (auto showable = check_showable(*pkg); !showable) return fail(showable.error());
  std::vector<WallPackage> one{*pkg};
  preview::populate_missing(one);
  fs::path canonical = fs::canonical(target, ec);
  if (ec) return fail(velmora::os_error_text(ec));
  if (auto s = wallpaper_config::write_active_selection(support_dir, files::path_text(canonical)); !s)
    return fail(s.error());
  return item.id;
}

std::string random_hex8() {
  std::string u = velmora::uuid_v4();
  u.erase(std::remove(u.begin(), u.end(), '-'), u.end());
  return u.substr(0, 8);
}

}  // namespace

std::string workshop_package_id(std::string_view title, std::string_view folder_name, std::string_view random8) {
  std::string text = "ws-";
  text.append(title);
  text.push_back('-');
  text.append(folder_name);
  std::string id = safe_id(text);
  if (id.size() > kIdStemMax) id.resize(kIdStemMax);
  id.push_back('-');
  id.append(random8);
  return id;
}

velmora::Result<std::optional<std::string>> copy_preview_if_present(const fs::path& source,
                                                                    const json::Value& project,
                                                                    const fs::path& destination) {
  std::vector<std::string> candidates;
  if (const json::Value* p = project.find("preview"); p && p->is_string()) candidates.push_back(p->as_string());
  for (const char* fixed : {"preview.png", "preview.jpg", "preview.jpeg", "preview.gif"}) candidates.emplace_back(fixed);
  for (const auto& c : candidates) {
    auto p = safe_file(source, c);
    if (!p || !regular_file_followed(*p)) continue;
    auto raw_ext = extension_of(p->native());
    if (!raw_ext || !velmora::utf8::valid(*raw_ext)) return std::nullopt;
    std::string ext = ascii_lower(*raw_ext);
    if (ext != "png" && ext != "jpg" && ext != "jpeg" && ext != "gif" && ext != "webp") return std::nullopt;
    // One the system will not let us read is no preview.
    if (::access(p->c_str(), R_OK) != 0) return std::nullopt;
    std::string name = "preview." + ext;
    // In place of the package's own file of that name.
    if (auto s = files::copy_over(*p, destination / name); !s) return fail(s.error());
    return name;
  }
  return std::nullopt;
}

velmora::Result<std::string> import_workshop_item_at(const fs::path& item_dir, const fs::path& support_dir,
                                                     const ImportOptions& options) {
  Item item;
  std::error_code ec;
  item.source = fs::canonical(item_dir, ec);
  if (ec) return fail(import_text::kCanonicalizeFailed + velmora::os_error_text(ec));
  auto text = read_description_file(item.source / kProjectFile);
  if (!text) return fail(import_text::kProjectUnreadable);
  auto doc = json::parse(*text);
  if (!doc) return fail(import_text::kProjectInvalid + doc.error().text());
  item.project = std::move(*doc);
  item.type = lowered_type(item.project);
  if (item.type == "application") return fail(import_text::kApplication);

  std::string name = item.source.filename().native();
  std::string folder_name = velmora::utf8::valid(name) && !name.empty() ? name : kUnnamedFolder;
  item.title = project_title(item.project).value_or(folder_name);
  item.id = workshop_package_id(item.title, folder_name, random_hex8());

  fs::path library = support_dir / kLibraryFolder;
  if (auto s = files::make_dirs(library); !s) return fail(s.error());
  fs::path temp = support_dir / files::staging_name(kImportTempPrefix);
  if (auto s = files::make_dir(temp); !s) return fail(s.error());
  fs::path target = library / item.id;

  bool placed = false;
  velmora::Result<std::string> result = [&]() -> velmora::Result<std::string> {
    if (auto s = build(item, temp, options); !s) return fail(s.error());
    return place(item, temp, target, support_dir, placed);
  }();
  if (!result) {
    files::remove_quietly(temp);
    if (placed) files::remove_quietly(target);
  }
  return result;
}

}  // namespace velmora_ui::workshop
