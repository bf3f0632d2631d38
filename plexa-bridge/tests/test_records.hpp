#pragma once
// Records the host sends over the bridge, and records shaped like them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "../../ui/host/src/library/wall_package.hpp"
#include "velmora/serde.hpp"

namespace plexa_bridge::testing {

// The library package is the host's own record, so the bridge is tested on
// the fields and documentation velmora_ui really sends.
using velmora_ui::kPlatformsDoc;
using velmora_ui::WallPackage;

struct ScanLibraryInput {
  bool operator==(const ScanLibraryInput&) const = default;
};
constexpr auto describe(velmora::serde::of<ScanLibraryInput>) {
  return velmora::serde::record<ScanLibraryInput>("ScanLibraryInput");
}

struct DownloadProgress {
  std::uint64_t receivedBytes = 0;
  std::optional<std::uint64_t> totalBytes;
};
constexpr auto describe(velmora::serde::of<DownloadProgress>) {
  using namespace velmora::serde;
  return record<DownloadProgress>("DownloadProgress", field("receivedBytes", &DownloadProgress::receivedBytes),
                                  field("totalBytes", &DownloadProgress::totalBytes));
}

inline WallPackage sample_package(int i) {
  WallPackage p;
  p.id = "pkg-" + std::to_string(i);
  p.title = "Package 제목 " + std::to_string(i);
  p.path = "/Users/me/Library/Application Support/Velmora/library/pkg-" + std::to_string(i);
  if (i % 2 == 0) p.previewPath = p.path + "/.velmora-preview.png";
  if (i % 3 == 0) p.entryPath = p.path + "/clip.mp4";
  p.packageType = i % 3 == 0 ? "video" : "web";
  p.gravity = "cover";
  if (i % 5 == 0) p.platforms = {"macos", "windows"};
  p.hasProperties = i % 2 == 1;
  p.audioResponsive = i % 7 == 0;
  if (i % 4 == 0) p.sourceKind = "workshop";
  return p;
}

}  // namespace plexa_bridge::testing
