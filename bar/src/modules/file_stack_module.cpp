#include "modules/file_stack_module.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace velmora::bar {

std::vector<FileStackEntry> FileStackModule::drop(const std::vector<std::string>& paths) {
  const int64_t nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
  std::vector<FileStackEntry> fresh;
  for (const auto& p : paths)
    if (std::none_of(fresh.begin(), fresh.end(), [&](const FileStackEntry& e) { return e.path == p; }))
      fresh.push_back({p, nowMs});
  std::erase_if(entries_, [&](const FileStackEntry& e) {
    return std::any_of(fresh.begin(), fresh.end(), [&](const FileStackEntry& f) { return f.path == e.path; });
  });
  entries_.insert(entries_.begin(), fresh.begin(), fresh.end());
  std::vector<FileStackEntry> pushedOut;
  while (entries_.size() > kCapacity) {
    pushedOut.insert(pushedOut.begin(), entries_.back());
    entries_.pop_back();
  }
  for (const auto& e : pushedOut) std::fprintf(stderr, "INFO FILESTACK pushed out %s\n", e.path.c_str());
  return pushedOut;
}

}  // namespace velmora::bar
