#include "workshop/scene_assets.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "library/manifest.hpp"
#include "velmora/number_text.hpp"
#include "velmora/os_error.hpp"
#include "workshop/workshop_scene_runtime.hpp"

namespace velmora_ui {

namespace fs = std::filesystem;
namespace json = velmora::json;

namespace {

// At most `limit` bytes of a regular file that is no link; nothing otherwise.
std::optional<std::vector<uint8_t>> read_regular_file(const fs::path& path, uint64_t limit) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) > limit) return std::nullopt;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  // The size seen above bounds the read, should the file grow meanwhile.
  std::vector<uint8_t> bytes(size_t(st.st_size));
  size_t got = 0;
  bool failed = false;
  while (got < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    got += size_t(n);
  }
  ::close(fd);
  if (failed) return std::nullopt;
  bytes.resize(got);
  return bytes;
}

// A 32-bit frame value as the shortest text that reads back as that value.
json::Value frame_number(float f) {
  if (!std::isfinite(f)) return nullptr;
  const std::string text = velmora::number_text::shortest(f);
  double d = 0;
  std::from_chars(text.data(), text.data() + text.size(), d);
  return json::Value(d);
}

}  // namespace

std::optional<SharedBytes> VirtualAssetStore::read(std::string_view path) const {
  auto normal = sanitize_pkg_path(path);
  if (!normal) return std::nullopt;
  const std::string& p = *normal;
  if (root_) {
    if (auto resolved = safe_file(*root_, p)) {
      if (auto bytes = read_regular_file(*resolved, kLooseAssetSizeMax)) {
        auto owner = std::make_shared<const std::vector<uint8_t>>(std::move(*bytes));
        size_t size = owner->size();
        return SharedBytes(std::move(owner), 0, size);
      }
    }
  }
  if (!archive_) return std::nullopt;
  if (auto it = archive_->entries.find(p); it != archive_->entries.end()) return read_entry(it->second);
  for (const auto& [entry_path, entry] : archive_->entries)
    if (ascii_iequal(entry_path, p)) return read_entry(entry);
  return std::nullopt;
}

std::optional<SharedBytes> VirtualAssetStore::read_entry(const PkgEntry& entry) const {
  auto bytes = entry.read();
  if (bytes) return std::move(*bytes);
  if (!read_fault_) read_fault_ = std::move(bytes.error());
  return std::nullopt;
}

std::optional<json::Value> VirtualAssetStore::read_json(std::string_view path) const {
  auto bytes = read(path);
  if (!bytes) return std::nullopt;
  auto value = json::parse(bytes->view(), {.duplicates = json::DuplicateKeys::kLastWins});
  if (!value) return std::nullopt;
  return std::move(*value);
}

json::Value texture_ref_json(const RuntimeTextureRef& ref) {
  json::Object o;
  o.push_back("src", ref.src);
  o.push_back("isVideo", ref.isVideo);
  o.push_back("width", ref.width);
  o.push_back("height", ref.height);
  if (!ref.frames.empty()) {
    json::Array frames;
    frames.reserve(ref.frames.size());
    for (const TexSpriteFrame& f : ref.frames) {
      json::Object frame;
      frame.push_back("imageId", f.imageId);
      frame.push_back("frametime", frame_number(f.frametime));
      frame.push_back("x", frame_number(f.x));
      frame.push_back("y", frame_number(f.y));
      frame.push_back("widthX", frame_number(f.widthX));
      frame.push_back("widthY", frame_number(f.widthY));
      frame.push_back("heightX", frame_number(f.heightX));
      frame.push_back("heightY", frame_number(f.heightY));
      frames.push_back(std::move(frame));
    }
    o.push_back("frames", std::move(frames));
  }
  return o;
}

std::vector<std::string> texture_candidates(std::string_view key) {
  const std::string k(key);
  const bool has_tex = k.ends_with(".tex");
  std::vector<std::string> out{k};
  if (!has_tex) out.push_back(k + ".tex");
  if (!k.starts_with("materials/")) {
    out.push_back("materials/" + k);
    if (!has_tex) out.push_back("materials/" + k + ".tex");
  }
  return out;
}

velmora::Status write_whole_file(const fs::path& path, std::span<const uint8_t> bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return velmora::fail(velmora::last_os_error());
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::string text = velmora::last_os_error();
      ::close(fd);
      return velmora::fail(std::move(text));
    }
    done += size_t(n);
  }
  if (::close(fd) != 0) return velmora::fail(velmora::last_os_error());
  return {};
}

std::optional<RuntimeTextureRef> AssetRegistry::resolve_texture(std::string_view name) {
  std::string key(trim_space(name));
  for (char& c : key)
    if (c == '\\') c = '/';
  if (key.empty() || key.starts_with("_rt_")) return std::nullopt;
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  if (count >= limits.textures) return std::nullopt;

  std::optional<SharedBytes> bytes;
  std::string found;
  for (std::string& candidate : texture_candidates(key)) {
    bytes = store.read(candidate);
    if (bytes) {
      found = std::move(candidate);
      break;
    }
  }
  if (!bytes) return std::nullopt;
  if (auto it = cache.find(found); it != cache.end()) return it->second;

  auto decoded = decode_tex(bytes->span(), picture_scratch);
  bytes.reset();
  if (!decoded) return std::nullopt;
  const uint64_t size = decoded->data.size();
  if (!fits(size)) return std::nullopt;
  // Admitted: counted even when the write below fails.
  total_bytes += size;
  count += 1;
  const std::string file = sanitize_asset_filename(found, decoded->kind.extension(), used_names);
  const fs::path target = assets_dir / file;
  if (!write_whole_file(target, decoded->data)) return std::nullopt;

  if (decoded->kind == DecodedAssetKind::Png) {
    const uint64_t area = uint64_t(decoded->width) * uint64_t(decoded->height);
    if (!best_image || area > best_area) {
      best_area = area;
      best_image = target;
    }
  }
  RuntimeTextureRef ref{"assets/" + file, decoded->kind.is_video(), decoded->width, decoded->height,
                        std::move(decoded->frames)};
  cache.insert_or_assign(found, ref);
  cache.insert_or_assign(key, ref);
  return ref;
}

}  // namespace velmora_ui
