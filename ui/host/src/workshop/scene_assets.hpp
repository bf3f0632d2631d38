#pragma once
// The files of one scene conversion. VirtualAssetStore answers a relative
// path from the item's folder first and its scene.pkg second, with the same
// path rules everywhere; AssetRegistry turns a texture name found in a
// material into a file in the converted package's assets folder, decoding
// each texture at most once and keeping the conversion within its limits.
// Neither reports errors: a file that cannot be had is simply absent.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/json.hpp"
#include "workshop/shared_bytes.hpp"
#include "workshop/workshop_pkg.hpp"
#include "workshop/workshop_tex.hpp"

namespace velmora_ui {

inline constexpr uint64_t kLooseAssetSizeMax = 134217728ULL;    // 128 MiB
inline constexpr uint64_t kSceneAssetBytesMax = 209715200ULL;   // 200 MiB, textures and sounds together
inline constexpr uint64_t kSceneTextureCountMax = 512;

class VirtualAssetStore {
 public:
  // `root` is the item folder in canonical form, when there is one.
  VirtualAssetStore(const PkgArchive* archive, std::optional<std::filesystem::path> root)
      : archive_(archive), root_(std::move(root)) {}

  // A loose regular file of at most 128 MiB, else the archive entry of that
  // exact path, else the first entry equal to it but for ASCII case. An
  // entry that cannot be read (its file changed since the archive was
  // opened) is none, and its fault is kept as read_fault().
  std::optional<SharedBytes> read(std::string_view path) const;
  // The file read as one JSON document.
  std::optional<velmora::json::Value> read_json(std::string_view path) const;

  const PkgArchive* archive() const { return archive_; }
  const std::optional<std::filesystem::path>& root() const { return root_; }
  // The first archive entry that could not be read, when there was one.
  const std::optional<std::string>& read_fault() const { return read_fault_; }

 private:
  std::optional<SharedBytes> read_entry(const PkgEntry& entry) const;

  const PkgArchive* archive_;
  std::optional<std::filesystem::path> root_;
  mutable std::optional<std::string> read_fault_;
};

// A texture as the converted scene sees it.
struct RuntimeTextureRef {
  std::string src;  // "assets/<file>"
  bool isVideo = false;
  uint32_t width = 0, height = 0;
  std::vector<TexSpriteFrame> frames;
};

// {src, isVideo, width, height, frames (only when there are some)}.
velmora::json::Value texture_ref_json(const RuntimeTextureRef& ref);

struct AssetLimits {
  uint64_t bytes = kSceneAssetBytesMax;
  uint64_t textures = kSceneTextureCountMax;
};

class AssetRegistry {
 public:
  AssetRegistry(const VirtualAssetStore& store, std::filesystem::path assets_dir, AssetLimits limits = {})
      : store(store), assets_dir(std::move(assets_dir)), limits(limits) {}

  // The texture a material names, decoded and written once per conversion.
  std::optional<RuntimeTextureRef> resolve_texture(std::string_view name);

  // Whether `size` more bytes fit the shared budget.
  bool fits(uint64_t size) const { return size <= limits.bytes && total_bytes <= limits.bytes - size; }

  uint64_t best_area = 0;
  // The largest PNG written so far (the first of equal ones).
  std::optional<std::filesystem::path> best_image;
  const VirtualAssetStore& store;
  std::filesystem::path assets_dir;
  // Every file name given out in assets_dir, sounds included.
  std::set<std::string> used_names;
  std::map<std::string, RuntimeTextureRef, std::less<>> cache;
  // Bytes admitted into assets_dir, sounds included.
  uint64_t total_bytes = 0;
  uint64_t count = 0;
  AssetLimits limits;
  // Compressed pictures are decompressed here, one after another.
  std::vector<uint8_t> picture_scratch;
};

// The places a texture name may be found, in the order they are tried.
std::vector<std::string> texture_candidates(std::string_view key);

// Writes the bytes to `path`, creating or replacing the file; the system's
// error text on failure.
velmora::Status write_whole_file(const std::filesystem::path& path, std::span<const uint8_t> bytes);

}  // namespace velmora_ui
