#pragma once
// Workshop item folders and ffmpeg stand-ins for the listing, import and
// command tests.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "imports/video_import.hpp"
#include "test_files.hpp"

namespace velmora_ui::workshop_fixture {

using FileList = std::vector<std::pair<std::string, std::string>>;

// An item folder: project.json and the given files below it.
inline std::filesystem::path write_item(const std::filesystem::path& dir, std::string_view project,
                                        const FileList& files = {}) {
  std::filesystem::create_directories(dir);
  testing::write_file(dir / "project.json", project);
  for (const auto& [name, content] : files) testing::write_file(dir / name, content);
  return dir;
}

// No ffmpeg anywhere.
inline workshop::FfmpegSearch no_ffmpeg() { return {{}, std::nullopt}; }

// An executable shell script as the only ffmpeg; its last argument is the output.
inline workshop::FfmpegSearch fake_ffmpeg(const std::filesystem::path& dir, std::string_view body) {
  std::filesystem::create_directories(dir);
  std::filesystem::path p = dir / "ffmpeg";
  testing::write_file(p, "#!/bin/sh\nfor a; do out=\"$a\"; done\n" + std::string(body) + "\n");
  ::chmod(p.c_str(), 0755);
  return {{p}, std::nullopt};
}

}  // namespace velmora_ui::workshop_fixture
