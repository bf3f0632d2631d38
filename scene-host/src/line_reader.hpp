#pragma once
// Lines from a descriptor, each without its newline; a last line without one
// still counts. A line past the limit keeps only its first `limit` bytes and
// is marked, so a writer that never ends a line cannot grow memory.
#include <cstddef>
#include <optional>
#include <string>

namespace velmora::scenehost {

inline constexpr size_t kLineLimit = 64 * 1024;

class LineReader {
 public:
  explicit LineReader(int fd, size_t limit = kLineLimit) : fd_(fd), limit_(limit) {}

  struct Line {
    std::string text;
    bool overLimit = false;
  };
  // The next line, or none at the end of input (or on a read error).
  std::optional<Line> next();

 private:
  bool fill();

  int fd_;
  size_t limit_;
  std::string buffer_;
  size_t pos_ = 0;
  bool ended_ = false;
};

}  // namespace velmora::scenehost
