#pragma once
// Finding video files to offer as wallpapers: a bounded walk (4 levels, no
// hidden entries, no links, never the library) of the given or default
// folders, newest first, at most 200.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "velmora/serde.hpp"

namespace velmora_ui {

struct VideoFile {
  std::string path;
  std::string title;
  uint64_t size_bytes = 0;
  uint64_t modified_ms = 0;
  bool operator==(const VideoFile&) const = default;
};

constexpr auto describe(velmora::serde::of<VideoFile>) {
  using namespace velmora::serde;
  return record<VideoFile>("VideoFile", field("path", &VideoFile::path), field("title", &VideoFile::title),
                           field("size_bytes", &VideoFile::size_bytes), field("modified_ms", &VideoFile::modified_ms));
}

inline constexpr uint64_t kSmallestVideoBytes = 1048576;
inline constexpr int kVideoSearchDepth = 4;
inline constexpr size_t kMostVideoResults = 200;
inline constexpr const char* kPickVideoFolderTitle = "영상을 찾을 폴더";

namespace video_finder {
// HOME's Movies, Downloads, Desktop, Documents and Pictures that are folders.
std::vector<std::filesystem::path> default_roots(const std::filesystem::path& home);
std::vector<VideoFile> scan_videos(const std::vector<std::filesystem::path>& roots,
                                   const std::optional<std::filesystem::path>& excluded, int deepest,
                                   size_t most);
}  // namespace video_finder

// The given folders (or the default ones), the support directory's library excluded.
std::vector<VideoFile> find_video_files(const std::optional<std::vector<std::string>>& roots);

}  // namespace velmora_ui
