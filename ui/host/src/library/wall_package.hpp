#pragma once
// One valid library package as the web user interface sees it. The field
// order is the order of every encoding of the record.
#include <optional>
#include <string>
#include <vector>

#include "velmora/serde.hpp"

namespace velmora_ui {

inline constexpr const char* kPlatformsDoc =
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

}  // namespace velmora_ui
