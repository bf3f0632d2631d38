#pragma once
// Records shaped like the ones the host sends over the bridge.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velmora/serde.hpp"

namespace plexa_bridge::testing {

inline constexpr std::string_view kPlatformsDoc =
    "scene.runtime=unity에서 구조 검증을 통과한 플랫폼 키(\"macos\"/\"windows\"). 다른 타입은 빈 벡터 — 라이브러리가 "
    "\"이 플랫폼 미지원\" 배지를 판정하는 재료다(§2.3 규칙 3).";

struct WallPackage {
  std::string id;
  std::string title;
  std::string path;
  std::optional<std::string> previewPath;
  std::optional<std::string> entryPath;
  std::string packageType;
  std::string gravity;
  std::vector<std::string> platforms;
  bool hasProperties = false;
  bool audioResponsive = false;
  std::optional<std::string> sourceKind;
  bool operator==(const WallPackage&) const = default;
};

constexpr auto describe(velmora::serde::of<WallPackage>) {
  using namespace velmora::serde;
  return record<WallPackage>(
      "WallPackage", field("id", &WallPackage::id), field("title", &WallPackage::title),
      field("path", &WallPackage::path), field("previewPath", &WallPackage::previewPath),
      field("entryPath", &WallPackage::entryPath), field("packageType", &WallPackage::packageType),
      field("gravity", &WallPackage::gravity), field("platforms", &WallPackage::platforms).doc(kPlatformsDoc),
      field("hasProperties", &WallPackage::hasProperties), field("audioResponsive", &WallPackage::audioResponsive),
      field("sourceKind", &WallPackage::sourceKind));
}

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
