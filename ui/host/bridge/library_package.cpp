#include "library_package.hpp"

namespace velmora_ui::bridge {

std::shared_ptr<plexa_bridge::Package> package(ScanLibrary scan) {
  // The handler ignores its input and answers the scan's list, or its
  // failure as an "internal" error; it runs on the thread that dispatches it.
  auto scan_library = [scan](const ScanLibraryInput&) -> velmora::Result<std::vector<WallPackage>> { return scan(); };
  return plexa_bridge::Package::builder(kPackageName)
      .command<ScanLibraryInput, std::vector<WallPackage>>(kScanLibrary, scan_library)
      .command_doc(kScanLibrary, "")
      .command_execution(kScanLibrary, plexa_bridge::ExecutionKind::Sync)
      .require_capability_if(kScanLibrary, std::nullopt)
      .platform_meta_if(kScanLibrary, std::nullopt)
      .errors_meta_if(kScanLibrary, std::nullopt)
      .devices_meta_if(kScanLibrary, std::nullopt)
      .event<DownloadProgress>(kDownloadProgress)
      .build();
}

velmora::Result<std::vector<WallPackage>> scan_unavailable() {
  return velmora::fail("이 프로그램은 라이브러리를 검색하지 않습니다");
}

std::string download_progress_json(const DownloadProgress& progress) {
  // The record has no field that can fail to write.
  return velmora::serde::to_json_text(progress).value_or("null");
}

}  // namespace velmora_ui::bridge
