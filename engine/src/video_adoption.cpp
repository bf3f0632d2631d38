// A video named on the command line becomes a library package, and
// active.json points at it.
#include <sys/stat.h>

#include <chrono>

#include "velmora/atomic_file.hpp"
#include "velmora/file_lock.hpp"
#include "velmora/own_folder.hpp"
#include "wallpaper_controller.hpp"

namespace velmora::engine {
namespace fs = std::filesystem;

namespace {
constexpr const char* kManifestFile = "wall.json";
}  // namespace

size_t removeLeftManifests(const fs::path& library, std::chrono::system_clock::time_point started) {
  size_t removed = 0;
  std::error_code ec;
  for (const auto& package : fs::directory_iterator(library, ec)) {
    // Folders named with a dot are velmora_ui's staging, not packages.
    struct stat st {};
    if (package.path().filename().native().starts_with('.') || ::lstat(package.path().c_str(), &st) != 0 ||
        !S_ISDIR(st.st_mode))
      continue;
    removed += leftovers::remove_left(
        package.path(),
        [](std::string_view name) {
          return leftovers::is_staged_for(name, kManifestFile) ? leftovers::Kind::file : leftovers::Kind::none;
        },
        started);
  }
  return removed;
}

std::optional<fs::path> WallpaperController::adoptVideoAsPackage(const fs::path& video) {
  struct stat st{};
  if (video.empty() || ::stat(video.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;

  const fs::path activePath = activeJSONPath();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(loop_.clock().wall()).count();
  const std::string id = "user-video-" + std::to_string(seconds);
  const fs::path package = activePath.parent_path() / kLibraryFolderName / id;

  auto adopt = [&]() -> Result<std::string> {
    if (auto made = atomic_file::make_private_folders(package); !made) return fail(made.error());
    if (auto copied = atomic_file::copy_new_file(video, package / "video.mp4"); !copied) return fail(copied.error());
    json::Object manifest{{"author", "User"},    {"entry", "video.mp4"}, {"gravity", "cover"},
                          {"id", id},            {"loop", true},         {"spec", 0.2},
                          {"title", "User Video"}, {"type", "video"},    {"volume", 0}};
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
