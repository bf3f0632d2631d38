#pragma once
// velmora_ui's bridge package "velmora.library": the command scanLibrary,
// which lists the wallpaper library, and the event download-progress. The
// contract writer builds the same package to write the page's contract, so
// every registration here is part of that contract.
//
//   auto package = velmora_ui::bridge::package(&velmora_ui::scan_library_blocking);
//   package->invoke_json("scanLibrary", json::Object{});
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plexa_bridge/package.hpp"
#include "velmora/result.hpp"
#include "velmora/serde.hpp"
#include "library/wall_package.hpp"

namespace velmora_ui::bridge {

inline constexpr const char* kPackageName = "velmora.library";
inline constexpr const char* kScanLibrary = "scanLibrary";
inline constexpr const char* kDownloadProgress = "download-progress";
// The event name the page listens on: the bridge's prefix and the event name.
inline constexpr const char* kDownloadProgressChannel = "plexa://download-progress";
// The same event under the name pages of earlier releases listen on.
inline constexpr const char* kDownloadProgressLegacyChannel = "corvale://download-progress";

// No fields: an object's members are ignored, an empty array reads too.
struct ScanLibraryInput {
  bool operator==(const ScanLibraryInput&) const = default;
};
constexpr auto describe(velmora::serde::of<ScanLibraryInput>) {
  return velmora::serde::record<ScanLibraryInput>("ScanLibraryInput").unknown_fields(velmora::serde::Unknown::kIgnore);
}

// How far a download is; totalBytes is null when the response declared no length.
struct DownloadProgress {
  std::uint64_t receivedBytes = 0;
  std::optional<std::uint64_t> totalBytes;
  bool operator==(const DownloadProgress&) const = default;
};
constexpr auto describe(velmora::serde::of<DownloadProgress>) {
  using namespace velmora::serde;
  return record<DownloadProgress>("DownloadProgress", field("receivedBytes", &DownloadProgress::receivedBytes),
                                  field("totalBytes", &DownloadProgress::totalBytes));
}

// The blocking library scan the command runs; velmora_ui passes its own.
using ScanLibrary = velmora::Result<std::vector<WallPackage>> (*)();

std::shared_ptr<plexa_bridge::Package> package(ScanLibrary scan);
// The scan of programs that build the package only for its contract.
velmora::Result<std::vector<WallPackage>> scan_unavailable();

// The JSON text of a progress event's payload.
std::string download_progress_json(const DownloadProgress& progress);

}  // namespace velmora_ui::bridge
