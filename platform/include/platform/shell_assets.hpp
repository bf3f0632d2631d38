#pragma once
// The page's built files, compiled into the program Brotli-compressed, and
// the small helpers the loopback server and the build-time embedder share.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "velmora/result.hpp"

namespace velmora::shell {

struct EmbeddedAsset {
  std::string_view path;  // from the page build's root, with a leading "/"
  std::span<const unsigned char> brotli;
};

using AssetTable = std::span<const EmbeddedAsset>;

// Largest file the embedder takes and the server inflates.
inline constexpr size_t kMaxAssetBytes = 64u << 20;

const EmbeddedAsset* find_asset(AssetTable table, std::string_view path);
Result<std::string> brotli_decompress(std::span<const unsigned char> data,
                                      size_t max_bytes = kMaxAssetBytes);
Result<std::string> brotli_compress(std::string_view data, int quality = 11);
// The Content-Type for a file name, by extension ("application/octet-stream"
// for unknown ones).
std::string_view content_type_for(std::string_view path);

}  // namespace velmora::shell
