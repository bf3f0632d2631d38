#pragma once
// Whole files for tests: written with the folders they need, read back as
// bytes.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace velmora::testing {

// The file's bytes; empty when it cannot be opened, and what was read before
// a read that fails (a process's file in /proc once the process has ended):
// the stream notes that failure, where its iterators would throw.
inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream bytes;
  if (in) bytes << in.rdbuf();
  return bytes.str();
}

// Writes `text` as the whole file, making its folders first.
inline void write_file(const std::filesystem::path& p, std::string_view text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

}  // namespace velmora::testing
