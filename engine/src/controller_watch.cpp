// Following active.json: the folder watch, the fallback poll, and the byte
// comparison that keeps the same file from being applied twice.
#include <fstream>
#include <iterator>

#include "wallpaper_controller.hpp"

namespace velmora::engine {

void WallpaperController::pollActiveJSON() {
  std::ifstream in(activeJSONPath(), std::ios::binary);
  if (!in) return;
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return;
  if (lastAppliedData_ && *lastAppliedData_ == bytes) return;
  auto contract = ActiveContract::parse(bytes);
  if (!contract) return reject(contract.error());
  applyContract(*contract, bytes);
}

void WallpaperController::watchActiveJSON() {
  if (activeJSONWatcher_) return;
  auto alive = alive_;
  auto watcher = FileWatcher::create(loop_, Nanos(0), [this, alive](const FileChange&) {
    if (!*alive) return;
    lastWatcherFire_ = loop_.clock().absolute_seconds();
    pollActiveJSON();
  });
  if (!watcher) return;
  // A folder that does not exist yet is not retried: the poll alone follows it.
  if (!(*watcher)->watch_folder(activeJSONPath().parent_path())) return;
  activeJSONWatcher_ = std::move(*watcher);
}

void WallpaperController::reject(const std::string& description) {
  output_.err(std::string(kIgnoringPrefix) + description + "\n");
}

void WallpaperController::reject(const PackageFault& fault) {
  output_.err(std::string(kIgnoringPackagePrefix) + fault.text() + "\n");
}

}  // namespace velmora::engine
