#pragma once
// Package folders made by the tests themselves.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace velmora::engine::testing {

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A package folder <parent>/<id> with wall.json (members after the id) and
// an entry file.
inline std::filesystem::path makePackage(const std::filesystem::path& parent, const std::string& id,
                                         const std::string& type, const std::string& entry,
                                         const std::string& entryBytes, const std::string& extra = "") {
  const auto dir = parent / id;
  writeFile(dir / "wall.json", R"({"spec":0.2,"id":")" + id + R"(","title":"T","type":")" + type + R"(")" +
                                   (entry.empty() ? "" : R"(,"entry":")" + entry + "\"") + extra + "}");
  if (!entry.empty()) writeFile(dir / entry, entryBytes);
  return dir;
}

inline const char* kPage = "<!DOCTYPE html><html><body>hi</body></html>";

}  // namespace velmora::engine::testing
