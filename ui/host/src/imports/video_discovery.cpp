#include "imports/video_discovery.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "library/library_scan.hpp"
#include "library/package_files.hpp"
#include "velmora/support_dir.hpp"
#include "velmora/utf8.hpp"
#include "imports/video_import.hpp"

namespace velmora_ui {

namespace fs = std::filesystem;

namespace {

bool is_folder(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

uint64_t millis(const struct stat& st) {
  if (st.st_mtim.tv_sec < 0) return 0;
  return static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000 + static_cast<uint64_t>(st.st_mtim.tv_nsec) / 1000000;
}

void walk(const fs::path& root, const std::optional<fs::path>& excluded, int deepest, std::vector<VideoFile>& out) {
  std::vector<std::pair<fs::path, int>> stack{{root, 0}};
  while (!stack.empty()) {
    auto [folder, level] = std::move(stack.back());
    stack.pop_back();
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) continue;
    while (dirent* e = ::readdir(dir)) {
      std::string name = e->d_name;
      if (name.empty() || name[0] == '.') continue;  // hidden, and "." and ".."
      fs::path path = folder / name;
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0) continue;
      if (S_ISLNK(st.st_mode)) continue;
      if (S_ISDIR(st.st_mode)) {
        if (level < deepest && !(excluded && files::is_within(path, *excluded))) stack.emplace_back(path, level + 1);
      } else if (S_ISREG(st.st_mode)) {
        if (!video_extension(name) || static_cast<uint64_t>(st.st_size) < kSmallestVideoBytes) continue;
        out.push_back(VideoFile{files::path_text(path), velmora::utf8::lossy(path.stem().native()),
                                static_cast<uint64_t>(st.st_size), millis(st)});
      }
    }
    ::closedir(dir);
  }
}

}  // namespace

namespace video_finder {

std::vector<fs::path> default_roots(const fs::path& home) {
  std::vector<fs::path> roots;
  for (const char* name : {"Movies", "Downloads", "Desktop", "Documents", "Pictures"})
    if (is_folder(home / name)) roots.push_back(home / name);
  return roots;
}

std::vector<VideoFile> scan_videos(const std::vector<fs::path>& roots, const std::optional<fs::path>& excluded,
                                   int deepest, size_t most) {
  std::vector<fs::path> searched;
  std::vector<VideoFile> found;
  for (const auto& root : roots) {
    fs::path norm = root.lexically_normal();
    if (!norm.empty() && !norm.has_filename()) norm = norm.parent_path();
    if (!is_folder(root)) continue;
    if (excluded && files::is_within(norm, excluded->lexically_normal())) continue;
    if (std::find(searched.begin(), searched.end(), norm) != searched.end()) continue;
    searched.push_back(norm);
    walk(root, excluded, deepest, found);
  }
  std::stable_sort(found.begin(), found.end(), [](const VideoFile& a, const VideoFile& b) {
    if (a.modified_ms != b.modified_ms) return a.modified_ms > b.modified_ms;
    return a.path < b.path;
  });
  found.erase(std::unique(found.begin(), found.end(),
                          [](const VideoFile& a, const VideoFile& b) { return a.path == b.path; }),
              found.end());
  if (found.size() > most) found.resize(most);
  return found;
}

}  // namespace video_finder

std::vector<VideoFile> find_video_files(const std::optional<std::vector<std::string>>& roots) {
  std::vector<fs::path> folders;
  if (roots && !roots->empty()) {
    folders.assign(roots->begin(), roots->end());
  } else if (const char* home = std::getenv("HOME")) {
    folders = video_finder::default_roots(home);
  }
  std::optional<fs::path> excluded;
  if (auto root = velmora::app_root()) excluded = *root / kLibraryFolder;
  return video_finder::scan_videos(folders, excluded, kVideoSearchDepth, kMostVideoResults);
}

}  // namespace velmora_ui
