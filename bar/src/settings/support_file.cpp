#include "settings/support_file.hpp"

#include <system_error>

#include "velmora/atomic_file.hpp"
#include "velmora/file_watch.hpp"
#include "velmora/run_loop.hpp"
#include "velmora/support_dir.hpp"

namespace velmora::bar {

std::filesystem::path supportRoot() {
  auto root = app_root();
  return root ? *root : std::filesystem::path();
}

std::optional<std::optional<std::string>> readSupportFile(const std::filesystem::path& file) {
  std::error_code ec;
  auto st = std::filesystem::status(file, ec);
  if (st.type() == std::filesystem::file_type::not_found) return std::optional<std::string>();
  if (ec) return std::nullopt;
  // A link the user made is read through to the file it leads to, as
  // velmora_ui reads it when it decides whether the bar runs.
  const std::filesystem::path real = std::filesystem::canonical(file, ec);
  if (ec) return std::nullopt;
  auto text = atomic_file::read_text(real);
  if (!text) return std::nullopt;
  return std::optional<std::string>(std::move(*text));
}

std::unique_ptr<FileWatcher> watchSupportFolder(const std::filesystem::path& root, const std::string& fileName,
                                                std::function<void()> onEvent) {
  auto watcher = FileWatcher::create(RunLoop::current(), Nanos(0),
                                     [onEvent = std::move(onEvent)](const FileChange&) { onEvent(); });
  if (!watcher) return nullptr;
  const std::filesystem::path folder = root.empty() ? std::filesystem::path(".") : root;
  if (!(*watcher)->watch_folder(folder, FolderEvents::Entries) || !(*watcher)->watch_file(folder / fileName))
    return nullptr;
  return std::move(*watcher);
}

}  // namespace velmora::bar
