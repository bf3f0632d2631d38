// A video named on the command line becomes a library package, and
// active.json points at it.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <string_view>

#include "velmora/atomic_file.hpp"
#include "velmora/file_lock.hpp"
#include "velmora/own_folder.hpp"
#include "wallpaper_controller.hpp"

namespace velmora::engine {
namespace fs = std::filesystem;

namespace {
constexpr const char* kManifestFile = "wall.json";
constexpr const char* kAdoptedVideoFile = "video.mp4";
constexpr std::string_view kAdoptedIdPrefix = "user-video-";

leftovers::Kind stagedManifest(std::string_view name) {
  return leftovers::is_staged_for(name, kManifestFile) ? leftovers::Kind::file : leftovers::Kind::none;
}

// Whether `package` is named as adoptions name their packages and holds no
// more than an adoption writes before its manifest is in place: the copied
// video and a staged manifest, plain files. velmora_ui puts its packages in
// place whole, manifest and all, so none of its folders is ever so.
bool isPartialAdoption(const fs::path& package) {
  const std::string name = package.filename().string();
  if (!name.starts_with(kAdoptedIdPrefix) || name.size() == kAdoptedIdPrefix.size() ||
      !std::all_of(name.begin() + std::ptrdiff_t(kAdoptedIdPrefix.size()), name.end(),
                   [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(package, ec)) {
    const std::string file = entry.path().filename().string();
    struct stat st {};
    if ((file != kAdoptedVideoFile && stagedManifest(file) == leftovers::Kind::none) ||
        ::lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      return false;
  }
  return !ec;
}
}  // namespace

size_t removeLeftManifests(const fs::path& library, std::chrono::system_clock::time_point started) {
  return leftovers::remove_left_in_packages(library, stagedManifest, started);
}

size_t removeLeftAdoptions(const fs::path& library, std::chrono::system_clock::time_point started) {
  // Whole folders first: taking a staged manifest out of one changes it now,
  // and it would then look like a live adoption's. Each goes only when left
  // over (unchanged since this process started, held open by none).
  std::set<std::string> partial;
  for (const auto& package : leftovers::package_folders(library))
    if (isPartialAdoption(package)) partial.insert(package.filename().string());
  size_t removed = 0;
  if (!partial.empty())
    removed = leftovers::remove_left(
        library,
        [&partial](std::string_view name) {
          return partial.contains(std::string(name)) ? leftovers::Kind::folder : leftovers::Kind::none;
        },
        started);
  return removed + removeLeftManifests(library, started);
}

std::optional<fs::path> WallpaperController::adoptVideoAsPackage(const fs::path& video) {
  struct stat st{};
  if (video.empty() || ::stat(video.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;

  const fs::path activePath = activeJSONPath();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(loop_.clock().wall()).count();
  const std::string id = std::string(kAdoptedIdPrefix) + std::to_string(seconds);
  const fs::path package = activePath.parent_path() / kLibraryFolderName / id;

  auto adopt = [&]() -> Result<std::string> {
    if (auto made = atomic_file::make_private_folders(package); !made) return fail(made.error());
    if (auto copied = atomic_file::copy_new_file(video, package / kAdoptedVideoFile); !copied)
      return fail(copied.error());
    json::Object manifest{{"author", "User"},      {"entry", kAdoptedVideoFile}, {"gravity", "cover"},
                          {"id", id},              {"loop", true},               {"spec", 0.2},
                          {"title", "User Video"}, {"type", "video"},            {"volume", 0}};
    // Written as the platform writer writes: indented, keys sorted, "/" escaped.
    const json::WriteOptions style{.pretty = true, .escape_slash = true};
    if (auto w = atomic_file::write_bytes(package / kManifestFile, json::write(manifest, style)); !w)
      return fail(w.error());
    json::Object active{{"active", package.string()}, {"gravity", "cover"}, {"paused", false}, {"spec", 0.2}};
    std::string bytes = json::write(active, style);
    // Under the lock every writer of this file holds, so no other program's
    // read-change-write straddles this one. A document this engine cannot
    // read is kept beside it before it is replaced.
    auto lock = FileLock::acquire(FileLock::beside(activePath));
    if (!lock) return fail(lock.error());
    if (auto old = atomic_file::read_text(activePath); !old || !ActiveContract::parse(*old))
      if (auto kept = atomic_file::keep_damaged(activePath); !kept) return fail(kept.error());
    // Replaced whole and atomically, like every other writer of this file:
    // a reader must never see it half-written.
    if (auto w = atomic_file::write_bytes(activePath, bytes); !w) return fail(w.error());
    return bytes;
  };
  auto written = adopt();
  if (!written) {
    output_.err(std::string(kAdoptFailedPrefix) + written.error() + kAdoptFailedSuffix + "\n");
    return std::nullopt;
  }
  lastAppliedData_ = std::move(*written);
  lastAppliedActive_ = package.string();
  hasAppliedContractState_ = true;
  output_.err(std::string(kAdoptedPrefix) + id + kAdoptedArrow + video.filename().string() + "\n");
  return package;
}

}  // namespace velmora::engine
