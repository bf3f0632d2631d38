#pragma once
// Small files for velmora_ui's tests: written with their folders, read back
// whole (a missing file reads as the empty text), and folders listed.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "velmora/testing/files.hpp"

namespace velmora_ui::testing {

using velmora::testing::read_file;
using velmora::testing::write_file;

// The names in a folder, sorted; none for a missing folder.
inline std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace velmora_ui::testing
