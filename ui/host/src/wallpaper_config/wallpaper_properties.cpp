#include "wallpaper_config/wallpaper_properties.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "wallpaper_config/active_selection.hpp"
#include "library/manifest.hpp"
#include "library/package_files.hpp"
#include "velmora/os_error.hpp"
#include "velmora/utf8.hpp"
#include "velmora/uuid.hpp"

namespace velmora_ui::wallpaper_config {

namespace fs = std::filesystem;
namespace json = velmora::json;

namespace {

// The folder's own name; none for a path ending in ".." or made of slashes.
std::optional<std::string> last_component(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == ".." || name == "." || !velmora::utf8::valid(name)) return std::nullopt;
  return std::string(name);
}

// The picked file's extension in lower case when it is plain ASCII letters and digits, else "bin".
std::string asset_extension(const fs::path& picked) {
  std::string name = picked.filename().native();
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return "bin";
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) {
    bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) return "bin";
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return ext;
}

// Copies every byte of `from` into `to`.
velmora::Status copy_bytes(int from, int to) {
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(from, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return velmora::fail(velmora::last_os_error());
    if (n == 0) return {};
    if (auto s = files::write_fd(to, std::string_view(buf, size_t(n))); !s) return s;
  }
}

}  // namespace

PropertyMap properties_for_package_path(const fs::path& root, const std::string& package_path) {
  auto stored = read_stored_config_if_exists(root);
  if (!stored) return {};
  auto id = last_component(package_path);
  if (!id) return {};
  auto it = stored->perWallpaperProperties.find(*id);
  return it == stored->perWallpaperProperties.end() ? PropertyMap{} : it->second;
}

std::map<std::string, json::Value> read_manifest_properties(const json::Value& manifest) {
  std::map<std::string, json::Value> schema;
  const json::Value* props = manifest.find("properties");
  if (!props || !props->is_object()) return schema;
  for (const auto& m : props->as_object()) schema.insert_or_assign(m.key, m.value);
  return schema;
}

velmora::Result<WallpaperPropertiesView> read_wallpaper_properties_at(const fs::path& root, std::string_view id) {
  auto pkg = find_validated_package(root, id);
  if (!pkg) return velmora::fail(pkg.error());
  WallpaperPropertiesView view;
  if (auto text = read_config_file(fs::path(pkg->path) / kManifestName))
    if (auto manifest = json::parse(*text)) view.schema = read_manifest_properties(*manifest);
  StoredWallpaperConfig stored = read_stored_config_at(root);
  std::string key(id);
  if (auto it = stored.perWallpaperProperties.find(key); it != stored.perWallpaperProperties.end())
    view.values = std::move(it->second);
  if (auto it = stored.presets.find(key); it != stored.presets.end()) view.presets = std::move(it->second);
  return view;
}

velmora::Result<WallpaperConfigSnapshot> set_wallpaper_properties_at(const fs::path& root, std::string_view id,
                                                                     PropertyMap values,
                                                                     const std::optional<std::string>& display_id) {
  auto pkg = find_validated_package(root, id);
  if (!pkg) return velmora::fail(pkg.error());
  auto held = lock_active_write(root);
  if (!held) return velmora::fail(held.error());
  StoredWallpaperConfig stored = read_stored_config_at(root);
  if (values.empty())
    stored.perWallpaperProperties.erase(std::string(id));
  else
    stored.perWallpaperProperties.insert_or_assign(std::string(id), values);
  if (auto st = write_stored_config_at(root, stored); !st) return velmora::fail(st.error());
  ActiveDocument doc = read_or_seed_doc(root);
  if (display_id && !trim_space(*display_id).empty()) {
    auto it = doc.displays.find(display_key(*display_id));
    if (it != doc.displays.end() && it->second.active == pkg->path) it->second.properties = values;
  }
  if (doc.active == pkg->path) doc.properties = std::move(values);
  if (auto st = write_active_doc_at(root, doc); !st) return velmora::fail(st.error());
  return snapshot_from_doc(doc, root);
}

velmora::Result<std::string> copy_property_file_into_package(const fs::path& package_path, std::string_view key,
                                                             const fs::path& picked) {
  struct stat st {};
  if (::lstat(picked.c_str(), &st) != 0) return velmora::fail(velmora::last_os_error());
  if (!S_ISREG(st.st_mode)) return velmora::fail(kNotRegularFileText);
  if (uint64_t(st.st_size) > kMaxUserAssetBytes) return velmora::fail(kAssetTooLargeText);

  // Copy from the descriptor of the file that was checked: a link swapped in
  // after the check is refused by O_NOFOLLOW, anything else by fstat.
  files::Fd source{::open(picked.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
  if (source.fd < 0) {
    if (errno == ELOOP) return velmora::fail(kNotRegularFileText);
    return velmora::fail(velmora::last_os_error());
  }
  if (::fstat(source.fd, &st) != 0) return velmora::fail(velmora::last_os_error());
  if (!S_ISREG(st.st_mode)) return velmora::fail(kNotRegularFileText);
  if (uint64_t(st.st_size) > kMaxUserAssetBytes) return velmora::fail(kAssetTooLargeText);

  std::string stem = safe_id(key);
  if (stem.empty()) stem = "prop";
  std::string name = stem + "-" + velmora::uuid_v4().substr(0, 8) + "." + asset_extension(picked);
  std::error_code ec;
  fs::path folder = package_path / kUserAssetFolder;
  fs::create_directories(folder, ec);
  if (ec) return velmora::fail(velmora::os_error_text(ec));

  fs::path target = folder / name;
  files::Fd out{::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 07777)};
  if (out.fd < 0) return velmora::fail(velmora::last_os_error());
  velmora::Status copied = copy_bytes(source.fd, out.fd);
  if (copied && ::fchmod(out.fd, st.st_mode & 07777) != 0) copied = velmora::fail(velmora::last_os_error());
  if (copied && ::close(std::exchange(out.fd, -1)) != 0) copied = velmora::fail(velmora::last_os_error());
  if (!copied) {
    fs::remove(target, ec);
    return velmora::fail(copied.error());
  }

  std::string relative = std::string(kUserAssetFolder) + "/" + name;
  if (!safe_file(package_path, relative) || !validate_package(package_path)) {
    fs::remove(target, ec);
    return velmora::fail(kPackagePathCheckFailedText);
  }
  return relative;
}

}  // namespace velmora_ui::wallpaper_config
